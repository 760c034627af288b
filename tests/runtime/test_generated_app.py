#!/usr/bin/python3
"""Runtime test of a generated FastAPI application.

usage: python3 test_generated_app.py GENERATED_DIR SCAFFOLD_DIR

The generated tree is imported as a package named after GENERATED_DIR. Builds
the application through the scaffold's router_factory.create_app, with a
handler for every operation, and drives it through FastAPI's TestClient: success
answers match their schemas, bad requests give 422, bearer operations without a
token 401, declared errors their status and body, missing handlers 501, and
/openapi.json is a structurally sound OpenAPI 3 document. It also serves the
application once with uvicorn on 127.0.0.1 and makes one real HTTP request.
The cases are derived from the generated operation map and OpenAPI document, so
the test applies to any generated project.
"""

import importlib
import json
import os
import re
import socket
import sys
import threading
import time
import unittest
import urllib.request
import warnings

GENERATED_DIR, SCAFFOLD_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
PACKAGE = os.path.basename(GENERATED_DIR)
sys.path[:0] = [SCAFFOLD_DIR, os.path.dirname(GENERATED_DIR)]
# A deprecated call in the generated code or the scaffold fails the test.
SCAFFOLD_MODULES = (
    "auth_registry",
    "error_mapper",
    "handler_registry",
    "router_factory",
)
for _module in (re.escape(PACKAGE) + r"(\..*)?",) + SCAFFOLD_MODULES:
    warnings.filterwarnings("error", category=DeprecationWarning, module=_module)

from fastapi.encoders import jsonable_encoder  # noqa: E402
from fastapi.testclient import TestClient  # noqa: E402
from pydantic import BaseModel  # noqa: E402

error_mapper = importlib.import_module("error_mapper")
openapi_docs = importlib.import_module(f"{PACKAGE}.openapi_docs")
operation_map = importlib.import_module(f"{PACKAGE}.operation_map")
router_factory = importlib.import_module("router_factory")

OPERATIONS = operation_map.OPERATIONS
DOCUMENT = json.loads(json.dumps(openapi_docs.OPENAPI_DOCUMENT))
SCHEMAS = DOCUMENT.get("components", {}).get("schemas", {})
TOKEN = "test-token"
BINARY_BODY = b"%PDF-1.4 generated test body"
NO_BODY_STATUSES = (204, 304)


def deref(schema):
    """The schema behind $ref and single allOf wrappers of the document."""
    while isinstance(schema, dict):
        if "$ref" in schema:
            schema = SCHEMAS[schema["$ref"].split("/")[-1]]
        elif "allOf" in schema and len(schema["allOf"]) == 1:
            schema = schema["allOf"][0]
        else:
            break
    return schema


def check(schema, value, path="$"):
    """Independent checker of an OpenAPI 3.0 schema subset; returns problem texts."""
    if isinstance(schema, dict) and ("$ref" in schema or "allOf" in schema):
        if value is None and schema.get("nullable"):
            return []
        return check(deref(schema), value, path)
    if not isinstance(schema, dict):
        return []
    if "oneOf" in schema:
        return (
            []
            if any(not check(option, value, path) for option in schema["oneOf"])
            else [f"{path}: no oneOf matches"]
        )
    if value is None:
        return [] if schema.get("nullable") else [f"{path}: null not allowed"]
    kind = schema.get("type")
    kinds = {
        "string": lambda v: isinstance(v, str),
        "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
        "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
        "boolean": lambda v: isinstance(v, bool),
        "array": lambda v: isinstance(v, list),
        "object": lambda v: isinstance(v, dict),
    }
    if kind in kinds and not kinds[kind](value):
        return [f"{path}: expected {kind}, got {value!r}"]
    problems = []
    if "enum" in schema and value not in schema["enum"]:
        problems.append(f"{path}: {value!r} not in enum")
    if isinstance(value, dict):
        for name in schema.get("required", []):
            if name not in value:
                problems.append(f"{path}.{name}: missing")
        for name, prop in schema.get("properties", {}).items():
            if name in value:
                problems += check(prop, value[name], f"{path}.{name}")
    if isinstance(value, list) and "items" in schema:
        for index, item in enumerate(value):
            problems += check(schema["items"], item, f"{path}[{index}]")
    return problems


def sample(schema, depth=0):
    """A value that matches `schema`, with every property filled in."""
    schema = deref(schema)
    if not isinstance(schema, dict) or depth > 12:
        return None
    if "oneOf" in schema:
        return sample(schema["oneOf"][0], depth + 1)
    if schema.get("enum"):
        return schema["enum"][0]
    kind = schema.get("type")
    if kind == "object" or "properties" in schema:
        return {
            name: sample(prop, depth + 1)
            for name, prop in schema.get("properties", {}).items()
        }
    if kind == "array":
        return [sample(schema.get("items", {}), depth + 1)]
    return {"string": "text", "integer": 7, "number": 2.5, "boolean": True}.get(
        kind, "text"
    )


def plain(value):
    """A model a handler received, as the JSON it was read from."""
    return jsonable_encoder(value, by_alias=True, exclude_unset=True)


def nullable(schema):
    return bool(
        isinstance(schema, dict)
        and (schema.get("nullable") or deref(schema).get("nullable"))
    )


WRONG_BY_TYPE = {
    "string": 12,
    "integer": "seven",
    "number": "many",
    "boolean": "maybe",
    "array": 3,
    "object": [1],
}


def broken_variants(schema, value, depth=0):
    """Values that break `schema` in one place each: a wrong type, a value outside
    an enum, a missing required property, null where it is not allowed, at any
    depth of nested objects."""
    schema = deref(schema)
    if not isinstance(schema, dict) or depth > 6:
        return []
    variants = []
    if schema.get("enum"):
        variants.append("not-a-member")
    kind = schema.get("type")
    if kind in WRONG_BY_TYPE:
        variants.append(WRONG_BY_TYPE[kind])
    if isinstance(value, dict):
        for name in schema.get("required", []):
            variants.append({key: item for key, item in value.items() if key != name})
        for name, prop in schema.get("properties", {}).items():
            if not nullable(prop):
                variants.append(dict(value, **{name: None}))
            for broken in broken_variants(prop, value.get(name), depth + 1):
                changed = dict(value)
                changed[name] = broken
                variants.append(changed)
    if isinstance(value, list) and value and "items" in schema:
        for broken in broken_variants(schema["items"], value[0], depth + 1):
            variants.append([broken])
    return variants


def operation_doc(entry):
    return DOCUMENT["paths"][entry["path"]][entry["method"].lower()]


def documented_schema(entry, status):
    """The body schema that the document gives for `status` of an operation."""
    answer = operation_doc(entry)["responses"][str(status)]
    return answer["content"]["application/json"]["schema"]


def parameters(entry, where):
    return [p for p in operation_doc(entry).get("parameters", []) if p["in"] == where]


def body_schema(entry):
    body = operation_doc(entry).get("requestBody")
    return body["content"]["application/json"]["schema"] if body else None


def url_text(value):
    return json.dumps(value) if isinstance(value, bool) else str(value)


class Call:
    """A valid request of one operation, and what its handler should receive."""

    def __init__(self, entry):
        self.entry = entry
        self.path_values = {
            p["name"]: sample(p["schema"]) for p in parameters(entry, "path")
        }
        self.query_values = {
            p["name"]: sample(p["schema"]) for p in parameters(entry, "query")
        }
        schema = body_schema(entry)
        self.body = sample(schema) if schema is not None else None

    def url(self, path_values=None, query_values=None):
        path_values = self.path_values if path_values is None else path_values
        query_values = self.query_values if query_values is None else query_values
        url = re.sub(
            r"\{([^{}]+)\}",
            lambda m: url_text(path_values[m.group(1)]),
            self.entry["path"],
        )
        pairs = []
        for name, value in query_values.items():
            for item in value if isinstance(value, list) else [value]:
                pairs.append((name, url_text(item)))
        if pairs:
            url += "?" + "&".join(
                f"{urllib.request.quote(k)}={urllib.request.quote(v)}" for k, v in pairs
            )
        return url

    def send(self, client, url=None, body=None, token=TOKEN, raw=None):
        headers = {"Authorization": f"Bearer {token}"} if token else {}
        kwargs = {}
        if raw is not None:
            kwargs["content"] = raw
            headers["Content-Type"] = "application/json"
        elif body is not None or self.body is not None:
            kwargs["json"] = self.body if body is None else body
        return client.request(
            self.entry["method"], url or self.url(), headers=headers, **kwargs
        )


class Recorder:
    """Handlers for every operation that return a success body and record their calls."""

    def __init__(self):
        self.calls = {}

    def handler(self, operation_id, asynchronous):
        entry = OPERATIONS[operation_id]

        def answer(**kwargs):
            self.calls[operation_id] = kwargs
            if entry["response_body_mode"] == "binary":
                return BINARY_BODY
            doc = operation_doc(entry)["responses"][str(entry["response_status"])]
            content = doc.get("content", {}).get(entry["response_media_type"], {})
            return sample(content.get("schema", {}))

        async def answer_async(**kwargs):
            return answer(**kwargs)

        return answer_async if asynchronous else answer

    def handlers(self):
        # Every other operation gets an async handler, so both kinds are served.
        return {
            op: self.handler(op, index % 2 == 1)
            for index, op in enumerate(sorted(OPERATIONS))
        }


def raising(error):
    def handler(**_kwargs):
        raise error

    return handler


class GeneratedAppTest(unittest.TestCase):
    def setUp(self):
        self.recorder = Recorder()
        self.client = TestClient(
            router_factory.create_app(handlers=self.recorder.handlers())
        )

    def test_every_operation_answers_its_success_status_and_schema(self):
        self.assertTrue(OPERATIONS, "the generated tree has no operations")
        for operation_id, entry in OPERATIONS.items():
            with self.subTest(operation_id):
                call = Call(entry)
                # Members the request schema does not declare never reach the handler.
                sent = (
                    dict(call.body, undeclared_member="dropped")
                    if isinstance(call.body, dict)
                    else None
                )
                response = call.send(self.client, body=sent)
                self.assertEqual(
                    response.status_code, entry["response_status"], response.text
                )
                received = self.recorder.calls[operation_id]
                self.assertIsInstance(received["path"], BaseModel)
                self.assertIsInstance(received["query"], BaseModel)
                self.assertEqual(plain(received["path"]), call.path_values)
                self.assertEqual(plain(received["query"]), call.query_values)
                if isinstance(call.body, dict):
                    self.assertIsInstance(received["body"], BaseModel)
                self.assertEqual(plain(received["body"]), call.body)
                self.assertEqual(
                    received["auth"], TOKEN if entry["auth"] == "bearer" else None
                )
                if entry["response_status"] in NO_BODY_STATUSES:
                    self.assertEqual(response.content, b"")
                elif entry["response_body_mode"] == "binary":
                    self.assertEqual(response.content, BINARY_BODY)
                    self.assertTrue(
                        response.headers["content-type"].startswith(
                            entry["response_media_type"]
                        )
                    )
                else:
                    self.assertTrue(
                        response.headers["content-type"].startswith("application/json")
                    )
                    doc = operation_doc(entry)["responses"][
                        str(entry["response_status"])
                    ]
                    schema = doc["content"]["application/json"]["schema"]
                    self.assertEqual(check(schema, response.json()), [])

    def test_requests_that_break_the_contract_answer_422(self):
        checked = 0
        for operation_id, entry in OPERATIONS.items():
            call = Call(entry)
            bad = []
            for where in ("path", "query"):
                for parameter in parameters(entry, where):
                    name = parameter["name"]
                    values = dict(
                        call.path_values if where == "path" else call.query_values
                    )
                    for broken in broken_variants(parameter["schema"], values[name]):
                        if (
                            isinstance(broken, (dict, list))
                            or isinstance(broken, int)
                            and not isinstance(broken, bool)
                        ):
                            continue  # not expressible as one path or query text
                        values[name] = broken
                        args = (
                            {"path_values": values}
                            if where == "path"
                            else {"query_values": values}
                        )
                        bad.append(
                            (f"{where} {name}={broken!r}", call.url(**args), None, None)
                        )
                    if where == "query" and parameter["required"]:
                        values.pop(name)
                        bad.append(
                            (
                                f"query without {name}",
                                call.url(query_values=values),
                                None,
                                None,
                            )
                        )
            schema = body_schema(entry)
            if schema is not None:
                for broken in broken_variants(schema, call.body):
                    bad.append((f"body {json.dumps(broken)}", None, broken, None))
                bad.append(("body that is not JSON", None, None, b"{not json"))
                bad.append(("missing body", None, None, b""))
            for label, url, body, raw in bad:
                with self.subTest(operation_id, case=label):
                    self.recorder.calls.pop(operation_id, None)
                    response = call.send(self.client, url=url, body=body, raw=raw)
                    self.assertEqual(response.status_code, 422, response.text)
                    # FastAPI's own shape: each problem located in the request.
                    detail = response.json()["detail"]
                    self.assertTrue(detail)
                    for problem in detail:
                        self.assertIn(problem["loc"][0], ("path", "query", "body"))
                        self.assertIsInstance(problem["msg"], str)
                        self.assertIsInstance(problem["type"], str)
                    self.assertEqual(
                        check(documented_schema(entry, 422), response.json()), []
                    )
                    self.assertNotIn(operation_id, self.recorder.calls)
                    checked += 1
        self.assertGreater(checked, 0, "no operation has a request part to break")

    def test_hostile_requests_answer_4xx_with_json(self):
        """A body nested far deeper than the interpreter recurses, and an integer
        with more digits than Python converts, are the client's fault."""
        deep = b"[" * 6000 + b"]" * 6000
        huge = "9" * 4400
        checked = 0
        for operation_id, entry in OPERATIONS.items():
            call = Call(entry)
            cases = []
            if body_schema(entry) is not None:
                cases.append(("deep body", None, deep))
            for where in ("path", "query"):
                for parameter in parameters(entry, where):
                    if deref(parameter["schema"]).get("type") != "integer":
                        continue
                    values = dict(
                        call.path_values if where == "path" else call.query_values
                    )
                    values[parameter["name"]] = huge
                    key = "path_values" if where == "path" else "query_values"
                    cases.append(
                        (
                            f"{where} {parameter['name']}",
                            call.url(**{key: values}),
                            None,
                        )
                    )
            checked += len(cases)
            for label, url, raw in cases:
                with self.subTest(operation_id, case=label):
                    response = call.send(self.client, url=url, raw=raw)
                    self.assertGreaterEqual(response.status_code, 400, response.text)
                    self.assertLess(response.status_code, 500, response.text)
                    schema = documented_schema(entry, response.status_code)
                    self.assertEqual(check(schema, response.json()), [])
        self.assertGreater(checked, 0, "no operation takes a body or an integer")

    def test_answers_leave_out_undeclared_members_and_never_send_a_wrong_shape(self):
        checked = 0
        for operation_id, entry in OPERATIONS.items():
            if (
                entry["response_body_mode"] != "json"
                or entry["response_status"] in NO_BODY_STATUSES
            ):
                continue
            schema = deref(
                operation_doc(entry)["responses"][str(entry["response_status"])][
                    "content"
                ]["application/json"]["schema"]
            )
            properties = schema.get("properties") if isinstance(schema, dict) else None
            if not properties:
                continue
            good = sample(schema)
            name, prop = next(iter(properties.items()))
            wrong = WRONG_BY_TYPE.get(deref(prop).get("type"), [1])
            cases = [
                (
                    "extra member",
                    dict(good, secret_internal_field="leak"),
                    entry["response_status"],
                ),
                (
                    "wrong type",
                    dict(good, **{name: wrong}, secret_internal_field="leak"),
                    500,
                ),
                ("not an object", ["leak"], 500),
            ]
            for name, prop in properties.items():
                if not nullable(prop):
                    cases.append(
                        (
                            f"null {name}",
                            dict(good, **{name: None}, secret_internal_field="leak"),
                            500,
                        )
                    )
                    break
            for label, answer, status in cases:
                with self.subTest(operation_id, case=label):
                    client = TestClient(
                        router_factory.create_app(
                            handlers={operation_id: lambda answer=answer: answer}
                        ),
                        raise_server_exceptions=False,
                    )
                    response = Call(entry).send(client)
                    self.assertEqual(response.status_code, status, response.text)
                    self.assertNotIn("leak", response.text)
                    if status == 500:
                        self.assertIn(operation_id, json.dumps(response.json()))
                    else:
                        self.assertEqual(response.json(), good)
                    checked += 1
        self.assertGreater(checked, 0, "no operation answers a JSON object")

    def test_handlers_receive_only_the_arguments_they_declare(self):
        seen = {}

        def body_only(body):
            seen["body"] = body
            return answer

        async def with_request(request, path):
            seen["request"] = request
            return answer

        for operation_id, entry in OPERATIONS.items():
            for handler in (body_only, with_request):
                answer = self.recorder.handler(operation_id, False)()
                with self.subTest(operation_id, handler=handler.__name__):
                    seen.clear()
                    client = TestClient(
                        router_factory.create_app(handlers={operation_id: handler})
                    )
                    response = Call(entry).send(client)
                    self.assertEqual(
                        response.status_code, entry["response_status"], response.text
                    )
                    if handler is with_request:
                        self.assertEqual(
                            seen["request"].url.path, Call(entry).url().split("?")[0]
                        )
                    else:
                        self.assertIn("body", seen)

    def test_unknown_handler_ids_stop_the_start(self):
        operation_id = sorted(OPERATIONS)[0]
        misspelt = operation_id[:-1] + ("x" if operation_id[-1] != "x" else "y")
        with self.assertRaises(ValueError) as raised:
            router_factory.create_app(handlers={misspelt: lambda: None})
        self.assertIn(f"'{misspelt}'", str(raised.exception))
        self.assertIn(f"'{operation_id}'", str(raised.exception))

    def test_routes_are_named_by_operation_id_with_contract_placeholders(self):
        """url_path_for takes the contract's placeholder names, or Python-name
        aliases of those that are not Python names."""
        app = router_factory.create_app()
        for operation_id, entry in OPERATIONS.items():
            call = Call(entry)
            route = importlib.import_module(f"{PACKAGE}.{entry['router_module']}")
            aliases = {name: alias for alias, name in route.PATH_NAMES.items()}
            with self.subTest(operation_id):
                self.assertEqual(set(aliases), set(call.path_values))
                for name, alias in aliases.items():
                    self.assertTrue(alias.isidentifier(), alias)
                    if name.isascii() and name.isidentifier():
                        self.assertEqual(alias, name)
                texts = {
                    aliases[name]: url_text(value)
                    for name, value in call.path_values.items()
                }
                self.assertEqual(
                    app.url_path_for(operation_id, **texts),
                    call.url(query_values={}),
                )

    def test_routes_added_to_the_app_join_the_document(self):
        app = router_factory.create_app()

        @app.get("/added-by-hand/{item}")
        def added(item: int) -> dict:
            return {"item": item}

        document = TestClient(app).get("/openapi.json").json()
        self.assertIn("/added-by-hand/{item}", document["paths"])
        for path, methods in DOCUMENT["paths"].items():
            self.assertEqual(document["paths"][path], methods)

    def test_bearer_operations_require_a_token(self):
        bearer = [op for op, entry in OPERATIONS.items() if entry["auth"] == "bearer"]
        for operation_id in bearer:
            call = Call(OPERATIONS[operation_id])
            for label, headers in (
                ("no header", {}),
                ("empty token", {"Authorization": "Bearer "}),
                ("basic", {"Authorization": "Basic abc"}),
            ):
                with self.subTest(operation_id, case=label):
                    response = self.client.request(
                        call.entry["method"],
                        call.url(),
                        headers=headers,
                        json=call.body,
                    )
                    self.assertEqual(response.status_code, 401, response.text)
                    self.assertIn("detail", response.json())
                    self.assertEqual(response.headers["www-authenticate"], "Bearer")
                    self.assertEqual(
                        check(documented_schema(call.entry, 401), response.json()), []
                    )
            self.assertNotIn(operation_id, self.recorder.calls)

    def test_auth_registry_can_reject_tokens(self):
        auth_registry = importlib.import_module("auth_registry")
        original = auth_registry.authenticate
        auth_registry.authenticate = (
            lambda token, operation_id: {"user": token} if token == "good" else None
        )
        try:
            for operation_id, entry in OPERATIONS.items():
                if entry["auth"] != "bearer":
                    continue
                with self.subTest(operation_id):
                    call = Call(entry)
                    self.assertEqual(
                        call.send(self.client, token="bad").status_code, 401
                    )
                    self.assertEqual(
                        call.send(self.client, token="good").status_code,
                        entry["response_status"],
                    )
                    self.assertEqual(
                        self.recorder.calls[operation_id]["auth"], {"user": "good"}
                    )
        finally:
            auth_registry.authenticate = original

    def test_declared_errors_answer_their_status_and_body(self):
        checked = 0
        for operation_id, entry in OPERATIONS.items():
            errors = importlib.import_module(
                PACKAGE + "." + entry["models"]["error"].rpartition(".")[0]
            )
            error_class = getattr(errors, entry["models"]["error"].rpartition(".")[2])
            for detail in error_class.ERROR_DETAILS:
                declared = error_class.declared(detail["code"])
                for body, expected in (
                    (None, declared["example"]),
                    ({"custom": True}, {"custom": True}),
                ):
                    with self.subTest(operation_id, code=detail["code"], body=body):
                        handlers = {
                            operation_id: raising(
                                error_mapper.OperationError(detail["code"], body)
                            )
                        }
                        client = TestClient(
                            router_factory.create_app(handlers=handlers)
                        )
                        response = Call(entry).send(client)
                        self.assertEqual(response.status_code, detail["http_status"])
                        self.assertEqual(
                            response.json(),
                            expected
                            if expected is not None
                            else {"code": detail["code"]},
                        )
                        if body is None:
                            schema = documented_schema(entry, detail["http_status"])
                            self.assertEqual(check(schema, response.json()), [])
                        checked += 1
            with self.subTest(operation_id, code="undeclared"):
                handlers = {
                    operation_id: raising(
                        error_mapper.OperationError("NOT_DECLARED_ANYWHERE")
                    )
                }
                client = TestClient(router_factory.create_app(handlers=handlers))
                response = Call(entry).send(client)
                self.assertEqual(response.status_code, 500)
                self.assertEqual(response.json()["code"], "NOT_DECLARED_ANYWHERE")
        self.assertGreater(checked, 0, "no operation declares an error")

    def test_operation_without_handler_answers_501(self):
        client = TestClient(router_factory.create_app(handlers={}))
        for operation_id, entry in OPERATIONS.items():
            with self.subTest(operation_id):
                response = Call(entry).send(client)
                self.assertEqual(response.status_code, 501)
                self.assertIn(operation_id, json.dumps(response.json()))
                self.assertEqual(
                    check(documented_schema(entry, 501), response.json()), []
                )

    def test_handler_registry_supplies_handlers_and_create_app_argument_wins(self):
        handler_registry = importlib.import_module("handler_registry")
        operation_id, entry = sorted(OPERATIONS.items())[0]
        saved = dict(handler_registry.HANDLERS)
        try:
            handler_registry.HANDLERS[operation_id] = self.recorder.handler(
                operation_id, False
            )
            response = Call(entry).send(TestClient(router_factory.create_app()))
            self.assertEqual(response.status_code, entry["response_status"])
            response = Call(entry).send(
                TestClient(router_factory.create_app(handlers={operation_id: None}))
            )
            self.assertEqual(response.status_code, 501)
        finally:
            handler_registry.HANDLERS.clear()
            handler_registry.HANDLERS.update(saved)

    def test_openapi_document_is_served_and_sound(self):
        response = self.client.get("/openapi.json")
        self.assertEqual(response.status_code, 200)
        document = response.json()
        self.assertEqual(document, DOCUMENT)
        self.assertRegex(document["openapi"], r"^3\.\d+\.\d+$")
        self.assertTrue(document["info"]["title"] and document["info"]["version"])
        refs = []

        def walk(node):
            if isinstance(node, dict):
                if isinstance(node.get("$ref"), str):
                    refs.append(node["$ref"])
                for value in node.values():
                    walk(value)
            elif isinstance(node, list):
                for value in node:
                    walk(value)

        walk(document)
        for ref in refs:
            with self.subTest(ref=ref):
                self.assertTrue(ref.startswith("#/"), ref)
                target = document
                for part in ref[2:].split("/"):
                    self.assertIn(part, target)
                    target = target[part]
        operation_ids = []
        schemes = document.get("components", {}).get("securitySchemes", {})
        for path, methods in document["paths"].items():
            placeholders = set(re.findall(r"\{([^{}]+)\}", path))
            for method, operation in methods.items():
                with self.subTest(path=path, method=method):
                    operation_ids.append(operation["operationId"])
                    self.assertTrue(operation["responses"])
                    for status, answer in operation["responses"].items():
                        self.assertRegex(status, r"^[1-5]\d\d$")
                        self.assertIn("description", answer)
                    declared = {
                        p["name"]
                        for p in operation.get("parameters", [])
                        if p["in"] == "path"
                    }
                    self.assertEqual(declared, placeholders)
                    for requirement in operation.get("security", []):
                        for scheme in requirement:
                            self.assertIn(scheme, schemes)
        self.assertEqual(sorted(operation_ids), sorted(OPERATIONS))
        for operation_id, entry in OPERATIONS.items():
            doc = operation_doc(entry)
            self.assertIn(str(entry["response_status"]), doc["responses"])
            self.assertEqual(
                doc.get("deprecated", False),
                entry["deprecation_status"] == "deprecated",
            )
            self.assertEqual(bool(doc.get("security")), entry["auth"] == "bearer")
            if openapi_docs.INCLUDE_EXTENSIONS:
                self.assertEqual(
                    doc["x-tembro-contract-fingerprint"], entry["contract_fingerprint"]
                )
            else:
                self.assertFalse([key for key in doc if key.startswith("x-")])

    def test_document_schemas_use_openapi_3_0_vocabulary(self):
        """Contract-only forms (a boolean `required` on a property, the null type,
        shorthand reference texts) must not leak into the document."""
        schemas = list(SCHEMAS.items())
        for path, methods in DOCUMENT["paths"].items():
            for method, operation in methods.items():
                where = f"{method.upper()} {path}"
                for parameter in operation.get("parameters", []):
                    schemas.append(
                        (f"{where} {parameter['name']}", parameter["schema"])
                    )
                bodies = [operation.get("requestBody", {})] + list(
                    operation["responses"].values()
                )
                for body in bodies:
                    for media_type, media in body.get("content", {}).items():
                        schemas.append((f"{where} {media_type}", media["schema"]))
        types = {"string", "integer", "number", "boolean", "array", "object"}
        while schemas:
            where, schema = schemas.pop()
            with self.subTest(where=where):
                self.assertIsInstance(schema, dict)
                if "$ref" in schema:
                    self.assertEqual(list(schema), ["$ref"])
                    continue
                if "type" in schema:
                    self.assertIn(schema["type"], types)
                if "required" in schema:
                    self.assertIsInstance(schema["required"], list)
                    self.assertLessEqual(
                        set(schema["required"]), set(schema.get("properties", {}))
                    )
                if "nullable" in schema:
                    self.assertIsInstance(schema["nullable"], bool)
            for name, prop in schema.get("properties", {}).items():
                schemas.append((f"{where}.{name}", prop))
            if "items" in schema:
                schemas.append((f"{where}[]", schema["items"]))
            for key in ("allOf", "oneOf"):
                for index, option in enumerate(schema.get(key, [])):
                    schemas.append((f"{where} {key}[{index}]", option))

    def test_examples_in_the_document_match_their_schemas(self):
        def walk(node, where):
            if isinstance(node, dict):
                if "schema" in node and "example" in node:
                    with self.subTest(where=where):
                        self.assertEqual(check(node["schema"], node["example"]), [])
                for key, value in node.items():
                    walk(value, f"{where}/{key}")

        walk(DOCUMENT["paths"], "#/paths")
        for name, schema in SCHEMAS.items():
            if "example" in schema:
                with self.subTest(component=name):
                    self.assertEqual(check(schema, schema["example"]), [])


class UvicornTest(unittest.TestCase):
    def test_serves_one_real_request(self):
        import uvicorn

        operation_id, entry = sorted(
            OPERATIONS.items(), key=lambda item: (item[1]["method"] != "GET", item[0])
        )[0]
        call = Call(entry)
        recorder = Recorder()
        app = router_factory.create_app(handlers=recorder.handlers())
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        server = uvicorn.Server(
            uvicorn.Config(app, host="127.0.0.1", port=port, log_level="warning")
        )
        thread = threading.Thread(target=server.run, daemon=True)
        thread.start()
        try:
            deadline = time.monotonic() + 20
            while not server.started:
                self.assertTrue(thread.is_alive(), "uvicorn stopped before serving")
                self.assertLess(time.monotonic(), deadline, "uvicorn did not start")
                time.sleep(0.05)
            request = urllib.request.Request(
                f"http://127.0.0.1:{port}{call.url()}",
                method=entry["method"],
                headers={
                    "Authorization": f"Bearer {TOKEN}",
                    "Content-Type": "application/json",
                },
                data=None
                if call.body is None
                else json.dumps(call.body).encode("utf-8"),
            )
            with urllib.request.urlopen(request, timeout=10) as response:
                self.assertEqual(response.status, entry["response_status"])
                payload = response.read()
            self.assertIn(operation_id, recorder.calls)
            if (
                entry["response_body_mode"] == "json"
                and entry["response_status"] not in NO_BODY_STATUSES
            ):
                json.loads(payload)
            with urllib.request.urlopen(
                f"http://127.0.0.1:{port}/openapi.json", timeout=10
            ) as response:
                self.assertEqual(json.loads(response.read()), DOCUMENT)
        finally:
            server.should_exit = True
            thread.join(timeout=10)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
