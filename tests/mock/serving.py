"""Waiting for a test server of this directory's tests to answer."""

import socket
import time


def answers_openapi(port, server, seconds=30):
    """True once the server on 127.0.0.1:`port` answers GET /openapi.json
    with 200; False when `server` (a process) ends or `seconds` pass first."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and server.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as probe:
                probe.sendall(b"GET /openapi.json HTTP/1.0\r\n\r\n")
                if probe.recv(12).startswith(b"HTTP/1.1 200"):
                    return True
        except OSError:
            pass
        time.sleep(0.1)
    return False
