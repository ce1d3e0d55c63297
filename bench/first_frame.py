#!/usr/bin/env python3
# first_frame.py [--figures] [--runs N] QINSTALL
#
# How soon qinstall's first picture reaches a terminal: qinstall started N
# times (default 21) on a pseudo-terminal of 80x25 (TERM=xterm-256color),
# with scratch drives and an empty key script, and timed from just before
# it is started until its first frame reaches the terminal (the output holds
# a whole cleared screen), and until its output holds the start screen's
# title, which comes after C:\QUORVANE.CFG and its QUORVANE.LNG are made and
# on the disk. The time
# includes the start of the process itself (fork and exec), so it is an
# upper bound of the time from exec. Prints the median and the slowest run.
import argparse
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ap = argparse.ArgumentParser()
ap.add_argument('--figures', action='store_true')
ap.add_argument('--runs', type=int, default=21)
ap.add_argument('qinstall')
a = ap.parse_args()
a.qinstall = os.path.abspath(a.qinstall)

work = tempfile.mkdtemp(prefix='qi-first.')
times, titles = [], []
try:
    for i in range(a.runs + 2):
        for d in ('c', 'a'):
            shutil.rmtree(os.path.join(work, d), ignore_errors=True)
            os.makedirs(os.path.join(work, d))
        m, s = pty.openpty()
        fcntl.ioctl(s, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
        env = {'TERM': 'xterm-256color', 'PATH': os.environ.get('PATH', '/usr/bin:/bin'),
               'LC_ALL': 'C.UTF-8'}
        cmd = [a.qinstall, '--drive', 'C=' + os.path.join(work, 'c'), '--drive',
               'A=' + os.path.join(work, 'a'), '--country', '44', '--keys', '']
        start = time.perf_counter()
        p = subprocess.Popen(cmd, stdin=s, stdout=s, stderr=s, cwd=work, env=env,
                             start_new_session=True)
        os.close(s)
        out, first, title = b'', None, None
        while True:
            r, _, _ = select.select([m], [], [], 5)
            if not r:
                break
            try:
                chunk = os.read(m, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
            if first is None and b'\x1b[2J' in out:
                first = time.perf_counter() - start
            if title is None and b'Quorvane' in out:
                title = time.perf_counter() - start
        p.wait()
        os.close(m)
        if first is None or title is None:
            sys.exit('first_frame.py: no start screen seen (exit %d)' % p.returncode)
        if i >= 2:  # two warm-ups
            times.append(first * 1000)
            titles.append(title * 1000)
finally:
    shutil.rmtree(work, ignore_errors=True)
if a.figures:
    print(f'first_frame_ms {statistics.median(times):.2f}')
    print(f'first_frame_max_ms {max(times):.2f}')
    print(f'start_screen_ms {statistics.median(titles):.2f}')
else:
    print(f'first frame: median {statistics.median(times):.2f} ms, slowest {max(times):.2f} ms; '
          f'start screen: median {statistics.median(titles):.2f} ms ({a.runs} runs)')
