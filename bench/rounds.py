#!/usr/bin/env python3
# rounds.py [--rounds N] [--warmup K] [--prepare CMD] [--cwd DIR]
#           [--check NAME=CMD]... [--ratio A/B]... NAME=CMD...
#
# Times commands round-robin, as shared/bench/interleave.py does: in every
# round each command runs once, after the same --prepare, the order rotating
# from round to round, so that a machine whose speed drifts weighs on all of
# them alike. Prints `key value` lines for the scripts: per command
# NAME_ms (the median wall time) and NAME_min_ms, and, for every command but
# the first, NAME_ratio: the median of its per-round ratio to the first;
# for each --ratio A/B, A_over_B_ratio: the median of the per-round ratios
# of A to B. A --check of NAME runs, untimed, right after every run of
# NAME (the run counts only when its check succeeds).
# Exits 1 when a command or a check fails (its output is shown).
import argparse
import os
import statistics
import subprocess
import sys
import time

ap = argparse.ArgumentParser()
ap.add_argument('--rounds', type=int, default=11)
ap.add_argument('--warmup', type=int, default=2)
ap.add_argument('--prepare')
ap.add_argument('--cwd')
ap.add_argument('--check', action='append', default=[])
ap.add_argument('--ratio', action='append', default=[])
ap.add_argument('cmds', nargs='+')
a = ap.parse_args()
named = [c.split('=', 1) for c in a.cmds]
if any(len(c) != 2 or not c[0] for c in named):
    sys.exit('rounds.py: each command is NAME=CMD')
n = len(named)
index = {name: i for i, (name, _) in enumerate(named)}
checks = dict(c.split('=', 1) for c in a.check)
pairs = [r.split('/', 1) for r in a.ratio]
if any(name not in index for name in checks) or any(
        len(p) != 2 or p[0] not in index or p[1] not in index for p in pairs):
    sys.exit('rounds.py: --check and --ratio name the commands')
pair_ratios = [[] for _ in pairs]
times = [[] for _ in range(n)]
ratios = [[] for _ in range(n)]
for r in range(-a.warmup, a.rounds):
    t = [0.0] * n
    for i in [(k + r) % n for k in range(n)]:
        if a.prepare:
            subprocess.run(a.prepare, shell=True, check=True, cwd=a.cwd)
        s = time.perf_counter()
        p = subprocess.run(named[i][1], shell=True, cwd=a.cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        t[i] = time.perf_counter() - s
        if p.returncode != 0:
            sys.stderr.write(p.stderr.decode(errors='replace'))
            sys.exit(f'rounds.py: {named[i][0]} failed with exit code {p.returncode}')
        check = checks.get(named[i][0])
        if check and subprocess.run(check, shell=True, cwd=a.cwd,
                                    stdin=subprocess.DEVNULL).returncode != 0:
            sys.exit(f'rounds.py: the check of {named[i][0]} failed')
    if r >= 0:
        for i in range(n):
            times[i].append(t[i])
            ratios[i].append(t[i] / t[0])
        for k, (x, y) in enumerate(pairs):
            pair_ratios[k].append(t[index[x]] / t[index[y]])
print(f'rounds {a.rounds}')
print(f'warmup {a.warmup}')
for i, (name, _) in enumerate(named):
    print(f'{name}_ms {statistics.median(times[i]) * 1000:.1f}')
    print(f'{name}_min_ms {min(times[i]) * 1000:.1f}')
    if i > 0:
        print(f'{name}_ratio {statistics.median(ratios[i]):.3f}')
for k, (x, y) in enumerate(pairs):
    print(f'{x}_over_{y}_ratio {statistics.median(pair_ratios[k]):.3f}')
