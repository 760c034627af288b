#include <string>

#include "core/rules/schema/building_blocks.h"
#include "core/rules/schema/contract_schema.h"
#include "core/rules/schema/schema_node.h"
#include "schema_test_support.h"

namespace tembro {
namespace {

using testing::lines;
using testing::Lines;
using testing::yaml;

Value text(std::string s) { return Value::text(std::move(s)); }

// {type: object, properties: {p: <inner>}, example: <example>} nested `depth` times
// around a leaf without `type`.
Value nested_objects(int depth) {
  Value node = Value::map({{text("description"), text("leaf")}});
  Value example = Value::map({});
  for (int i = 0; i < depth; ++i) {
    node = Value::map({{text("type"), text("object")},
                       {text("properties"), Value::map({{text("p"), node}})},
                       {text("example"), example}});
    example = Value::map({{text("p"), example}});
  }
  return node;
}

TEST(HostileInput, DeepestNestingTheReaderAcceptsIsWalked) {
  // Two YAML levels per schema level: the reader's depth limit allows about 500.
  const int depth = 500;
  auto findings = validate_body_schema("deep.yaml", "model", nested_objects(depth));
  std::string leaf = "model";
  for (int i = 0; i < depth; ++i) leaf += ".properties.p";
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].location, "deep.yaml:" + leaf + ".type");
  EXPECT_EQ(findings[0].message, "Missing required field '" + leaf + ".type'.");
}

TEST(HostileInput, DeepYamlDocument) {
  // A document right at the reader's depth limit, through schema nodes and examples.
  std::string doc = "contract_type: shared_model\nname: n\ndescription: d\nmodel: ";
  std::string close;
  for (int i = 0; i < 990; ++i) {
    doc += "{type: array, example: [[]], items: ";
    close += "}";
  }
  doc += "{type: string}" + close + "\n";
  ContractDocument document = testing::document(doc, "m.yaml");
  auto result = validate_contract_schema(document);
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics.back().code, "SCHEMA_INVALID_VALUE");
}

TEST(HostileInput, SharedSubtreesAreBoundedByTheFindingsLimit) {
  // Aliases make a list of a million wrong elements from a few lines; every element
  // reports at one location, and the sink stops well before memory runs out.
  std::string doc =
      "type: array\n"
      "items: {type: array, items: {type: array, items: {type: array, items: {type: array, items: {type: integer}}}}}\n"
      "a: &a [x, x, x, x, x, x, x, x, x, x]\n"
      "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
      "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
      "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
      "example: [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n";
  auto findings = validate_body_schema("bomb.yaml", "model", yaml(doc));
  ASSERT_EQ(findings.size(), FindingSink::MAX_FINDINGS + 1);
  EXPECT_EQ(findings.front().location, "bomb.yaml:model.a");
  EXPECT_EQ(findings[4].location, "bomb.yaml:model.items.items.items.items.items.example");
  EXPECT_EQ(lines({findings.back()}),
            Lines{"SCHEMA_INVALID_VALUE | field_value | bomb.yaml | Too many findings: only the first 10000 are "
                  "reported."});
}

TEST(HostileInput, ManyUnknownKeysReportTheSmallestFirst) {
  // More unknown keys than the limit, written in descending order: the findings
  // kept are the smallest keys, ascending.
  ValueEntries entries;
  for (int i = 12000; i > 0; --i) entries.emplace_back(Value::integer(i), Value());
  entries.emplace_back(text("type"), text("string"));
  auto findings = validate_body_schema("k.yaml", "model", Value::map(std::move(entries)));
  ASSERT_EQ(findings.size(), FindingSink::MAX_FINDINGS + 1);
  EXPECT_EQ(findings[0].location, "k.yaml:model.1");
  EXPECT_EQ(findings[1].location, "k.yaml:model.2");
  EXPECT_EQ(findings[FindingSink::MAX_FINDINGS - 1].location, "k.yaml:model.10000");
}

TEST(HostileInput, LongEnumsAndWideExamplesStayLinear) {
  // 20,000 enum values and 20,000 example elements: each element is looked up once.
  ValueList values, elements;
  for (int i = 0; i < 20000; ++i) {
    values.push_back(Value::integer(i));
    elements.push_back(Value::integer(19999 - i));
  }
  elements.push_back(Value::integer(-1));
  Value node =
      Value::map({{text("type"), text("array")},
                  {text("items"), Value::map({{text("type"), text("integer")}, {text("enum"), Value::list(values)}})},
                  {text("example"), Value::list(elements)}});
  EXPECT_EQ(lines(validate_body_schema("e.yaml", "model", node)),
            Lines{"SCHEMA_INVALID_VALUE | field_value | e.yaml:model.items.example | Field 'model.items.example' "
                  "must be one of the enum values declared in 'model.items.enum'."});
}

TEST(HostileInput, EveryValueKindWhereverAFieldIsExpected) {
  // Whatever a field holds, the stage reports and returns.
  const char* values[] = {"~",
                          "true",
                          "0",
                          "-1",
                          "1.5",
                          ".nan",
                          "x",
                          "''",
                          "2024-01-01",
                          "2024-01-01T00:00:00Z",
                          "!!binary aGk=",
                          "[]",
                          "{}",
                          "!!set {a: null}",
                          "!!omap [a: 1]",
                          "[[[]]]",
                          "{1: {2: 3}}"};
  const char* fields[] = {"contract_type", "method",  "path",     "auth",   "description",
                          "intent",        "request", "response", "errors", "local_models"};
  for (const char* field : fields) {
    for (const char* value : values) {
      std::string doc = std::string(field) + ": " + value + "\nresponse: {status: " + value + ", content: " + value +
                        ", body: " + value + "}\nerrors: [" + value + ", {code: " + value + ", body: " + value +
                        ", example: " + value + "}]\nlocal_models: {" + value + ": " + value + "}\n";
      auto parsed = parse_yaml_document(doc);
      if (!parsed.value) continue;  // an unhashable key is refused by the reader
      ContractDocument document;
      document.contract_relpath = "x.yaml";
      document.data = *parsed.value;
      auto result = validate_contract_schema(document);
      EXPECT_FALSE(result.diagnostics.empty()) << doc;
    }
  }
}

}  // namespace
}  // namespace tembro
