"""Checks one CI report read from standard input against the rules of its
format and prints what it holds as one line of JSON, for the tests to compare.

  sarif   validated against the properties SARIF 2.1.0 requires; prints
          {"rules": [...], "results": [[ruleId, level, uri, line, column], ...]}
  junit   parsed as XML; prints {"tests", "failures", "cases": {name: failed}}
          after checking that the counts agree with the cases
  github  every line a workflow command; prints [[command, {property: value}, message], ...]
          with the escapes undone

usage: check_report.py sarif|junit|github < REPORT
"""

import json
import re
import sys
import xml.etree.ElementTree as ElementTree

import jsonschema

MESSAGE = {"type": "object", "required": ["text"], "properties": {"text": {"type": "string"}}}
SARIF = {
    "type": "object",
    "required": ["version", "runs"],
    "properties": {
        "version": {"const": "2.1.0"},
        "runs": {
            "type": "array", "minItems": 1, "maxItems": 1,
            "items": {
                "type": "object",
                "required": ["tool"],
                "properties": {
                    "tool": {
                        "type": "object", "required": ["driver"],
                        "properties": {"driver": {
                            "type": "object", "required": ["name"],
                            "properties": {"name": {"type": "string"}, "rules": {"type": "array", "items": {
                                "type": "object", "required": ["id"], "properties": {"id": {"type": "string"}}}}},
                        }},
                    },
                    "results": {"type": "array", "items": {
                        "type": "object",
                        "required": ["message"],
                        "properties": {
                            "ruleId": {"type": "string"},
                            "ruleIndex": {"type": "integer", "minimum": 0},
                            "level": {"enum": ["none", "note", "warning", "error"]},
                            "message": MESSAGE,
                            "locations": {"type": "array", "items": {
                                "type": "object",
                                "properties": {"physicalLocation": {
                                    "type": "object",
                                    "required": ["artifactLocation"],
                                    "properties": {
                                        "artifactLocation": {"type": "object", "required": ["uri"],
                                                             "properties": {"uri": {"type": "string"}}},
                                        "region": {"type": "object", "required": ["startLine"], "properties": {
                                            "startLine": {"type": "integer", "minimum": 1},
                                            "startColumn": {"type": "integer", "minimum": 1}}},
                                    },
                                }},
                            }},
                        },
                    }},
                },
            },
        },
    },
}


def sarif(text):
    log = json.loads(text)
    jsonschema.validate(log, SARIF)
    run = log["runs"][0]
    rules = [rule["id"] for rule in run["tool"]["driver"].get("rules", [])]
    assert len(rules) == len(set(rules)), "one rule per code"
    results = []
    for result in run.get("results", []):
        assert rules[result["ruleIndex"]] == result["ruleId"], "ruleIndex names the rule"
        where = [None, None, None]
        if result.get("locations"):
            physical = result["locations"][0]["physicalLocation"]
            region = physical.get("region", {})
            where = [physical["artifactLocation"]["uri"], region.get("startLine"), region.get("startColumn")]
        results.append([result["ruleId"], result["level"]] + where)
    return {"rules": rules, "results": results}


def junit(text):
    root = ElementTree.fromstring(text)
    assert root.tag == "testsuites", root.tag
    suites = root.findall("testsuite")
    assert len(suites) == 1
    cases = {}
    for case in suites[0].findall("testcase"):
        assert case.get("name") not in cases, "test case names are unique"
        cases[case.get("name")] = case.find("failure") is not None
    failures = sum(cases.values())
    for element in (root, suites[0]):
        assert int(element.get("tests")) == len(cases), "tests counts the cases"
        assert int(element.get("failures")) == failures, "failures counts the failed cases"
    return {"tests": len(cases), "failures": failures, "cases": cases}


COMMAND = re.compile(r"^::(error|warning|notice)(?: ([^:]*))?::(.*)$")


def unescape(value, property_value):
    value = value.replace("%0D", "\r").replace("%0A", "\n")
    if property_value:
        value = value.replace("%3A", ":").replace("%2C", ",")
    return value.replace("%25", "%")


def github(text):
    assert text.endswith("\n") or not text
    commands = []
    for line in text.splitlines():
        match = COMMAND.match(line)
        assert match, f"not a workflow command: {line!r}"
        # Escaped data holds no line break; escaped properties hold no ":" or ",".
        properties = {}
        for pair in (match.group(2) or "").split(",") if match.group(2) else []:
            name, _, value = pair.partition("=")
            assert name in ("file", "line", "col", "endLine", "endColumn", "title"), name
            properties[name] = unescape(value, True)
        commands.append([match.group(1), properties, unescape(match.group(3), False)])
    return commands


print(json.dumps({"sarif": sarif, "junit": junit, "github": github}[sys.argv[1]](sys.stdin.read()), sort_keys=True))
