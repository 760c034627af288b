#!/usr/bin/env python3
"""Writes a synthetic, valid project for timing `tembro validate` and `tembro graph`.

generate_project.py --operations N [--models M] OUT_DIR

N operation contracts spread over domains, M shared models (default N/5) spread
over namespaces, shared models referring to earlier ones (so there is no cycle),
operations referring to shared models by short and by qualified name, and every
tenth operation carrying local models of its own.
"""

import argparse
import os
import random
import shutil

OPS_PER_DOMAIN = 50
MODELS_PER_NAMESPACE = 40


def model_name(index):
    return f"Model{index:05d}"


def model_namespace(index):
    return f"ns{index // MODELS_PER_NAMESPACE:03d}"


def shared_model_text(index, rng):
    refs = []
    if index > 0:
        for target in sorted(set(rng.randrange(index) for _ in range(2))):
            refs.append(target)
    lines = [
        "contract_type: shared_model",
        f"name: {model_name(index)}",
        f"description: Synthetic shared model number {index}.",
        "model:",
        "  type: object",
        "  properties:",
        "    id:",
        "      type: string",
        "      required: true",
        "    count:",
        "      type: integer",
        "      example: 3",
        "    labels:",
        "      type: array",
        "      items:",
        "        type: string",
    ]
    for n, target in enumerate(refs):
        if n % 2 == 0:
            lines.append(f"    ref_{n}: ${model_name(target)}")
        else:
            lines += [f"    ref_{n}:", f"      $ref: {model_namespace(target)}.{model_name(target)}"]
    return "\n".join(lines) + "\n"


def operation_text(index, models, rng):
    domain = f"domain{index // OPS_PER_DOMAIN:03d}"
    method = ["GET", "POST", "PUT", "DELETE", "PATCH"][index % 5]
    write = method != "GET"
    lines = [
        f"method: {method}",
        f"path: /{domain}/items{index}/{{item_id}}",
        f"auth: {'bearer' if index % 3 else 'public'}",
        f"summary: Operation {index}",
        f"description: Synthetic operation number {index}.",
        f"intent: {'write' if write else 'read'}",
        f"access_pattern: {'imperative' if write else 'cached'}",
        "request:",
        "  path:",
        "    type: object",
        "    properties:",
        "      item_id:",
        "        type: string",
        "        required: true",
        "  query:",
        "    type: object",
        "    properties:",
        "      limit:",
        "        type: integer",
        "        example: 10",
    ]
    if write:
        lines += [
            "  body:",
            "    type: object",
            "    properties:",
            "      name:",
            "        type: string",
            "        required: true",
        ]
        if models:
            lines.append(f"      payload: ${model_name(rng.randrange(models))}")
    has_local = index % 10 == 0
    lines += [
        "response:",
        f"  status: {201 if method == 'POST' else 200}",
        "  content:",
        "    media_type: application/json",
        "    schema:",
        "      type: object",
        "      properties:",
        "        id:",
        "          type: string",
        "          required: true",
    ]
    if models:
        target = rng.randrange(models)
        lines += ["        item:", f"          $ref: {model_namespace(target)}.{model_name(target)}"]
        lines += ["        related:", "          type: array", f"          items: ${model_name(rng.randrange(models))}"]
    if has_local:
        lines.append("        detail: $Detail")
    lines += [
        "      example:",
        "        id: abc",
        "errors:",
        "  - code: NOT_FOUND",
        "    http_status: 404",
        "    example:",
        "      error_code: NOT_FOUND",
        "    body:",
        "      type: object",
        "      properties:",
        "        error_code:",
        "          type: string",
        "  - code: CONFLICT",
        "    http_status: 409",
    ]
    if has_local:
        lines += [
            "local_models:",
            "  Detail:",
            "    type: object",
            "    properties:",
            "      note:",
            "        type: string",
            "      line: $Line",
            "  Line:",
            "    type: object",
            "    properties:",
            "      quantity:",
            "        type: integer",
        ]
    return domain, f"op{index:05d}", "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--operations", type=int, required=True)
    parser.add_argument("--models", type=int)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("out_dir")
    args = parser.parse_args()
    models = args.operations // 5 if args.models is None else args.models
    rng = random.Random(args.seed)

    tembro_dir = os.path.join(args.out_dir, ".tembro")
    shutil.rmtree(tembro_dir, ignore_errors=True)
    contracts = os.path.join(tembro_dir, "contracts")
    shared = os.path.join(tembro_dir, "models")
    for index in range(models):
        directory = os.path.join(shared, model_namespace(index))
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, f"model{index:05d}.yaml"), "w", encoding="utf-8") as handle:
            handle.write(shared_model_text(index, rng))
    for index in range(args.operations):
        domain, stem, text = operation_text(index, models, rng)
        directory = os.path.join(contracts, domain)
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, f"{stem}.yaml"), "w", encoding="utf-8") as handle:
            handle.write(text)


if __name__ == "__main__":
    main()
