#!/usr/bin/env python3
"""Renders the generated tree and scaffold of a project with build/jinja-render.

A development aid for the templates: it builds the template contexts from the
project's contracts in Python (PyYAML), hands each one to the template engine as
JSON and writes the rendered modules, formatted with black. tembro's own `gen`
command is the real pipeline; this script only lets the templates be exercised
without it.

usage: render_tree.py JINJA_RENDER TEMPLATES_DIR PROJECT_DIR OUT_GENERATED OUT_SCAFFOLD
"""

import json
import math
import os
import re
import subprocess
import sys
import tempfile
import tomllib

import yaml

AUTH_LITERALS = {
    "default_auth_mode_literal": '"public"',
    "bearer_auth_mode_literal": '"bearer"',
    "supported_auth_modes_literal": '("public", "bearer")',
    "auth_security_by_mode_literal": '{"bearer": [{"bearerAuth": []}]}',
}


def py_literal(value, depth=0, limit=64):
    if isinstance(value, (dict, list, tuple)) and depth >= limit:
        return '"<truncated>"'
    if isinstance(value, dict):

        def key_text(k):
            if isinstance(k, str):
                return k
            if k is None or isinstance(k, bool):
                return repr(k)
            return str(k)

        items = sorted(value.items(), key=lambda kv: key_text(kv[0]))
        return (
            "{"
            + ", ".join(
                json.dumps(key_text(k), ensure_ascii=False)
                + ": "
                + py_literal(v, depth + 1, limit)
                for k, v in items
            )
            + "}"
        )
    if isinstance(value, list):
        return "[" + ", ".join(py_literal(v, depth + 1, limit) for v in value) + "]"
    if isinstance(value, tuple):
        if len(value) == 1:
            return "(" + py_literal(value[0], depth + 1, limit) + ",)"
        return "(" + ", ".join(py_literal(v, depth + 1, limit) for v in value) + ")"
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if value is True:
        return "True"
    if value is False:
        return "False"
    if value is None:
        return "None"
    if isinstance(value, float) and not math.isfinite(value):
        return repr(value)
    return repr(value)


def segment(raw, kind):
    text = re.sub(r"[^a-z0-9_]+", "_", raw.strip().lower())
    text = re.sub(r"_+", "_", text).strip("_")
    if not text:
        return kind + "_segment"
    return "_" + text if text[0].isdigit() else text


def pascal_token(part, names):
    word = names.get(part.lower(), part)
    chunks = re.findall(r"[A-Z]?[a-z]+|[A-Z]+(?=[A-Z]|$)|[0-9]+", word)
    if not chunks:
        return word[:1].upper() + word[1:]
    return "".join(c[:1].upper() + c[1:] for c in chunks)


def class_base(operation_id, path):
    parts = [p for p in re.split(r"[^A-Za-z0-9]+", operation_id) if p]
    if len(parts) >= 3:
        domain, method, rest = parts[0], parts[1], parts[2:]
        if len(rest) >= 2 and rest[0].lower() == domain.lower():
            rest = rest[1:]
        parts = [domain, method] + rest
    if not parts:
        return "Operation"
    names = {}
    for piece in re.split(r"[^A-Za-z0-9]+", path or ""):
        if piece:
            names[piece.lower()] = piece
    return "".join(pascal_token(p, names) for p in parts)


def rewrite(value):
    if isinstance(value, str):
        return (
            {"$ref": "#/components/schemas/" + value[1:]}
            if value.startswith("$")
            else value
        )
    if isinstance(value, list):
        return [rewrite(v) for v in value]
    if isinstance(value, dict):
        out = {}
        for k, v in value.items():
            if k == "$ref" and isinstance(v, str):
                out[k] = "#/components/schemas/" + (v[1:] if v.startswith("$") else v)
            else:
                out[k] = rewrite(v)
        return out
    return value


def example_of(fragment):
    return fragment.get("example") if isinstance(fragment, dict) else None


def http_status(entry):
    value = entry.get("http_status", 500)
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        return int(value)
    if isinstance(value, str):
        try:
            return int(value.strip())
        except ValueError:
            return 500
    return 500


def normalized_errors(errors):
    items = []
    for entry in errors or []:
        if not isinstance(entry, dict):
            continue
        item = dict(entry)
        if "example" in item:
            short = item.pop("example")
            if isinstance(item.get("body"), dict):
                body = dict(item["body"])
                body.setdefault("example", short)
                item["body"] = body
        items.append(item)
    return items


def load_yaml_tree(root):
    docs = []
    for base, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(".yaml"):
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as handle:
                    docs.append(
                        (
                            os.path.relpath(path, root).replace(os.sep, "/"),
                            yaml.safe_load(handle) or {},
                        )
                    )
    return sorted(docs)


def build(project_dir):
    tembro = os.path.join(project_dir, ".tembro")
    deprecated = {}
    state = os.path.join(tembro, "release-state.json")
    if os.path.exists(state):
        with open(state, encoding="utf-8") as handle:
            deprecated = json.load(handle).get("deprecated_operations", {})
    components = {}
    for rel, doc in load_yaml_tree(os.path.join(tembro, "models")):
        if str(doc.get("contract_type", "")).strip().lower() == "shared_model":
            components[rel.split("/")[0] + "." + doc["name"].strip()] = doc["model"]
    operations = []
    for rel, doc in load_yaml_tree(os.path.join(tembro, "contracts")):
        domain_dir, file_name = rel.split("/")
        stem = file_name.rsplit(".", 1)[0]
        response = doc["response"]
        if isinstance(response.get("content"), dict):
            media_type = response["content"]["media_type"].strip()
            body = response["content"].get("schema") or {}
        else:
            media_type, body = "application/json", response.get("body") or {}
        request = doc.get("request") or {}
        contract = {
            "method": doc["method"].strip().upper(),
            "path": doc["path"].strip(),
            "auth": doc["auth"].strip().lower(),
            "description": doc["description"].strip(),
            "response_status": response["status"],
            "response_body": body,
            "errors": normalized_errors(doc.get("errors")),
            "response_media_type": media_type,
            "intent": doc.get("intent"),
            "access_pattern": doc.get("access_pattern"),
            "request_path": request.get("path") or {},
            "request_query": request.get("query") or {},
            "request_body": request.get("body") or {},
            "local_models": doc.get("local_models") or {},
        }
        operations.append(
            {
                "operation_id": domain_dir + "_" + stem,
                "contract": contract,
                "contract_relpath": rel,
                "domain": segment(domain_dir, "domain"),
                "segment": segment(stem, "operation"),
            }
        )
    operations.sort(key=lambda op: op["operation_id"])
    return operations, components, deprecated


def records(op, deprecated):
    c = op["contract"]
    oid, dom, seg = op["operation_id"], op["domain"], op["segment"]
    base = class_base(oid, c["path"])
    since = deprecated.get(oid)
    mode = "json" if c["response_media_type"] == "application/json" else "binary"
    fingerprint = "0" * 64
    errors = c["errors"]
    details = sorted(
        (
            {"code": str(e.get("code", "")).strip(), "http_status": http_status(e)}
            for e in errors
        ),
        key=lambda d: (d["code"], d["http_status"]),
    )
    schemas = sorted(
        (
            {
                "code": str(e.get("code", "")).strip(),
                "http_status": http_status(e),
                "body": e.get("body", {}),
                "example": example_of(e.get("body", {})),
            }
            for e in errors
        ),
        key=lambda d: (d["code"], d["http_status"]),
    )
    deprecation = {
        "deprecation_status": "deprecated" if since is not None else "active",
        "deprecated_since_release": since,
        "deprecated_since_release_literal": py_literal(since),
    }
    request = {
        "path": rewrite(c["request_path"]),
        "query": rewrite(c["request_query"]),
        "body": rewrite(c["request_body"]),
    }
    rewritten_errors = rewrite(schemas)
    entry = {
        "operation_id": oid,
        "domain": dom,
        "method": c["method"],
        "path": c["path"],
        "auth": c["auth"],
        "intent": c["intent"],
        "access_pattern": c["access_pattern"],
        "description": c["description"],
        "response_status": c["response_status"],
        "response_media_type": c["response_media_type"],
        "response_body_mode": mode,
        **deprecation,
        "contract_fingerprint": fingerprint,
        "response_schema": rewrite(c["response_body"]),
        "response_schema_literal": py_literal(rewrite(c["response_body"])),
        "response_example_literal": py_literal(example_of(rewrite(c["response_body"]))),
        "error_schemas": rewritten_errors,
        "error_schemas_literal": py_literal(rewritten_errors),
        "error_examples_literal": py_literal(
            [e.get("example") for e in rewritten_errors]
        ),
        "request": request,
        "request_path_literal": py_literal(request["path"]),
        "request_query_literal": py_literal(request["query"]),
        "request_body_literal": py_literal(request["body"]),
        "router_module": f"{dom}.routes.{seg}",
        "models": {
            k: f"{dom}.models.{seg}_{k}.{base}{k.capitalize()}"
            for k in ("request", "response", "error")
        },
        "bridge": {"callable": f"{dom}.routes.{seg}.route"},
        "error_codes": [d["code"] for d in details],
    }
    bridge = {
        "request_module": f"{dom}.models.{seg}_request",
        "request_class": base + "Request",
        "response_module": f"{dom}.models.{seg}_response",
        "response_class": base + "Response",
        "error_module": f"{dom}.models.{seg}_error",
        "error_class": base + "Error",
        "response_media_type": c["response_media_type"],
        "response_body_mode": mode,
        "contract_fingerprint": fingerprint,
        **deprecation,
    }
    models = {}
    for kind in ("request", "response", "error"):
        if kind == "request":
            fragment = {
                "path": c["request_path"],
                "query": c["request_query"],
                "body": c["request_body"],
            }
            if not any(fragment.values()):
                fragment = {}
            example = None
        elif kind == "response":
            fragment, example = c["response_body"], example_of(c["response_body"])
        else:
            fragment = [
                {
                    "code": str(e.get("code", "")).strip(),
                    "http_status": http_status(e),
                    "body": e.get("body", {}),
                }
                for e in errors
            ]
            example = None
        models[kind] = {
            "operation_id": oid,
            "class_name": base + kind.capitalize(),
            "kind": kind,
            "method": c["method"],
            "path": c["path"],
            "description": c["description"],
            **deprecation,
            "response_media_type": c["response_media_type"],
            "response_body_mode": mode,
            "contract_fingerprint": fingerprint,
            "schema_fragment_literal": py_literal(fragment),
            "schema_example_literal": py_literal(example),
            "error_details": details,
        }
    return entry, bridge, models


def render(jinja_render, templates, name, context, target):
    with tempfile.NamedTemporaryFile(
        "w", suffix=".json", delete=False, encoding="utf-8"
    ) as handle:
        json.dump(context, handle, ensure_ascii=False)
    try:
        text = subprocess.run(
            [jinja_render, templates, name, handle.name],
            check=True,
            capture_output=True,
            text=True,
        ).stdout
    finally:
        os.unlink(handle.name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    jinja_render, templates, project, out_generated, out_scaffold = sys.argv[1:6]
    operations, components, deprecated = build(project)
    built = [(op, *records(op, deprecated)) for op in operations]
    entries = [b[1] for b in built]
    render(
        jinja_render,
        templates,
        "generated_operation_map.py.j2",
        {"operations": operations, "registry_entries": entries},
        os.path.join(out_generated, "operation_map.py"),
    )
    include_extensions = True
    config = os.path.join(project, ".tembro", "config.toml")
    if os.path.exists(config):
        with open(config, "rb") as handle:
            include_extensions = (
                tomllib.load(handle).get("openapi", {}).get("include_extensions", True)
            )
    docs = {
        "registry_entries": entries,
        "include_extensions": include_extensions,
        "openapi_components_literal": py_literal(components),
        **AUTH_LITERALS,
    }
    render(
        jinja_render,
        templates,
        "generated_openapi_docs.py.j2",
        docs,
        os.path.join(out_generated, "openapi_docs.py"),
    )
    for dom in sorted({op["domain"] for op in operations}):
        for suffix in ("", "routes", "models"):
            name = dom + ("." + suffix if suffix else "")
            path = os.path.join(out_generated, dom, suffix, "__init__.py")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(
                    f'"""Generated package marker for {name}. Do not edit manually."""\n\n__all__: tuple[str, ...] = ()\n'
                )
    for op, entry, bridge, models in built:
        render(
            jinja_render,
            templates,
            "generated_router.py.j2",
            {"operation": op, "bridge": bridge},
            os.path.join(out_generated, op["domain"], "routes", op["segment"] + ".py"),
        )
        for kind, model in models.items():
            render(
                jinja_render,
                templates,
                "generated_schema.py.j2",
                {"model": model},
                os.path.join(
                    out_generated, op["domain"], "models", f"{op['segment']}_{kind}.py"
                ),
            )
    scaffold = {"runtime_router_adapter": "fastapi-apirouter", **AUTH_LITERALS}
    for name in ("handler_registry", "router_factory", "auth_registry", "error_mapper"):
        render(
            jinja_render,
            templates,
            f"integration_{name}.py.j2",
            scaffold,
            os.path.join(out_scaffold, name + ".py"),
        )
    subprocess.run(["black", "-q", out_generated, out_scaffold], check=True)


if __name__ == "__main__":
    main()
