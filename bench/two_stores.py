#!/usr/bin/env python3
"""Two orvanta servers, each in a network namespace of its own on its own 127.0.0.1:3030, reached
from the caller's namespace through a bridge (a TCP port here, a Unix socket between, as adb forward
or ssh -L would): store A on 127.0.0.1:PORT_A, store B on 127.0.0.1:PORT_B. Needs root (unshare,
nsenter). Run from the caller's own namespace (e.g. inside `unshare -n`).

As a program: starts both in the given directories and serves until interrupted:
    two_stores.py BINARY DIR_A DIR_B [PORT_A PORT_B]
"""
import os
import signal
import socket
import subprocess
import sys
import threading
import time

CHUNK = 1 << 16


def _pump(source, target):
    try:
        while True:
            data = source.recv(CHUNK)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass


def _splice(client, connect):
    try:
        upstream = connect()
    except OSError:
        client.close()
        return
    threads = [threading.Thread(target=_pump, args=(client, upstream), daemon=True),
               threading.Thread(target=_pump, args=(upstream, client), daemon=True)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    client.close()
    upstream.close()


def forward(listener, connect):
    """Accepts on `listener` for ever, splicing each connection to a new connect()."""
    while True:
        try:
            client, _ = listener.accept()
        except OSError:
            return
        if client.family == socket.AF_INET:
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=_splice, args=(client, connect), daemon=True).start()


def _tcp(host, port):
    s = socket.create_connection((host, port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def _unix(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return s


class Store:
    """One server in a namespace of its own, and the bridge to it on 127.0.0.1:`port` here."""

    def __init__(self, binary, directory, port, log=subprocess.DEVNULL):
        self.binary, self.directory = os.path.abspath(binary), os.path.abspath(directory)
        self.port, self.log = port, log
        self.socket_path = os.path.join(directory, '.bridge.sock')
        self.holder = subprocess.Popen(['unshare', '-n', 'sh', '-c', 'ip link set lo up; exec sleep infinity'])
        time.sleep(0.05)
        self.server = None
        self.start()
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        # The inner half of the bridge: the Unix socket to the namespace's 127.0.0.1:3030.
        self.inner = subprocess.Popen(['nsenter', '-t', str(self.holder.pid), '-n', sys.executable,
                                       os.path.abspath(__file__), '--inner', self.socket_path])
        for _ in range(200):
            if os.path.exists(self.socket_path):
                break
            time.sleep(0.01)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', port))
        self.listener.listen(128)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=forward, args=(self.listener, lambda: _unix(self.socket_path)),
                         daemon=True).start()

    @property
    def url(self):
        return f'http://127.0.0.1:{self.port}'

    def start(self):
        self.server = subprocess.Popen(['nsenter', '-t', str(self.holder.pid), '-n', self.binary],
                                       cwd=self.directory, stdout=self.log, stderr=self.log)
        for _ in range(500):
            try:
                subprocess.run(['nsenter', '-t', str(self.holder.pid), '-n', 'bash', '-c',
                                'exec 3<>/dev/tcp/127.0.0.1/3030'], check=True,
                               stderr=subprocess.DEVNULL, executable=None)
                return
            except subprocess.CalledProcessError:
                if self.server.poll() is not None:
                    raise RuntimeError(f'the server exited with {self.server.returncode}')
                time.sleep(0.02)
        raise RuntimeError('the server did not start')

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.kill()
            self.server.wait()

    def close(self):
        self.stop()
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        for p in (self.inner, self.holder):
            p.kill()
            p.wait()


def _inner(path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(128)
    forward(listener, lambda: _tcp('127.0.0.1', 3030))


def main():
    if sys.argv[1] == '--inner':
        _inner(sys.argv[2])
        return
    binary, dir_a, dir_b = (os.path.abspath(a) for a in sys.argv[1:4])
    ports = [int(p) for p in sys.argv[4:6]] or [13031, 13032]
    stores = [Store(binary, dir_a, ports[0]), Store(binary, dir_b, ports[1])]
    print(' '.join(s.url for s in stores), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        signal.pause()
    finally:
        for s in stores:
            s.close()


if __name__ == '__main__':
    main()
