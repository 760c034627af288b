#!/usr/bin/python3
"""`tembro export openapi` prints the document the generated application serves.

The generated tree holds the same bytes as openapi.json, which the application
loads and serves.

usage: python3 test_openapi_export.py TEMBRO PROJECT_DIR GENERATED_DIR SCAFFOLD_DIR LABEL

GENERATED_DIR and SCAFFOLD_DIR (relative to PROJECT_DIR) hold the application
that `tembro gen` made from the project. The JSON export must be compact JSON
with non-ASCII as is (as FastAPI writes it), holding the document the
application serves at /openapi.json in the same key order, less the members
that linters and client generators ask for (the server, each operation's
summary, the empty security list of an operation open to anyone), which the
application's own copy may lack; those are checked on their own. The YAML
export must load to the same document with its keys in the same order, and
--output must write the same bytes as standard output shows.
"""

import importlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

import yaml

TEMBRO, PROJECT = sys.argv[1], os.path.abspath(sys.argv[2])
GENERATED_DIR = os.path.join(PROJECT, sys.argv[3])
SCAFFOLD_DIR = os.path.join(PROJECT, sys.argv[4])
LABEL = sys.argv[5]
PACKAGE = os.path.basename(GENERATED_DIR)
sys.path[:0] = [SCAFFOLD_DIR, os.path.dirname(GENERATED_DIR)]

from fastapi.testclient import TestClient  # noqa: E402

openapi_docs = importlib.import_module(f"{PACKAGE}.openapi_docs")
router_factory = importlib.import_module("router_factory")


def compact(document):
    return json.dumps(document, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def export(*options):
    return subprocess.run(
        [TEMBRO, "export", "openapi", "--project-dir", PROJECT, *options],
        capture_output=True,
        check=True,
    )


class ExportedDocument(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.document = openapi_docs.OPENAPI_DOCUMENT
        cls.served = TestClient(router_factory.create_app()).get("/openapi.json").content
        cls.json_out = export().stdout

    def test_json_is_the_served_document(self):
        # Compared as bytes, so the key order counts.
        self.assertEqual(self.json_out, compact(json.loads(self.json_out)) + b"\n")
        self.assertEqual(self.json_out, compact(self.document) + b"\n")
        self.assertEqual(self.json_out, self.served + b"\n")

    def test_members_for_tools(self):
        exported = json.loads(self.json_out)
        self.assertEqual(exported["servers"], [{"url": "/"}])
        for methods in exported["paths"].values():
            for operation in methods.values():
                with self.subTest(operation=operation["operationId"]):
                    first_line = operation["description"].strip().split("\n")[0].strip()
                    summary = operation["summary"]
                    self.assertTrue(summary)
                    self.assertEqual(summary, summary.strip())
                    if first_line:
                        self.assertTrue(first_line.startswith(summary), summary)
                    else:
                        self.assertEqual(summary, operation["operationId"])
                    self.assertIsInstance(operation["security"], list)

    def test_generated_file_is_the_export(self):
        with open(os.path.join(GENERATED_DIR, "openapi.json"), "rb") as handle:
            self.assertEqual(handle.read(), self.json_out)

    def test_extensions_follow_the_configuration(self):
        exported = json.loads(self.json_out)
        extended = "x-tembro-default-auth-mode" in exported
        self.assertEqual(extended, LABEL != "extensions-off")
        for methods in exported["paths"].values():
            for operation in methods.values():
                self.assertEqual("x-tembro-contract-fingerprint" in operation, extended)

    def test_yaml_loads_to_the_same_document(self):
        loaded = yaml.safe_load(export("--format", "yaml").stdout)
        # Same keys in the same order at every level.
        self.assertEqual(compact(loaded), self.json_out.rstrip(b"\n"))

    def test_output_file_holds_what_stdout_shows(self):
        with tempfile.TemporaryDirectory() as scratch:
            for form, shown in (("json", self.json_out), ("yaml", export("--format", "yaml").stdout)):
                written = subprocess.run(
                    [TEMBRO, "export", "openapi", "--project-dir", PROJECT, "--format", form, "--output", "doc/out"],
                    capture_output=True,
                    check=True,
                    cwd=scratch,
                )
                self.assertEqual(written.stdout, b"", form)
                with open(os.path.join(scratch, "doc", "out"), "rb") as handle:
                    self.assertEqual(handle.read(), shown, form)
                self.assertEqual(os.listdir(os.path.join(scratch, "doc")), ["out"], form)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
