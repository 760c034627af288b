#!/usr/bin/env python3
"""`tembro mock` on the example shop, asked over real sockets on 127.0.0.1.

usage: mock_server_test.py TEMBRO SOURCE_DIR
"""
import concurrent.futures
import json
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

TEMBRO = pathlib.Path(sys.argv[1]).resolve()
SOURCE = pathlib.Path(sys.argv[2]).resolve()


def start_mock(project, log, *options):
    """(process, base URL) of `tembro mock` on the project with `options`, its standard error
    written to the empty file `log`; the URL is None when it did not start."""
    server = subprocess.Popen([str(TEMBRO), "mock", "--project-dir", str(project), "--port", "0", *options],
                              stdout=subprocess.DEVNULL, stderr=log)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and server.poll() is None:
        log.flush()
        match = re.search(r"on http://127\.0\.0\.1:(\d+) ", pathlib.Path(log.name).read_text(encoding="utf-8"))
        if match:
            return server, f"http://127.0.0.1:{match.group(1)}"
        time.sleep(0.05)
    return server, None


class MockServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.project = pathlib.Path(cls.work.name) / "shop"
        shutil.copytree(SOURCE / "examples" / "shop", cls.project)
        cls.log = open(pathlib.Path(cls.work.name) / "stderr.log", "w+", encoding="utf-8")
        cls.server, cls.base = start_mock(cls.project, cls.log)
        if cls.base is None:
            cls.server.kill()
            cls.server.wait()
            raise RuntimeError("the mock did not start:\n" + cls.stderr())

    @classmethod
    def tearDownClass(cls):
        if cls.server.poll() is None:
            cls.server.kill()
            cls.server.wait()
        cls.log.close()
        cls.work.cleanup()

    @classmethod
    def stderr(cls):
        cls.log.flush()
        return (pathlib.Path(cls.work.name) / "stderr.log").read_text(encoding="utf-8")

    def ask(self, method, path, body=None, headers=None):
        """(status, headers, body bytes) of one request."""
        request = urllib.request.Request(self.base + path, data=body, method=method, headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=10) as response:
                return response.status, response.headers, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def ask_json(self, method, path, body=None, headers=None):
        status, answer_headers, data = self.ask(method, path, body, headers)
        return status, answer_headers, json.loads(data)

    TOKEN = {"Authorization": "Bearer t0ken", "Content-Type": "application/json"}

    def test_1_good_requests_get_the_examples_or_the_smallest_instances(self):
        status, _, body = self.ask_json("GET", "/products/TEA-001")
        self.assertEqual((status, sorted(body)), (200, ["price", "sku", "title"]))
        self.assertEqual(body["price"], {"amount": 0, "currency": "EUR"})
        self.assertEqual(self.ask_json("GET", "/me", headers=self.TOKEN)[2],
                         {"email": "ada@example.com", "display_name": "Ada"})
        order = json.dumps({"lines": [{"sku": "TEA-001", "quantity": 2}]}).encode()
        status, _, body = self.ask_json("POST", "/orders", order, self.TOKEN)
        self.assertEqual((status, body), (201, {"id": ""}))
        status, headers, data = self.ask("GET", "/products/TEA-001/image")
        self.assertEqual((status, headers["Content-Type"], data[:4]), (200, "image/png", b"\x89PNG"))
        status, _, document = self.ask_json("GET", "/openapi.json")
        self.assertEqual((status, document["openapi"]), (200, "3.0.3"))
        exported = subprocess.run([str(TEMBRO), "export", "openapi", "--project-dir", str(self.project)],
                                  capture_output=True, check=True).stdout
        self.assertEqual(self.ask("GET", "/openapi.json")[2] + b"\n", exported)

    def test_2_bad_requests_get_the_generated_applications_answers(self):
        status, _, body = self.ask_json("POST", "/orders", b'{"lines": [{"sku": 5}]}', self.TOKEN)
        self.assertEqual(status, 422)
        self.assertEqual(body, {"detail": [
            {"loc": ["body", "lines", 0, "quantity"], "msg": "field required", "type": "value_error.missing"},
            {"loc": ["body", "lines", 0, "sku"], "msg": "str type expected", "type": "type_error.str"}]})
        self.assertEqual(self.ask_json("GET", "/products?page=two")[0:3:2],
                         (422, {"detail": [{"loc": ["query", "page"], "msg": "value is not a valid integer",
                                            "type": "type_error.integer"}]}))
        self.assertEqual(self.ask_json("POST", "/orders", b'{"lines": [', self.TOKEN)[0:3:2],
                         (400, {"detail": "There was an error parsing the body"}))
        status, headers, body = self.ask_json("POST", "/orders", b"{}", {"Content-Type": "application/json"})
        self.assertEqual((status, headers["WWW-Authenticate"], body), (401, "Bearer", {"detail": "Not authenticated"}))
        self.assertEqual(self.ask_json("GET", "/nowhere")[0:3:2], (404, {"detail": "Not Found"}))
        status, headers, body = self.ask_json("DELETE", "/orders")
        self.assertEqual((status, headers["Allow"], body), (405, "POST", {"detail": "Method Not Allowed"}))

    def test_3_prefer_chooses_a_declared_answer_and_nothing_else(self):
        self.assertEqual(self.ask_json("GET", "/products", headers={"Prefer": "code=INVALID_PAGE"})[0:3:2],
                         (422, {"error_code": "INVALID_PAGE"}))
        self.assertEqual(self.ask_json("GET", "/products/X", headers={"Prefer": "status=404"})[0:3:2],
                         (404, {"code": "PRODUCT_NOT_FOUND"}))
        status, _, body = self.ask_json("GET", "/products/X", headers={"Prefer": "code=TEAPOT"})
        self.assertEqual(status, 400)
        self.assertIn("declared error codes: PRODUCT_NOT_FOUND", body["detail"])

    def test_4_hostile_bodies_get_4xx_and_the_server_stays_up(self):
        status, _, body = self.ask_json("POST", "/orders", b"x" * (1024 * 1024 + 1), self.TOKEN)
        self.assertEqual((status, body), (413, {"detail": "Request body too large"}))
        deep = b"[" * 200000 + b"]" * 200000
        self.assertEqual(self.ask("POST", "/orders", deep, self.TOKEN)[0], 400)
        self.assertEqual(self.ask("POST", "/orders", b'{"lines": "\xff\xfe"}', self.TOKEN)[0], 400)
        # Integers beyond 64 bits fit an integer member; numbers beyond any float are refused.
        big = b'{"lines": [{"sku": "a", "quantity": 1' + b"0" * 100 + b"}]}"
        self.assertEqual(self.ask("POST", "/orders", big, self.TOKEN)[0], 201)
        huge = b'{"lines": [{"sku": "a", "quantity": 1' + b"0" * 5000 + b"}]}"
        self.assertEqual(self.ask("POST", "/orders", huge, self.TOKEN)[0], 400)
        self.assertEqual(self.ask("GET", "/products/TEA-001")[0], 200)

    def test_4b_a_smaller_body_limit_gives_413_above_it(self):
        order = json.dumps({"lines": [{"sku": "TEA-001", "quantity": 2}]}).encode()
        with open(pathlib.Path(self.work.name) / "limited.log", "w+", encoding="utf-8") as log:
            server, base = start_mock(self.project, log, "--max-body-bytes", str(len(order)))
            try:
                self.assertIsNotNone(base, "the mock did not start")
                for body, status in [(order, 201), (order + b" ", 413)]:
                    request = urllib.request.Request(base + "/orders", data=body, method="POST", headers=self.TOKEN)
                    try:
                        with urllib.request.urlopen(request, timeout=10) as response:
                            self.assertEqual(response.status, status)
                    except urllib.error.HTTPError as error:
                        self.assertEqual((error.code, json.loads(error.read())),
                                         (status, {"detail": "Request body too large"}))
            finally:
                server.kill()
                server.wait()
        for limit in ["-1", "1k", "", str(2 ** 30 + 1)]:
            result = subprocess.run([str(TEMBRO), "mock", "--project-dir", str(self.project), "--port", "0",
                                     "--max-body-bytes", limit], capture_output=True, text=True, timeout=20)
            self.assertEqual(result.returncode, 2, (limit, result.stderr))

    def test_5_a_burst_of_connections_is_served(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=64) as pool:
            statuses = list(pool.map(lambda _: self.ask("GET", "/products/TEA-001")[0], range(300)))
        self.assertEqual(statuses, [200] * 300)

    def test_6_changed_contracts_are_served_and_invalid_ones_are_not(self):
        contract = self.project / ".tembro/contracts/customers/get_profile.yaml"
        original = contract.read_text(encoding="utf-8")
        contract.write_text(original.replace("ada@example.com", "grace@example.com"), encoding="utf-8")
        self.assertEqual(self.wait_for_email(), "grace@example.com")
        contract.write_text(original.replace("method: GET", "method: 12"), encoding="utf-8")
        deadline = time.monotonic() + 10
        while "still serving the last valid set" not in self.stderr() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn("still serving the last valid set", self.stderr())
        self.assertEqual(self.ask_json("GET", "/me", headers=self.TOKEN)[2]["email"], "grace@example.com")
        contract.write_text(original, encoding="utf-8")

    def wait_for_email(self):
        deadline = time.monotonic() + 10
        while True:
            email = self.ask_json("GET", "/me", headers=self.TOKEN)[2]["email"]
            if email != "ada@example.com" or time.monotonic() > deadline:
                return email
            time.sleep(0.1)

    def test_7_one_log_line_per_request_then_sigterm_ends_it_cleanly(self):
        self.ask("GET", "/products/TEA-001?page=1")
        time.sleep(0.1)
        self.assertRegex(self.stderr(), r"(?m)^GET /products/TEA-001\?page=1 200 \d+$")
        self.server.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(timeout=15), 0)
        self.assertIn("Stopped by SIGTERM.", self.stderr())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
