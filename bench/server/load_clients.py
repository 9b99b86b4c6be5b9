#!/usr/bin/env python3
"""The load on mirelo-server while its downloads run: jobs posted, pollers and event-stream readers.

Posts one job per link (POST /api/jobs), then, until every job has ended, POLLERS clients each ask
GET /api/jobs/{id} for one of the jobs RATE times a second (their phases spread over the period), and
STREAMS clients read GET /api/events. Each poller keeps one connection (a new one after an error) and
times its request from the first byte sent to the last byte of the body read. The jobs' time runs from
just before the first POST to the first answer that shows the last job ended.

Loopback only, bounded in clients and in time (--timeout). Prints one JSON object on stdout: every GET's
latency in milliseconds, the errors, the events read and the jobs' end states.

Usage: load_clients.py --port PORT [--pollers N] [--streams N] [--rate HZ] [--timeout S] LINK...
"""

import argparse
import http.client
import json
import socket
import sys
import threading
import time

FINAL_STATES = {"saved", "exists", "archived", "failed", "cancelled"}
HOST = "127.0.0.1"


def post_job(port, link):
    connection = http.client.HTTPConnection(HOST, port, timeout=30)
    try:
        body = json.dumps({"link": link}).encode("utf-8")
        connection.request("POST", "/api/jobs", body=body, headers={"Content-Type": "application/json"})
        answer = connection.getresponse()
        data = answer.read()
        if answer.status != 202:
            raise RuntimeError(f"POST /api/jobs answered {answer.status}: {data[:300]!r}")
        return json.loads(data)["job"]
    finally:
        connection.close()


class Load:
    def __init__(self, port, job_ids, pollers, rate, deadline):
        self.port = port
        self.job_ids = job_ids
        self.pollers = pollers
        self.period = 1.0 / rate
        self.deadline = deadline
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.latencies_ms = [[] for _ in range(pollers)]
        self.errors = []
        self.states = {job: None for job in job_ids}
        self.ended_at = None
        self.events = [0]
        self.reconnects = 0
        self.stream_sockets = []

    def note_state(self, job, state):
        with self.lock:
            self.states[job] = state
            if self.ended_at is None and all(s in FINAL_STATES for s in self.states.values()):
                self.ended_at = time.perf_counter()
                self.stop.set()

    def poller(self, index):
        job = self.job_ids[index % len(self.job_ids)]
        path = f"/api/jobs/{job}"
        start = time.perf_counter() + self.period * index / self.pollers
        connection = None
        tick = 0
        while not self.stop.is_set():
            due = start + tick * self.period
            tick += 1
            wait = due - time.perf_counter()
            if wait > 0 and self.stop.wait(wait):
                break
            if time.perf_counter() > self.deadline:
                self.stop.set()
                break
            try:
                began = time.perf_counter()
                try:
                    reused = connection is not None
                    if connection is None:
                        connection = http.client.HTTPConnection(HOST, self.port, timeout=30)
                    connection.request("GET", path)
                    answer = connection.getresponse()
                except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                    # A kept-alive connection the server has closed: what any client does, once, and the
                    # time counts.
                    if not reused:
                        raise
                    connection.close()
                    with self.lock:
                        self.reconnects += 1
                    connection = http.client.HTTPConnection(HOST, self.port, timeout=30)
                    connection.request("GET", path)
                    answer = connection.getresponse()
                data = answer.read()
                took = (time.perf_counter() - began) * 1000.0
                if answer.status != 200:
                    with self.lock:
                        self.errors.append(f"GET {path}: {answer.status}")
                    continue
                self.latencies_ms[index].append(took)
                self.note_state(job, json.loads(data).get("state"))
            except (OSError, http.client.HTTPException, ValueError) as error:
                with self.lock:
                    self.errors.append(f"GET {path}: {type(error).__name__}: {error}")
                if connection is not None:
                    connection.close()
                connection = None
        if connection is not None:
            connection.close()

    def stream(self):
        try:
            connection = http.client.HTTPConnection(HOST, self.port, timeout=30)
            connection.connect()
            # Held here: a response that ends with the connection takes the socket from the connection.
            sock = connection.sock
            connection.request("GET", "/api/events", headers={"Accept": "text/event-stream"})
            answer = connection.getresponse()
            if answer.status != 200:
                with self.lock:
                    self.errors.append(f"GET /api/events: {answer.status}")
                return
            # No read timeout: a timed-out socket file cannot be read again. The main thread shuts the
            # socket down at the end, which ends the read.
            sock.settimeout(None)
            with self.lock:
                self.stream_sockets.append(sock)
            while True:
                line = answer.fp.readline()
                if not line:
                    break
                if line.startswith(b"event:"):
                    with self.lock:
                        self.events[0] += 1
        except (OSError, http.client.HTTPException) as error:
            if not self.stop.is_set():
                with self.lock:
                    self.errors.append(f"GET /api/events: {type(error).__name__}: {error}")

    def end_streams(self):
        with self.lock:
            for sock in self.stream_sockets:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pollers", type=int, default=100)
    parser.add_argument("--streams", type=int, default=20)
    parser.add_argument("--rate", type=float, default=4.0)
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("links", nargs="+")
    args = parser.parse_args()
    if not (0 < args.pollers <= 1000 and 0 <= args.streams <= 200 and 0 < args.rate <= 50):
        sys.exit("load_clients: pollers 1 to 1000, streams 0 to 200, rate up to 50 a second")

    # The streams first, so that they see the jobs from their start.
    load = Load(args.port, [], args.pollers, args.rate, 0)
    streams = [threading.Thread(target=load.stream, daemon=True) for _ in range(args.streams)]
    for thread in streams:
        thread.start()
    for _ in range(100):
        with load.lock:
            if len(load.stream_sockets) == args.streams:
                break
        time.sleep(0.05)

    began = time.perf_counter()
    job_ids = [post_job(args.port, link) for link in args.links]
    load.job_ids = job_ids
    load.states = {job: None for job in job_ids}
    load.deadline = began + args.timeout
    pollers = [threading.Thread(target=load.poller, args=(i,), daemon=True) for i in range(args.pollers)]
    for thread in pollers:
        thread.start()
    for thread in pollers:
        thread.join()
    load.end_streams()
    for thread in streams:
        thread.join(timeout=5)

    latencies = [v for per_poller in load.latencies_ms for v in per_poller]
    json.dump(
        {
            "jobs_seconds": None if load.ended_at is None else load.ended_at - began,
            "timed_out": load.ended_at is None,
            "states": load.states,
            "latencies_ms": latencies,
            "errors": load.errors[:20],
            "error_count": len(load.errors),
            "events": load.events[0],
            "reconnects": load.reconnects,
            "streams": len(load.stream_sockets),
        },
        sys.stdout,
    )


if __name__ == "__main__":
    main()
