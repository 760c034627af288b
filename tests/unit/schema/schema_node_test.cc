/*
 * Pins the rules for a single body schema node and for the examples inside it. Both finding tables
 * go through node(), which parses a short YAML text and runs validate_body_schema under the fixed
 * path m.yaml and the name model, so locations start with m.yaml:model. Findings are compared as
 * ordered text lines. Two helpers, has_strict_ref_shape and is_example_type_compatible, are also
 * tested directly, and their answers help to explain some less obvious rows of the tables.
 */
#include "core/rules/schema/schema_node.h"

#include "core/rules/schema/schema_example.h"
#include "schema_test_support.h"

namespace tembro {
namespace {

using testing::lines;
using testing::Lines;
using testing::yaml;

// The unknown-field code is a parameter because request bodies use their own; the default serves
// the other cases. Since yaml() turns a null document into an empty map, a null node cannot be
// passed through here.
Lines node(std::string_view text, std::string_view unknown_code = SCHEMA_UNKNOWN_FIELD) {
  return lines(validate_body_schema("m.yaml", "model", yaml(text), unknown_code));
}

// Properties are visited in name order: c, b, a, d, e are reported as a, b, c, e, with the null d
// giving nothing. Unknown keys are sorted too, but not simply as text: True comes before 2,
// although the digit sorts first as a character. A boolean key is printed as True, whatever its
// spelling in the YAML. Some values pass without a finding, such as items: $Tag on an object node,
// where an inline items schema is rejected, and a description that is a number.
TEST(SchemaNode, Findings) {
  // A blank $ref is reported in these rows only when the node has the strict reference shape
  // tested further down. {$ref: ''} has it and is reported; adding nullable: true, or required: 2,
  // breaks the shape and the finding goes away, while required: 'Off' keeps it. A null $ref is
  // instead a missing field, and the keys not allowed beside it follow in a fixed order, type
  // first, though the text lists type last. The value x of that type is not checked against the
  // list of types.
  const std::pair<std::string_view, Lines> cases[] = {
      {"{type: object, properties: {name: {type: string}, tags: {type: array, items: $Tag}}}", {}},
      {"{type: object, properties: {status: {}}}",
       {"SCHEMA_MISSING_FIELD | required_field | m.yaml:model.properties.status.type | Missing required field "
        "'model.properties.status.type'."}},
      {"{description: no type}",
       {"SCHEMA_MISSING_FIELD | required_field | m.yaml:model.type | Missing required field 'model.type'."}},
      {"{type: Object}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.type | Field 'model.type' must be one of: array, boolean, "
        "integer, null, number, object, string."}},
      // A type of the wrong kind: the properties and items rules no longer apply.
      {"{type: [object], properties: {}, items: {type: string}}",
       {"SCHEMA_INVALID_TYPE | field_type | m.yaml:model.type | Field 'model.type' must be of type str, got list."}},
      {"{type: object, items: $Tag}", {}},
      {"{type: object, items: {type: string}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.items | Field 'model.items' is only valid when type is "
        "array."}},
      {"{type: array, items: 5}",
       {"SCHEMA_INVALID_TYPE | field_type | m.yaml:model.items | Field 'model.items' must be of type object, got "
        "int."}},
      {"{type: string, properties: {a: {type: string}}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties | Field 'model.properties' is only valid when "
        "type is object."}},
      {"{type: object, properties: [a]}",
       {"SCHEMA_INVALID_TYPE | field_type | m.yaml:model.properties | Field 'model.properties' must be of type "
        "object, got list."}},
      {"{type: object, properties: {c: '$  ', b: $, a: User, d: null, e: 5}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties.a | Field 'model.properties.a' must use "
        "'$ModelRef' shorthand for string refs.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties.b | Field 'model.properties.b' must use "
        "'$ModelRef' shorthand for string refs.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties.c | Field 'model.properties.c' must use "
        "'$ModelRef' shorthand for string refs.",
        "SCHEMA_INVALID_TYPE | field_type | m.yaml:model.properties.e | Field 'model.properties.e' must be of type "
        "object, got int."}},
      {"{type: array, items: ' $Tag'}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.items | Field 'model.items' must use '$ModelRef' "
        "shorthand for string refs."}},
      {"{type: object, properties: {' ': {type: string}}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties | Property name at 'model.properties' must be "
        "non-empty."}},
      // The `required` finding follows the findings inside the property.
      {"{type: object, properties: {a: {type: string, required: 'yes', x: 1}}}",
       {"SCHEMA_UNKNOWN_FIELD | unknown_field | m.yaml:model.properties.a.x | Unknown field 'x' in "
        "model.properties.a.",
        "SCHEMA_INVALID_TYPE | field_type | m.yaml:model.properties.a.required | Field "
        "'model.properties.a.required' must be of type bool, got str."}},
      {"{type: string, nullable: 1, enum: []}",
       {"SCHEMA_INVALID_TYPE | field_type | m.yaml:model.nullable | Field 'model.nullable' must be of type bool, got "
        "int.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.enum | Field 'model.enum' must not be empty when "
        "provided."}},
      {"{type: string, enum: !!set {a: null}, format: anything, description: 5}",
       {"SCHEMA_INVALID_TYPE | field_type | m.yaml:model.enum | Field 'model.enum' must be of type array, got "
        "set."}},
      {"{type: string, zeta: 1, alpha: 2, 2: x, true: y}",
       {"SCHEMA_UNKNOWN_FIELD | unknown_field | m.yaml:model.True | Unknown field 'True' in model.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | m.yaml:model.2 | Unknown field '2' in model.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | m.yaml:model.alpha | Unknown field 'alpha' in model.",
        "SCHEMA_UNKNOWN_FIELD | unknown_field | m.yaml:model.zeta | Unknown field 'zeta' in model."}},
      // References.
      {"{$ref: common.Page, required: true, description: Page}", {}},
      {"{$ref: User, type: object}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.type | Field 'model.type' is not allowed for '$ref' "
        "nodes."}},
      {"{$ref: ''}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.$ref | Field 'model.$ref' must be non-empty."}},
      {"{$ref: '', nullable: true}", {}},
      {"{$ref: ' ', required: 'Off'}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.$ref | Field 'model.$ref' must be non-empty."}},
      {"{$ref: ' ', required: 2}", {}},
      {"{$ref: null, example: 1, enum: [1], items: {}, properties: {}, type: x}",
       {"SCHEMA_MISSING_FIELD | required_field | m.yaml:model.$ref | Missing required field 'model.$ref'.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.type | Field 'model.type' is not allowed for '$ref' "
        "nodes.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties | Field 'model.properties' is not allowed for "
        "'$ref' nodes.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.items | Field 'model.items' is not allowed for '$ref' "
        "nodes.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.enum | Field 'model.enum' is not allowed for '$ref' "
        "nodes.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' is not allowed for '$ref' "
        "nodes."}},
      {"{$ref: [User], other: 1}",
       {"SCHEMA_UNKNOWN_FIELD | unknown_field | m.yaml:model.other | Unknown field 'other' in model.",
        "SCHEMA_INVALID_TYPE | field_type | m.yaml:model.$ref | Field 'model.$ref' must be of type str, got list."}},
  };
  // The comparison is exact, so a repeated or reordered finding fails the case too; the streamed
  // text identifies it.
  for (const auto& [text, expected] : cases) EXPECT_EQ(node(text), expected) << text;
}

// The code passed in applies to the node's own unknown keys. Nested properties go back to the
// general code, so x and y get different codes in a single run.
TEST(SchemaNode, OnlyTheTopNodeUsesTheRequestCode) {
  // The outer parentheses keep the comma between the two expected lines from splitting the macro's
  // arguments.
  EXPECT_EQ(node("{type: object, x: 1, properties: {a: {type: string, y: 1}}}", REQUEST_UNKNOWN_FIELD),
            (Lines{"validation.request-unknown-field | unknown_field | m.yaml:model.x | Unknown field 'x' in model.",
                   "SCHEMA_UNKNOWN_FIELD | unknown_field | m.yaml:model.properties.a.y | Unknown field 'y' in "
                   "model.properties.a."}));
}

// Fixes which nodes count as a plain reference: a string $ref, optionally with a string
// description and a required value that can be read as a boolean.
TEST(SchemaNode, StrictReferenceShapeAcceptsLenientBooleans) {
  // Each value is pasted into the YAML as it stands, so 0 is an integer and '0' a string, and both
  // are accepted. Words match in either letter case, as 'T' and 'off' show, and null is accepted
  // as well.
  for (std::string_view required : {"true", "0", "1", "'0'", "'T'", "'YES'", "'off'", "'n'", "null"})
    EXPECT_TRUE(has_strict_ref_shape(yaml("{$ref: X, required: " + std::string(required) + "}"))) << required;
  // Each text breaks the shape in one way: an integer other than 0 or 1, an unknown word, a float
  // even though it equals 1, a description that is not a string, an extra key, and a $ref that is
  // not a string. The loop variable hides the node() helper inside this loop.
  for (std::string_view node : {"{$ref: X, required: 2}", "{$ref: X, required: 'maybe'}", "{$ref: X, required: 1.0}",
                                "{$ref: X, description: 3}", "{$ref: X, nullable: true}", "{$ref: 3}"})
    EXPECT_FALSE(has_strict_ref_shape(yaml(node))) << node;
}

// Examples have no entry point of their own here: their findings come out of the same
// validate_body_schema run as the node findings, so a row may contain both kinds.
Lines example(std::string_view text) { return node(text); }

// A property is required of an example only when its required value is a real boolean. Unquoted
// yes is read as true, so example: {} must include id; the string 'yes' gives a type finding for
// required and no demand for id. An example key with a null value is still checked, so null does
// not fit a string. In an object, undeclared keys come first in sorted order, then missing
// required ones, then the values: b, z, c, a.
TEST(SchemaExample, Findings) {
  // The enum test is looser than the type test. It takes 1 and true as equal, 1 and 1.0 as equal,
  // and ignores key order in maps. So 10.0 against an enum holding 10 gets only the type finding,
  // because a float is no integer, while 11 fits the type and gets the enum finding. List items
  // share one location without an index: in [1, x, 2.5] the 1 passes and the other two give
  // identical lines. Items written as $Tag are not checked.
  const std::pair<std::string_view, Lines> cases[] = {
      {"{type: object, properties: {id: {type: string, required: true}}, example: {id: x}}", {}},
      {"{type: object, properties: {id: {type: string, required: true}}, example: {}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example.id | Field 'model.example' must include required "
        "property 'id'."}},
      {"{type: object, properties: {id: {type: string, required: yes}}, example: {}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example.id | Field 'model.example' must include required "
        "property 'id'."}},
      {"{type: object, properties: {id: {type: string, required: 'yes'}}, example: {}}",
       {"SCHEMA_INVALID_TYPE | field_type | m.yaml:model.properties.id.required | Field "
        "'model.properties.id.required' must be of type bool, got str."}},
      {"{type: integer, example: true}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' must be compatible with "
        "type 'integer'."}},
      {"{type: string, example: 2024-01-01}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' must be compatible with "
        "type 'string'."}},
      {"{type: string, example: null}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' must be compatible with "
        "type 'string'."}},
      {"{type: number, example: 3}", {}},
      {"{type: 'null', example: null}", {}},
      {"{type: Thing, example: 3}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.type | Field 'model.type' must be one of: array, boolean, "
        "integer, null, number, object, string."}},
      {"{type: string, enum: [1], example: 1.0}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' must be compatible with "
        "type 'string'."}},
      {"{type: string, enum: [a, b], example: c}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' must be one of the enum "
        "values declared in 'model.enum'."}},
      {"{type: integer, enum: [true], example: 1}", {}},
      {"{type: object, enum: [{a: 1, b: [x]}], example: {b: [x], a: 1.0}}", {}},
      {"{type: integer, enum: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], example: 10.0}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' must be compatible with "
        "type 'integer'."}},
      {"{type: integer, enum: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], example: 11}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example | Field 'model.example' must be one of the enum "
        "values declared in 'model.enum'."}},
      {"{type: array, items: {type: integer}, example: [1, x, 2.5]}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.items.example | Field 'model.items.example' must be "
        "compatible with type 'integer'.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.items.example | Field 'model.items.example' must be "
        "compatible with type 'integer'."}},
      {"{type: array, items: $Tag, example: [1, x]}", {}},
      {"{type: object, properties: {a: {type: string}, c: {type: integer, required: true}}, example: {z: 1, a: 2, b: "
       "3}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example.b | Field 'model.example.b' is not declared in "
        "'model.properties'.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example.z | Field 'model.example.z' is not declared in "
        "'model.properties'.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.example.c | Field 'model.example' must include required "
        "property 'c'.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties.a.example | Field 'model.properties.a.example' "
        "must be compatible with type 'string'."}},
      // The property's own example and the object's example are both checked, at one location.
      {"{type: object, properties: {a: {type: string, example: 1}}, example: {a: 2}}",
       {"SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties.a.example | Field 'model.properties.a.example' "
        "must be compatible with type 'string'.",
        "SCHEMA_INVALID_VALUE | field_value | m.yaml:model.properties.a.example | Field 'model.properties.a.example' "
        "must be compatible with type 'string'."}},
      // A referenced property only meets the enum test.
      {"{type: object, properties: {a: {$ref: User}}, example: {a: 1}}", {}},
      {"{type: object, properties: {1: {type: string}}, example: {1.0: x, true: y}}", {}},
  };
  // Identical findings are not merged, so a case that expects the same line twice fails if it
  // appears once.
  for (const auto& [text, expected] : cases) EXPECT_EQ(example(text), expected) << text;
}

// The test goes by the kind of the parsed value, not by whether it could be converted: 7.0 is no
// integer, and true is neither an integer nor a number.
TEST(SchemaExample, TypeCompatibility) {
  // The values are YAML, so no is a boolean, ~ is null, and '' is an empty string, which does not
  // fit null. A set is not an array. A type name outside the known list accepts a value of another
  // kind, as the last row shows; this agrees with the Thing case above, which reports the type but
  // not its example.
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"object", "{}", true},    {"object", "[]", false}, {"array", "[1]", true},  {"array", "!!set {a: null}", false},
      {"string", "x", true},     {"string", "1", false},  {"integer", "7", true},  {"integer", "true", false},
      {"integer", "7.0", false}, {"number", "7", true},   {"number", "7.5", true}, {"number", "false", false},
      {"boolean", "no", true},   {"boolean", "0", false}, {"null", "~", true},     {"null", "''", false},
      {"Anything", "[1]", true},
  };
  // The value is wrapped under a key because yaml() replaces a document that is null with an empty
  // map, so a bare ~ would arrive as a map. Taking the first entry's value keeps the null.
  for (auto [type, value, fits] : cases)
    EXPECT_EQ(is_example_type_compatible(type, yaml("v: " + std::string(value)).entries()[0].second), fits)
        << type << " " << value;
}

}  // namespace
}  // namespace tembro
