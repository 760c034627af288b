#!/usr/bin/env python3
"""`tembro test` against `tembro mock` of the shop, and against a hand-written
FastAPI server (broken_shop.py) that breaks the shop's contracts in three ways.

usage: test_command_test.py TEMBRO SOURCE_DIR
"""
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from serving import answers_openapi

TEMBRO = pathlib.Path(sys.argv[1]).resolve()
SOURCE = pathlib.Path(sys.argv[2]).resolve()
TOKEN = "s3cret-t0ken-value"


def start_broken_shop():
    """(uvicorn process, base URL) of the FastAPI server of broken_shop.py on
    127.0.0.1, on this machine's Python stack."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    port = listener.getsockname()[1]
    server = subprocess.Popen(["/usr/bin/python3", "-m", "uvicorn", "broken_shop:app", "--fd", str(listener.fileno()),
                               "--log-level", "warning", "--no-access-log"],
                              cwd=pathlib.Path(__file__).resolve().parent, pass_fds=[listener.fileno()],
                              env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    listener.close()
    answers_openapi(port, server)
    return server, f"http://127.0.0.1:{port}"


def tembro(*args, token=True):
    env = dict(os.environ)
    env.pop("SHOP_TOKEN", None)
    if token:
        env["SHOP_TOKEN"] = TOKEN
    return subprocess.run([str(TEMBRO), *args], capture_output=True, text=True, timeout=60, env=env)


def start_mock(project, log):
    """(process, base URL) of `tembro mock` on the project, its standard error appended to the
    empty file `log`; the URL is None when it did not start."""
    mock = subprocess.Popen([str(TEMBRO), "mock", "--project-dir", str(project), "--port", "0"],
                            stdout=subprocess.DEVNULL, stderr=log)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and mock.poll() is None:
        log.seek(0)
        match = re.search(r"on http://127\.0\.0\.1:(\d+) ", log.read())
        if match:
            return mock, f"http://127.0.0.1:{match.group(1)}"
        time.sleep(0.05)
    return mock, None


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


class TestCommand(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.project = pathlib.Path(cls.work.name) / "shop"
        shutil.copytree(SOURCE / "examples" / "shop", cls.project)
        cls.log = open(pathlib.Path(cls.work.name) / "stderr.log", "a+", encoding="utf-8")
        cls.mock, cls.mock_url = start_mock(cls.project, cls.log)
        cls.broken, cls.broken_url = start_broken_shop()

    @classmethod
    def tearDownClass(cls):
        stop(cls.broken)
        stop(cls.mock)
        cls.log.close()
        cls.work.cleanup()

    def run_json(self, base_url, *args, token=True, project=None):
        result = tembro("test", "--project-dir", str(project or self.project), "--base-url", base_url,
                        "--format", "json",
                        "--bearer-token-env", "SHOP_TOKEN", *args, token=token)
        self.assertNotIn(TOKEN, result.stdout + result.stderr)
        return result, json.loads(result.stdout) if result.stdout else None

    def test_the_mock_of_the_same_project_passes_every_case(self):
        self.assertIsNotNone(self.mock_url, "the mock did not start")
        result, report = self.run_json(self.mock_url)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        outcomes = {(case["operation"], case["case"]): case["outcome"] for case in report["cases"]}
        self.assertTrue(all(outcome == "pass" for outcome in outcomes.values()), outcomes)
        self.assertEqual(report["summary"]["operations"], 6)
        # Each kind of case ran at least once.
        self.assertEqual(outcomes[("orders_create_order", "body without required member 'lines'")], "pass")
        self.assertEqual(outcomes[("orders_create_order", "without bearer token")], "pass")
        self.assertEqual(outcomes[("catalog_get_product", "example request")], "pass")

    def test_the_mock_of_each_fixture_project_passes_every_case(self):
        for name in ["all_features", "awkward_names", "stdlib_names", "openapi_edges"]:
            with self.subTest(name), tempfile.TemporaryFile("a+", encoding="utf-8") as log:
                project = SOURCE / "tests" / "fixtures" / "projects" / name
                mock, url = start_mock(project, log)
                try:
                    self.assertIsNotNone(url, "the mock did not start")
                    result, report = self.run_json(url, project=project)
                finally:
                    stop(mock)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual({case["outcome"] for case in report["cases"]}, {"pass"})

    def test_a_server_that_breaks_the_contracts_fails_with_operation_and_field(self):
        result, report = self.run_json(self.broken_url, "--operation", "catalog_get_product",
                                       "--operation", "orders_*")
        self.assertEqual(result.returncode, 1, result.stderr)
        failed = {(case["operation"], case["case"]): case for case in report["cases"] if case["outcome"] == "fail"}
        self.assertEqual(sorted(failed), [("catalog_get_product", "example request"),
                                          ("orders_create_order", "body without required member 'lines'"),
                                          ("orders_get_order", "example request")])
        leak = failed[("catalog_get_product", "example request")]
        self.assertEqual((leak["status"], leak["field"]), (200, "body.internal_cost"))
        self.assertIn("body.internal_cost is not declared", leak["detail"])
        teapot = failed[("orders_get_order", "example request")]
        self.assertEqual(teapot["request"], "GET /orders/1")
        self.assertEqual(teapot["detail"], "answered 418, a status the contract does not declare")
        accepted = failed[("orders_create_order", "body without required member 'lines'")]
        self.assertEqual((accepted["status"], accepted["expected"]), (201, "a 4xx status"))
        # The 201 the broken server gives a good order is right in shape.
        passed = {case["case"] for case in report["cases"]
                  if case["operation"] == "orders_create_order" and case["outcome"] == "pass"}
        self.assertEqual(passed, {"example request", "without bearer token"})

    def test_junit_has_one_case_per_operation_and_text_names_the_failures(self):
        args = ["test", "--project-dir", str(self.project), "--base-url", self.broken_url,
                "--bearer-token-env", "SHOP_TOKEN", "--operation", "catalog_*", "--operation", "orders_get_order"]
        junit = tembro(*args, "--format", "junit")
        self.assertEqual(junit.returncode, 1, junit.stderr)
        suite = ElementTree.fromstring(junit.stdout).find("testsuite")
        cases = {case.get("name"): case.find("failure") is not None for case in suite.findall("testcase")}
        self.assertEqual(cases, {"catalog_get_product": True, "catalog_get_product_image": True,
                                 "catalog_list_products": True, "orders_get_order": True})
        text = tembro(*args)
        self.assertIn("FAIL catalog_get_product: example request (GET /products/1): expected 200 or a declared "
                      "error (404), with the schema of that status; body.internal_cost is not declared "
                      "(the 200 answer)\n", text.stdout)
        self.assertNotIn(TOKEN, junit.stdout + text.stdout + text.stderr)

    def test_no_server_is_a_failure_that_says_so(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            closed = probe.getsockname()[1]
        result, report = self.run_json(f"http://127.0.0.1:{closed}", "--operation", "customers_get_profile")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual({case["outcome"] for case in report["cases"]}, {"fail"})
        self.assertIn(f"could not connect to http://127.0.0.1:{closed}", report["cases"][0]["detail"])

    def test_usage_errors_exit_2(self):
        base = ["test", "--project-dir", str(self.project)]
        for args, token in [(base, True),
                            (base + ["--base-url", "ftp://x"], True),
                            (base + ["--base-url", "http://127.0.0.1:1", "--timeout", "0"], True),
                            (base + ["--base-url", "http://127.0.0.1:1", "--bearer-token-env", "SHOP_TOKEN"], False),
                            (base + ["--base-url", "http://127.0.0.1:1", "--operation", "nothing_*"], True)]:
            result = tembro(*args, token=token)
            self.assertEqual(result.returncode, 2, (args, result.stdout, result.stderr))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
