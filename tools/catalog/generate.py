#!/usr/bin/env python3
"""Writes the built-in add-on catalogue: src/catalog/curated.json and
src/catalog/imported.json.

Deterministic: one fixed seed, no network, no clock. Run it from anywhere;
paths are resolved from this file. The C++ build embeds the two JSON files
as they are committed and never runs this script.

The work is split by concern over the modules beside it: curated.py (the
curated entries), tables.py and vocabulary.py (the imported list's data),
text.py (names, slugs and other texts) and imported.py (building the list).
"""

import json
import sys
from pathlib import Path

from curated import curated_entries
from imported import imported_entries

ROOT = Path(__file__).resolve().parents[2]
OUT_DIR = ROOT / "src" / "catalog"


def render(entries):
    # Two-space indentation, raw UTF-8, CRLF line breaks, final line break.
    text = json.dumps(entries, ensure_ascii=False, indent=2)
    return (text.replace("\n", "\r\n") + "\r\n").encode("utf-8")


def main():
    curated = curated_entries()
    imported = imported_entries({e["id"] for e in curated})
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, entries in (("curated.json", curated), ("imported.json", imported)):
        data = render(entries)
        (OUT_DIR / name).write_bytes(data)
        print("wrote {} ({} entries, {} bytes)".format(
            (OUT_DIR / name).relative_to(ROOT), len(entries), len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
