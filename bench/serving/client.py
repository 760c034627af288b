"""Sends a bounded number of POST /orders requests over one keep-alive
connection with TCP_NODELAY and prints the requests per second.

usage: python3 client.py PORT COUNT
"""

import json
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
body = json.dumps(
    {
        "lines": [{"sku": "TEA-001", "quantity": 2}, {"sku": "MUG-7", "quantity": 1}],
        "note": None,
    }
)
request = (
    "POST /orders HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer bench-token\r\n"
    f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n{body}"
).encode()


def read_response(stream):
    status = stream.readline()
    if not status.startswith(b"HTTP/1.1 201"):
        raise SystemExit(f"unexpected answer: {status!r}")
    length = 0
    while True:
        line = stream.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    stream.read(length)


with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    stream = connection.makefile("rb")
    for _ in range(50):  # warm-up
        connection.sendall(request)
        read_response(stream)
    start = time.perf_counter()
    for _ in range(count):
        connection.sendall(request)
        read_response(stream)
    elapsed = time.perf_counter() - start
print(f"{count / elapsed:.1f}")
