#!/usr/bin/env python3
"""The test bridge (velkin-devserver) over loopback HTTP.

    devserver_test.py PATH-TO-velkin-devserver

Starts it in a scratch home, checks the ready line, the served page with the
bridge script (a classic script in the head, so it runs before the page's
deferred module), command relaying with its checks, the event stream and a
clean stop on SIGTERM. Prints "N passed, N failed" at the end.
"""

import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import checks
import processes
from checks import check


def request(port, method, path, body=None, headers=None, host=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    conn.putheader("Host", host or f"127.0.0.1:{port}")
    for k, v in (headers or {}).items():
        conn.putheader(k, v)
    data = body.encode() if body is not None else None
    if data is not None:
        conn.putheader("Content-Type", "application/json")
        conn.putheader("Content-Length", str(len(data)))
    conn.endheaders(data)
    resp = conn.getresponse()
    payload = resp.read()
    conn.close()
    return resp.status, dict((k.lower(), v) for k, v in resp.getheaders()), payload


def main():
    binary = sys.argv[1]
    version = sys.argv[2]  # the build's program version
    home = tempfile.mkdtemp(prefix="velkin-devserver-")
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "TMPDIR": home,
        "TAURI_UPDATE_BASE_URL": "http://127.0.0.1:9",
    }
    proc = processes.start([binary, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        line = proc.stdout.readline().decode()
        m = re.fullmatch(r"listening on http://127\.0\.0\.1:(\d+)/\n", line)
        check("ready line", m is not None, repr(line))
        if not m:
            return
        port = int(m.group(1))
        own = f"http://127.0.0.1:{port}"

        # The page, with the bridge script ahead of the page's own scripts.
        status, headers, body = request(port, "GET", "/")
        html = body.decode()
        check("index served", status == 200 and headers.get("content-type") == "text/html", str(status))
        check("no security policy header", "content-security-policy" not in headers)
        bridge_at = html.find("__VELKIN_INTERNALS__")
        check("bridge injected in the head", 0 < bridge_at < html.lower().find("</head>"))
        charset_at = html.lower().find("charset")
        check("character set declared first", charset_at < 0 or charset_at < bridge_at)
        _, headers, _ = request(port, "GET", "/", headers={"Accept-Encoding": "br, gzip"})
        check("answers are not compressed", "content-encoding" not in headers, str(headers))
        status, _, route = request(port, "GET", "/plugins")
        check("client routes get the index page", status == 200 and route == body)

        def invoke(cmd, args=None, headers=None, session="test-session"):
            h = {"Origin": own, "X-Velkin-Session": session}
            h.update(headers or {})
            status, _, payload = request(port, "POST", "/__velkin/invoke", json.dumps({"cmd": cmd, "args": args or {}}), h)
            return status, (json.loads(payload) if status == 200 else payload)

        status, answer = invoke("plugin:app|version")
        check("framework command", answer == {"ok": True, "value": version}, str(answer))
        status, answer = invoke("plugin:updater|check")
        check("ACL refusal", answer == {"ok": False, "error": "Command plugin:updater|check not allowed by ACL"}, str(answer))
        status, answer = invoke("no_such_command")
        check("unknown command", answer == {"ok": False, "error": "Command no_such_command not found"}, str(answer))
        status, answer = invoke("validate_obs_path_command", {})
        check("argument error is a text", answer.get("ok") is False and isinstance(answer.get("error"), str), str(answer))

        # Checks on who is calling.
        status, _ = invoke("plugin:app|version", headers={"Origin": "http://evil.example"})
        check("foreign origin refused", status == 403, str(status))
        conn_status, _, _ = request(port, "POST", "/__velkin/invoke", json.dumps({"cmd": "plugin:app|version"}),
                                    {"Content-Type": "application/json"})
        check("command without origin refused", conn_status == 403, str(conn_status))
        status, _, _ = request(port, "GET", "/", host=f"evil.example:{port}")
        check("foreign host refused", status == 403, str(status))
        status, _, _ = request(port, "POST", "/__velkin/invoke", "not json", {"Origin": own})
        check("malformed body", status == 400, str(status))

        # Subscriptions and the event stream.
        status, answer = invoke("plugin:event|listen", {"event": "install-progress", "target": {"kind": "Any"}, "handler": 3})
        check("listen answers an id", answer.get("ok") is True and isinstance(answer.get("value"), int), str(answer))
        event_id = answer.get("value")
        status, answer = invoke("plugin:event|unlisten", {"event": "install-progress", "eventId": event_id})
        check("unlisten", answer == {"ok": True, "value": None}, str(answer))
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        conn.request("GET", "/__velkin/events?session=test-session", headers={"Host": f"127.0.0.1:{port}"})
        resp = conn.getresponse()
        check("event stream", resp.status == 200 and resp.getheader("Content-Type") == "text/event-stream",
              f"{resp.status} {resp.getheader('Content-Type')}")
        conn.close()
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            rc = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            rc = None
        check("SIGTERM stops it with code 0", rc == 0, str(rc))
        rest = proc.stdout.read().decode()
        check("nothing else on standard output", rest == "", repr(rest[:200]))
        shutil.rmtree(home, ignore_errors=True)
        checks.report()


if __name__ == "__main__":
    checks.run(main)
