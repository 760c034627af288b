"""Writes a handler module for a generated package, for the type check.

usage: python3 write_typed_handlers.py GENERATED_DIR OUTPUT_FILE [wrong]

Every operation gets a handler written out with the signature of its route
module's Handler protocol (the operation's model classes for path, query and
body) and is assigned to a variable of that type (except
where the module path holds a Python keyword: no import statement can name
such a module). With
`wrong`, each handler's `path` parameter is declared as int instead, which a
type checker must report.
"""

import importlib
import inspect
import keyword
import os
import sys

generated_dir, output = os.path.abspath(sys.argv[1]), sys.argv[2]
wrong = sys.argv[3:] == ["wrong"]
package = os.path.basename(generated_dir)
sys.path.insert(0, os.path.dirname(generated_dir))
operations = importlib.import_module(f"{package}.operation_map").OPERATIONS

lines = [
    "from typing import Any, Dict, List  # noqa: F401",
    "",
    "from fastapi import Request  # noqa: F401",
    "",
]
for index, (operation_id, entry) in enumerate(sorted(operations.items())):
    module = f"{package}.{entry['router_module']}"
    if any(keyword.iskeyword(part) for part in module.split(".")):
        continue
    route = importlib.import_module(module)
    parameters = []
    for parameter in list(inspect.signature(route.Handler.__call__).parameters.values())[1:]:
        annotation = "int" if wrong and parameter.name == "path" else parameter.annotation
        if annotation not in ("Any", "Request", "None", "int") and hasattr(route, annotation):
            annotation = f"route_{index}.{annotation}"  # a model class of the operation
        parameters.append(f"{parameter.name}: {annotation}")
    lines += [
        f"import {module} as route_{index}  # noqa: E402",
        "",
        "",
        f"def handle_{index}(*, {', '.join(parameters)}) -> Any:",
        f"    return {operation_id!r}",
        "",
        "",
        f"handler_{index}: route_{index}.Handler = handle_{index}",
        "",
    ]
with open(output, "w", encoding="utf-8") as handle:
    handle.write("\n".join(lines))
