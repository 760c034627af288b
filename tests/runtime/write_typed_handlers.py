"""Writes a handler module for a generated package, for the type check.

usage: python3 write_typed_handlers.py GENERATED_DIR OUTPUT_FILE [wrong]

Every operation gets a handler written out with the signature of its route
module's Handler protocol, parameters and return type alike, and is assigned to
a variable of that type (except where the module path holds a Python keyword:
no import statement can name such a module). Each name in the protocol's
annotations is imported from the module that defines it, as a user of the
package would under `mypy --strict`, which takes no name a module merely
imports from elsewhere. With `wrong`, each handler's `path` parameter is
declared as int instead, which a type checker must report on the assignment to
the protocol: those lines carry the `# expect:` comment of check_mistakes.py.
"""

import ast
import builtins
import importlib
import importlib.util
import inspect
import keyword
import os
import sys

generated_dir, output = os.path.abspath(sys.argv[1]), sys.argv[2]
wrong = sys.argv[3:] == ["wrong"]
package = os.path.basename(generated_dir)
sys.path.insert(0, os.path.dirname(generated_dir))
operations = importlib.import_module(f"{package}.operation_map").OPERATIONS

aliases = {}  # module name -> the name it is imported as


def importable(module):
    return not any(keyword.iskeyword(part) for part in module.split("."))


def alias_of(module):
    if module not in aliases:
        aliases[module] = f"m{len(aliases)}"
    return aliases[module]


def source_of(module, name):
    """Where `module` takes `name` from, as a type checker reads its import
    statements: (module, name there), followed through the generated package;
    `module` itself for a name it defines."""
    if not os.path.abspath(module.__file__).startswith(generated_dir + os.sep):
        return module.__name__, name
    for node in ast.walk(ast.parse(inspect.getsource(module))):
        if isinstance(node, ast.ImportFrom):
            for alias in node.names:
                if (alias.asname or alias.name) == name:
                    home = importlib.util.resolve_name("." * node.level + (node.module or ""), module.__package__)
                    return source_of(importlib.import_module(home), alias.name)
    return module.__name__, name


def qualified(annotation, route):
    """`annotation`, a string from the route module, with every name it uses
    written as an attribute of an imported module."""
    if not isinstance(annotation, str):
        annotation = inspect.formatannotation(annotation)
    tree = ast.parse(annotation, mode="eval")

    class Qualify(ast.NodeTransformer):
        def visit_Name(self, node):
            value = getattr(route, node.id, None)
            if value is None and hasattr(builtins, node.id):
                return node
            if inspect.ismodule(value):
                return ast.Name(id=alias_of(value.__name__), ctx=node.ctx)
            home, name = source_of(route, node.id)
            return ast.Attribute(value=ast.Name(id=alias_of(home), ctx=ast.Load()), attr=name, ctx=node.ctx)

    return ast.unparse(Qualify().visit(tree))


handlers = []
for index, (operation_id, entry) in enumerate(sorted(operations.items())):
    module = f"{package}.{entry['router_module']}"
    if not importable(module):
        continue
    route = importlib.import_module(module)
    signature = inspect.signature(route.Handler.__call__)
    parameters = []
    for parameter in list(signature.parameters.values())[1:]:
        annotation = "int" if wrong and parameter.name == "path" else qualified(parameter.annotation, route)
        parameters.append(f"{parameter.name}: {annotation}")
    returns = qualified(signature.return_annotation, route)
    handlers += [
        "",
        "",
        f"def handle_{index}(*, {', '.join(parameters)}) -> {returns}:",
        f"    raise NotImplementedError({operation_id!r})",
        "",
        "",
        f"handler_{index}: {alias_of(module)}.Handler = handle_{index}" + ("  # expect: assignment" if wrong else ""),
    ]
imports = [f"import {module} as {alias}" for module, alias in sorted(aliases.items())]
with open(output, "w", encoding="utf-8") as handle:
    handle.write("\n".join(imports + handlers) + "\n")
