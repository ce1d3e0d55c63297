#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of its own, 80x25, as the session
leader with it as the controlling terminal, and says how it ended.

    ptyrun.py [options] -- PROGRAM ARGS...

  --log FILE     the program's screen log, watched for its key waits
  --out FILE     what the terminal received (read as it comes)
  --frozen       the terminal is never read: once the program waits for its
                 first key, resizes make it repaint until the terminal takes
                 no more (the output fills the pty), then one more
  --full         the terminal takes nothing from the start (filled before the
                 program starts) and is never read
  --type KEYS    typed one a key wait
  --signal NAME  sent once the terminal is full (--frozen), at the first key
                 wait, or half a second after the start (--full)
  --stdin FILE   standard input from FILE instead of the terminal
  --pipe TEXT    standard input a pipe that gives TEXT and then ends
  --stdout FILE  standard output to FILE instead of the terminal

Standard error is this script's. Prints one line:
    end=exit:N|signal:NAME|hung after=SECONDS raw=yes|no restored=yes|no full=yes|no
where after is the time from the signal (or the start) to the end, raw says
whether the terminal was in raw mode when the signal was sent, restored
whether its modes at the end are the ones it had before, full whether the
terminal took no more when the signal was sent. A program that has not
ended 6 s after the signal is killed (end=hung)."""

import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time


def winsize(fd, cols, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def takes_more(fd):
    """True when a write to the terminal would not block now."""
    return bool(select.select([], [fd], [], 0)[1])


def waits(log):
    try:
        with open(log, "rb") as f:
            return f.read().count(b"=== wait ")
    except FileNotFoundError:
        return 0


def main():
    ap = argparse.ArgumentParser()
    for opt in ("--log", "--out", "--type", "--signal", "--stdin", "--pipe", "--stdout"):
        ap.add_argument(opt)
    ap.add_argument("--frozen", action="store_true")
    ap.add_argument("--full", action="store_true")
    ap.add_argument("command", nargs="+")
    a = ap.parse_args()
    if (a.frozen or a.full) and not a.signal:
        ap.error("--frozen and --full need --signal")

    master, slave = pty.openpty()
    winsize(master, 80, 25)
    before = termios.tcgetattr(slave)
    # A descriptor of the terminal's own, so that looking at it or filling it
    # changes nothing of the program's.
    probe = os.open(os.ttyname(slave), os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
    if a.full:
        try:
            while True:
                os.write(probe, b"x" * 512)
        except BlockingIOError:
            pass
    pipe_r = pipe_w = None
    if a.pipe is not None:
        pipe_r, pipe_w = os.pipe()

    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        stdin = slave
        if a.stdin:
            stdin = os.open(a.stdin, os.O_RDONLY)
        elif pipe_r is not None:
            stdin = pipe_r
        stdout = os.open(a.stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC) if a.stdout else slave
        os.dup2(stdin, 0)
        os.dup2(stdout, 1)
        for fd in {master, slave, probe, stdin, stdout, pipe_r, pipe_w} - {None, 0, 1, 2}:
            os.close(fd)
        try:
            os.execvp(a.command[0], a.command)
        except OSError as e:
            sys.stderr.write("ptyrun: cannot run %s: %s\n" % (a.command[0], e.strerror))
            os._exit(127)
    if pipe_w is not None:
        os.close(pipe_r)
        os.write(pipe_w, a.pipe.encode())
        os.close(pipe_w)

    out = open(a.out, "wb") if a.out else None
    reading = not (a.frozen or a.full)
    status = None
    start = time.monotonic()
    signalled = None  # when the signal was sent
    raw = full = False
    keys = list(a.type or "")
    typed_at = 1  # the next key goes at this wait

    def pump(timeout):
        """Takes what the terminal got within `timeout`, when it is read."""
        if not reading:
            time.sleep(timeout)
        elif select.select([master], [], [], timeout)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:
                return
            if out:
                out.write(data)

    def send_signal():
        nonlocal signalled, raw, full
        raw = not (termios.tcgetattr(slave)[3] & termios.ICANON)
        full = not takes_more(probe)
        os.kill(pid, getattr(signal, a.signal))
        signalled = time.monotonic()

    while status is None:
        pump(0.02)
        p, st = os.waitpid(pid, os.WNOHANG)
        if p:
            status = st
            break
        now = time.monotonic()
        if signalled is not None:
            if now - signalled > 6:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                break
            continue
        if now - start > 30:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            print("end=hung after=30 (no signal sent)")
            return 1
        n = waits(a.log) if a.log else 0
        if a.full:
            if a.signal and now - start > 0.5:
                send_signal()
        elif a.frozen:
            if n < 1:
                continue
            # Each change of size makes the program repaint the whole screen:
            # until the terminal takes no more, then once more, so that the
            # program is in the middle of a write that cannot finish.
            for grow in range(400):
                winsize(master, 81 + grow % 2, 26)
                time.sleep(0.03)
                if not takes_more(probe):
                    break
            winsize(master, 80, 25)
            time.sleep(0.2)
            if a.signal:
                send_signal()
        else:
            if a.signal and n >= 1:
                send_signal()
            elif keys and n >= typed_at:
                time.sleep(0.05)
                os.write(master, keys.pop(0).encode())
                typed_at += 1

    if reading:
        while select.select([master], [], [], 0.1)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            if out:
                out.write(data)
    if out:
        out.close()
    after = time.monotonic() - (signalled if signalled is not None else start)
    if status is None:
        end = "hung"
    elif os.WIFSIGNALED(status):
        end = "signal:" + signal.Signals(os.WTERMSIG(status)).name
    else:
        end = "exit:%d" % os.WEXITSTATUS(status)
    restored = termios.tcgetattr(slave) == before
    yes = {True: "yes", False: "no"}
    print("end=%s after=%.1f raw=%s restored=%s full=%s" % (end, after, yes[raw], yes[restored], yes[full]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
