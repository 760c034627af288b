#!/usr/bin/env python3
"""`tembro test` against the generated application of the example shop, served
by uvicorn on 127.0.0.1.

usage: generated_app_test.py TEMBRO SOURCE_DIR [DEBIAN_ROOT]

The shop is generated in a scratch copy and its handler_registry.py gets a
handler for every operation that answers what answers.json (beside it) says:
the response example, or the smallest instance of the response schema. With
those, every case passes. Then handlers that answer an undeclared status, drop
a required member or give a member the wrong type, written out as raw
responses so that the application's own response check does not catch them
first, make the example request of each operation they touch fail, and the
report names the operation and the field.

With DEBIAN_ROOT (a complete root of tools/install-deps.sh), the application
runs inside it through chroot, on that root's Python and FastAPI; tembro runs
outside.
"""
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from serving import answers_openapi

TEMBRO = pathlib.Path(sys.argv[1]).resolve()
SOURCE = pathlib.Path(sys.argv[2]).resolve()
ROOT = pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else None
TOKEN = "app-t0ken-value"

HANDLERS = '''

# Handlers of the contract test: each answers what answers.json says for its operation.
import json as _json
import pathlib as _pathlib

from starlette.responses import JSONResponse as _JSONResponse
from starlette.responses import Response as _Response

from generated import operation_map as _operation_map

_ANSWERS = _json.loads((_pathlib.Path(__file__).parent / "answers.json").read_text(encoding="utf-8"))


def _answer_with(answer):
    def handler():
        if "bytes" in answer:
            return _Response(answer["bytes"].encode(), status_code=answer["status"], media_type=answer["media_type"])
        if answer.get("raw"):
            return _JSONResponse(answer["body"], status_code=answer["status"])
        return answer["body"]

    return handler


for _operation_id in _operation_map.OPERATIONS:
    register(_operation_id)(_answer_with(_ANSWERS[_operation_id]))
'''

WRONG_BY_TYPE = {"string": 12345, "integer": "many", "number": "many", "boolean": "maybe", "array": {}, "object": []}
FORMAT_SAMPLES = {"date": "2024-01-31", "date-time": "2024-01-31T12:00:00Z",
                  "uuid": "123e4567-e89b-12d3-a456-426614174000", "email": "a@example.com"}


def replaced(body, parents, change):
    """A copy of `body` with `change` applied to the object at `parents`."""
    body = json.loads(json.dumps(body))
    holder = body
    for name in parents:
        holder = holder[name]
    change(holder)
    return body


class Document:
    """The generated OpenAPI document, read independently of tembro's own synthesis."""

    def __init__(self, path):
        self.document = json.loads(path.read_text(encoding="utf-8"))
        self.schemas = self.document.get("components", {}).get("schemas", {})

    def deref(self, schema):
        while isinstance(schema, dict):
            if "$ref" in schema:
                schema = self.schemas[schema["$ref"].split("/")[-1]]
            elif "allOf" in schema and len(schema["allOf"]) == 1:
                schema = schema["allOf"][0]
            else:
                return schema
        return schema

    def smallest(self, schema, depth=0):
        """The smallest instance of `schema`: required members only, empty arrays."""
        schema = self.deref(schema)
        if depth > 20 or not isinstance(schema, dict):
            return None
        if "example" in schema:
            return schema["example"]
        if "oneOf" in schema:
            return self.smallest(schema["oneOf"][0], depth + 1)
        if schema.get("enum"):
            return schema["enum"][0]
        kind = schema.get("type", "object" if "properties" in schema else None)
        if kind == "object":
            return {name: self.smallest(prop, depth + 1) for name, prop in schema.get("properties", {}).items()
                    if name in schema.get("required", [])}
        if kind == "array":
            return [self.smallest(schema["items"], depth + 1) for _ in range(schema.get("minItems", 0))]
        if kind == "string":
            return FORMAT_SAMPLES.get(schema.get("format"), "x" * max(1, schema.get("minLength", 1)))
        if kind in ("integer", "number"):
            return schema.get("minimum", 0)
        if kind == "boolean":
            return False
        return None

    def required_leaf(self, schema):
        """The names down to the deepest first required member of `schema` (an object), through
        required objects: ["price", "amount"] for a product. Empty when it requires nothing."""
        path = []
        schema = self.deref(schema)
        while schema.get("required"):
            name = next(name for name in schema.get("properties", {}) if name in schema["required"])
            path.append(name)
            schema = self.deref(schema["properties"][name])
            if schema.get("type") != "object":
                break
        return path

    def member(self, schema, path):
        for name in path:
            schema = self.deref(schema)["properties"][name]
        return schema

    def operations(self):
        """(operation id, success status, media type, response schema, declared statuses) of each operation."""
        for methods in self.document["paths"].values():
            for operation in methods.values():
                if not isinstance(operation, dict) or "operationId" not in operation:
                    continue
                responses = operation["responses"]
                success = min(int(status) for status in responses if status.startswith("2"))
                content = responses[str(success)].get("content", {})
                media_type, body = next(iter(content.items())) if content else (None, {})
                yield operation["operationId"], success, media_type, body, {int(s) for s in responses if s.isdigit()}


class GeneratedApp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(dir=ROOT / "tmp" if ROOT else None)
        cls.project = pathlib.Path(cls.work.name) / "shop"
        shutil.copytree(SOURCE / "examples" / "shop", cls.project)
        subprocess.run([str(TEMBRO), "gen", "--project-dir", str(cls.project), "--baseline-ref", "shop-1.0"],
                       check=True, capture_output=True)
        registry = cls.project / "app" / "integration" / "handler_registry.py"
        registry.write_text(registry.read_text(encoding="utf-8") + HANDLERS, encoding="utf-8")
        cls.document = Document(cls.project / "app" / "generated" / "openapi.json")
        cls.operations = {operation[0]: operation for operation in cls.document.operations()}

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def good_answer(self, operation_id):
        _, status, media_type, body, _ = self.operations[operation_id]
        if media_type is None:
            return {"status": status, "body": None}
        if media_type != "application/json":
            return {"status": status, "media_type": media_type, "bytes": "\x89PNG answer"}
        example = body.get("example", self.document.smallest(body.get("schema", {})))
        return {"status": status, "body": example}

    def serve(self, answers):
        """Serves the application with `answers`; (uvicorn process, base URL)."""
        (self.project / "app" / "integration" / "answers.json").write_text(json.dumps(answers), encoding="utf-8")
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        port = listener.getsockname()[1]
        project = self.project
        command = ["python3", "-m", "uvicorn", "router_factory:create_app", "--factory",
                   "--fd", str(listener.fileno()), "--log-level", "warning", "--no-access-log"]
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "PYTHONPATH": "app/integration:app"}
        if ROOT:
            inside = "/" + str(project.relative_to(ROOT))
            command = ["unshare", "--mount", "--propagation", "private", "--", "bash", "-c",
                       'mount -t proc proc "$0/proc" && cd "$0" && exec chroot "$0" bash -c \'cd "$0" && exec "$@"\' '
                       '"$1" "${@:2}"', str(ROOT), inside, *command]
        else:
            command[0] = "/usr/bin/python3"
        server = subprocess.Popen(command, cwd=project, env=env, pass_fds=[listener.fileno()],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        listener.close()
        self.addCleanup(self.stop, server)
        if answers_openapi(port, server):
            return server, f"http://127.0.0.1:{port}"
        if server.poll() is None:
            server.kill()
            server.wait()
        self.fail("the application did not start: " + server.stderr.read().decode(errors="replace"))

    @staticmethod
    def stop(server):
        if server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        server.stderr.close()

    def run_test(self, base_url):
        env = dict(os.environ, SHOP_TOKEN=TOKEN)
        result = subprocess.run([str(TEMBRO), "test", "--project-dir", str(self.project), "--base-url", base_url,
                                 "--bearer-token-env", "SHOP_TOKEN", "--format", "json"],
                                capture_output=True, text=True, timeout=120, env=env)
        self.assertNotIn(TOKEN, result.stdout + result.stderr)
        self.assertTrue(result.stdout, result.stderr)
        return result.returncode, json.loads(result.stdout)

    def test_handlers_that_answer_the_examples_pass_every_case(self):
        _, url = self.serve({operation_id: self.good_answer(operation_id) for operation_id in self.operations})
        status, report = self.run_test(url)
        outcomes = {(case["operation"], case["case"]): (case["outcome"], case.get("detail"))
                    for case in report["cases"]}
        self.assertEqual(status, 0, outcomes)
        self.assertEqual({outcome for outcome, _ in outcomes.values()}, {"pass"}, outcomes)
        self.assertEqual(report["summary"]["operations"], len(self.operations))
        # The negative cases reached the application and it refused them.
        self.assertIn(("orders_create_order", "body without required member 'lines'"), outcomes)
        self.assertIn(("orders_get_order", "without bearer token"), outcomes)

    def faults(self):
        """{fault: (answers, {operation id: expected field})}; operations a fault cannot touch answer well."""
        faults = {"wrong status": ({}, {}), "missing required member": ({}, {}), "wrong type": ({}, {})}
        for operation_id, (_, success, media_type, body, declared) in self.operations.items():
            good = self.good_answer(operation_id)
            for answers, _ in faults.values():
                answers[operation_id] = good
            wrong = next(status for status in (203, 299, 202) if status not in declared)
            faults["wrong status"][0][operation_id] = dict(good, status=wrong, raw=True, body=good.get("body") or {})
            faults["wrong status"][1][operation_id] = "status"
            if media_type != "application/json":
                continue
            path = self.document.required_leaf(body.get("schema", {}))
            if not path:
                continue
            *parents, leaf = path
            kind = self.document.deref(self.document.member(body["schema"], path)).get("type")
            field = "body." + ".".join(path)
            faults["missing required member"][0][operation_id] = dict(
                good, raw=True, body=replaced(good["body"], parents, lambda holder: holder.pop(leaf)))
            faults["missing required member"][1][operation_id] = field
            wrong_type = WRONG_BY_TYPE[kind]
            faults["wrong type"][0][operation_id] = dict(
                good, raw=True, body=replaced(good["body"], parents, lambda holder: holder.update({leaf: wrong_type}))
            )
            faults["wrong type"][1][operation_id] = field
        return faults

    def test_handlers_that_break_the_contract_fail_with_operation_and_field(self):
        for fault, (answers, fields) in self.faults().items():
            with self.subTest(fault):
                self.assertTrue(fields, "the fault touches no operation of the shop")
                server, url = self.serve(answers)
                try:
                    status, report = self.run_test(url)
                finally:
                    self.stop(server)
                self.assertEqual(status, 1)
                failed = {case["operation"]: case for case in report["cases"] if case["outcome"] == "fail"}
                self.assertEqual(sorted(failed), sorted(fields), report["cases"])
                for operation_id, field in fields.items():
                    case = failed[operation_id]
                    self.assertEqual((case["case"], case["field"]), ("example request", field), case)
                    if fault == "wrong status":
                        self.assertIn("a status the contract does not declare", case["detail"])
                    else:
                        self.assertIn(field + (" is required but missing" if fault.startswith("missing")
                                               else " is not of type"), case["detail"])
                # The negative cases are refused by the application before any handler runs.
                passed = [case for case in report["cases"] if case["case"] != "example request"]
                self.assertTrue(passed)
                self.assertEqual({case["outcome"] for case in passed}, {"pass"})


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
