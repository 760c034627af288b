#!/usr/bin/env python3
"""Writes the benchmark context: {"records": [...10,000 records...], "title": ...}.

usage: make_data.py OUTPUT_JSON [COUNT]
"""
import json
import random
import sys


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    rng = random.Random(20261214)
    teams = ["billing", "users", "search", "orders", "auth", "reports"]
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"]
    records = []
    for i in range(count):
        records.append(
            {
                "id": i,
                "name": f"{rng.choice(words)}_{rng.choice(words)}_{i}",
                "team": rng.choice(teams),
                "active": rng.random() < 0.7,
                "score": round(rng.random() * 100, 3),
                "tags": rng.sample(words, rng.randint(0, 4)),
                "method": rng.choice(["GET", "POST", "PUT", "DELETE"]),
                "meta": {"owner": rng.choice(words), "level": rng.randint(1, 5), "note": None},
            }
        )
    with open(out, "w", encoding="utf-8") as fh:
        json.dump({"title": "Benchmark service", "records": records}, fh)


if __name__ == "__main__":
    main()
