"""CPU time per request of POST /orders in both applications, called in process
through ASGI (no server, no client): the figure that load on the machine
disturbs least. Rounds alternate between the two; medians are reported.

usage: python3 cpu.py SCAFFOLD_DIR GENERATED_PARENT [ROUNDS [REQUESTS]]
"""

import asyncio
import json
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here] + sys.argv[1:3]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
requests = int(sys.argv[4]) if len(sys.argv) > 4 else 1000

apps = {name: __import__(f"{name}_app").app for name in ("generated", "hand_written")}
body = json.dumps(
    {"lines": [{"sku": "TEA-001", "quantity": 2}, {"sku": "CUP-9", "quantity": 1}]}
).encode()
scope = {
    "type": "http",
    "asgi": {"version": "3.0"},
    "http_version": "1.1",
    "method": "POST",
    "scheme": "http",
    "path": "/orders",
    "raw_path": b"/orders",
    "root_path": "",
    "query_string": b"",
    "headers": [
        (b"host", b"127.0.0.1"),
        (b"authorization", b"Bearer token"),
        (b"content-type", b"application/json"),
        (b"content-length", str(len(body)).encode()),
    ],
    "client": ("127.0.0.1", 1),
    "server": ("127.0.0.1", 80),
}


async def serve_one(app):
    messages = [{"type": "http.request", "body": body, "more_body": False}]
    sent = []

    async def receive():
        return messages.pop() if messages else {"type": "http.disconnect"}

    async def send(message):
        sent.append(message)

    await app(scope, receive, send)
    assert sent[0]["status"] == 201, sent


async def main():
    times = {name: [] for name in apps}
    for _ in range(rounds):
        for name, app in apps.items():
            start = time.process_time()
            for _ in range(requests):
                await serve_one(app)
            times[name].append((time.process_time() - start) / requests * 1e6)
    g = statistics.median(times["generated"])
    h = statistics.median(times["hand_written"])
    print(
        f"CPU per request: generated {g:.0f} us   hand-written {h:.0f} us   "
        f"ratio {h / g:.2f}   (median of {rounds} rounds of {requests} requests)"
    )


asyncio.run(main())
