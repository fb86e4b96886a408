"""Pass/fail counting shared by the shell's script tests."""

import sys

import processes

passed = 0
failed = 0


def check(name, condition, detail=""):
    global passed, failed
    if condition:
        passed += 1
    else:
        failed += 1
        print(f"FAIL: {name} {detail}")


def report():
    print(f"{passed} passed, {failed} failed")


def run(main):
    """Runs a script test's main and exits with its verdict; what it started ends with it,
    also when it ends by an exception or a signal."""
    processes.end_on_signals()
    try:
        main()
    finally:
        processes.stop_all()
    sys.exit(1 if failed else 0)
