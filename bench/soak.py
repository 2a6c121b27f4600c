#!/usr/bin/env python3
"""The soak: orvanta under about ten minutes of mixed load, bounded in time and count.

bench/soak.sh prepares everything (packages, the release build, a private network namespace)
and then runs this file; run it through soak.sh. Over the run (--duration, 600 s by default):

- mixed load from the start to 95 %: 1,000 keep-alive connections, each sending one request at
  a time, about ten a second: the entries list, static files, a missing static file, and, in
  0.1 % of the turns (--change-share), a change: POST, PUT and DELETE of an entry of its own; every
  answer is checked against the status it must have;
- from 10 % to 90 %: 5,000 idle connections, which must stay open;
- from 20 % to 80 % (the slow-client phase): 200 slow clients sending their request heads one
  byte a second, and a fresh client every 50 ms timing a GET of the list and of a static file
  on a new connection;
- RSS and the open descriptors of the server sampled every second; at the end the descriptor
  count must come back to where it started.

Writes bench/results/soak.md (the figures) and bench/results/soak.png (RSS and descriptors over
time); every sample lands in build/soak-run/samples.csv.
"""
import argparse
import asyncio
import json
import multiprocessing
import os
import random
import resource
import shutil
import socket
import subprocess
import sys
import threading
import time
import uuid
from datetime import datetime, timezone
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
RESULTS = BENCH / "results"
sys.path.insert(0, str(BENCH))
from bench import idlest_cpus  # noqa: E402

PORT = 3030
LOAD_CONNECTIONS = 1000
# Each load connection's mean pause between an answer and its next request: 1,000 connections
# then send about 10,000 requests a second. With the default change share (0.1 % of the turns,
# three requests each), that makes about 30 saves of the whole file a second.
REQUEST_INTERVAL = 0.1
LOAD_PROCESSES = 4
IDLE_CONNECTIONS = 5000
SLOW_CLIENTS = 200
PROBE_INTERVAL = 0.05
STATIC_FILES = {"index.html": 4096, "app.js": 60000, "style.css": 8000, "logo.png": 200000}
MIB = 1024 * 1024


def log(text):
    print(f"[soak {time.strftime('%H:%M:%S')}] {text}", flush=True)


def raise_descriptor_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = max(soft, min(hard, 65536))
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


def client_process(cpus):
    """What every client process does first: its CPUs, room for its connections."""
    if cpus:
        os.sched_setaffinity(0, cpus)
    raise_descriptor_limit()


def count(counts, key, n=1):
    counts[key] = counts.get(key, 0) + n


def entry_body(entry_id, title):
    return json.dumps({"id": entry_id, "template_type": "task", "title": title,
                       "tags": ["soak"], "details": {"n": 1}}, separators=(",", ":")).encode()


def request_bytes(method, target, body=b""):
    head = f"{method} {target} HTTP/1.1\r\nhost: 127.0.0.1:{PORT}\r\n"
    if body:
        head += f"content-type: application/json\r\ncontent-length: {len(body)}\r\n"
    return head.encode() + b"\r\n" + body


async def read_response(reader):
    """The status of one response, its body read and dropped (framed by content-length)."""
    head = await reader.readuntil(b"\r\n\r\n")
    status = int(head[9:12])
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    if length:
        await reader.readexactly(length)
    return status


# --- mixed load ----------------------------------------------------------------------------------

async def load_connection(stop_at, change_share, counts, rng):
    """One keep-alive connection: one request every REQUEST_INTERVAL on average, the next one only
    after the answer, until `stop_at`; every answer checked. A change is a POST of an entry of
    its own, a PUT of it and its DELETE, back to back, so that the store keeps its size."""
    reader, writer = await asyncio.open_connection("127.0.0.1", PORT)
    statics = list(STATIC_FILES)

    async def exchange(kind, raw, expected):
        writer.write(raw)
        try:
            status = await read_response(reader)
        except (asyncio.IncompleteReadError, ConnectionError) as error:
            key = f"{kind}: connection lost ({type(error).__name__})"
            count(counts, key)
            return False
        key = f"{kind} {status}" + ("" if status == expected else " UNEXPECTED")
        count(counts, key)
        return True

    await asyncio.sleep(rng.random() * REQUEST_INTERVAL)
    while time.monotonic() < stop_at:
        await asyncio.sleep(rng.expovariate(1 / REQUEST_INTERVAL))
        roll = rng.random()
        if roll < change_share:
            own = str(uuid.uuid4())
            steps = [("POST", request_bytes("POST", "/api/entries", entry_body(own, "soak")), 200),
                     ("PUT", request_bytes("PUT", f"/api/entries/{own}",
                                           entry_body(own, "soak, changed")), 200),
                     ("DELETE", request_bytes("DELETE", f"/api/entries/{own}"), 204)]
        elif roll < 0.40:
            steps = [("GET list", request_bytes("GET", "/api/entries"), 200)]
        elif roll < 0.95:
            steps = [("GET static", request_bytes("GET", "/" + rng.choice(statics)), 200)]
        else:
            steps = [("GET missing", request_bytes("GET", "/missing.txt"), 404)]
        for step in steps:
            if not await exchange(*step):
                return
    writer.close()


def load_process(connections, stop_at, change_share, seed, cpus, out):
    client_process(cpus)
    counts = {}

    async def main():
        rng = random.Random(seed)
        tasks = [load_connection(stop_at, change_share, counts, random.Random(rng.random()))
                 for _ in range(connections)]
        results = await asyncio.gather(*tasks, return_exceptions=True)
        for result in results:
            if isinstance(result, Exception):
                key = f"connection failed: {type(result).__name__}"
                count(counts, key)
    asyncio.run(main())
    out.put(counts)


# --- idle and slow clients -----------------------------------------------------------------------

async def slow_client(stop_at, counts):
    """Sends a request head one byte a second, reads the answer, and again, until `stop_at`."""
    reader, writer = await asyncio.open_connection("127.0.0.1", PORT)
    raw = request_bytes("GET", "/api/entries")
    while time.monotonic() < stop_at:
        for byte in raw:
            writer.write(bytes([byte]))
            await writer.drain()
            await asyncio.sleep(1)
        status = await read_response(reader)
        key = f"slow GET list {status}" + ("" if status == 200 else " UNEXPECTED")
        count(counts, key)
    writer.close()


def idle_and_slow_process(idle_from, idle_until, slow_from, slow_until, cpus, out):
    client_process(cpus)
    counts = {}

    async def main():
        await asyncio.sleep(max(0.0, idle_from - time.monotonic()))
        idle = []
        for _ in range(IDLE_CONNECTIONS):
            idle.append(socket.create_connection(("127.0.0.1", PORT)))
        counts["idle connections opened"] = len(idle)
        await asyncio.sleep(max(0.0, slow_from - time.monotonic()))
        slow = [slow_client(slow_until, counts) for _ in range(SLOW_CLIENTS)]
        results = await asyncio.gather(*slow, return_exceptions=True)
        for result in results:
            if isinstance(result, Exception):
                key = f"slow client failed: {type(result).__name__}"
                count(counts, key)
        await asyncio.sleep(max(0.0, idle_until - time.monotonic()))
        closed_early = 0
        for sock in idle:
            sock.setblocking(False)
            try:
                if sock.recv(1) == b"":
                    closed_early += 1
            except BlockingIOError:
                pass
            except ConnectionError:
                closed_early += 1
            sock.close()
        counts["idle connections closed by the server"] = closed_early
    asyncio.run(main())
    out.put(counts)


def probe_process(probe_from, probe_until, cpus, out):
    """A fresh client on a new connection every PROBE_INTERVAL: the time of one whole GET."""
    client_process(cpus)
    times = {"list": [], "static": []}
    failures = 0
    time.sleep(max(0.0, probe_from - time.monotonic()))
    targets = [("list", request_bytes("GET", "/api/entries")),
               ("static", request_bytes("GET", "/index.html"))]
    turn = 0
    while time.monotonic() < probe_until:
        name, raw = targets[turn % 2]
        turn += 1
        start = time.perf_counter()
        try:
            with socket.create_connection(("127.0.0.1", PORT), timeout=10) as sock:
                sock.sendall(raw)
                data = b""
                while b"\r\n\r\n" not in data:
                    data += sock.recv(65536)
                head, _, body = data.partition(b"\r\n\r\n")
                length = next(int(line.split(b":")[1]) for line in head.split(b"\r\n")
                              if line.lower().startswith(b"content-length:"))
                while len(body) < length:
                    body += sock.recv(65536)
                if int(head[9:12]) != 200:
                    failures += 1
            times[name].append(time.perf_counter() - start)
        except OSError:
            failures += 1
        time.sleep(PROBE_INTERVAL)
    out.put({"probe": times, "probe failures": failures})


# --- the server and its samples ------------------------------------------------------------------

def server_memory_and_descriptors(pid):
    rss = 0
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1]) * 1024
    return rss, len(os.listdir(f"/proc/{pid}/fd"))


def descriptor_targets(pid):
    targets = {}
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            targets[int(name)] = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            pass  # closed meanwhile
    return targets


TCP_STATES = {"01": "ESTABLISHED", "02": "SYN_SENT", "03": "SYN_RECV", "04": "FIN_WAIT1",
              "05": "FIN_WAIT2", "06": "TIME_WAIT", "07": "CLOSE", "08": "CLOSE_WAIT",
              "09": "LAST_ACK", "0A": "LISTEN", "0B": "CLOSING"}


def descriptors_left(pid, at_start):
    """The descriptors open now that were not open at the start, a socket with its TCP state."""
    sockets = {}
    for table in ("tcp", "tcp6"):
        try:
            rows = Path(f"/proc/{pid}/net/{table}").read_text().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            f = row.split()
            # "sl local remote st tx_queue:rx_queue tr:when retrnsmt uid timeout inode"
            sockets[f[9]] = f"{TCP_STATES.get(f[3], f[3])}, queues {f[4]}"
    left = []
    for fd, target in sorted(descriptor_targets(pid).items()):
        if at_start.get(fd) == target:
            continue
        if target.startswith("socket:["):
            target += " " + sockets.get(target[len("socket:["):-1], "(not TCP)")
        left.append(f"{fd}: {target}")
    return left


def percentile(values, share):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def prepare(work, entries):
    if work.exists():
        shutil.rmtree(work)
    (work / "static").mkdir(parents=True)
    subprocess.run([sys.executable, str(BENCH / "gen_data.py"), str(entries), str(work), "7"],
                   check=True, stdout=subprocess.DEVNULL)
    rng = random.Random(7)
    for name, size in STATIC_FILES.items():
        (work / "static" / name).write_bytes(bytes(rng.randrange(32, 127) for _ in range(size)))


def plot(samples, phases, path):
    data = path.with_suffix(".dat")
    with data.open("w") as out:
        for t, rss, fds in samples:
            out.write(f"{t:.1f} {rss / MIB:.2f} {fds}\n")
    arrows = "".join(
        f"set arrow from {t:.0f}, graph 0 to {t:.0f}, graph 1 nohead dt 2 lc rgb '#999999'\n"
        f"set label '{label}' at {t:.0f}, graph 0.97 rotate by 90 right font ',8'\n"
        for t, label in phases)
    script = f"""
set terminal pngcairo size 1000,500 font ',10'
set output '{path}'
set title 'orvanta under the soak: RSS and open descriptors over time'
set xlabel 'seconds'
set ylabel 'RSS (MiB)'
set y2label 'open descriptors'
set ytics nomirror
set y2tics
set yrange [0:*]
set y2range [0:*]
set key at graph 0.5, graph 0.12 center horizontal
set grid
{arrows}
plot '{data}' using 1:2 with lines lw 2 title 'RSS', \\
     '{data}' using 1:3 axes x1y2 with lines lw 1 title 'descriptors'
"""
    subprocess.run(["gnuplot"], input=script.encode(), check=True)
    data.unlink()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", default=str(ROOT / "build/bench/orvanta"))
    parser.add_argument("--work", default=str(ROOT / "build/soak-run"))
    parser.add_argument("--duration", type=float, default=600.0)
    parser.add_argument("--entries", type=int, default=100)
    parser.add_argument("--change-share", type=float, default=0.001,
                        help="share of the load connections' turns that make a change")
    args = parser.parse_args()
    work = Path(args.work)
    prepare(work, args.entries)
    raise_descriptor_limit()

    # The server on four CPUs, the load on four others, the slow and idle clients on one and the
    # fresh client on one of its own, so that its figures are the server's and not its own
    # waits for a CPU; on a smaller machine everything shares.
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) >= 10:
        chosen = idlest_cpus(cpus)[:10]
        server_cpus, client_cpus = sorted(chosen[:4]), sorted(chosen[4:8])
        slow_cpus, probe_cpus = [chosen[8]], [chosen[9]]
    else:
        server_cpus = client_cpus = slow_cpus = probe_cpus = cpus
    log(f"server on CPUs {server_cpus}, load on {client_cpus}, slow and idle clients on "
        f"{slow_cpus}, fresh client on {probe_cpus}")
    server = subprocess.Popen(
        [args.binary], cwd=work, stdin=subprocess.DEVNULL,
        stdout=(work / "stdout.log").open("wb"), stderr=(work / "stderr.log").open("wb"),
        preexec_fn=lambda: (os.sched_setaffinity(0, server_cpus), raise_descriptor_limit()))
    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", PORT)).close()
            break
        except OSError:
            if time.monotonic() > deadline or server.poll() is not None:
                sys.exit("soak: the server did not start")
            time.sleep(0.05)
    time.sleep(0.5)
    start = time.monotonic()
    rss_start, fds_start = server_memory_and_descriptors(server.pid)
    targets_start = descriptor_targets(server.pid)

    d = args.duration
    at = {name: start + share * d for name, share in [
        ("warm", 0.05), ("idle_from", 0.10), ("slow_from", 0.20), ("slow_until", 0.80),
        ("idle_until", 0.90), ("load_until", 0.95)]}
    phases = [(0.05 * d, "warmed up"), (0.10 * d, "5,000 idle open"),
              (0.20 * d, "slow clients + probe"), (0.80 * d, "slow clients leave"),
              (0.90 * d, "idle close"), (0.95 * d, "load stops")]

    samples = []
    sampling = threading.Event()

    def sample():
        while not sampling.is_set() and server.poll() is None:
            rss, fds = server_memory_and_descriptors(server.pid)
            samples.append((time.monotonic() - start, rss, fds))
            time.sleep(1)
    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()

    out = multiprocessing.Queue()
    per_process = LOAD_CONNECTIONS // LOAD_PROCESSES
    workers = [multiprocessing.Process(target=load_process, args=(
        per_process, at["load_until"], args.change_share, 1000 + i, client_cpus, out))
        for i in range(LOAD_PROCESSES)]
    workers.append(multiprocessing.Process(target=idle_and_slow_process, args=(
        at["idle_from"], at["idle_until"], at["slow_from"], at["slow_until"], slow_cpus, out)))
    workers.append(multiprocessing.Process(target=probe_process, args=(
        at["slow_from"], at["slow_until"], probe_cpus, out)))
    log(f"running {d:.0f} s: {LOAD_CONNECTIONS} load connections, {IDLE_CONNECTIONS} idle, "
        f"{SLOW_CLIENTS} slow clients")
    for worker in workers:
        worker.start()
    results = [out.get() for _ in workers]
    for worker in workers:
        worker.join()
    log("clients done; waiting for the descriptors to come back")
    settle_deadline = time.monotonic() + 30
    while time.monotonic() < settle_deadline and server.poll() is None:
        if server_memory_and_descriptors(server.pid)[1] <= fds_start:
            break
        time.sleep(0.2)
    time.sleep(2)
    sampling.set()
    sampler.join()
    alive = server.poll() is None
    rss_end, fds_end = server_memory_and_descriptors(server.pid) if alive else (0, -1)
    left = descriptors_left(server.pid, targets_start) if alive else []
    # The saves keep the file they last wrote open, for the next one to copy unchanged entries
    # from: one descriptor that the start, before any save, does not have.
    data_file = str((work / "data.json").resolve())
    kept = sum(1 for entry in left if entry.endswith(": " + data_file))
    final_answer = None
    if alive:
        with socket.create_connection(("127.0.0.1", PORT), timeout=5) as sock:
            sock.sendall(request_bytes("GET", "/api/entries"))
            final_answer = sock.recv(12)[9:12].decode()
    server.kill()
    server.wait()

    counts, probe, probe_failures = {}, {"list": [], "static": []}, 0
    for result in results:
        if "probe" in result:
            probe, probe_failures = result["probe"], result["probe failures"]
            continue
        for key, value in result.items():
            count(counts, key, value)
    unexpected = {k: v for k, v in counts.items()
                  if "UNEXPECTED" in k or "lost" in k or "failed" in k or
                  (k == "idle connections closed by the server" and v)}

    def rss_at(t):
        return min(samples, key=lambda s: abs(s[0] - t))[1]
    figures = {
        "measured": datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "duration_s": d,
        "requests": sum(v for k, v in counts.items() if k[-3:].isdigit()),
        "answers": counts,
        "unexpected": unexpected,
        "server_alive": alive,
        "final_list_status": final_answer,
        "probe_list_p50_ms": percentile(probe["list"], 0.5) * 1000,
        "probe_list_p99_ms": percentile(probe["list"], 0.99) * 1000,
        "probe_static_p50_ms": percentile(probe["static"], 0.5) * 1000,
        "probe_static_p99_ms": percentile(probe["static"], 0.99) * 1000,
        "probe_samples": len(probe["list"]) + len(probe["static"]),
        "probe_failures": probe_failures,
        "rss_start_mib": rss_start / MIB,
        "rss_after_warmup_mib": rss_at(0.08 * d) / MIB,
        # The slow-client phase, the longest with one set of connections: its start, middle and
        # end. Flat means no growth over its second half.
        "rss_slow_start_mib": rss_at(0.22 * d) / MIB,
        "rss_slow_middle_mib": rss_at(0.50 * d) / MIB,
        "rss_slow_end_mib": rss_at(0.80 * d) / MIB,
        "rss_slow_max_mib": max(s[1] for s in samples if 0.2 * d <= s[0] <= 0.8 * d) / MIB,
        "rss_end_mib": rss_end / MIB,
        "fds_start": fds_start,
        "fds_peak": max(s[2] for s in samples),
        "fds_end": fds_end,
        "fds_left": left,
        "fds_kept": kept,
        "cpus": {"server": server_cpus, "clients": client_cpus + slow_cpus + probe_cpus},
        "load_average": os.getloadavg()[1],
    }
    with (work / "samples.csv").open("w") as out_csv:
        out_csv.write("seconds,rss_bytes,descriptors\n")
        for t, rss, fds in samples:
            out_csv.write(f"{t:.1f},{rss},{fds}\n")
    (work / "figures.json").write_text(json.dumps(figures, indent=2))
    RESULTS.mkdir(exist_ok=True)
    plot(samples, phases, RESULTS / "soak.png")
    write_report(figures, RESULTS / "soak.md")
    log(f"figures in {RESULTS / 'soak.md'}, plot in {RESULTS / 'soak.png'}")
    print((RESULTS / "soak.md").read_text())
    ok = (alive and final_answer == "200" and not unexpected and fds_end - kept <= fds_start
          and figures["probe_list_p99_ms"] < 10 and figures["probe_static_p99_ms"] < 10
          and figures["rss_slow_end_mib"] <= figures["rss_slow_middle_mib"] * 1.05)
    sys.exit(0 if ok else 1)


def write_report(f, path):
    answers = ", ".join(f"{k}: {v:,}" for k, v in sorted(f["answers"].items()))
    lines = [
        f"Soak measured {f['measured']}: {f['duration_s']:.0f} s, server on CPUs "
        f"{f['cpus']['server']}, clients on CPUs {f['cpus']['clients']}, the machine's load "
        f"average over the last 5 minutes {f['load_average']:.1f} on {os.cpu_count()} CPUs.",
        "",
        "| Figure | Measured | Target | Met |",
        "|---|---|---|---|",
        f"| Unexpected answers or lost connections, of {f['requests']:,} requests | "
        f"{sum(f['unexpected'].values()) if f['unexpected'] else 0} | 0 | "
        f"{'yes' if not f['unexpected'] else '**no**'} |",
        f"| Server alive at the end, list answered | "
        f"{'yes' if f['server_alive'] else 'no'}, {f['final_list_status']} | yes, 200 | "
        f"{'yes' if f['server_alive'] and f['final_list_status'] == '200' else '**no**'} |",
        f"| Fresh client during the slow-client phase, GET list: p50 / p99 | "
        f"{f['probe_list_p50_ms']:.2f} ms / {f['probe_list_p99_ms']:.2f} ms | p99 < 10 ms | "
        f"{'yes' if f['probe_list_p99_ms'] < 10 else '**no**'} |",
        f"| Fresh client during the slow-client phase, GET static file: p50 / p99 | "
        f"{f['probe_static_p50_ms']:.2f} ms / {f['probe_static_p99_ms']:.2f} ms | p99 < 10 ms | "
        f"{'yes' if f['probe_static_p99_ms'] < 10 else '**no**'} |",
        f"| RSS: start; 1,000 connections warmed up; slow-client phase start / middle / end "
        f"(max); after the clients left | {f['rss_start_mib']:.1f}; "
        f"{f['rss_after_warmup_mib']:.1f}; {f['rss_slow_start_mib']:.1f} / "
        f"{f['rss_slow_middle_mib']:.1f} / {f['rss_slow_end_mib']:.1f} "
        f"({f['rss_slow_max_mib']:.1f}); {f['rss_end_mib']:.1f} MiB | "
        f"flat: < 5 % growth over the phase's second half | "
        f"{'yes' if f['rss_slow_end_mib'] <= f['rss_slow_middle_mib'] * 1.05 else '**no**'} |",
        f"| Open descriptors: start, peak, after the clients left | {f['fds_start']}, "
        f"{f['fds_peak']:,}, {f['fds_end']}"
        f"{' (the data file, kept open by the saves, among them)' if f['fds_kept'] else ''} | "
        f"back to the start, besides the data file | "
        f"{'yes' if f['fds_end'] - f['fds_kept'] <= f['fds_start'] else '**no**'} |",
        "",
        f"Answers: {answers}. Probe: {f['probe_samples']:,} fresh connections, "
        f"{f['probe_failures']} failed.",
        "",
    ]
    if f["fds_left"]:
        lines += [f"Descriptors open at the end that were not at the start: "
                  f"{'; '.join(f['fds_left'])}.", ""]
    path.write_text("\n".join(lines))


if __name__ == "__main__":
    main()
