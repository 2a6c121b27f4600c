#!/usr/bin/env python3
"""The benchmark driver: orvanta, nginx and json-server side by side, one table of ratios.

bench/run.sh prepares everything (packages, json-server, the release build, a private network
namespace) and then runs this file; run it through run.sh. The servers of a scenario run on the
same CPUs and take turns: while one is measured the others sit idle. The ratios in the table come
from figures of the same run.
"""
import argparse
import hashlib
import json
import math
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.request
from datetime import datetime, timezone
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
RESULTS = BENCH / "results"
ORVANTA_PORT = 3030  # fixed in the program
NGINX_FILE_PORT = 8081
NGINX_RETURN_PORT = 8082
JSON_SERVER_PORT = 8083
NGINX_STATIC_PORT = 8084
# S3's site: the same files for orvanta (below its static/) and nginx (its root).
STATIC_FILES = {"index.html": 2048, "big.bin": 1024 * 1024}
SLOW_FILE_SIZE = 256 * 1024 * 1024
SLOW_CLIENTS = 100
JSON_SERVER = BENCH / "node_modules" / "json-server" / "lib" / "cli" / "bin.js"
MIB = 1024 * 1024


def log(text):
    print(f"[bench {time.strftime('%H:%M:%S')}] {text}", flush=True)


def idlest_cpus(cpus, seconds=0.5):
    """`cpus` ordered by how idle each was over `seconds`, the idlest first."""
    def idle_times():
        times = {}
        for line in Path("/proc/stat").read_text().splitlines():
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                values = list(map(int, fields))
                times[int(name[3:])] = (values[3] + values[4], sum(values))
        return times
    before = idle_times()
    time.sleep(seconds)
    after = idle_times()

    def idle_share(cpu):
        idle = after[cpu][0] - before[cpu][0]
        total = after[cpu][1] - before[cpu][1]
        return idle / total if total else 1.0
    return sorted(cpus, key=lambda cpu: (-idle_share(cpu), cpu))


class Config:
    def __init__(self, args):
        self.binary = Path(args.binary).resolve()
        self.work = Path(args.work).resolve()
        self.duration = args.duration
        self.warmup = args.warmup
        self.rounds = args.rounds
        self.threads = 2
        self.connections = 32
        cpus = sorted(os.sched_getaffinity(0))
        self.cores = len(cpus)
        # wrk on two CPUs of its own and the servers on up to four others, when there are enough:
        # the client then never steals the servers' time. The CPUs that were idlest over a short
        # look are taken, out of the way of whatever else runs on a shared machine. On a small
        # machine everything shares.
        # S0 and S1 are measured a second time with wrk on more CPUs than the servers have, where
        # the machine has them: then the servers, not the client, are what limits the rates.
        self.wide_wrk_cpus = None
        if len(cpus) >= 4 and not args.no_pin:
            count = min(args.server_cpus, len(cpus) - 2)
            idlest = idlest_cpus(cpus)
            chosen = sorted(idlest[:2 + count])
            self.wrk_cpus = chosen[:2]
            self.server_cpus = chosen[2:]
            extra = min(args.wide_client_cpus - 2, len(cpus) - 2 - count)
            if extra > count - 2:
                self.wide_wrk_cpus = sorted(self.wrk_cpus + idlest[2 + count:2 + count + extra])
        else:
            self.wrk_cpus = None
            self.server_cpus = None
        self.server_workers = len(self.server_cpus) if self.server_cpus else len(cpus)

    def setting(self):
        return {name: getattr(self, name) for name in (
            "duration", "warmup", "rounds", "threads", "connections", "cores", "wrk_cpus",
            "server_cpus", "server_workers", "wide_wrk_cpus")}

    def apply(self, setting):
        for name, value in setting.items():
            setattr(self, name, value)

    def pinned(self, cpus, command):
        if not cpus:
            return command
        return ["taskset", "-c", ",".join(map(str, cpus))] + command


# ---------------------------------------------------------------------------------------------
# Processes


class Server:
    """A server process started by the benchmark; only its own PID is ever signalled."""

    def __init__(self, name, command, cwd, stdout_path, env=None):
        self.name = name
        self.stdout_path = stdout_path
        self.stdout = open(stdout_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, cwd=cwd, stdout=self.stdout,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        env=env)

    def pids(self):
        """The process and its children (nginx's workers)."""
        pids = [self.process.pid]
        try:
            children = Path(f"/proc/{self.process.pid}/task/{self.process.pid}/children")
            pids += [int(p) for p in children.read_text().split()]
        except OSError:
            pass
        return pids

    def cpu_seconds(self):
        """User and system CPU time of the processes (every thread), in seconds."""
        ticks = 0
        for pid in self.pids():
            try:
                fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def memory(self):
        """PSS summed over the processes and the largest peak RSS, both in bytes."""
        pss = 0
        peak = 0
        for pid in self.pids():
            try:
                for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1]) * 1024
                for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]) * 1024)
            except OSError:
                pass
        return pss, peak

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.stdout.close()


def http_probe(port, path="/"):
    """One request on a fresh connection; True when an HTTP status line came back."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as sock:
            sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                         .encode())
            return sock.recv(16).startswith(b"HTTP/1.")
    except OSError:
        return False


def wait_ready(server, port, timeout=60.0, path="/"):
    """Seconds from the server's start to its first answer."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if server.process.poll() is not None:
            raise RuntimeError(f"{server.name} exited early; see {server.stdout_path}")
        if http_probe(port, path):
            return time.monotonic() - server.started
        time.sleep(0.002)
    raise RuntimeError(f"{server.name} did not answer within {timeout} s")


def fetch(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=60) as response:
        return response.read()


# ---------------------------------------------------------------------------------------------
# wrk


def parse_duration(text):
    """wrk's latency text ("812.00us", "1.20ms", "2.00s") in microseconds."""
    match = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text)
    if not match:
        return None
    value = float(match.group(1))
    return value * {"us": 1, "ms": 1e3, "s": 1e6, "m": 6e7}[match.group(2)]


def wrk_command(config, url, threads=None, connections=None, duration=None, script=None,
                cpus=None):
    threads = threads or config.threads
    connections = connections or config.connections
    duration = duration or config.duration
    command = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{duration}s", "--latency",
               "--timeout", "10s"]
    if script:
        command += ["-s", str(script)]
    return config.pinned(cpus or config.wrk_cpus, command + [url])


def run_wrk(config, url, threads=None, connections=None, duration=None, script=None, env=None,
            cpus=None):
    command = wrk_command(config, url, threads, connections, duration, script, cpus)
    out = subprocess.run(command, capture_output=True, text=True,
                         timeout=(duration or config.duration) + 60,
                         env={**os.environ, **(env or {})}, check=False)
    if out.returncode != 0:
        raise RuntimeError(f"wrk failed ({out.returncode}): {out.stderr.strip()}")
    return parse_wrk(out.stdout)


def parse_wrk(text):
    result = {"raw": text}
    match = re.search(r"Requests/sec:\s+([\d.]+)", text)
    result["rps"] = float(match.group(1)) if match else 0.0
    match = re.search(r"(\d+) requests in", text)
    result["requests"] = int(match.group(1)) if match else 0
    match = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    result["non2xx"] = int(match.group(1)) if match else 0
    match = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)",
                      text)
    result["socket_errors"] = sum(map(int, match.groups())) if match else 0
    for percent in ("50", "99"):
        match = re.search(rf"^\s+{percent}%\s+(\S+)", text, re.MULTILINE)
        result[f"p{percent}_us"] = parse_duration(match.group(1)) if match else None
    return result


def measure(config, url, server=None, **kwargs):
    """A short warm-up, then the measured run; with `server`, also the server's CPU time per
    request over that run."""
    warmup = run_wrk(config, url, duration=config.warmup, **kwargs)
    before = server.cpu_seconds() if server else None
    result = run_wrk(config, url, **kwargs)
    result["warmup_requests"] = warmup["requests"]
    if server and result["requests"]:
        result["cpu_us"] = (server.cpu_seconds() - before) * 1e6 / result["requests"]
    return result


# ---------------------------------------------------------------------------------------------
# Data


def data_set(config, count):
    """The directory holding data.json and db.json with `count` entries (made once, then kept:
    the generator is deterministic, and its own text is part of the directory's name)."""
    stamp = hashlib.sha256((BENCH / "gen_data.py").read_bytes()).hexdigest()[:10]
    directory = config.work / "data" / f"{count}-{stamp}"
    if not (directory / "data.json").exists():
        directory.mkdir(parents=True, exist_ok=True)
        subprocess.run([sys.executable, str(BENCH / "gen_data.py"), str(count), str(directory)],
                       check=True, timeout=300)
    return directory


def fresh_dir(config, name):
    directory = config.work / "run" / name
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    return directory


def post_body():
    # An entry as a front end would create it: the server adds id, status and created_at.
    return json.dumps({
        "template_type": "task",
        "title": "Water the plants in the kitchen and the hall.",
        "description": "Two glasses each for the ferns, one for the cactus; check the soil of the "
                       "lemon tree first.",
        "tags": ["home", "garden", "weekly"],
        "frequency": "weekly",
        "details": {"checklist": ["Ferns.", "Cactus.", "Lemon tree."], "done": False,
                    "estimate_minutes": 15, "priority": 3, "room": "kitchen"},
    }, separators=(",", ":"))


# ---------------------------------------------------------------------------------------------
# The servers


def static_site(config):
    """The directory S3 serves: a 2 KiB index.html and a 1 MiB file (made once, then kept)."""
    directory = config.work / "static-site"
    for name, size in STATIC_FILES.items():
        path = directory / name
        if not path.exists() or path.stat().st_size != size:
            directory.mkdir(parents=True, exist_ok=True)
            text = (b"<!doctype html><title>orvanta</title>\n" if name.endswith(".html") else b"")
            text += bytes((i * 7 + 13) % 251 for i in range(size - len(text)))
            path.write_bytes(text)
    return directory


def start_orvanta(config, name, data_dir=None, static_dir=None, env=None, binary=None):
    directory = fresh_dir(config, name)
    if data_dir is not None:
        shutil.copyfile(data_dir / "data.json", directory / "data.json")
    if static_dir is not None:
        (directory / "static").symlink_to(static_dir)
    command = config.pinned(config.server_cpus, [str(binary or config.binary)])
    return Server("orvanta", command, directory, directory / "stdout.txt",
                  env={**os.environ, **env} if env else None), directory


def start_json_server(config, name, data_dir=None):
    directory = fresh_dir(config, name)
    if data_dir is not None:
        shutil.copyfile(data_dir / "db.json", directory / "db.json")
    else:
        (directory / "db.json").write_text('{"entries": []}\n')
    command = config.pinned(config.server_cpus, [
        "node", str(JSON_SERVER), "--quiet", "--host", "127.0.0.1", "--port",
        str(JSON_SERVER_PORT), "db.json"])
    return Server("json-server", command, directory, directory / "stdout.txt"), directory


def tmpfs_directory():
    """/dev/shm when it is a tmpfs (shared memory, as a memory file's pages are), else None."""
    try:
        mounts = Path("/proc/mounts").read_text().splitlines()
    except OSError:
        return None
    return Path("/dev/shm") if any(line.split()[1:3] == ["/dev/shm", "tmpfs"]
                                   for line in mounts) else None


def start_nginx(config, bodies):
    """One nginx: the exact bytes orvanta sent for each data set as a static file at /COUNT on
    NGINX_FILE_PORT, and `return 200` of the empty list on NGINX_RETURN_PORT. The largest body
    also as a file on tmpfs, at /COUNT-tmpfs, where /dev/shm is one: its pages are shared memory
    like those of orvanta's memory file, which the kernel sends by another path than a disk
    file's page cache. The server's `tmpfs_files` are removed by the caller after it stops."""
    directory = fresh_dir(config, "nginx")
    locations = []
    for count, body in bodies.items():
        path = directory / f"body-{count}.json"
        path.write_bytes(body)
        locations.append(f"    location = /{count} {{ alias {path}; }}")
    tmpfs_files = []
    shm = tmpfs_directory()
    if shm is not None and bodies:
        count = max(bodies)
        path = shm / f"orvanta-bench-{os.getpid()}-body-{count}.json"
        path.write_bytes(bodies[count])
        tmpfs_files.append(path)
        locations.append(f"    location = /{count}-tmpfs {{ alias {path}; }}")
    user = "user root;\n" if os.geteuid() == 0 else ""
    conf = f"""{user}worker_processes {config.server_workers};
daemon off;
pid {directory}/nginx.pid;
error_log {directory}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  types {{ }}
  default_type application/json;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  client_body_temp_path {directory}/tmp-body;
  proxy_temp_path {directory}/tmp-proxy;
  fastcgi_temp_path {directory}/tmp-fastcgi;
  uwsgi_temp_path {directory}/tmp-uwsgi;
  scgi_temp_path {directory}/tmp-scgi;
  server {{
    listen 127.0.0.1:{NGINX_FILE_PORT};
{chr(10).join(locations)}
  }}
  server {{
    listen 127.0.0.1:{NGINX_RETURN_PORT};
    location / {{ return 200 "[]"; }}
  }}
  server {{
    # S3: the same directory as orvanta's static/, sendfile on and nginx's defaults otherwise.
    listen 127.0.0.1:{NGINX_STATIC_PORT};
    root {static_site(config)};
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    tcp_nopush off;
  }}
}}
"""
    (directory / "nginx.conf").write_text(conf)
    command = config.pinned(config.server_cpus, [
        "nginx", "-p", str(directory), "-c", str(directory / "nginx.conf"), "-e",
        str(directory / "error.log")])
    server = Server("nginx", command, directory, directory / "stdout.txt")
    server.tmpfs_files = tmpfs_files
    return server


# ---------------------------------------------------------------------------------------------
# Scenarios


def memory_file_bytes(server):
    """The bytes the server's processes hold in memory files (memfd): their pages are the
    system's shared memory, never mapped, so PSS does not count them."""
    total = 0
    for pid in server.pids():
        try:
            descriptors = list(Path(f"/proc/{pid}/fd").iterdir())
        except OSError:
            continue
        for descriptor in descriptors:
            try:
                if os.readlink(descriptor).startswith("/memfd:"):
                    total += os.stat(descriptor).st_blocks * 512
            except OSError:
                pass
    return total


def memory_figures(server):
    pss, peak = server.memory()
    return {"pss": pss, "peak_rss": peak, "memory_files": memory_file_bytes(server)}


def orvanta_bodies(config, sets):
    """The exact bytes orvanta answers GET /api/entries with, per data set (0: the empty store),
    for nginx to serve as files."""
    bodies = {}
    for count in (0, 100, 10000):
        server, _ = start_orvanta(config, f"orvanta-body-{count}", sets.get(count))
        try:
            wait_ready(server, ORVANTA_PORT)
            bodies[count] = fetch(ORVANTA_PORT, "/api/entries")
        finally:
            server.stop()
    return bodies


def median_run(runs):
    """One figure set from several runs of the same measurement: the median of each."""
    merged = {}
    for key in ("rps", "p50_us", "p99_us", "non2xx", "socket_errors", "requests", "cpu_us"):
        values = [r[key] for r in runs if r.get(key) is not None]
        merged[key] = statistics.median(values) if values else None
    merged["rounds"] = [{k: r.get(k) for k in ("rps", "p50_us", "p99_us")} for r in runs]
    # Every request the turns made, warm-ups included.
    merged["all_requests"] = sum(r["requests"] + r.get("warmup_requests", 0) for r in runs)
    return merged


def take_turns(config, targets, results, key, servers=None, **wrk_options):
    """Measures each (name, url, rounds) in turn, round after round, so that a neighbour's load
    on the machine falls on all of them alike; the median of each one's runs counts. The
    servers named in `servers` also have their CPU time per request measured."""
    runs = {name: [] for name, _, _ in targets}
    for round_number in range(max(rounds for _, _, rounds in targets)):
        for name, url, rounds in targets:
            if round_number < rounds:
                server = (servers or {}).get(name)
                runs[name].append(measure(config, url, server=server, **wrk_options))
    for name, measured in runs.items():
        results[name][key] = median_run(measured)


def list_scenarios(config, sets, nginx, results):
    """S0 and S1: the list on the empty store, at 100 and at 10,000 entries, with orvanta and
    json-server holding the same data and nginx the bytes orvanta sent; S4 at 100 entries."""
    rounds = config.rounds
    for count, key in ((0, "s0"), (100, "s1_100"), (10000, "s1_10000")):
        orvanta, _ = start_orvanta(config, f"orvanta-{count}", sets.get(count))
        json_server, _ = start_json_server(config, f"json-server-{count}", sets.get(count))
        try:
            wait_ready(orvanta, ORVANTA_PORT)
            wait_ready(json_server, JSON_SERVER_PORT)
            nginx_url = (f"http://127.0.0.1:{NGINX_RETURN_PORT}/" if count == 0 else
                         f"http://127.0.0.1:{NGINX_FILE_PORT}/{count}")
            targets = (("orvanta", f"http://127.0.0.1:{ORVANTA_PORT}/api/entries", rounds),
                       ("nginx", nginx_url, rounds),
                       ("json-server", f"http://127.0.0.1:{JSON_SERVER_PORT}/entries", 1))
            costed = {"orvanta": orvanta, "nginx": nginx}
            log(f"  {key}")
            take_turns(config, targets, results, key, servers=costed)
            if config.wide_wrk_cpus:
                log(f"  {key}, wrk on {len(config.wide_wrk_cpus)} CPUs")
                take_turns(config, targets[:2], results, f"{key}_wide", servers=costed,
                           threads=len(config.wide_wrk_cpus), cpus=config.wide_wrk_cpus)
            if count == 10000 and nginx.tmpfs_files:
                # nginx's CPU time for the same bytes from shared memory, where orvanta sends them
                # from: the kernel's cost of that memory, beside the page cache's.
                log(f"  {key}, nginx from tmpfs")
                take_turns(config, (("nginx", f"{nginx_url}-tmpfs", rounds),), results,
                           f"{key}_tmpfs", servers={"nginx": nginx})
            for name, server, url in (("orvanta", orvanta, targets[0][1]),
                                      ("nginx", nginx, nginx_url)):
                results[name][f"{key}_syscalls"] = syscalls_per_request(config, server, url)
            if count == 100:
                # A single connection's tail is what a busy neighbour disturbs most: more turns.
                log("  s4")
                targets = tuple((name, url, 5 if name != "json-server" else 1)
                                for name, url, _ in targets)
                take_turns(config, targets, results, "s4", threads=1, connections=1)
            results["orvanta"][f"mem_{count}"] = memory_figures(orvanta)
            results["json-server"][f"mem_{count}"] = memory_figures(json_server)
        finally:
            orvanta.stop()
            json_server.stop()
    results["nginx"]["mem"] = memory_figures(nginx)


# The S3 server is the benchmark's own build of orvanta (bench/counted_main.cc), which writes a
# line on standard error for every GET whose file calls the kernel's caches could not answer on
# the worker, naming the call that went to the pool; the program itself writes none.
LEFT_TO_POOL = re.compile(r"^left to the pool: (.+)$", re.MULTILINE)


def counted_binary(config):
    return config.binary.parent / "bench" / "orvanta_counted"


def left_to_pool(server):
    """The calls that went to the pool so far, by step, from the server's output."""
    counts = {}
    for step in LEFT_TO_POOL.findall(server.stdout_path.read_text(errors="replace")):
        counts[step] = counts.get(step, 0) + 1
    return counts


def count_difference(after, before):
    return {step: after[step] - before.get(step, 0) for step in after
            if after[step] - before.get(step, 0)}


def static_scenarios(config, nginx, results):
    """S3: index.html (2 KiB) and a 1 MiB file from the same directory, orvanta against nginx."""
    site = static_site(config)
    orvanta, _ = start_orvanta(config, "orvanta-static", static_dir=site,
                               binary=counted_binary(config))
    try:
        wait_ready(orvanta, ORVANTA_PORT, path="/index.html")
        for name in STATIC_FILES:
            if fetch(ORVANTA_PORT, f"/{name}") != fetch(NGINX_STATIC_PORT, f"/{name}"):
                raise RuntimeError(f"orvanta and nginx serve other bytes for {name}")
            key = "s3_index" if name == "index.html" else "s3_large"
            log(f"  {key}")
            targets = (("orvanta", f"http://127.0.0.1:{ORVANTA_PORT}/{name}", config.rounds),
                       ("nginx", f"http://127.0.0.1:{NGINX_STATIC_PORT}/{name}", config.rounds))
            before = left_to_pool(orvanta)
            take_turns(config, targets, results, key)
            requests = results["orvanta"][key]["all_requests"]
            for name, server, url in (("orvanta", orvanta, targets[0][1]),
                                      ("nginx", nginx, targets[1][1])):
                calls = syscalls_per_request(config, server, url)
                results[name][f"{key}_syscalls"] = calls
                if name == "orvanta" and calls:
                    requests += calls["requests"]
            results["orvanta"][f"{key}_left_to_pool"] = {
                "requests": requests, "by_step": count_difference(left_to_pool(orvanta), before)}
        results["orvanta"]["s3_calls"] = static_file_calls(orvanta)
        results["orvanta"]["s3_cold"] = cold_index(config, orvanta, site)
    finally:
        orvanta.stop()
    results["orvanta"]["pool_hop"] = pool_hop(config)
    results["orvanta"]["slow_downloads"] = slow_downloads(config)


def drop_pages(path, tries=20):
    """Drops the file's pages from the page cache (written back first: dirty pages stay), again
    while fincore finds some resident (a page a socket still holds after sendfile stays); whether
    none is left (True without fincore, which cannot tell)."""
    for _ in range(tries):
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
        if not shutil.which("fincore"):
            return True
        out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", str(path)],
                             capture_output=True, text=True, check=False).stdout.strip()
        if out == "0":
            return True
        time.sleep(0.01)
    return False


def timed_get(port, path):
    """One GET on a connection of its own: the time to the whole response, and its body."""
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(f"GET {path} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                     .encode())
        data = b""
        while chunk := sock.recv(1 << 20):
            data += chunk
    elapsed = time.perf_counter() - start
    return elapsed * 1e6, data.split(b"\r\n\r\n", 1)[1]


def cold_index(config, orvanta, site, turns=10):
    """index.html with its pages dropped from the page cache before each GET, ten to orvanta,
    then ten to nginx (a page nginx sent with sendfile can stay held for a while, so that a drop
    right after it leaves the page in): whether orvanta read it on the pool (its build names the
    read), whether both answered the file's bytes, and the median time each took for the whole
    response, over the GETs whose drop left no page."""
    path = site / "index.html"
    expected = path.read_bytes()
    figures = {"turns": turns, "through_pool": 0, "same_bytes": 0}
    log("  s3_cold")
    for name, port in (("orvanta", ORVANTA_PORT), ("nginx", NGINX_STATIC_PORT)):
        times_us, dropped = [], 0
        for _ in range(turns):
            cold = drop_pages(path)
            before = left_to_pool(orvanta)
            us, body = timed_get(port, "/index.html")
            if cold:
                dropped += 1
                times_us.append(us)
            if name == "orvanta":
                figures["through_pool"] += count_difference(left_to_pool(orvanta), before).get(
                    "read", 0)
            figures["same_bytes"] += body == expected
        figures[f"{name}_dropped"] = dropped
        figures[f"{name}_us"] = statistics.median(times_us) if times_us else None
    return figures


def syscalls_per_request(config, server, url, seconds=3):
    """System calls per request over a fixed run of `wrk -t1 -c4`: the server's calls of every
    kind (all its processes and threads), over the requests wrk made. Counted by perf on the
    kernel's system-call tracepoints where perf can, else under `strace -c -f`, which stops the
    server at every call: that makes each call take tens of microseconds, long enough to change
    what a request does where a path depends on time (a quick answer is written without looking
    at the socket again)."""
    counted = syscalls_by_perf(config, server, url, seconds)
    if counted is None:
        counted = syscalls_by_strace(config, server, url, seconds)
    if counted is None:
        return None
    calls, requests, tool = counted
    requests = max(1, requests)
    return {"per_request": sum(calls.values()) / requests,
            "by_call": {name: count / requests for name, count in sorted(calls.items())},
            "requests": requests, "tool": tool}


def syscalls_by_perf(config, server, url, seconds):
    if not shutil.which("perf"):
        return None
    summary = server.stdout_path.parent / f"perf-stat-{abs(hash(url))}.txt"
    command = ["perf", "stat", "-x", ",", "-o", str(summary), "-e", "syscalls:sys_enter_*",
               "-p", ",".join(map(str, server.pids()))]
    counter = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)  # attached to every thread
    if counter.poll() is not None:
        return None
    result = run_wrk(config, url, threads=1, connections=4, duration=seconds)
    counter.send_signal(signal.SIGINT)
    counter.wait(timeout=30)
    calls = {}
    for line in summary.read_text().splitlines():
        # "count,unit,event,running time,share,..."
        fields = line.split(",")
        if len(fields) >= 3 and fields[0].isdigit() and int(fields[0]) > 0:
            calls[fields[2].removeprefix("syscalls:sys_enter_")] = int(fields[0])
    if not calls:
        return None
    return calls, result["requests"], "perf"


def syscalls_by_strace(config, server, url, seconds):
    if not shutil.which("strace"):
        return None
    summary = server.stdout_path.parent / f"strace-c-{abs(hash(url))}.txt"
    command = ["strace", "-c", "-f", "-qq", "-o", str(summary)]
    for pid in server.pids():
        command += ["-p", str(pid)]
    tracer = subprocess.Popen(command)
    time.sleep(1)  # attached to every thread
    result = run_wrk(config, url, threads=1, connections=4, duration=seconds)
    tracer.send_signal(signal.SIGINT)
    tracer.wait(timeout=30)
    calls = {}
    for line in summary.read_text().splitlines():
        fields = line.split()
        # "% time  seconds  usecs/call  calls  [errors]  syscall"
        if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
            calls[fields[-1]] = int(fields[3])
    return calls, result["requests"], "strace -c -f"


def thread_names(pid):
    """Thread id → name, for every thread of process `pid`."""
    names = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            names[int(task.name)] = (task / "comm").read_text().strip()
        except OSError:
            pass
    return names


def static_file_calls(server, count=50):
    """File-system calls per request under strace: HEAD and GET of index.html, GET of the 1 MiB
    file, and how many of them the pool's threads made (the others: the worker's)."""
    if not shutil.which("strace"):
        return None
    figures = {}
    kinds = {"open": ("openat", "openat2"), "stat": ("newfstatat", "statx", "stat", "fstat"),
             "read": ("pread64", "preadv2"), "sendfile": ("sendfile",)}
    for method, name in (("HEAD", "index.html"), ("GET", "index.html"), ("GET", "big.bin")):
        trace = server.stdout_path.parent / f"strace-{method}-{name}.txt"
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", str(trace), "-e",
                                   "trace=openat,openat2,stat,newfstatat,statx,fstat,pread64,"
                                   "preadv2,sendfile", "-p", str(server.process.pid)])
        time.sleep(1)  # attached to every thread
        for _ in range(count):
            with socket.create_connection(("127.0.0.1", ORVANTA_PORT), timeout=10) as sock:
                sock.sendall(f"{method} /{name} HTTP/1.1\r\nConnection: close\r\n\r\n".encode())
                while sock.recv(1 << 20):
                    pass
        # Before the pool's idle threads end.
        names = thread_names(server.process.pid)
        time.sleep(0.5)
        tracer.send_signal(signal.SIGINT)
        tracer.wait(timeout=30)
        calls = {kind: 0 for kind in kinds}
        on_pool = 0
        for line in trace.read_text().splitlines():
            match = re.match(r"(\d+)\s+(\w+)\(", line)
            kind = match and next((k for k, calls_of in kinds.items()
                                   if match.group(2) in calls_of), None)
            # A path's call counts when the path is below static/; a descriptor's always.
            if not kind or kind in ("open", "stat") and "static/" not in line and '""' not in line:
                continue
            calls[kind] += 1
            if names.get(int(match.group(1)), "").startswith("orvanta-pool"):
                on_pool += 1
        figures[f"{method} {name}"] = {
            "opens": calls["open"] / count, "stats": calls["stat"] / count,
            "reads": calls["read"] / count, "sendfiles": calls["sendfile"] / count,
            "on_pool": on_pool / count}
    return figures


def pool_hop(config):
    """The measuring program's figures: one hop to the pool and back, alone and 32 at a time."""
    program = config.binary.parent / "bench" / "pool_hop_bench"
    if not program.exists():
        return None
    out = subprocess.run(config.pinned(config.server_cpus, [str(program)]), capture_output=True,
                         text=True, timeout=300, check=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def slow_downloads(config, seconds=10):
    """SLOW_CLIENTS downloads of a 256 MiB file whose clients read 16 KiB every 50 ms: orvanta's
    resident memory before and at its highest meanwhile."""
    site = config.work / "static-slow"
    big = site / "slow.bin"
    if not big.exists() or big.stat().st_size != SLOW_FILE_SIZE:
        site.mkdir(parents=True, exist_ok=True)
        with open(big, "wb") as out:
            block = bytes(range(256)) * 4096
            for _ in range(SLOW_FILE_SIZE // len(block)):
                out.write(block)
    server, _ = start_orvanta(config, "orvanta-slow", static_dir=site)
    sockets = []
    try:
        wait_ready(server, ORVANTA_PORT, path="/missing")
        def rss():
            for line in Path(f"/proc/{server.process.pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
            return 0
        before = rss()
        for _ in range(SLOW_CLIENTS):
            sock = socket.create_connection(("127.0.0.1", ORVANTA_PORT), timeout=10)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            sock.sendall(b"GET /slow.bin HTTP/1.1\r\n\r\n")
            sockets.append(sock)
        peak = before
        received = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for sock in sockets:
                received += len(sock.recv(16384))
            peak = max(peak, rss())
            time.sleep(0.05)
        return {"before": before, "peak": peak, "growth": peak - before, "received": received,
                "clients": SLOW_CLIENTS, "limit": SLOW_CLIENTS * 65536 + 8 * MIB}
    finally:
        for sock in sockets:
            sock.close()
        server.stop()


def post_scenarios(config, sets, results):
    """S2: POSTs from 1,000 entries, then the file is checked against the answers."""
    for name, starter, port, url_path in (
            ("orvanta", start_orvanta, ORVANTA_PORT, "/api/entries"),
            ("json-server", start_json_server, JSON_SERVER_PORT, "/entries")):
        server, directory = starter(config, f"{name}-post", sets[1000])
        try:
            wait_ready(server, port)
            result = post_scenario(config, f"http://127.0.0.1:{port}{url_path}", directory)
            time.sleep(1)  # POSTs still in flight when wrk stopped
            results[name]["mem_post"] = memory_figures(server)
        finally:
            server.stop()
        if name == "orvanta":
            saves = (directory / "stdout.txt").read_text().count("Database saved to data.json\n")
            stored = [e["id"] for e in json.loads((directory / "data.json").read_text())]
        else:
            saves = None
            stored = [str(e["id"]) for e in
                      json.loads((directory / "db.json").read_text())["entries"]]
        result.update(check_posts(result, stored, 1000, saves))
        results[name]["s2"] = result


def post_scenario(config, url, directory):
    body_path = directory / "post-body.json"
    body_path.write_text(post_body())
    ids_path = directory / "answered-ids.txt"
    env = {"BENCH_POST_BODY": str(body_path), "BENCH_IDS_OUT": str(ids_path)}
    # No warm-up: every POST counts, and the file must hold each answered one afterwards.
    result = run_wrk(config, url, script=BENCH / "post.lua", env=env)
    result["answered_ids"] = ids_path.read_text().split()
    return result


def mixed_scenario(config, sets, results):
    """S5: 8 connections GET the list of 1,000 entries alone, then while 2 connections POST (one
    save per change, as in S2), then alone again on the list the POSTs grew. Each orvanta turn is
    a fresh start from the same data; the figures are the medians of the turns."""
    for name, starter, port, url_path, rounds in (
            ("orvanta", start_orvanta, ORVANTA_PORT, "/api/entries", config.rounds),
            ("json-server", start_json_server, JSON_SERVER_PORT, "/entries", 1)):
        alone, mixed, posts, after = [], [], [], []
        for turn in range(rounds):
            server, directory = starter(config, f"{name}-mixed-{turn}", sets[1000])
            try:
                wait_ready(server, port)
                url = f"http://127.0.0.1:{port}{url_path}"
                alone.append(measure(config, url, connections=8))
                body_path = directory / "post-body.json"
                body_path.write_text(post_body())
                env = {**os.environ, "BENCH_POST_BODY": str(body_path),
                       "BENCH_IDS_OUT": str(directory / "answered-ids.txt")}
                posting = subprocess.Popen(
                    wrk_command(config, url, threads=1, connections=2, script=BENCH / "post.lua"),
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
                try:
                    mixed.append(run_wrk(config, url, connections=8))
                    out, err = posting.communicate(timeout=config.duration + 60)
                except BaseException:
                    posting.kill()
                    posting.wait()
                    raise
                if posting.returncode != 0:
                    raise RuntimeError(f"wrk (POST) failed ({posting.returncode}): {err.strip()}")
                posts.append(parse_wrk(out))
                time.sleep(1)  # POSTs still in flight when wrk stopped
                after.append(measure(config, url, connections=8))
            finally:
                server.stop()
        results[name]["s5"] = {"alone": median_run(alone), "mixed": median_run(mixed),
                               "posts": median_run(posts), "after": median_run(after)}


# Shapes of `details` for the memory rows: about 2 MB of JSON each, many small values.
def details_of_shape(shape, size=1_990_000):
    if shape == "short strings":
        count = size // 5
        return [f"{i % 100:02d}" for i in range(count)]
    if shape == "small numbers":
        return [i % 10 for i in range(size // 2)]
    if shape == "small objects":
        return [{"a": i % 10, "b": "x"} for i in range(size // 16)]
    if shape == "deep nesting":
        # Chains 120 levels deep, each ending in a small number.
        chain = 120
        value = []
        for i in range(size // (2 * chain + 2)):
            element = i % 10
            for _ in range(chain):
                element = [element]
            value.append(element)
        return value
    raise ValueError(shape)


MEMORY_SHAPES = ("short strings", "small numbers", "small objects", "deep nesting")


def rss_of(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    return 0


def peak_of(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return 0


def post_json(port, path, body):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body.encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=120) as response:
        return response.read()


def memory_shapes(config, results, bodies=4):
    """Resident memory per stored entry: `bodies` POSTs of about 2 MB each (one shape of
    `details` per fresh start), then a GET of the list; the rise of RSS over the stored entries'
    compact size."""
    figures = {}
    for shape in MEMORY_SHAPES:
        server, _ = start_orvanta(config, f"orvanta-shape-{shape.replace(' ', '-')}")
        try:
            wait_ready(server, ORVANTA_PORT)
            fetch(ORVANTA_PORT, "/api/entries")
            before = rss_of(server.process.pid)
            stored = 0
            for i in range(bodies):
                body = json.dumps({"template_type": "bulk", "title": f"{shape} {i}",
                                   "details": details_of_shape(shape)}, separators=(",", ":"))
                stored += len(post_json(ORVANTA_PORT, "/api/entries", body))
            listed = len(fetch(ORVANTA_PORT, "/api/entries"))
            time.sleep(0.5)
            after = rss_of(server.process.pid)
        finally:
            server.stop()
        figures[shape] = {"rss_before": before, "rss_after": after, "stored": stored,
                          "listed": listed, "per_entry": (after - before) / stored}
    results["orvanta"]["shapes"] = figures


def save_transient(config, sets, results):
    """The peak memory a save adds at 100,000 entries: the high-water mark is reset right
    before one POST (one save of the whole file)."""
    server, _ = start_orvanta(config, "orvanta-save-100000", sets[100000])
    try:
        wait_ready(server, ORVANTA_PORT, timeout=120)
        pid = server.process.pid
        time.sleep(0.5)
        Path(f"/proc/{pid}/clear_refs").write_text("5")
        before = rss_of(pid)
        post_json(ORVANTA_PORT, "/api/entries", post_body())
        results["orvanta"]["save_100000"] = {"rss_before": before, "peak": peak_of(pid)}
    except OSError as error:
        log(f"  the save's peak memory could not be measured: {error}")
    finally:
        server.stop()


def check_posts(result, stored_ids, initial, saves):
    answered = result.pop("answered_ids")
    stored = set(stored_ids)
    missing = [i for i in answered if i not in stored]
    return {
        "answered": len(answered),
        "added": len(stored_ids) - initial,
        "missing": len(missing),
        "saves": saves,
    }


def start_up(config, sets, results, rounds=3):
    """Seconds to the first answer with 100,000 entries: the median of `rounds` starts."""
    for name, starter, port in (("orvanta", start_orvanta, ORVANTA_PORT),
                                ("json-server", start_json_server, JSON_SERVER_PORT)):
        times = []
        for i in range(rounds):
            server, _ = starter(config, f"{name}-start-{i}", sets[100000])
            try:
                times.append(wait_ready(server, port, timeout=120))
                if i == 0:
                    results[name]["mem_100000"] = memory_figures(server)
            finally:
                server.stop()
        results[name]["startup_s"] = statistics.median(times)
        results[name]["startup_all_s"] = times


# ---------------------------------------------------------------------------------------------
# Report


def fmt_rps(value):
    return f"{value:,.0f}"


def fmt_us(value):
    if value is None:
        return "?"
    return f"{value / 1000:.2f} ms" if value >= 1000 else f"{value:.0f} µs"


def fmt_mib(value):
    return f"{value / MIB:.1f} MiB"


def fmt_size(size):
    if size >= MIB:
        return f"{size / MIB:.2f} MiB"
    return f"{size / 1024:.1f} KiB"


def ratio(a, b):
    return a / b if b else float("inf")


def times(value, what):
    return f"n/a × {what}" if value == float("inf") else f"{value:.2f}× {what}"


def build_rows(config, results, sets):
    """The table's rows: (scenario, orvanta, nginx, json-server, measured, target, met, score).
    `score` is the measured figure over its target, turned so that 1 or more meets it."""
    o, n, j = results["orvanta"], results["nginx"], results["json-server"]
    sizes = results["body_sizes"]
    rows = []

    def error_note(r):
        bad = r.get("non2xx", 0) + r.get("socket_errors", 0)
        return f" ({bad} errors)" if bad else ""

    s0 = ratio(o["s0"]["rps"], n["s0"]["rps"])
    rows.append(("S0 GET /api/entries, empty store (req/s)",
                 fmt_rps(o["s0"]["rps"]) + error_note(o["s0"]),
                 fmt_rps(n["s0"]["rps"]) + " (`return 200`)",
                 fmt_rps(j["s0"]["rps"]) + error_note(j["s0"]),
                 f"{s0:.2f}× nginx", "for information (wrk the limit)", None, None))
    for count in (100, 10000):
        key = f"s1_{count}"
        r = ratio(o[key]["rps"], n[key]["rps"])
        rj = ratio(o[key]["rps"], j[key]["rps"])
        rows.append((f"S1 GET /api/entries, {count:,} entries, {fmt_size(sizes[str(count)])} (req/s)",
                     fmt_rps(o[key]["rps"]) + error_note(o[key]),
                     fmt_rps(n[key]["rps"]) + " (same bytes)",
                     fmt_rps(j[key]["rps"]) + error_note(j[key]),
                     f"{times(r, 'nginx')}, {times(rj, 'json-server')}",
                     "for information" + (" (wrk the limit)" if count == 100 else ""),
                     None, None))
    s2 = o["s2"]
    r2 = ratio(s2["rps"], j["s2"]["rps"])
    rows.append(("S2 POST /api/entries from 1,000 entries (req/s)",
                 fmt_rps(s2["rps"]) + error_note(s2), "–",
                 fmt_rps(j["s2"]["rps"]) + error_note(j["s2"]),
                 f"{r2:.2f}× json-server", "≥ 2×", r2 >= 2.0, r2 / 2.0))
    once = s2["saves"] == s2["added"] and s2["missing"] == 0
    rows.append(("S2 saves per change; answered POSTs found in the file",
                 f"{s2['saves'] / max(1, s2['added']):.2f} ({s2['saves']:,} saves, "
                 f"{s2['added']:,} added); {s2['answered'] - s2['missing']:,} of "
                 f"{s2['answered']:,}",
                 "–",
                 f"{j['s2']['answered'] - j['s2']['missing']:,} of {j['s2']['answered']:,}",
                 "fsync + rename per change", "1 save per change, none missing", once, None))
    p50 = ratio(o["s4"]["p50_us"] or 0, n["s4"]["p50_us"] or 0)
    p99 = ratio(o["s4"]["p99_us"] or 0, n["s4"]["p99_us"] or 0)
    rows.append(("S4 one connection, 100 entries: p50 / p99",
                 f"{fmt_us(o['s4']['p50_us'])} / {fmt_us(o['s4']['p99_us'])}",
                 f"{fmt_us(n['s4']['p50_us'])} / {fmt_us(n['s4']['p99_us'])}",
                 f"{fmt_us(j['s4']['p50_us'])} / {fmt_us(j['s4']['p99_us'])}",
                 f"p50 {p50:.2f}× nginx, p99 {p99:.2f}× nginx", "p50 ≤ 1.0× (p99 for information)",
                 p50 <= 1.0, 1.0 / p50 if p50 else None))
    for key, label, goal in (("s3_index", "index.html, 2 KiB", 1.2),
                             ("s3_large", "a 1 MiB file", 1.5)):
        r3 = ratio(o[key]["rps"], n[key]["rps"])
        measured, target, met = f"{r3:.2f}× nginx", f"≥ {goal:.1f}×", r3 >= goal
        calls, nginx_calls = o.get(f"{key}_syscalls"), n.get(f"{key}_syscalls")
        if key == "s3_index" and calls and nginx_calls:
            # On the worker, from the caches: no more calls than nginx's and one, none a futex.
            futex = calls["by_call"].get("futex", 0.0)
            measured += (f"; {calls['per_request']:.2f} calls per request (nginx "
                         f"{nginx_calls['per_request']:.2f}), futex {futex:.2f}")
            target += "; calls ≤ nginx's + 1, no futex"
            met = met and calls["per_request"] <= nginx_calls["per_request"] + 1 and futex < 0.01
        rows.append((f"S3 GET from static/, {label} (req/s)",
                     fmt_rps(o[key]["rps"]) + error_note(o[key]),
                     fmt_rps(n[key]["rps"]) + " (same directory, sendfile)", "–",
                     measured, target, met, r3 / goal))
    # With wrk on fewer CPUs than the servers, the client can be what limits S0 and S1; the CPU
    # time each server spent per request tells them apart where the rates cannot, and how busy
    # it kept the servers' CPUs tells which side was the limit.
    listed = (("s0", "S0"), ("s1_100", "S1-100"), ("s1_10000", "S1-10k"))

    def busy(r):
        if not r.get("cpu_us") or not config.server_cpus:
            return ""
        return f", CPUs {r['rps'] * r['cpu_us'] / 1e6 / len(config.server_cpus):.0%} busy"

    costed = [(label, o[key], n[key]) for key, label in listed
              if o[key].get("cpu_us") and n[key].get("cpu_us")]
    if costed:
        def cost(r):
            us = r["cpu_us"]
            return (f"{us:.1f} µs" if us < 100 else fmt_us(us)) + busy(r)

        # S1-10k is judged: the body sent from memory the kernel sends without a copy, as nginx
        # sends its file.
        judged = [ratio(a["cpu_us"], b["cpu_us"]) for label, a, b in costed if label == "S1-10k"]
        tmpfs = n.get("s1_10000_tmpfs", {})
        from_tmpfs = (f"; S1-10k from tmpfs {cost(tmpfs)}" if tmpfs.get("cpu_us") else "")
        against_tmpfs = (f" ({ratio(o['s1_10000']['cpu_us'], tmpfs['cpu_us']):.2f}× nginx's "
                         "from tmpfs)" if tmpfs.get("cpu_us") and o["s1_10000"].get("cpu_us")
                         else "")
        rows.append(("Server CPU time per request, S0 and S1 (user + system, median of the turns)",
                     "; ".join(f"{label} {cost(a)}" for label, a, _ in costed),
                     "; ".join(f"{label} {cost(b)}" for label, _, b in costed) + from_tmpfs,
                     "–",
                     "; ".join(f"{label} {ratio(a['cpu_us'], b['cpu_us']):.2f}× nginx's"
                               for label, a, b in costed) + against_tmpfs,
                     "S1-10k ≤ 1.0× nginx's (S0, S1-100 for information)",
                     judged[0] <= 1.0 if judged else None,
                     1.0 / judged[0] if judged and judged[0] else None))
    wide = [(label, o[f"{key}_wide"], n[f"{key}_wide"]) for key, label in listed
            if f"{key}_wide" in o and f"{key}_wide" in n]
    if wide and config.wide_wrk_cpus:
        def rate(r):
            return f"{fmt_rps(r['rps'])}{busy(r)}" + error_note(r)

        # Where the servers are the limit, the lists are judged. S0 is for information: what
        # separates it from nginx is not in the connection's calls (the half-close check, the
        # second part of recvmmsg, costs under 1 % of a request).
        goals = {"S1-100": 1.0, "S1-10k": 1.0}
        judged = [(ratio(a["rps"], b["rps"]), goals[label]) for label, a, b in wide
                  if label in goals]
        rows.append((f"S0 and S1 again, wrk -t{len(config.wide_wrk_cpus)} on "
                     f"{len(config.wide_wrk_cpus)} CPUs: the servers the limit (req/s)",
                     "; ".join(f"{label} {rate(a)}" for label, a, _ in wide),
                     "; ".join(f"{label} {rate(b)}" for label, _, b in wide), "–",
                     "; ".join(f"{label} {ratio(a['rps'], b['rps']):.2f}× nginx"
                               for label, a, b in wide),
                     "S1-100 ≥ 1.0×, S1-10k ≥ 1.0× (S0 for information)",
                     all(r >= goal for r, goal in judged),
                     min(r / goal for r, goal in judged) if judged else None))
    traced = [(label, o.get(f"{key}_syscalls"), n.get(f"{key}_syscalls"))
              for key, label in (("s0", "S0"), ("s1_100", "S1-100"), ("s1_10000", "S1-10k"),
                                 ("s3_index", "S3 index"), ("s3_large", "S3 1 MiB"))]
    traced = [(label, a, b) for label, a, b in traced if a and b]
    if traced:
        def top(calls):
            return ", ".join(f"{name} {count:.2f}" for name, count in
                             sorted(calls["by_call"].items(), key=lambda item: -item[1])[:3])
        s0_calls = o.get("s0_syscalls")
        long_calls, long_nginx = o.get("s1_10000_syscalls"), n.get("s1_10000_syscalls")
        measured, met = [], []
        if s0_calls:
            measured.append(f"S0 {s0_calls['per_request']:.2f}")
            met.append(s0_calls["per_request"] <= 3.0)
        if long_calls and long_nginx:
            measured.append(f"S1-10k {long_calls['per_request']:.2f} (nginx's + 2: "
                            f"{long_nginx['per_request'] + 2:.2f})")
            met.append(long_calls["per_request"] <= long_nginx["per_request"] + 2)
        tools = sorted({calls["tool"] for _, a, b in traced for calls in (a, b)})
        rows.append((f"System calls per request ({', '.join(tools)}, wrk -t1 -c4)",
                     "; ".join(f"{label} {a['per_request']:.2f} ({top(a)})"
                               for label, a, _ in traced),
                     "; ".join(f"{label} {b['per_request']:.2f} ({top(b)})"
                               for label, _, b in traced), "–",
                     "; ".join(measured) or "–", "S0 ≤ 3; S1-10k ≤ nginx's + 2",
                     all(met) if met else None, None))
    calls, hop = o.get("s3_calls"), o.get("pool_hop")
    if calls or hop:
        parts = []
        if calls:
            def file_calls(c):
                text = f"{c['opens']:.0f} open, {c['stats']:.0f} stat"
                if c["reads"]:
                    text += f", {c['reads']:.0f} read"
                if c["sendfiles"]:
                    text += f", {c['sendfiles']:.1f} sendfile"
                return text + f", {c['on_pool']:.1f} of them on the pool"
            parts.append("; ".join(f"{what}: {file_calls(c)}" for what, c in calls.items()))
        if hop:
            parts.append("a hop to the pool and back " + ", ".join(
                f"{h['us_per_hop']:.1f} µs alone" if h["tasks"] == 1 else
                f"{h['hops_per_s']:,.0f}/s {h['tasks']} at a time" for h in hop))
        head = calls and calls["HEAD index.html"]
        rows.append(("S3 file calls per request; a hop to the pool", "; ".join(parts), "–", "–",
                     "HEAD: one stat, no open" if head else "for information",
                     "HEAD: 1 stat, 0 open" if head else "–",
                     (head["stats"] == 1 and head["opens"] == 0) if head else None, None))
    left = [(label, o[f"{key}_left_to_pool"]) for key, label in
            (("s3_index", "index.html"), ("s3_large", "1 MiB file"))
            if f"{key}_left_to_pool" in o]
    if left:
        def steps(figures):
            total = sum(figures["by_step"].values())
            text = f"{total:,} of {figures['requests']:,} requests"
            if total:
                text += " (" + ", ".join(f"{step} {count:,}" for step, count in
                                         sorted(figures["by_step"].items())) + ")"
            return text
        rows.append(("S3 GETs whose file calls went on to the pool during S3 (counted by the "
                     "benchmark's build, by the call the caches could not answer)",
                     "; ".join(f"{label}: {steps(f)}" for label, f in left), "–", "–",
                     "; ".join(f"{label} {sum(f['by_step'].values()) / max(1, f['requests']):.4%}"
                               for label, f in left),
                     "for information", None, None))
    cold = o.get("s3_cold")
    if cold:
        turns = cold["turns"]
        met = (cold["orvanta_dropped"] == turns and cold["through_pool"] == turns
               and cold["same_bytes"] == 2 * turns)

        def cold_time(name):
            dropped = cold[f"{name}_dropped"]
            text = f"{cold[f'{name}_us']:.0f} µs" if cold[f"{name}_us"] else "?"
            return text + (f" ({dropped} of {turns} drops left no page)" if dropped < turns
                           else "")
        rows.append((f"S3 index.html, its pages dropped from the page cache before each of "
                     f"{turns} GETs (time to the whole response, median)",
                     f"{cold_time('orvanta')}; read on the pool {cold['through_pool']} of "
                     f"{turns} times", cold_time("nginx"), "–",
                     f"the file's bytes {cold['same_bytes']} of {2 * turns} times",
                     "read on the pool, the file's bytes", met, None))
    slow = o.get("slow_downloads")
    if slow:
        rows.append((f"RSS growth, {slow['clients']} slow downloads of a 256 MiB file",
                     f"{fmt_mib(slow['growth'])} ({fmt_mib(slow['before'])} → "
                     f"{fmt_mib(slow['peak'])})", "–", "–", fmt_mib(slow["growth"]),
                     f"≤ {fmt_mib(slow['limit'])}", slow["growth"] <= slow["limit"],
                     slow["limit"] / max(1, slow["growth"])))
    so, sj = o["startup_s"], j["startup_s"]
    rows.append(("Start-up to the first answer, 100,000 entries "
                 f"({fmt_size((sets[100000] / 'data.json').stat().st_size)} file)",
                 f"{so * 1000:.0f} ms", "–", f"{sj * 1000:.0f} ms",
                 f"{so * 1000:.0f} ms, {ratio(sj, so):.1f}× faster than json-server",
                 "≤ 300 ms and < json-server", so <= 0.3 and so < sj, min(0.3 / so, sj / so)))
    # The POSTs grow the list at a steady rate while the GETs run, so the GETs under the mix are
    # compared with GETs alone over the same growth, from the runs alone before and after it. A
    # GET's time grows with the list: its p99 alone over the growth is the mean of the two; the
    # rate alone falls as one over the list's size, and its mean over the growth is the
    # logarithmic mean of the two rates (their plain mean would count the short list's rate as
    # if it held for as long as the long one's).
    def alone_p99(r):
        return statistics.mean([r["alone"]["p99_us"] or 0, r["after"]["p99_us"] or 0])

    def alone_rps(r):
        before, after = r["alone"]["rps"] or 0, r["after"]["rps"] or 0
        if before <= 0 or after <= 0 or math.isclose(before, after):
            return statistics.mean([before, after])
        return (before - after) / math.log(before / after)

    s5, j5 = o["s5"], j["s5"]
    throughput = ratio(s5["mixed"]["rps"], alone_rps(s5))
    tail = ratio(s5["mixed"]["p99_us"] or 0, alone_p99(s5))
    ahead_rps = ratio(s5["mixed"]["rps"], j5["mixed"]["rps"])
    ahead_p99 = ratio(j5["mixed"]["p99_us"] or 0, s5["mixed"]["p99_us"] or 0)

    def mixed_figures(r):
        grown = 1000 + r["posts"]["requests"]
        return (f"{fmt_rps(r['mixed']['rps'])}, p99 {fmt_us(r['mixed']['p99_us'])} while "
                f"{fmt_rps(r['posts']['rps'])} POST/s; alone {fmt_rps(r['alone']['rps'])} "
                f"(p99 {fmt_us(r['alone']['p99_us'])}) at 1,000 entries, "
                f"{fmt_rps(r['after']['rps'])} (p99 {fmt_us(r['after']['p99_us'])}) at {grown:,.0f}"
                + error_note(r["mixed"]) + error_note(r["posts"]))
    met5 = throughput >= 0.8 and tail <= 2.0 and ahead_rps > 1.0 and ahead_p99 > 1.0
    rows.append(("S5 GET /api/entries from 1,000 entries, 8 connections, while 2 POST (req/s)",
                 mixed_figures(s5), "–", mixed_figures(j5),
                 f"throughput {throughput:.2f}× alone over the same growth, p99 {tail:.2f}× alone; "
                 f"{ahead_rps:.1f}× json-server's throughput, p99 {ahead_p99:.1f}× lower",
                 "≥ 0.8× and p99 ≤ 2× alone; ahead of json-server", met5,
                 min(throughput / 0.8, 2.0 / tail if tail else 1.0, ahead_rps, ahead_p99)))
    pss100 = o["mem_100"]["pss"]
    rows.append(("PSS after S1, 100 entries (peak RSS)",
                 f"{fmt_mib(pss100)} ({fmt_mib(o['mem_100']['peak_rss'])})",
                 f"{fmt_mib(n['mem']['pss'])} ({fmt_mib(n['mem']['peak_rss'])}), all workers",
                 f"{fmt_mib(j['mem_100']['pss'])} ({fmt_mib(j['mem_100']['peak_rss'])})",
                 fmt_mib(pss100), "< 12 MiB", pss100 < 12 * MIB, 12 * MIB / pss100))
    def pss_over_file(title, key, count):
        """A row of PSS against the size of the data file it came from: at most 1.5 times. The
        list body's memory file, which PSS does not count, is shown beside it."""
        file_size = (sets[count] / "data.json").stat().st_size
        pss = o[key]["pss"]
        in_files = o[key].get("memory_files", 0)
        beside = f"; list body in a memory file {fmt_mib(in_files)}" if in_files else ""
        with_files = (f"; with the memory file {(pss + in_files) / file_size:.2f}×"
                      if in_files else "")
        rows.append((f"{title}, {count:,} entries, {fmt_size(file_size)} file (peak RSS)",
                     f"{fmt_mib(pss)} ({fmt_mib(o[key]['peak_rss'])}){beside}", "–",
                     f"{fmt_mib(j[key]['pss'])} ({fmt_mib(j[key]['peak_rss'])})",
                     f"{pss / file_size:.2f}× the file{with_files}", "PSS ≤ 1.5× the file",
                     pss <= 1.5 * file_size, 1.5 * file_size / pss))
    pss_over_file("PSS after S1", "mem_10000", 10000)
    pss_over_file("PSS after start-up", "mem_100000", 100000)
    big_file = (sets[100000] / "data.json").stat().st_size
    shapes = o["shapes"]
    worst = max(shapes, key=lambda shape: shapes[shape]["per_entry"])
    rows.append(("Resident memory per stored entry, 4 POSTs of about 2 MB, by shape of `details`",
                 "; ".join(f"{shape} {figures['per_entry']:.2f}×"
                           for shape, figures in shapes.items()),
                 "–", "–", f"worst {shapes[worst]['per_entry']:.2f}× its compact size ({worst})",
                 "≤ 3× for any shape", shapes[worst]["per_entry"] <= 3.0,
                 3.0 / max(shapes[worst]["per_entry"], 0.01)))
    if "save_100000" in o:
        save = o["save_100000"]
        rise = save["peak"] - save["rss_before"]
        rows.append(("Peak memory one POST adds at 100,000 entries (its save writes the whole file)",
                     f"{fmt_mib(max(rise, 0))}", "–", "–",
                     f"{max(rise, 0) / big_file * 100:.1f} % of the file",
                     "bounded by the save's buffer, not the file", rise < 0.05 * big_file,
                     None))
    rows.append(("PSS after S2 (peak RSS)",
                 f"{fmt_mib(o['mem_post']['pss'])} ({fmt_mib(o['mem_post']['peak_rss'])})",
                 "–",
                 f"{fmt_mib(j['mem_post']['pss'])} ({fmt_mib(j['mem_post']['peak_rss'])})",
                 "for information", "–", None, None))
    return rows


def write_report(config, results, sets, started):
    # The figures first, so that a report that fails can be written again with --report-only.
    (config.work / "results.json").write_text(json.dumps(results, indent=2, default=str))
    rows = build_rows(config, results, sets)
    date = started.strftime("%Y-%m-%d %H:%M UTC")
    pin = (f"servers on CPUs {','.join(map(str, config.server_cpus))} "
           f"({config.server_workers} orvanta workers, {config.server_workers} nginx workers), "
           f"wrk on CPUs {','.join(map(str, config.wrk_cpus))}"
           + (f", for S0 and S1 again on {','.join(map(str, config.wide_wrk_cpus))}"
              if config.wide_wrk_cpus else "")
           if config.server_cpus else "no CPU pinning")
    lines = [
        f"Measured {date} on a machine with {config.cores} cores ({pin}); "
        f"wrk -t{config.threads} -c{config.connections} -d{config.duration}s after a "
        f"{config.warmup}s warm-up; orvanta and nginx take turns, each figure the median of "
        f"{config.rounds} turns (S4: -t1 -c1, 5 turns; json-server 1 turn); "
        f"{results['versions']}.",
        "",
        "| Scenario | orvanta | nginx | json-server | Measured | Target | Met |",
        "|---|---|---|---|---|---|---|",
    ]
    for scenario, ov, nv, jv, measured, target, met, _ in rows:
        mark = "–" if met is None else ("yes" if met else "**no**")
        lines.append(f"| {scenario} | {ov} | {nv} | {jv} | {measured} | {target} | {mark} |")
    table = "\n".join(lines) + "\n"
    RESULTS.mkdir(parents=True, exist_ok=True)
    (RESULTS / "latest.md").write_text(table)
    plot(rows, date, config.cores)
    return table


def plot(rows, date, cores):
    """A PNG of the table: each target's measured figure over the target (1 = just met)."""
    if not shutil.which("gnuplot"):
        log("gnuplot missing: no plot")
        return
    # Short labels by the start of each row's scenario text; rows without a score are left out.
    labels = (
        ("S0 and S1 again", "S1-100 and S1-10k, servers the limit, vs nginx"),
        ("Server CPU time", "S1-10k CPU time per request vs nginx"),
        ("S2 POST", "S2 POST/s vs 2x json-server"),
        ("S3 GET from static/, index", "S3 index.html vs 1.2x nginx"),
        ("S3 GET from static/, a 1 MiB", "S3 1 MiB file vs 1.5x nginx"),
        ("RSS growth", "RSS of slow downloads vs its bound"),
        ("S4 ", "S4 p50 vs nginx same bytes"),
        ("S5 ", "S5 GET under POSTs vs alone and json-server"),
        ("Start-up", "Start-up 100,000 entries vs 300 ms and json-server"),
        ("PSS after S1, 100 ", "PSS 100 entries vs 12 MiB"),
        ("PSS after S1, 10,000 ", "PSS 10,000 entries vs 1.5x file"),
        ("PSS after start-up", "PSS 100,000 entries vs 1.5x file"),
        ("Resident memory per", "RSS per entry, worst shape, vs 3x"),
    )
    data = []
    for row in rows:
        label = next((text for start, text in labels if row[0].startswith(start)), None)
        if label and row[7] is not None:
            data.append((label, row[7]))
    data_path = RESULTS / "plot.dat"
    with open(data_path, "w") as out:
        for position, (label, score) in enumerate(data):
            # The first row at the top.
            out.write(f'{len(data) - 1 - position} "{label}" {score:.4f}\n')
    script = f"""
set terminal pngcairo size 900,{120 + 34 * len(data)} font "sans,10"
set output "{RESULTS / 'plot.png'}"
set title "orvanta: each figure over its target (1 = just met, right of the red line = met)\\n{date}, {cores} cores"
set style fill solid 0.8 border -1
set logscale x 2
set xrange [0.125:*]
set yrange [-0.6:{len(data) - 0.4}]
set ytics nomirror
set grid xtics
unset key
set arrow from 1, graph 0 to 1, graph 1 nohead lw 2 lc rgb "#cc0000"
plot "{data_path}" using (0.125):1:(0.125):3:($1 - 0.35):($1 + 0.35):($3 >= 1 ? 0x3366aa : 0xcc3333):ytic(2) \\
     with boxxyerror lc rgb variable, \\
     "" using 3:1:(sprintf("%.2f", $3)) with labels left offset 0.5,0
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True, timeout=60)
    data_path.unlink()


# ---------------------------------------------------------------------------------------------


def update_readme(table):
    """Replaces what stands between the README's bench-table marks with `table`."""
    readme = ROOT / "README.md"
    text = readme.read_text()
    begin, end = "<!-- bench-table -->\n", "<!-- /bench-table -->"
    if begin not in text or end not in text:
        log("README.md has no bench-table marks: left as it is")
        return
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    readme.write_text(head + begin + table + end + tail)
    log("table put into README.md")


def versions():
    nginx = subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip()
    nginx = nginx.replace("nginx version: ", "")
    package = json.loads((JSON_SERVER.parent.parent.parent / "package.json").read_text())
    node = subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip()
    return f"{nginx}, json-server {package['version']} on Node.js {node}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binary", default=str(ROOT / "build" / "bench" / "orvanta"))
    parser.add_argument("--work", default=str(ROOT / "build" / "bench-run"))
    parser.add_argument("--duration", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=5,
                        help="turns of orvanta and nginx per throughput scenario (default 5)")
    parser.add_argument("--server-cpus", type=int, default=4,
                        help="CPUs for the servers when pinning (default 4)")
    parser.add_argument("--wide-client-cpus", type=int, default=8,
                        help="CPUs for wrk in the second measurement of S0 and S1, where the "
                             "servers are the limit (default 8; none when the machine has too "
                             "few CPUs to give wrk more than the servers)")
    parser.add_argument("--no-pin", action="store_true", help="run without CPU pinning")
    parser.add_argument("--readme", action="store_true",
                        help="also put the table into README.md, between its bench-table marks")
    parser.add_argument("--report-only", action="store_true",
                        help="write the table and plot again from the last run's results.json")
    args = parser.parse_args()
    config = Config(args)
    started = datetime.now(timezone.utc)
    if args.report_only:
        results = json.loads((config.work / "results.json").read_text())
        sets = {count: data_set(config, count) for count in (100, 1000, 10000, 100000)}
        config.apply(results["setting"])
        table = write_report(config, results, sets, datetime.fromisoformat(results["started"]))
        print(table)
        if args.readme:
            update_readme(table)
        return
    if http_probe(ORVANTA_PORT):
        sys.exit(f"something already answers on 127.0.0.1:{ORVANTA_PORT}; run through "
                 "bench/run.sh, which gives the benchmark a network namespace of its own")

    log("making the data sets")
    sets = {count: data_set(config, count) for count in (100, 1000, 10000, 100000)}
    results = {"orvanta": {}, "nginx": {}, "json-server": {}, "versions": versions(),
               "started": started.isoformat(), "setting": config.setting()}
    log("the bytes orvanta answers, for nginx")
    bodies = orvanta_bodies(config, sets)
    results["body_sizes"] = {str(count): len(body) for count, body in bodies.items()}
    nginx = start_nginx(config, bodies)
    try:
        wait_ready(nginx, NGINX_RETURN_PORT)
        for count, body in bodies.items():
            if fetch(NGINX_FILE_PORT, f"/{count}") != body:
                raise RuntimeError(f"nginx serves other bytes than orvanta for {count} entries")
        largest = max(bodies)
        if nginx.tmpfs_files and fetch(NGINX_FILE_PORT, f"/{largest}-tmpfs") != bodies[largest]:
            raise RuntimeError("nginx serves other bytes from tmpfs than orvanta")
        log("the list: S0, S1, S4")
        list_scenarios(config, sets, nginx, results)
        log("static files: S3")
        static_scenarios(config, nginx, results)
    finally:
        nginx.stop()
        for path in nginx.tmpfs_files:
            path.unlink(missing_ok=True)
    log("POST: S2")
    post_scenarios(config, sets, results)
    log("GET while POST: S5")
    mixed_scenario(config, sets, results)
    log("memory per entry by shape")
    memory_shapes(config, results)
    log("start-up with 100,000 entries")
    start_up(config, sets, results)
    save_transient(config, sets, results)
    table = write_report(config, results, sets, started)
    print()
    print(table)
    if args.readme:
        update_readme(table)
    log(f"table in {RESULTS / 'latest.md'}, plot in {RESULTS / 'plot.png'}, "
        f"figures in {config.work / 'results.json'}")


if __name__ == "__main__":
    main()
