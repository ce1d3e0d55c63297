#!/usr/bin/env python3
"""Pictures of qinstall's real screens, made from its own screen log.

Runs the built qinstall on the bundled sample (scratch drives, a key script,
--screen-log), picks one snapshot of each scene and writes it as an SVG of
80x25 cells: the 16 DOS colours (CGA values), the characters as Unicode text
in a monospace font (CP437 as the log gives it: box drawing, shades), and
blinking cells blinking (a CSS animation; a viewer without CSS animation
shows them steadily). The output depends on nothing but the program's
screens, so the same program gives the same files.

    scripts/screenshots.py --qinstall build/qinstall --out docs/screens [--logs DIR]

--logs keeps the screen logs the pictures come from (one NAME.log a scene).
The installation scene runs in a pseudo-terminal under strace, which holds
the copy for a moment in the middle of the last file, while Ctrl-C is
typed: qinstall stops there with exit code 255, and its last snapshot is the
screen with both bars part-way. Without strace that scene is left out (and
the script says so).
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
from xml.sax.saxutils import escape

COLS, ROWS = 80, 25
CELL_W, CELL_H = 9, 16
# The CGA palette, DOS colour order (blue in bit 0).
PALETTE = [
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
]
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(TOP, "sample")
BIG = "BIG.DAT"  # the large file the installation scene adds to the sample
BIG_BLOCKS = 64  # its size in copy blocks of 40960 bytes


def parse_log(text):
    """The snapshots of a screen log: a list of (heading, rows, attrs)."""
    lines = text.split("\n")
    snaps, i = [], 0
    while i < len(lines):
        if lines[i].startswith("=== "):
            head = lines[i]
            rows = lines[i + 1:i + 1 + ROWS]
            attrs = [bytes.fromhex(a) for a in lines[i + 1 + ROWS:i + 1 + 2 * ROWS]]
            if len(rows) != ROWS or len(attrs) != ROWS:
                raise ValueError("a cut snapshot: " + head)
            snaps.append((head, rows, attrs))
            i += 1 + 2 * ROWS
        else:
            i += 1
    return snaps


def svg(snapshot, title):
    """One snapshot as an SVG picture."""
    head, rows, attrs = snapshot
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" xml:space="preserve" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (COLS * CELL_W, ROWS * CELL_H, COLS * CELL_W, ROWS * CELL_H),
        "<title>%s</title>" % escape(title),
        "<desc>qinstall, screen log snapshot %s</desc>" % escape(head),
        "<style>text{font-family:'DejaVu Sans Mono','Cascadia Mono',Consolas,'Liberation Mono',"
        "monospace;font-size:15px;white-space:pre}"
        ".b{animation:b 1.07s steps(1) infinite}@keyframes b{50%{opacity:0}}</style>",
    ]
    # Backgrounds: one rectangle per run of cells of one background in a row.
    for y in range(ROWS):
        x = 0
        while x < COLS:
            bg = (attrs[y][x] >> 4) & 7
            end = x
            while end < COLS and (attrs[y][end] >> 4) & 7 == bg:
                end += 1
            out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                       % (x * CELL_W, y * CELL_H, (end - x) * CELL_W, CELL_H, PALETTE[bg]))
            x = end
    # Characters: one text per run of one foreground and blink in a row, each
    # character placed in its cell.
    for y in range(ROWS):
        row = rows[y]
        if len(row) != COLS:
            raise ValueError("%s: row %d is %d characters" % (head, y + 1, len(row)))
        x = 0
        while x < COLS:
            key = attrs[y][x] & 0x8F
            end = x
            while end < COLS and attrs[y][end] & 0x8F == key:
                end += 1
            xs = " ".join(str(c * CELL_W) for c in range(x, end))
            cls = ' class="b"' if key & 0x80 else ""
            out.append('<text x="%s" y="%d" fill="%s"%s>%s</text>'
                       % (xs, y * CELL_H + 12, PALETTE[key & 15], cls, escape(row[x:end])))
            x = end
    out.append("</svg>")
    return "\n".join(out) + "\n"


_plain_logs = {}


def run_plain(qinstall, work, dist, extra, keys, c_options=""):
    """qinstall without a terminal on fresh drives; its screen log. Scenes
    of the same run share it: the run is made once."""
    key = (qinstall, dist, tuple(extra), keys, c_options)
    if key not in _plain_logs:
        _plain_logs[key] = _run_plain(qinstall, work, dist, extra, keys, c_options)
    return _plain_logs[key]


def _run_plain(qinstall, work, dist, extra, keys, c_options):
    c, a = os.path.join(work, "c"), os.path.join(work, "a")
    shutil.rmtree(c, ignore_errors=True)
    shutil.rmtree(a, ignore_errors=True)
    os.makedirs(c)
    os.makedirs(a)
    log = os.path.join(work, "log")
    if os.path.exists(log):
        os.unlink(log)
    cmd = [qinstall, "--drive", "C=" + c + c_options, "--drive", "A=" + a, "--keys", keys,
           "--screen-log", log] + extra
    subprocess.run(cmd, cwd=dist, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=quiet_env(), check=False)
    with open(log, encoding="utf-8") as f:
        return f.read()


def quiet_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("QINSTALL_")}
    env["LC_ALL"] = "C.UTF-8"
    return env


def big_dist(work):
    """The sample with a large last file, so that its copy takes many blocks."""
    dist = os.path.join(work, "dist")
    shutil.rmtree(dist, ignore_errors=True)
    shutil.copytree(SAMPLE, dist)
    with open(os.path.join(dist, BIG), "wb") as f:
        f.write(bytes(range(256)) * (BIG_BLOCKS * 40960 // 256))
    with open(os.path.join(dist, "FILES.LST"), "ab") as f:
        f.write(BIG.encode() + b"\r\n")
    return dist


def copy_calls_of_big(qinstall, work, dist, keys):
    """How many copy_file_range calls the installation makes before BIG.DAT's
    own, and how many it makes for BIG.DAT (a traced run without a
    terminal); None when it never opens BIG.DAT."""
    trace = os.path.join(work, "trace")
    c, a = os.path.join(work, "c"), os.path.join(work, "a")
    for d in (c, a):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                    "trace=open,openat,openat2,copy_file_range",
                    qinstall, "--drive", "C=" + c, "--drive", "A=" + a, "--country", "44",
                    "--keys", keys], cwd=dist, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=quiet_env(),
                   check=False)
    before, own, in_big = 0, 0, False
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            opened = re.search(r"\bopen(at2?)?\(", line) is not None
            if opened and (BIG + '"') in line and "O_RDONLY" in line:
                in_big = True
            elif "copy_file_range(" in line:
                if in_big:
                    own += 1
                else:
                    before += 1
            elif opened and in_big and own > 0:
                break
    return (before, own) if in_big else None


def run_interrupted_copy(qinstall, work, keys):
    """The installation held in the middle of BIG.DAT and stopped with Ctrl-C
    from the terminal: the screen log of that run. A run whose Ctrl-C landed
    anywhere else (a busy machine) is tried again."""
    dist = big_dist(work)
    calls = copy_calls_of_big(qinstall, work, dist, keys)
    if calls is None:
        raise RuntimeError("the traced installation never opened " + BIG)
    before, own = calls
    if own < 2 or own % 2 != 0:
        raise RuntimeError("%s took %d kernel copies; the picture needs an even number" % (BIG, own))
    # The kernel copy that goes on from the middle of BIG.DAT (whatever each
    # one moves): the bar drawn before it is half full, and the first bar
    # cells after it take the ^C.
    hold = before + own // 2 + 1
    half = 52 * (BIG_BLOCKS // 2) // BIG_BLOCKS  # the bar's cells for half the file
    wanted = "\u2551 ^C" + "\u2592" * (half - 2) + " "
    for _ in range(3):
        text = interrupted_run(qinstall, work, dist, keys, hold)
        snap = first(parse_log(text), "Installing Quorvane II", heading="=== exit 255 ===")
        if snap and any(wanted in r for r in snap[1]):
            return text
    raise RuntimeError("Ctrl-C never landed in the middle of " + BIG)


def interrupted_run(qinstall, work, dist, keys, hold):
    c, a = os.path.join(work, "c"), os.path.join(work, "a")
    for d in (c, a):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    log = os.path.join(work, "log")
    if os.path.exists(log):
        os.unlink(log)
    cmd = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range",
           "-e", "inject=copy_file_range:delay_enter=2000000:when=%d" % hold,
           qinstall, "--drive", "C=" + c, "--drive", "A=" + a, "--country", "44",
           "--keys", keys, "--screen-log", log]
    env = quiet_env()
    env["TERM"] = "xterm"
    pid, master = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.chdir(dist)
            os.execvpe(cmd[0], cmd, env)
        finally:
            os._exit(127)
    held_since, sent, done, deadline = None, False, False, time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                if not os.read(master, 65536):
                    break
            except OSError:
                break
        if os.waitpid(pid, os.WNOHANG)[0]:
            done = True
            break
        if not sent:
            # The copy is held once qinstall has sat in a system call,
            # stopped by its tracer, for 0.4 s (of the 2 s it is held).
            if held(pid):
                held_since = held_since or time.monotonic()
                if time.monotonic() - held_since > 0.4:
                    os.write(master, b"\x03")
                    sent = True
            else:
                held_since = None
    else:
        os.kill(pid, 9)
    if not done:
        os.waitpid(pid, 0)
    os.close(master)
    if not os.path.exists(log):
        return ""
    with open(log, encoding="utf-8") as f:
        return f.read()


def held(strace_pid):
    """True when the traced qinstall (strace's child) is stopped in a system
    call by its tracer."""
    try:
        with open("/proc/%d/task/%d/children" % (strace_pid, strace_pid)) as f:
            kids = f.read().split()
        for kid in kids:
            with open("/proc/%s/stat" % kid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            if state == "t":
                return True
    except OSError:
        pass
    return False


def first(snaps, text=None, heading=None):
    for s in snaps:
        if heading is not None and s[0] != heading:
            continue
        if text is None or any(text in r for r in s[1]):
            return s
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--qinstall", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--logs")
    opt = ap.parse_args()
    qinstall = os.path.abspath(opt.qinstall)
    os.makedirs(opt.out, exist_ok=True)
    if opt.logs:
        os.makedirs(opt.logs, exist_ok=True)
    work = tempfile.mkdtemp(prefix="qi-screens.")
    # name | title | how the log is made | which snapshot
    scenes = [
        ("start", "The start screen and the first explanation",
         lambda: run_plain(qinstall, work, SAMPLE, ["--country", "44"], "ab9xx"),
         lambda s: first(s, heading="=== wait 1 ===")),
        ("menu", "The startup menu",
         lambda: run_plain(qinstall, work, SAMPLE, ["--country", "44"], "ab9xx"),
         lambda s: first(s, "Enter digit:")),
        ("menu-de", "The startup menu in German",
         lambda: run_plain(qinstall, work, SAMPLE, ["--country", "49"], "ab9xx"),
         lambda s: first(s, "Zahl eingeben:")),
        ("install", "The installation, stopped with Ctrl-C in the middle of its last file",
         lambda: run_interrupted_copy(qinstall, work, "ab4xy\\rxxxx"),
         lambda s: first(s, "Installing Quorvane II", heading="=== exit 255 ===")),
        ("complete", "The completion box",
         lambda: run_plain(qinstall, work, SAMPLE, ["--country", "44"], "ab4xy\\rxxxx"),
         lambda s: first(s, "Installation complete")),
        ("readme", "The README pager",
         lambda: run_plain(qinstall, work, SAMPLE, ["--country", "44"], "ab4xy\\rxxxx"),
         lambda s: first(s, "***  Press any key")),
        ("nocfg", "C:\\QUORVANE.CFG cannot be made: the blinking message",
         lambda: run_plain(qinstall, work, SAMPLE,
                           ["--country", "44"], "x", ",readonly"),
         lambda s: first(s, heading="=== wait 1 ===")),
    ]
    missing = []
    try:
        for name, title, make, pick in scenes:
            if name == "install" and shutil.which("strace") is None:
                print("screenshots: no strace here: %s.svg is not made" % name, file=sys.stderr)
                missing.append(name)
                continue
            text = make()
            if opt.logs:
                with open(os.path.join(opt.logs, name + ".log"), "w", encoding="utf-8") as f:
                    f.write(text)
            snap = pick(parse_log(text))
            if snap is None:
                raise RuntimeError("no snapshot of the scene " + name)
            with open(os.path.join(opt.out, name + ".svg"), "w", encoding="utf-8") as f:
                f.write(svg(snap, title))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 3 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
