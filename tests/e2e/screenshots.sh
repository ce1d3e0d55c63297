#!/usr/bin/env bash
# The pictures of the README: scripts/screenshots.sh makes them afresh from
# the program's screen log; each must be well-formed SVG whose every cell
# shows the log's character in the log's foreground, background and blink;
# each scene must be the one it names; and the committed pictures in
# docs/screens/ must be the ones the program makes now, every one of them
# shown in README.md.
set -u
. "$(dirname "$0")/lib/need.sh"
qi_need python3 python3
qi_need strace strace
. "$(dirname "$0")/lib/work.sh"
qi_work screens
src=${QI_SRC:?}

if ! QI_BUILD_DIR=${QI_BIN:?} sh "$src/scripts/screenshots.sh" "$work/out" --logs "$work/logs" \
  >"$work/made" 2>&1; then
  echo "FAIL: scripts/screenshots.sh failed:"
  cat "$work/made"
  exit 1
fi

python3 - "$work/out" "$work/logs" "$src/docs/screens" "$src/README.md" <<'EOF'
import os
import sys
import xml.etree.ElementTree as ET

out, logs, committed, readme = sys.argv[1:5]
# The DOS colours as CGA shows them, in DOS order.
CGA = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
       "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]
NS = "{http://www.w3.org/2000/svg}"
fails = []


def bad(msg):
    fails.append(msg)


def snapshot(log, heading):
    lines = open(log, encoding="utf-8").read().split("\n")
    i = lines.index(heading)
    return lines[i + 1:i + 26], [bytes.fromhex(h) for h in lines[i + 26:i + 51]]


def cells(path):
    """The picture's 80x25 cells: (character, foreground, background, blink)."""
    root = ET.parse(path).getroot()
    if root.tag != NS + "svg":
        raise ValueError("the root is not svg")
    w, h = int(root.get("width")), int(root.get("height"))
    cw, ch = w // 80, h // 25
    grid = [[[None, None, None, False] for _ in range(80)] for _ in range(25)]
    for r in root.iter(NS + "rect"):
        x0, y0 = int(r.get("x")) // cw, int(r.get("y")) // ch
        for x in range(x0, x0 + int(r.get("width")) // cw):
            grid[y0][x][2] = r.get("fill")
    for t in root.iter(NS + "text"):
        xs = [int(v) // cw for v in t.get("x").split()]
        y = int(t.get("y")) // ch
        text = t.text or ""
        if len(text) != len(xs):
            raise ValueError("a text of %d characters at %d places" % (len(text), len(xs)))
        for x, c in zip(xs, text):
            grid[y][x][0], grid[y][x][1] = c, t.get("fill")
            grid[y][x][3] = "b" in (t.get("class") or "").split()
    desc = root.find(NS + "desc").text
    return grid, desc[desc.index("=== "):]


# name: the text the scene's snapshot must show, and more checks below
scenes = {
    "start": "Quorvane II will not run in V86 mode",
    "menu": "Enter digit:",
    "menu-de": "Zahl eingeben:",
    "install": "Installing Quorvane II to harddisk",
    "complete": "Installation complete",
    "readme": "***  Press any key to continue ***",
    "nocfg": "Cannot create directoy C:\\QUORVANE.CFG\\",
}
made = sorted(f[:-4] for f in os.listdir(out) if f.endswith(".svg"))
if made != sorted(scenes):
    bad("the pictures made are %s, wanted %s" % (made, sorted(scenes)))
for name, text in scenes.items():
    path = os.path.join(out, name + ".svg")
    if not os.path.exists(path):
        continue
    try:
        grid, heading = cells(path)
    except (ET.ParseError, ValueError, AttributeError, TypeError) as e:
        bad("%s.svg is not a well-formed picture of 80x25 cells: %s" % (name, e))
        continue
    rows, attrs = snapshot(os.path.join(logs, name + ".log"), heading)
    wrong = 0
    for y in range(25):
        for x in range(80):
            a = attrs[y][x]
            want = (rows[y][x], CGA[a & 15], CGA[(a >> 4) & 7], bool(a & 0x80))
            if tuple(grid[y][x]) != want:
                if wrong < 3:
                    bad("%s.svg cell (%d,%d) is %s, the log says %s" % (name, x + 1, y + 1,
                                                                       grid[y][x], want))
                wrong += 1
    if wrong > 3:
        bad("%s.svg: %d cells differ from the log in all" % (name, wrong))
    if not any(text in r for r in rows):
        bad("%s: the snapshot shows no '%s'" % (name, text))
    if name == "install":
        # Both bars part-way: the file's (after the ^C) and the total.
        bars = [r.count("\u2592") for r in rows if "\u2551 " in r and "\u2592" in r]
        if heading != "=== exit 255 ===" or len(bars) != 2 or not all(5 < n < 50 for n in bars):
            bad("install: not a snapshot mid-copy (%s, bars %s)" % (heading, bars))
    if name == "nocfg" and not all(a & 0x80 for a in attrs[24][:60]):
        bad("nocfg: the message on row 25 does not blink")
    if name.startswith("menu") and heading == "=== exit 0 ===":
        bad("%s: the last snapshot, not the menu" % name)

# The committed pictures are the ones made now, and the README shows each.
shown = open(readme, encoding="utf-8").read()
for name in scenes:
    fresh = os.path.join(out, name + ".svg")
    old = os.path.join(committed, name + ".svg")
    if not os.path.exists(old):
        bad("docs/screens/%s.svg is missing: make it with scripts/screenshots.sh" % name)
    elif os.path.exists(fresh) and open(old, "rb").read() != open(fresh, "rb").read():
        bad("docs/screens/%s.svg is not what the program shows now: "
            "regenerate the pictures with scripts/screenshots.sh" % name)
    if "docs/screens/%s.svg" % name not in shown:
        bad("README.md does not show docs/screens/%s.svg" % name)
for f in os.listdir(committed) if os.path.isdir(committed) else []:
    if f.endswith(".svg") and f[:-4] not in scenes:
        bad("docs/screens/%s is no scene of scripts/screenshots.py" % f)

for f in fails:
    print("FAIL: " + f)
print("%d scenes, %d failed checks" % (len(scenes), len(fails)))
sys.exit(1 if fails else 0)
EOF
