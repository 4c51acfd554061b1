#!/usr/bin/env python3
"""Load and slow-client generators for the fault drills (standard library only).

  client.py load  --port P --paths FILE --connections N --duration S [--events FILE] [--header H]...
  client.py slow  --port P --connections N --interval S --duration S [--probe-path PATH]

load: N keep-alive connections, each sending the requests of FILE (one "METHOD PATH" per line,
taken in turn) back to back; a connection the server closes is reopened. Prints one JSON object:
answers by status, connection failures, requests cut off (written, then the connection closed
with no answer although the previous answer kept it open), latency percentiles, and with
--events a line per second of successes and failures to FILE (after a first line "start EPOCH-SECONDS").

slow: N connections that send a request's headers one byte per interval and never finish, plus
one ordinary client that asks PATH every 200 ms; prints when the slow connections were closed by
the server and how long the ordinary requests took.
"""

import argparse
import asyncio
import json
import resource
import sys
import time


def raise_fd_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def pct(values, p):
    if not values:
        return None
    values = sorted(values)
    return round(values[min(len(values) - 1, int(len(values) * p))] * 1000, 2)


async def read_answer(reader, with_body=False):
    """Reads one HTTP/1.1 answer; returns (status, keep_alive), and the body with with_body."""
    line = await reader.readline()
    if not line:
        raise ConnectionError("closed before an answer")
    status = int(line.split()[1])
    length = 0
    keep = True
    while True:
        h = await reader.readline()
        if not h:
            raise ConnectionError("closed inside headers")
        if h in (b"\r\n", b"\n"):
            break
        name, _, value = h.decode("latin-1").partition(":")
        name = name.strip().lower()
        if name == "content-length":
            length = int(value.strip())
        elif name == "connection" and value.strip().lower() == "close":
            keep = False
    if length:
        body = await reader.readexactly(length)
    else:
        body = b""
    return (status, keep, body) if with_body else (status, keep)


class Load:
    def __init__(self, args, requests):
        self.args = args
        self.requests = requests
        self.statuses = {}
        self.connect_failures = 0
        self.cut_off = 0
        self.latencies = []
        self.failed_samples = []
        self.per_second = {}
        self.start = time.monotonic()
        self.wall_start = time.time()
        self.deadline = self.start + args.duration

    def mark(self, ok):
        sec = int(time.monotonic() - self.start)
        row = self.per_second.setdefault(sec, [0, 0])
        row[0 if ok else 1] += 1

    async def worker(self, index):
        i = index
        while time.monotonic() < self.deadline:
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", self.args.port)
            except OSError:
                self.connect_failures += 1
                self.mark(False)
                await asyncio.sleep(0.05)
                continue
            try:
                while time.monotonic() < self.deadline:
                    method, path, body = self.requests[i % len(self.requests)]
                    i += 1
                    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    for extra in self.args.header or []:
                        head += extra + "\r\n"
                    if body is not None:
                        head += f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                    data = head.encode() + b"\r\n" + (body or b"")
                    t0 = time.monotonic()
                    writer.write(data)
                    await writer.drain()
                    try:
                        status, keep, body = await asyncio.wait_for(read_answer(reader, True), 30)
                    except (ConnectionError, OSError, asyncio.IncompleteReadError, asyncio.TimeoutError):
                        self.cut_off += 1
                        self.mark(False)
                        break
                    self.latencies.append(time.monotonic() - t0)
                    self.statuses[status] = self.statuses.get(status, 0) + 1
                    if status >= 500 and len(self.failed_samples) < 5:
                        self.failed_samples.append(f"{method} {path}: {body[:200].decode('utf-8', 'replace')}")
                    self.mark(status < 500)
                    if not keep:
                        break
            except (ConnectionError, OSError):
                self.connect_failures += 1
                self.mark(False)
            finally:
                writer.close()

    async def run(self):
        await asyncio.gather(*(self.worker(i) for i in range(self.args.connections)))
        total = sum(self.statuses.values())
        out = {
            "answers": total,
            "per_second": round(total / self.args.duration, 1),
            "statuses": {str(k): v for k, v in sorted(self.statuses.items())},
            "fivexx": sum(v for k, v in self.statuses.items() if k >= 500),
            "connect_failures": self.connect_failures,
            "cut_off": self.cut_off,
            "p50_ms": pct(self.latencies, 0.5),
            "p99_ms": pct(self.latencies, 0.99),
            "max_ms": pct(self.latencies, 1.0),
        }
        if self.failed_samples:
            out["fivexx_samples"] = self.failed_samples
        if self.args.events:
            with open(self.args.events, "w") as f:
                f.write(f"start {self.wall_start:.3f}\n")
                for sec in sorted(self.per_second):
                    f.write(f"{sec} {self.per_second[sec][0]} {self.per_second[sec][1]}\n")
        print(json.dumps(out))


def parse_requests(path):
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(" ", 2)
            body = parts[2].encode() if len(parts) == 3 else None
            out.append((parts[0], parts[1], body))
    return out


async def slow(args):
    start = time.monotonic()
    closed_after = []
    still_open = 0
    opened = 0
    header = b"GET /tools/profile HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 4096

    async def one():
        nonlocal still_open, opened
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", args.port)
        except OSError:
            return
        opened += 1
        t0 = time.monotonic()
        try:
            for b in header:
                if time.monotonic() - start > args.duration:
                    still_open += 1
                    return
                writer.write(bytes([b]))
                await writer.drain()
                try:
                    data = await asyncio.wait_for(reader.read(1), args.interval)
                    if not data:
                        raise ConnectionError
                except asyncio.TimeoutError:
                    pass
        except (ConnectionError, OSError):
            closed_after.append(time.monotonic() - t0)
        finally:
            writer.close()

    probe_times = []
    probe_failures = 0

    async def probe():
        nonlocal probe_failures
        await asyncio.sleep(2)
        while time.monotonic() - start < args.duration:
            t0 = time.monotonic()
            try:
                reader, writer = await asyncio.open_connection("127.0.0.1", args.port)
                writer.write(f"GET {args.probe_path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
                await writer.drain()
                status, _ = await asyncio.wait_for(read_answer(reader), 10)
                writer.close()
                if status >= 500:
                    probe_failures += 1
                else:
                    probe_times.append(time.monotonic() - t0)
            except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                probe_failures += 1
            await asyncio.sleep(0.2)

    async def ramp():
        tasks = []
        for _ in range(args.connections):
            tasks.append(asyncio.ensure_future(one()))
            await asyncio.sleep(0.0005)
        await asyncio.gather(*tasks)

    await asyncio.gather(ramp(), probe())
    print(json.dumps({
        "slow_opened": opened,
        "slow_closed_by_server": len(closed_after),
        "slow_still_open_at_end": still_open,
        "closed_after_s_min": round(min(closed_after), 2) if closed_after else None,
        "closed_after_s_median": round(sorted(closed_after)[len(closed_after) // 2], 2) if closed_after else None,
        "closed_after_s_max": round(max(closed_after), 2) if closed_after else None,
        "probe_answers": len(probe_times),
        "probe_failures": probe_failures,
        "probe_p50_ms": pct(probe_times, 0.5),
        "probe_p99_ms": pct(probe_times, 0.99),
        "probe_max_ms": pct(probe_times, 1.0),
    }))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["load", "slow"])
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--paths")
    ap.add_argument("--connections", type=int, default=32)
    ap.add_argument("--duration", type=float, default=10)
    ap.add_argument("--interval", type=float, default=1.0)
    ap.add_argument("--events")
    ap.add_argument("--header", action="append", help="an extra request header, NAME: VALUE (load)")
    ap.add_argument("--probe-path", default="/tools/profile?page_size=10")
    args = ap.parse_args()
    raise_fd_limit()
    if args.mode == "load":
        asyncio.run(Load(args, parse_requests(args.paths)).run())
    else:
        asyncio.run(slow(args))


if __name__ == "__main__":
    sys.exit(main())
