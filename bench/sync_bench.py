#!/usr/bin/env python3
"""Times orvanta-sync between two real servers, each in a network namespace of its own and reached
through a bridge (two_stores.py), as the laptop reaches the phone through adb forward or ssh -L.

    sync_bench.py ORVANTA ORVANTA_SYNC WORK_DIR [--turns N] [--readme README]

Scenarios (each the median of N turns, 3 by default, every turn set up anew):
  nothing to do: 10,000 entries on each side, the same (seeded by copying data.json), after a run
                 that recorded them;
  100 changed:   10,000 entries on each side, 100 edited on A and 100 others on B through the API;
  first copy:    1,000 entries on A, none on B, no archive yet (each POST a save of B's file).
Writes the table to stdout, and between the markers <!-- sync-table --> in README with --readme.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
import urllib.request
from datetime import datetime, timezone

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_data  # noqa: E402
import two_stores  # noqa: E402

PORTS = (0, 0)  # any free ports


def request(url, method='GET', body=None, headers=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    if data is not None:
        req.add_header('content-type', 'application/json')
    with urllib.request.urlopen(req) as response:
        return response.read()


def write_store(directory, entries):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    with open(os.path.join(directory, 'data.json'), 'w') as out:
        json.dump(entries, out)


def run_sync(tool, archive, stores):
    start = time.perf_counter()
    done = subprocess.run([tool, '--archive', archive, stores[0].url, stores[1].url],
                          capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f'orvanta-sync exited {done.returncode}: {done.stderr}')
    return elapsed, done.stdout.strip()


class Turn:
    """Two stores on fresh directories holding `entries_a` and `entries_b`."""

    def __init__(self, args, work, entries_a, entries_b):
        self.archive = os.path.join(work, 'archive')
        shutil.rmtree(self.archive, ignore_errors=True)
        dirs = [os.path.join(work, 'a'), os.path.join(work, 'b')]
        write_store(dirs[0], entries_a)
        write_store(dirs[1], entries_b)
        self.stores = [two_stores.Store(args.orvanta, d, p) for d, p in zip(dirs, PORTS)]

    def sync(self, tool):
        return run_sync(tool, self.archive, self.stores)

    def close(self):
        for store in self.stores:
            store.close()


def edit(store, entries, count, word):
    listed = {e['id']: e for e in json.loads(request(store.url + '/api/entries'))}
    for entry in entries[:count]:
        current = listed[entry['id']]
        tag = current['updated_at'] or current['created_at']
        current['title'] = f'{current["title"]} ({word})'
        request(f'{store.url}/api/entries/{entry["id"]}', 'PUT', current, {'if-match': f'"{tag}"'})


def scenario_nothing(args, work, entries):
    turn = Turn(args, work, entries, entries)
    try:
        turn.sync(args.sync)  # records the 10,000 entries both hold
        return turn.sync(args.sync)
    finally:
        turn.close()


def scenario_changed(args, work, entries):
    turn = Turn(args, work, entries, entries)
    try:
        turn.sync(args.sync)
        edit(turn.stores[0], entries[:100], 100, 'on A')
        edit(turn.stores[1], entries[100:200], 100, 'on B')
        return turn.sync(args.sync)
    finally:
        turn.close()


def scenario_first_copy(args, work, entries):
    turn = Turn(args, work, entries, [])
    try:
        return turn.sync(args.sync)
    finally:
        turn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('orvanta')
    parser.add_argument('sync')
    parser.add_argument('work')
    parser.add_argument('--turns', type=int, default=3)
    parser.add_argument('--readme')
    args = parser.parse_args()
    args.orvanta, args.sync = os.path.abspath(args.orvanta), os.path.abspath(args.sync)
    os.makedirs(args.work, exist_ok=True)
    ten_thousand = gen_data.entries(10_000, 1)
    thousand = ten_thousand[:1000]
    rows = [
        ('A run with nothing to do, 10,000 entries on each side', scenario_nothing, ten_thousand,
         1.0),
        ('100 entries changed on each side, of 10,000', scenario_changed, ten_thousand, 3.0),
        ('A first copy of 1,000 entries (1,000 POSTs)', scenario_first_copy, thousand, 15.0),
    ]
    lines = []
    stamp = datetime.now(timezone.utc).strftime('%Y-%m-%d %H:%M UTC')
    lines.append(f'Measured {stamp} on a machine with {os.cpu_count()} cores '
                 f'(load average {os.getloadavg()[0]:.1f}); the median of {args.turns} turns, each '
                 'set up anew; orvanta-sync reaching both servers through bridges into their '
                 'network namespaces; the archive and the data files on the same disk.')
    lines.append('')
    lines.append('| Run | Measured | Target | Met | What it wrote |')
    lines.append('|---|---|---|---|---|')
    for title, scenario, entries, target in rows:
        times, summary = [], ''
        for _ in range(args.turns):
            elapsed, summary = scenario(args, args.work, entries)
            times.append(elapsed)
        median = statistics.median(times)
        met = 'yes' if median <= target else 'no'
        lines.append(f'| {title} | {median:.2f} s (turns {", ".join(f"{t:.2f}" for t in times)}) '
                     f'| ≤ {target:g} s | {met} | {summary.replace("orvanta-sync: ", "") or "nothing"} |')
        print(lines[-1], flush=True)
    table = '\n'.join(lines)
    print(table)
    if args.readme:
        with open(args.readme) as f:
            text = f.read()
        begin, end = '<!-- sync-table -->', '<!-- /sync-table -->'
        head, rest = text.split(begin, 1)
        _, tail = rest.split(end, 1)
        with open(args.readme, 'w') as f:
            f.write(head + begin + '\n' + table + '\n' + end + tail)


if __name__ == '__main__':
    main()
