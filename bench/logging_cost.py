#!/usr/bin/env python3
"""What the console log and the request tracing cost: two figures, one table.

1. CPU time per request with the default filter, the release build against the same sources
   built with the application not wrapped in the tracing layer (the bench target
   orvanta_untraced, bench/untraced_main.cc), in S0
   (the list of an empty store) and S1 (100 entries). Throughput on a shared machine varies far
   more than the few per cent looked for, so the server's own user + system time over a run is
   divided by the requests wrk reports. Even that drifts with the machine's load, so the two
   builds take turns within each round (with, without, without, with) and the figure is the
   median over the rounds of each round's ratio. As a check that no load disturbs, callgrind
   counts the user-space instructions per request of both builds (the difference between runs
   of 6,000 and 2,000 requests, so that start-up drops out).
2. S0 throughput with ORVANTA_LOG=debug and standard output to a file, against the default
   filter (two lines per request), and the lines checked: every one whole, and as many
   "started" and "finished" lines as requests answered.

Run it through bench/logging_cost.sh, which prepares like bench/run.sh (packages, the release
build, a private network namespace); the untraced variant is built in the same build directory.
"""
import argparse
import http.client
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import time
from datetime import datetime, timezone
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench  # noqa: E402  (the benchmark's servers, wrk and data sets)

ROOT = bench.ROOT
# Every request the server answered: wrk's and the readiness probes' (GET /, 404).
LINE = re.compile(
    r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG request\{method=GET uri=/\S* "
    r"version=HTTP/1\.1\}: orvanta::request_trace::(started: started processing request|"
    r"finished: finished processing request latency=\d+ ms status=\d{3})")
COLOUR = re.compile(r"\x1b\[[0-9]+m")  # the lines are coloured, as by default also in a file
TICKS = os.sysconf("SC_CLK_TCK")


def build_untraced(binary):
    """The bench target orvanta_untraced, in the build directory of `binary` (bench/run.sh
    configured it with the benchmark's programs)."""
    build = binary.parent
    subprocess.run(["cmake", "--build", str(build), "--target", "orvanta_untraced"], check=True)
    return build / "bench" / "orvanta_untraced"


def cpu_seconds(pid):
    """User and system time of the process, all its threads, in seconds."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) / TICKS, int(fields[12]) / TICKS  # utime, stime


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
        user_before, system_before = cpu_seconds(server.process.pid)
        run = bench.run_wrk(config, url)
        user, system = cpu_seconds(server.process.pid)
        user -= user_before
        system -= system_before
        used = user + system
    finally:
        server.stop()
    result = {"rps": run["rps"], "requests": run["requests"], "cpu_s": used,
              "user_share": user / used if used else 0.0,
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


def mean(turns, key):
    return statistics.mean(t[key] for t in turns)


def measure(config, traced, untraced, rounds):
    sets = {100: bench.data_set(config, 100)}
    results = {key: {"rounds": []} for key in ("s0", "s1_100")}
    for round_number in range(rounds):
        bench.log(f"round {round_number + 1} of {rounds}")
        for key, data_dir in (("s0", None), ("s1_100", sets[100])):
            turns = {"traced": [], "untraced": []}
            for variant in ("traced", "untraced", "untraced", "traced"):
                binary = traced if variant == "traced" else untraced
                turns[variant].append(turn(config, binary, f"{key}-{variant}", data_dir))
            if key == "s0":
                turns["debug"] = [turn(config, traced, "s0-debug", None, {"ORVANTA_LOG": "debug"})]
            results[key]["rounds"].append(turns)
    return results


def instructions(binary, name, requests, config):
    """User-space instructions callgrind counts for the server's start and `requests` GETs."""
    directory = bench.fresh_dir(config, name)
    out = directory / "callgrind.out"
    server = bench.Server(name, ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                                 str(binary)], directory, directory / "stdout.txt")
    try:
        bench.wait_ready(server, bench.ORVANTA_PORT, timeout=300)
        connection = http.client.HTTPConnection("127.0.0.1", bench.ORVANTA_PORT, timeout=60)
        for _ in range(requests):
            connection.request("GET", "/api/entries")
            connection.getresponse().read()
        connection.close()
    finally:
        server.process.send_signal(signal.SIGINT)  # callgrind writes its counts on the way out
        server.process.wait(timeout=120)
        server.stdout.close()
    for line in out.read_text().splitlines():
        if line.startswith("totals:") or line.startswith("summary:"):
            return int(line.split()[1])
    raise RuntimeError(f"no totals in {out}")


def instructions_per_request(config, binary, name):
    few, many = 2000, 6000
    return (instructions(binary, f"{name}-{many}", many, config) -
            instructions(binary, f"{name}-{few}", few, config)) / (many - few)


def report(config, results, started):
    rows = []
    for key, label in (("s0", "S0 GET /api/entries, empty store"),
                       ("s1_100", "S1 GET /api/entries, 100 entries")):
        rounds = results[key]["rounds"]
        ratios = [mean(r["traced"], "cpu_us_per_request") /
                  mean(r["untraced"], "cpu_us_per_request") for r in rounds]
        cost = statistics.median(ratios) - 1
        with_layer = statistics.median(t["cpu_us_per_request"] for r in rounds for t in r["traced"])
        without = statistics.median(t["cpu_us_per_request"] for r in rounds
                                    for t in r["untraced"])
        rows.append((f"{label}: server CPU time per request, default filter",
                     f"{with_layer:.2f} µs", f"{without:.2f} µs without the layer",
                     f"{cost * 100:+.1f}% (rounds from {(min(ratios) - 1) * 100:+.1f}% to "
                     f"{(max(ratios) - 1) * 100:+.1f}%)",
                     "≤ +3%", cost <= 0.03))
    # The instructions added in user space, as a share of all the CPU time: their share of the
    # user-space instructions times user space's share of the time.
    calls = results["instructions"]
    added = calls["traced"] / calls["untraced"] - 1
    user_share = statistics.median(t["user_share"] for r in results["s0"]["rounds"]
                                   for t in r["untraced"])
    rows.append(("S0: user-space instructions per request (callgrind), default filter",
                 f"{calls['traced']:,.0f}", f"{calls['untraced']:,.0f} without the layer",
                 f"{calls['traced'] - calls['untraced']:+,.0f} ({added * 100:+.1f}%); user space "
                 f"is {user_share * 100:.0f}% of the CPU time, so about "
                 f"{added * user_share * 100:+.1f}% of it",
                 "≤ +3%", added * user_share <= 0.03))
    rounds = results["s0"]["rounds"]
    debug = [r["debug"][0] for r in rounds]
    share = statistics.median(r["debug"][0]["rps"] / mean(r["traced"], "rps") for r in rounds)
    default_rps = statistics.median(t["rps"] for r in rounds for t in r["traced"])
    rows.append(("S0 throughput, ORVANTA_LOG=debug, standard output to a file (req/s)",
                 f"{median(debug, 'rps'):,.0f}", f"{default_rps:,.0f} (default filter)",
                 f"{share:.2f}×", "≥ 0.5×", share >= 0.5))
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
        f"server start per turn; in each of {config.rounds} rounds the builds take turns (with, "
        f"without, without, with), then one turn with ORVANTA_LOG=debug; a measured ratio is "
        f"the median of the rounds' ratios. \"Without the layer\" is the same release build "
        f"with the application not wrapped in the tracing layer.",
        "",
        "| Scenario | orvanta | compared with | Measured | Target | Met |",
        "|---|---|---|---|---|---|",
    ]
    for scenario, figure, other, measured, target, met in rows:
        mark = "–" if met is None else ("yes" if met else "**no**")
        lines.append(f"| {scenario} | {figure} | {other} | {measured} | {target} | {mark} |")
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
    parser.add_argument("--duration", type=int, default=3)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=7, help="rounds of turns (default 7)")
    parser.add_argument("--server-cpus", type=int, default=4)
    parser.add_argument("--no-pin", action="store_true")
    parser.add_argument("--readme", action="store_true",
                        help="also put the table into README.md, between its logging-table marks")
    args = parser.parse_args()
    config = bench.Config(args)
    if bench.http_probe(bench.ORVANTA_PORT):
        sys.exit("something already answers on 127.0.0.1:3030; run through bench/logging_cost.sh")
    started = datetime.now(timezone.utc)
    untraced = build_untraced(Path(args.binary))
    results = measure(config, Path(args.binary), untraced, args.rounds)
    bench.log("instructions per request under callgrind")
    results["instructions"] = {
        "traced": instructions_per_request(config, Path(args.binary), "callgrind-traced"),
        "untraced": instructions_per_request(config, untraced, "callgrind-untraced")}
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
