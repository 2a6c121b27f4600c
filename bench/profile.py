#!/usr/bin/env python3
"""Profiles orvanta under one benchmark scenario; run it through bench/profile.sh.

perf: samples the CPU (kernel included) while wrk drives the scenario for a few seconds.
callgrind: counts the instructions of a fixed number of requests, which repeats to the digit on
a machine busy with other work; the start-up's instructions are counted too, so compare runs
with the same requests.
"""
import argparse
import http.client
import signal
import subprocess
import sys
import time
from pathlib import Path

import bench

SCENARIOS = {
    # name: (entries in the store, method)
    "empty": (0, "GET"),
    "list100": (100, "GET"),
    "list10000": (10000, "GET"),
    "post": (1000, "POST"),
}


def perf(config, scenario, seconds, wide=False):
    count, method = SCENARIOS[scenario]
    # With --wide, wrk on the benchmark's wide set of CPUs: the server is what limits the rate.
    client = ({"threads": len(config.wide_wrk_cpus), "cpus": config.wide_wrk_cpus}
              if wide and config.wide_wrk_cpus else {})
    sets = {count: bench.data_set(config, count)} if count else {}
    server, directory = bench.start_orvanta(config, f"profile-{scenario}", sets.get(count))
    try:
        bench.wait_ready(server, bench.ORVANTA_PORT)
        url = f"http://127.0.0.1:{bench.ORVANTA_PORT}/api/entries"
        script, env = None, None
        if method == "POST":
            (directory / "post-body.json").write_text(bench.post_body())
            script = bench.BENCH / "post.lua"
            env = {"BENCH_POST_BODY": str(directory / "post-body.json"),
                   "BENCH_IDS_OUT": str(directory / "answered-ids.txt")}
        else:
            bench.run_wrk(config, url, duration=1, **client)
        data = directory / "perf.data"
        recorder = subprocess.Popen(
            ["perf", "record", "-e", "cpu-clock", "-F", "2000", "-g", "-o", str(data), "-p",
             str(server.process.pid), "--", "sleep", str(seconds)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        result = bench.run_wrk(config, url, duration=seconds, script=script, env=env, **client)
        recorder.wait(timeout=seconds + 30)
    finally:
        server.stop()
    print(f"{scenario}: {result['rps']:,.0f} requests/s while sampled")
    report = subprocess.run(
        ["perf", "report", "-i", str(data), "--no-children", "--sort", "dso,symbol", "-g", "none",
         "--percent-limit", "0.5", "--stdio"],
        capture_output=True, text=True, check=False).stdout
    print("\n".join(line[:140] for line in report.splitlines() if line and line[0] != "#"))


def callgrind(config, scenario, requests):
    count, method = SCENARIOS[scenario]
    sets = {count: bench.data_set(config, count)} if count else {}
    directory = bench.fresh_dir(config, f"callgrind-{scenario}")
    if count:
        (directory / "data.json").write_bytes((sets[count] / "data.json").read_bytes())
    out = directory / "callgrind.out"
    server = bench.Server("orvanta", ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                                      str(config.binary)], directory, directory / "stdout.txt")
    try:
        bench.wait_ready(server, bench.ORVANTA_PORT, timeout=300)
        body = bench.post_body().encode() if method == "POST" else None
        connection = http.client.HTTPConnection("127.0.0.1", bench.ORVANTA_PORT, timeout=60)
        started = time.monotonic()
        for _ in range(requests):
            headers = {"Content-Type": "application/json"} if body else {}
            connection.request(method, "/api/entries", body=body, headers=headers)
            connection.getresponse().read()
        connection.close()
        elapsed = time.monotonic() - started
    finally:
        # Callgrind writes its counts when the program ends, also by a signal.
        server.process.send_signal(signal.SIGINT)
        server.process.wait(timeout=120)
        server.stdout.close()
    print(f"{scenario}: {requests} requests in {elapsed:.1f} s under callgrind")
    report = subprocess.run(["callgrind_annotate", "--inclusive=no", str(out)],
                            capture_output=True, text=True, check=False).stdout
    print("\n".join(line[:160] for line in report.splitlines()[:60]))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("tool", choices=("perf", "callgrind"))
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--seconds", type=int, default=5, help="perf: how long to sample")
    parser.add_argument("--requests", type=int, default=2000, help="callgrind: how many")
    parser.add_argument("--wide", action="store_true",
                        help="perf: wrk on eight CPUs, twice the server's four, as in the "
                             "benchmark's row where the servers are the limit")
    parser.add_argument("--binary", default=str(bench.ROOT / "build" / "bench" / "orvanta"))
    parser.add_argument("--work", default=str(bench.ROOT / "build" / "bench-run"))
    args = parser.parse_args()
    args.duration, args.warmup, args.rounds = args.seconds, 1, 1
    args.server_cpus, args.no_pin, args.wide_client_cpus = 4, False, 8
    config = bench.Config(args)
    if bench.http_probe(bench.ORVANTA_PORT):
        sys.exit(f"something already answers on 127.0.0.1:{bench.ORVANTA_PORT}")
    if args.tool == "perf":
        perf(config, args.scenario, args.seconds, args.wide)
    else:
        callgrind(config, args.scenario, args.requests)


if __name__ == "__main__":
    main()
