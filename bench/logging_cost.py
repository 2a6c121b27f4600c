#!/usr/bin/env python3
"""What the console log and the request tracing cost: two figures, one table.

1. CPU time per request with the default filter, the release build against the same sources
   built with the application not wrapped in the tracing layer (ORVANTA_BENCH_UNTRACED), in S0
   (the list of an empty store) and S1 (100 entries). Throughput on a shared machine varies far
   more than the few per cent looked for, so the server's own user + system time over a run is
   divided by the requests wrk reports; the two builds take turns, and each figure is the median
   of its turns.
2. S0 throughput with ORVANTA_LOG=debug and standard output to a file, against the default
   filter (two lines per request), and the lines checked: every one whole, and as many
   "started" and "finished" lines as requests answered.

Run it through bench/logging_cost.sh, which prepares like bench/run.sh (packages, the release
build, a private network namespace) and builds the untraced variant beside it.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench  # noqa: E402  (the benchmark's servers, wrk and data sets)

ROOT = bench.ROOT
UNTRACED_BUILD = ROOT / "build" / "bench-untraced"
# Every request the server answered: wrk's and the readiness probes' (GET /, 404).
LINE = re.compile(
    r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG request\{method=GET uri=/\S* "
    r"version=HTTP/1\.1\}: orvanta::request_trace::(started: started processing request|"
    r"finished: finished processing request latency=\d+ ms status=\d{3})")
COLOUR = re.compile(r"\x1b\[[0-9]+m")  # the lines are coloured, as by default also in a file
TICKS = os.sysconf("SC_CLK_TCK")


def build_untraced():
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(UNTRACED_BUILD), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DORVANTA_TESTS=OFF",
                    "-DCMAKE_CXX_FLAGS=-DORVANTA_BENCH_UNTRACED"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(UNTRACED_BUILD), "--target", "orvanta"], check=True)
    return UNTRACED_BUILD / "orvanta"


def cpu_seconds(pid):
    """User + system time of the process, all its threads, in seconds."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def start(config, binary, name, data_dir, environment):
    directory = bench.fresh_dir(config, name)
    if data_dir is not None:
        (directory / "data.json").write_bytes((data_dir / "data.json").read_bytes())
    command = config.pinned(config.server_cpus, [str(binary)])
    env = {k: v for k, v in os.environ.items() if k not in ("ORVANTA_LOG", "NO_COLOR")}
    env.update(environment)
    server = bench.Server(name, command, directory, directory / "stdout.txt", env=env)
    bench.wait_ready(server, bench.ORVANTA_PORT)
    return server, directory


def turn(config, binary, name, data_dir, environment=None):
    """One server start: a warm-up, then the measured run with the server's CPU time around it.
    The lines the server wrote are counted after it stopped."""
    url = f"http://127.0.0.1:{bench.ORVANTA_PORT}/api/entries"
    server, directory = start(config, binary, name, data_dir, environment or {})
    try:
        warm = bench.run_wrk(config, url, duration=config.warmup)
        before = cpu_seconds(server.process.pid)
        run = bench.run_wrk(config, url)
        used = cpu_seconds(server.process.pid) - before
    finally:
        server.stop()
    result = {"rps": run["rps"], "requests": run["requests"], "cpu_s": used,
              "cpu_us_per_request": used / run["requests"] * 1e6 if run["requests"] else None,
              "errors": run["non2xx"] + run["socket_errors"] + warm["non2xx"] +
              warm["socket_errors"],
              "answered": warm["requests"] + run["requests"]}
    if environment and environment.get("ORVANTA_LOG") == "debug":
        result.update(count_lines(directory / "stdout.txt"))
    return result


def count_lines(path):
    started = finished = torn = 0
    with open(path, "rb") as out:
        for number, raw in enumerate(out):
            text = COLOUR.sub("", raw.decode("utf-8", "replace").rstrip("\n"))
            if number == 0 and text.startswith("Orvanta running at "):
                continue
            match = LINE.fullmatch(text)
            if not match or not raw.endswith(b"\n"):
                torn += 1
            elif match.group(1).startswith("started"):
                started += 1
            else:
                finished += 1
    return {"started": started, "finished": finished, "torn": torn}


def median(turns, key):
    return statistics.median(t[key] for t in turns)


def measure(config, traced, untraced, rounds):
    sets = {100: bench.data_set(config, 100)}
    results = {"s0": {"traced": [], "untraced": [], "debug": []},
               "s1_100": {"traced": [], "untraced": []}}
    for round_number in range(rounds):
        bench.log(f"round {round_number + 1} of {rounds}")
        for key, data_dir in (("s0", None), ("s1_100", sets[100])):
            results[key]["traced"].append(turn(config, traced, f"{key}-traced", data_dir))
            results[key]["untraced"].append(turn(config, untraced, f"{key}-untraced", data_dir))
            if key == "s0":
                results[key]["debug"].append(
                    turn(config, traced, "s0-debug", None, {"ORVANTA_LOG": "debug"}))
    return results


def report(config, results, started):
    rows = []
    for key, label in (("s0", "S0 GET /api/entries, empty store"),
                       ("s1_100", "S1 GET /api/entries, 100 entries")):
        with_layer = median(results[key]["traced"], "cpu_us_per_request")
        without = median(results[key]["untraced"], "cpu_us_per_request")
        cost = with_layer / without - 1
        rows.append((f"{label}: server CPU time per request, default filter",
                     f"{with_layer:.2f} µs", f"{without:.2f} µs", f"{cost * 100:+.1f}%",
                     "≤ +3%", cost <= 0.03))
    debug = results["s0"]["debug"]
    default_rps = median(results["s0"]["traced"], "rps")
    debug_rps = median(debug, "rps")
    share = debug_rps / default_rps
    rows.append(("S0 throughput, ORVANTA_LOG=debug, standard output to a file (req/s)",
                 f"{debug_rps:,.0f}", f"{default_rps:,.0f} (default filter)", f"{share:.2f}×",
                 "≥ 0.5×", share >= 0.5))
    whole = all(t["torn"] == 0 and t["started"] == t["finished"] and
                t["answered"] <= t["finished"] <= t["answered"] + 2 * config.connections and
                t["errors"] == 0 for t in debug)
    rows.append(("S0 debug lines: started / finished / answered by wrk, torn (all turns)",
                 f"{sum(t['started'] for t in debug):,} / {sum(t['finished'] for t in debug):,} / "
                 f"{sum(t['answered'] for t in debug):,}, "
                 f"{sum(t['torn'] for t in debug)} torn", "–",
                 "2 lines per request", "none torn or lost", whole))
    date = started.strftime("%Y-%m-%d %H:%M UTC")
    pin = (f"server on CPUs {','.join(map(str, config.server_cpus))}, wrk on CPUs "
           f"{','.join(map(str, config.wrk_cpus))}" if config.server_cpus else "no CPU pinning")
    lines = [
        f"Measured {date} on a machine with {config.cores} cores ({pin}); wrk -t{config.threads} "
        f"-c{config.connections} -d{config.duration}s after a {config.warmup}s warm-up, one "
        f"server start per turn; the builds with and without the layer take turns, each figure "
        f"the median of {config.rounds} turns. \"Without\" is the same release build with the "
        f"application not wrapped in the tracing layer.",
        "",
        "| Scenario | with the layer | without | Measured | Target | Met |",
        "|---|---|---|---|---|---|",
    ]
    for scenario, with_layer, without, measured, target, met in rows:
        lines.append(f"| {scenario} | {with_layer} | {without} | {measured} | {target} | "
                     f"{'yes' if met else '**no**'} |")
    return "\n".join(lines) + "\n"


def update_readme(table):
    readme = ROOT / "README.md"
    text = readme.read_text()
    begin, end = "<!-- logging-table -->\n", "<!-- /logging-table -->"
    if begin not in text or end not in text:
        bench.log("README.md has no logging-table marks: left as it is")
        return
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    readme.write_text(head + begin + table + end + tail)
    bench.log("table put into README.md")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=str(ROOT / "build" / "bench" / "orvanta"))
    parser.add_argument("--work", default=str(ROOT / "build" / "bench-logging"))
    parser.add_argument("--duration", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=5, help="turns per build (default 5)")
    parser.add_argument("--server-cpus", type=int, default=4)
    parser.add_argument("--no-pin", action="store_true")
    parser.add_argument("--readme", action="store_true",
                        help="also put the table into README.md, between its logging-table marks")
    args = parser.parse_args()
    config = bench.Config(args)
    if bench.http_probe(bench.ORVANTA_PORT):
        sys.exit("something already answers on 127.0.0.1:3030; run through bench/logging_cost.sh")
    started = datetime.now(timezone.utc)
    untraced = build_untraced()
    results = measure(config, Path(args.binary), untraced, args.rounds)
    results["setting"] = config.setting()
    config.work.mkdir(parents=True, exist_ok=True)
    (config.work / "results.json").write_text(json.dumps(results, indent=2))
    table = report(config, results, started)
    print()
    print(table)
    if args.readme:
        update_readme(table)
    bench.log(f"figures in {config.work / 'results.json'}")


if __name__ == "__main__":
    main()
