"""The editor schemas agree with validate.

Every contract and configuration file of the fixture projects that validate
accepts is accepted by the JSON Schema of its kind, and each broken file in the
table below is rejected by both. Runs under the system Python, whose jsonschema
is Debian's.

usage: check_editor_schemas.py TEMBRO SOURCE_DIR
"""

import json
import pathlib
import subprocess
import sys
import tempfile
import tomllib

import jsonschema
import yaml

TEMBRO, SOURCE = sys.argv[1], pathlib.Path(sys.argv[2])

GOOD_OPERATION = """\
method: post
path: /users/{user_id}
auth: Bearer
description: Renames a user.
intent: write
access_pattern: imperative
request:
  path:
    type: object
    properties:
      user_id: {type: string, required: true}
  body:
    type: object
    properties:
      name: {type: string, required: true}
      tags: {type: array, items: $Tag}
response:
  status: 200
  content:
    media_type: application/json
    schema: {$ref: Tag}
errors:
  - code: NOT_FOUND
    http_status: 404
local_models:
  Tag:
    type: object
    properties:
      label: {type: string, enum: [a, b]}
"""

GOOD_MODEL = """\
contract_type: shared_model
name: Money
description: An amount.
model:
  type: object
  properties:
    amount: {type: integer, required: true}
"""

# (what is broken, operation text or None for a model, the replacement applied)
BROKEN = [
    ("unknown root key", None, "description: Renames a user.\n", "description: Renames a user.\nowner: me\n"),
    ("missing method", None, "method: post\n", ""),
    ("null description", None, "description: Renames a user.\n", "description:\n"),
    ("unknown method", None, "method: post\n", "method: FETCH\n"),
    ("path without slash", None, "path: /users/{user_id}", "path: users/{user_id}"),
    ("space in path", None, "path: /users/{user_id}", "path: /users/{user_id} x"),
    ("unknown auth", None, "auth: Bearer\n", "auth: basic\n"),
    ("blank description", None, "description: Renames a user.\n", "description: '  '\n"),
    ("blank intent", None, "intent: write\n", "intent: ''\n"),
    ("unknown request key", None, "  body:\n    type: object\n", "  headers: {}\n  body:\n    type: object\n"),
    ("status out of range", None, "status: 200", "status: 700"),
    ("status not an integer", None, "status: 200", "status: ok"),
    ("no success form", None, "  content:\n    media_type: application/json\n    schema: {$ref: Tag}\n", ""),
    ("content without schema", None, "    schema: {$ref: Tag}\n", ""),
    ("errors a mapping", None, "errors:\n  - code: NOT_FOUND\n    http_status: 404\n", "errors: {}\n"),
    ("error code case", None, "code: NOT_FOUND", "code: NotFound"),
    ("error status out of range", None, "http_status: 404", "http_status: 399"),
    ("unknown error key", None, "http_status: 404", "http_status: 404\n    hint: x"),
    ("node without type", None, "name: {type: string, required: true}", "name: {required: true}"),
    ("unknown node type", None, "name: {type: string, required: true}", "name: {type: text}"),
    ("unknown node key", None, "name: {type: string, required: true}", "name: {type: string, min: 1}"),
    ("empty enum", None, "enum: [a, b]", "enum: []"),
    ("properties on a string", None, "label: {type: string, enum: [a, b]}",
     "label: {type: string, properties: {x: {type: string}}}"),
    ("ref with inline type", None, "schema: {$ref: Tag}", "schema: {$ref: Tag, type: object}"),
    ("shorthand without dollar", None, "items: $Tag", "items: Tag"),
    ("required not a boolean", None, "name: {type: string, required: true}", "name: {type: string, required: sure}"),
    ("model unknown key", GOOD_MODEL, "name: Money\n", "name: Money\nversion: 2\n"),
    ("model missing name", GOOD_MODEL, "name: Money\n", ""),
    ("model blank description", GOOD_MODEL, "description: An amount.\n", "description: ' '\n"),
    ("model node without type", GOOD_MODEL, "  type: object\n", ""),
]

BROKEN_CONFIG = [
    ("unknown section", "[output]\ndir = \"x\"\n"),
    ("unknown key", "[generator]\nflavour = \"x\"\n"),
    ("absolute generated_dir", "[generator]\ngenerated_dir = \"/srv/out\"\n"),
    ("blank contracts_dir", "[inputs]\ncontracts_dir = \"   \"\n"),
    ("choice in another case", "[evolution]\ncompatibility_policy = \"STRICT\"\n"),
    ("grace period of zero", "[evolution]\ngrace_period_releases = 0\n"),
    ("flag as text", "[openapi]\ninclude_extensions = \"yes\"\n"),
]


def schema(kind):
    out = subprocess.run([TEMBRO, "schema", kind], check=True, capture_output=True, text=True).stdout
    document = json.loads(out)
    jsonschema.Draft202012Validator.check_schema(document)
    return jsonschema.Draft202012Validator(document)


SCHEMAS = {kind: schema(kind) for kind in ("operation", "shared-model", "config")}


def errors_of(kind, data):
    return [error.message for error in SCHEMAS[kind].iter_errors(data)]


def contract_kind(data):
    is_model = isinstance(data, dict) and str(data.get("contract_type", "")).strip().lower() == "shared_model"
    return "shared-model" if is_model else "operation"


def validate(project):
    run = subprocess.run([TEMBRO, "validate", "--json", "--project-dir", str(project)], capture_output=True, text=True)
    return run.returncode, run.stdout, run.stderr


failures = []


def accepted_fixtures():
    checked = 0
    projects = sorted({p.parent.parent for p in SOURCE.glob("**/.tembro/contracts")} |
                      {p.parent.parent for p in SOURCE.glob("**/.tembro/models")})
    for project in projects:
        if "build" in project.relative_to(SOURCE).parts[:1]:
            continue
        status, out, _ = validate(project)
        if status != 0:
            continue  # a fixture of findings; its files are checked by the table instead
        config = project / ".tembro" / "config.toml"
        if config.exists():
            found = errors_of("config", tomllib.loads(config.read_text()))
            if found:
                failures.append(f"{config}: accepted by validate, rejected by the schema: {found}")
            checked += 1
        for path in sorted((project / ".tembro").glob("**/*.yaml")):
            if "output" in path.relative_to(project / ".tembro").parts or "cache" in path.parts:
                continue
            data = yaml.safe_load(path.read_text())
            found = errors_of(contract_kind(data), data)
            if found:
                failures.append(f"{path}: accepted by validate, rejected by the schema: {found}")
            checked += 1
    return checked


def project_with(directory, contract=None, model=None, config=None):
    root = pathlib.Path(directory)
    (root / ".tembro" / "contracts" / "users").mkdir(parents=True)
    (root / ".tembro" / "models" / "common").mkdir(parents=True)
    (root / ".tembro" / "contracts" / "users" / "rename.yaml").write_text(contract or GOOD_OPERATION)
    (root / ".tembro" / "models" / "common" / "money.yaml").write_text(model or GOOD_MODEL)
    if config is not None:
        (root / ".tembro" / "config.toml").write_text(config)
    return root


def broken_table():
    with tempfile.TemporaryDirectory() as directory:
        status, out, err = validate(project_with(directory))
        if status != 0:
            failures.append(f"the good contracts of the table fail validate: {out}{err}")
        for name, good, data in (("operation", GOOD_OPERATION, GOOD_OPERATION), ("shared-model", GOOD_MODEL, GOOD_MODEL)):
            found = errors_of(name, yaml.safe_load(data))
            if found:
                failures.append(f"the good {name} is rejected by the schema: {found}")
    for what, model, old, new in BROKEN:
        base = model or GOOD_OPERATION
        if old not in base:
            failures.append(f"{what}: the table's replacement does not apply")
            continue
        text = base.replace(old, new, 1)
        with tempfile.TemporaryDirectory() as directory:
            project = project_with(directory, contract=None if model else text, model=text if model else None)
            status, out, _ = validate(project)
            schema_stage = [d for d in json.loads(out)["diagnostics"] if d.get("rule", "").startswith("schema.")]
            if status != 1 or not schema_stage:
                failures.append(f"{what}: validate gives no schema-stage finding: {out}")
        data = yaml.safe_load(text)
        if not errors_of(contract_kind(data), data):
            failures.append(f"{what}: accepted by the schema")
    for what, config in BROKEN_CONFIG:
        with tempfile.TemporaryDirectory() as directory:
            status, _, err = validate(project_with(directory, config=config))
            if status != 1 or "Invalid configuration" not in err:
                failures.append(f"config {what}: validate accepts it: {err}")
        if not errors_of("config", tomllib.loads(config)):
            failures.append(f"config {what}: accepted by the schema")
    return len(BROKEN) + len(BROKEN_CONFIG)


accepted = accepted_fixtures()
rejected = broken_table()
for failure in failures:
    print(failure)
print(f"{accepted} accepted fixture files and {rejected} broken files compared")
passed = max(0, accepted + rejected - len(failures))
print(f"{passed} passed, {len(failures)} failed")
sys.exit(1 if failures or accepted == 0 else 0)
