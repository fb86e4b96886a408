"""Checks a screenshot of the real window for the dashboard of the app shell.

Usage: dashboard_shot_check.py SHOT.ppm WIDTH HEIGHT

The window sits at the top left of the screen (no window manager). After
setup the page shows the shell: a sidebar on the left whose first row,
"Dashboard", is filled with the accent colour while the dashboard is open.
The setup screen has no sidebar and no accent band along the left edge.
"""

import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6":
        raise SystemExit(f"FAIL: {path} is not a binary PPM ({fields})")
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    body = data[pos + 1:]
    if maxval > 255:  # two bytes a sample, most significant first
        body = bytes(int.from_bytes(body[i:i + 2], "big") * 255 // maxval for i in range(0, len(body), 2))
    elif maxval != 255:
        body = bytes(v * 255 // maxval for v in body)
    return width, height, body


def main():
    path, win_w, win_h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    width, height, pixels = read_ppm(path)
    if width < win_w or height < win_h:
        raise SystemExit(f"FAIL: screenshot {width}x{height} is smaller than the window")

    def pixel(x, y):
        i = (y * width + x) * 3
        return pixels[i], pixels[i + 1], pixels[i + 2]

    def accent(rgb):
        r, g, b = rgb
        return b >= 170 and b - r >= 60 and b - g >= 30

    # Accent bands in a column just inside the sidebar's left edge.
    x = 12
    bands = []
    start = None
    for y in range(win_h):
        if accent(pixel(x, y)):
            if start is None:
                start = y
        elif start is not None:
            bands.append((start, y))
            start = None
    if start is not None:
        bands.append((start, win_h))
    tall = [b for b in bands if b[1] - b[0] >= 24]
    if len(tall) != 1:
        raise SystemExit(f"FAIL: expected one active navigation row along the left edge, found bands {bands}")
    top, bottom = tall[0]
    if not (60 <= top <= 260 and bottom - top <= 64):
        raise SystemExit(f"FAIL: the active row at y {top}-{bottom} is not the first navigation row")
    # The row is filled across the sidebar (above its text, inside its padding).
    filled = sum(accent(pixel(px, top + 3)) for px in range(20, 120))
    if filled < 90:
        raise SystemExit(f"FAIL: the active row is not filled with the accent colour ({filled} of 100 pixels)")
    print(f"dashboard row active at y {top}-{bottom}")


if __name__ == "__main__":
    main()
