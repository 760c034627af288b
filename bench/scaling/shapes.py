#!/usr/bin/env python3
"""Synthetic projects of one contract shape each, sized by one number n, for
measuring how `tembro` commands grow with the input.

shapes.py SHAPE N OUT_DIR    writes the project (any earlier .tembro is replaced)
shapes.py --list             prints the shape names

Every shape is linear in n: doubling n doubles the contract text. Shapes that
need a single file keep everything in one operation contract. Contracts sit at
"{domain}/{operation}.yaml", the layout generation expects.
"""

import os
import shutil
import sys

HEADER = [
    "method: GET",
    "path: /items/{item_id}",
    "auth: public",
    "summary: Scaling probe",
    "description: One shape of contract, sized for timing.",
    "intent: read",
    "access_pattern: cached",
    "request:",
    "  path:",
    "    type: object",
    "    properties:",
    "      item_id:",
    "        type: string",
    "        required: true",
]


def operation(response_properties=(), errors=(), local_models=(), method="GET", path="/items/{item_id}"):
    """One operation contract; every argument is a list of ready YAML lines."""
    lines = list(HEADER)
    lines[0] = f"method: {method}"
    lines[1] = f"path: {path}"
    lines += ["response:", "  status: 200", "  body:", "    type: object", "    properties:",
              "      id:", "        type: string"]
    lines += list(response_properties)
    lines.append("errors:")
    lines += list(errors) or ["  - code: NOT_FOUND", "    http_status: 404"]
    if local_models:
        lines.append("local_models:")
        lines += list(local_models)
    return "\n".join(lines) + "\n"


def local_chain(n):
    """One operation, n local models, each referring to the next."""
    models = []
    for i in range(n):
        models += [f"  L{i:06d}:", "    type: object", "    properties:"]
        models.append(f'      next: "$L{i + 1:06d}"' if i + 1 < n else "      last:\n        type: string")
    return {"contracts/items/chain.yaml": operation(response_properties=['      head: "$L000000"'], local_models=models)}


def many_local_models(n):
    """One operation, n local models without references."""
    models = []
    for i in range(n):
        models += [f"  L{i:06d}:", "    type: object", "    properties:", "      note:", "        type: string"]
    return {"contracts/items/locals.yaml": operation(local_models=models)}


def shared_chain(n):
    """n shared model files across namespaces, each referring to the next by key."""
    files = {"contracts/items/head.yaml": operation(response_properties=["      head:", "        $ref: ns0000.M000000"])}
    for i in range(n):
        lines = ["contract_type: shared_model", f"name: M{i:06d}", "description: One link of a chain.", "model:", "  type: object", "  properties:"]
        if i + 1 < n:
            lines += ["    next:", f"      $ref: ns{(i + 1) // 100:04d}.M{i + 1:06d}"]
        else:
            lines += ["    last:", "      type: string"]
        files[f"models/ns{i // 100:04d}/m{i:06d}.yaml"] = "\n".join(lines) + "\n"
    return files


def wide_object(n):
    """One response object with n properties, every tenth a reference."""
    props = []
    for i in range(n):
        if i % 10 == 0:
            props.append(f'      p{i:07d}: "$Item"')
        else:
            props += [f"      p{i:07d}:", "        type: integer"]
    models = ["  Item:", "    type: object", "    properties:", "      note:", "        type: string"]
    return {"contracts/items/wide.yaml": operation(response_properties=props, local_models=models)}


def many_errors(n):
    """One operation with n error responses, each with a body."""
    errors = []
    for i in range(n):
        errors += [f"  - code: E{i:07d}", "    http_status: 404", "    body:", "      type: object",
                   "      properties:", "        error_code:", "          type: string"]
    return {"contracts/items/errors.yaml": operation(errors=errors)}


def many_findings(n):
    """One operation whose n properties refer to models that do not exist: n findings."""
    props = [f'      p{i:07d}: "$Missing{i:07d}"' for i in range(n)]
    return {"contracts/items/findings.yaml": operation(response_properties=props)}


# Property levels of the deepest response body the reader accepts: it refuses
# documents nested deeper than 1000 collections, and each level takes two (the node
# and its `properties`); one level more is refused.
DEEPEST_LEVELS = 499


def deep_nesting(n):
    """n operation files whose response body nests properties as deep as the reader
    allows, with a reference at the bottom. Flow style keeps a file's text linear
    in its depth (block style would grow with the square of it through indentation)."""
    body = "{type: object, properties: {leaf: $Leaf}}"
    for _ in range(DEEPEST_LEVELS - 1):
        body = "{type: object, properties: {child: " + body + "}}"
    files = {}
    for f in range(n):
        lines = [f"path: /deep{f}/{{item_id}}" if line.startswith("path:") else line for line in HEADER]
        lines += ["response:", "  status: 200", f"  body: {body}"]
        lines += ["errors:", "  - code: NOT_FOUND", "    http_status: 404"]
        lines += ["local_models:", "  Leaf:", "    type: object", "    properties:", "      note:",
                  "        type: string"]
        files[f"contracts/deep/deep{f:06d}.yaml"] = "\n".join(lines) + "\n"
    return files


def many_files(n):
    """n operation files in one directory."""
    return {f"contracts/items/op{i:06d}.yaml": operation(path=f"/items{i}/{{item_id}}") for i in range(n)}


def many_domains(n):
    """n operation files, each in a directory of its own."""
    return {f"contracts/d{i:06d}/op.yaml": operation(path=f"/d{i}/{{item_id}}") for i in range(n)}


SHAPES = {
    "local_chain": local_chain,
    "shared_chain": shared_chain,
    "wide_object": wide_object,
    "many_errors": many_errors,
    "many_findings": many_findings,
    "many_local_models": many_local_models,
    "deep_nesting": deep_nesting,
    "many_files": many_files,
    "many_domains": many_domains,
}


def write_project(shape, n, out_dir):
    tembro_dir = os.path.join(out_dir, ".tembro")
    shutil.rmtree(tembro_dir, ignore_errors=True)
    os.makedirs(os.path.join(tembro_dir, "contracts"))
    os.makedirs(os.path.join(tembro_dir, "models"))
    for relpath, text in SHAPES[shape](n).items():
        path = os.path.join(tembro_dir, relpath)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(SHAPES))
        return
    if len(sys.argv) != 4 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    write_project(sys.argv[1], int(sys.argv[2]), sys.argv[3])


if __name__ == "__main__":
    main()
