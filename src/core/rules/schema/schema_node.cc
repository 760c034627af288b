/*
 * Checks a schema node and what is nested under it, adding findings in a fixed order. After the
 * unknown-key test, a node with `$ref` gets only the reference rules; any other node is tested key
 * by key, and last for whether its properties and items suit its type. Nested mappings recurse,
 * while text standing in for a property or items node goes to the shorthand rule. The example
 * checker is handed down through the recursion so that its caches serve the whole tree.
 */
#include "core/rules/schema/schema_node.h"

#include "core/rules/schema/mapping_keys.h"
#include "core/rules/schema/schema_example.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

constexpr std::array<std::string_view, 3> REF_NODE_FIELDS = {"$ref", "required", "description"};

// Accepts null, booleans, the integers 0 and 1, and the listed words in any ASCII letter case.
// Nothing is trimmed, so "Yes" passes and " yes" does not.
bool is_lenient_boolean(const Value& value) {
  if (value.is_null() || value.is_bool()) return true;
  // as_int is read only after int_fits_64 has confirmed that the number fits.
  if (value.is_int()) return value.int_fits_64() && (value.as_int() == 0 || value.as_int() == 1);
  if (!value.is_text()) return false;
  const std::string& text = value.as_text();
  // The longest accepted word, "false", has five letters, so longer text is turned away before a
  // copy is built.
  if (text.size() > 5) return false;
  std::string lower;
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (std::string_view word : {"0", "1", "f", "t", "n", "y", "no", "yes", "off", "on", "false", "true"})
    if (lower == word) return true;
  return false;
}

// Number of code points, counting each byte that does not start a UTF-8 sequence
// as part of the one before.
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  // "é" is the two bytes C3 A9 in UTF-8; A9 masked with C0 gives 80 and is not counted, so the
  // result is 1.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool is_text_one_of(const Value& value, AllowedFields names) { return is_allowed_key(value, names); }

// The keys of a schema node, read in one pass: nodes are the most numerous
// mappings of a contract, and most of them hold only known keys.
struct NodeFields {
  // The pointers refer into the node and are valid only as long as it is. nullptr means the key is
  // not written, which differs from a pointer to a null value.
  const Value* type = nullptr;
  const Value* properties = nullptr;
  const Value* items = nullptr;
  const Value* nullable = nullptr;
  const Value* enum_values = nullptr;
  const Value* example = nullptr;
  const Value* ref = nullptr;
  bool unknown = false;
};

NodeFields read_node_fields(const Value& node) {
  NodeFields f;
  for (const auto& [key, value] : node.entries()) {
    if (!key.is_text()) {
      f.unknown = true;
      continue;
    }
    const std::string& k = key.as_text();
    if (k == "type") {
      f.type = &value;
    } else if (k == "properties") {
      f.properties = &value;
    } else if (k == "items") {
      f.items = &value;
    } else if (k == "nullable") {
      f.nullable = &value;
    } else if (k == "enum") {
      f.enum_values = &value;
    } else if (k == "example") {
      f.example = &value;
    } else if (k == "$ref") {
      f.ref = &value;
    } else if (k != "required" && k != "description" && k != "format") {
      // `required`, `description` and `format` are known but not kept. A node without unknown keys
      // skips the separate unknown-field pass, so a key named in this chain does not trigger that
      // pass by itself, whatever SCHEMA_ALLOWED_FIELDS says.
      f.unknown = true;
    }
  }
  return f;
}

// Makes an explicit null count as absent, so `items: null` is treated like a node without items.
const Value* non_null(const Value* value) { return value != nullptr && !value->is_null() ? value : nullptr; }

}  // namespace

// A true result guarantees that `$ref` exists and is text; check_ref_schema_node relies on this
// when it reads the text without another test.
bool has_strict_ref_shape(const Value& node) {
  for (const auto& [key, value] : node.entries()) {
    if (!is_allowed_key(key, REF_NODE_FIELDS)) return false;
  }
  const Value* ref = node.find("$ref");
  if (ref == nullptr || !ref->is_text()) return false;
  if (const Value* required = node.find("required"); required != nullptr && !is_lenient_boolean(*required))
    return false;
  if (const Value* description = node.find("description");
      description != nullptr && !description->is_null() && !description->is_text())
    return false;
  return true;
}

void check_ref_schema_node(FindingSink& sink, const FieldPath& field, const Value& node) {
  const Value* ref = node.find("$ref");
  const FieldPath ref_path = field.child("$ref");
  // A failed shape adds a finding here only when `$ref` itself is absent, null or not text. Other
  // causes, such as an extra key, add nothing at this point.
  if (!has_strict_ref_shape(node)) {
    if (ref == nullptr || ref->is_null()) {
      add_missing_field(sink, ref_path);
    } else if (!ref->is_text()) {
      add_type_finding(sink, ref_path, *ref, ExpectedKind::str);
    }
  } else if (is_blank(ref->as_text())) {
    std::string path = ref_path.str();
    add_invalid_value(sink, ref_path, "Field '" + path + "' must be non-empty.");
  }
  // Presence alone counts, even with a null value, and each forbidden key found gets its own
  // finding.
  for (std::string_view key : REF_FORBIDDEN_INLINE_FIELDS) {
    if (node.find(key) == nullptr) continue;
    std::string path = field.child(key).str();
    sink.add(SCHEMA_INVALID_VALUE, RULE_FIELD_VALUE, path, "Field '" + path + "' is not allowed for '$ref' nodes.");
  }
}

void check_shorthand_ref(FindingSink& sink, const FieldPath& field, const Value& text) {
  const std::string& raw = text.as_text();
  // "$User" passes. A lone "$" has only one code point, "$ " is trimmed to the same, and " $User"
  // fails because the first raw character must be '$'.
  if (!raw.empty() && raw[0] == '$' && code_points(trim(raw)) > 1) return;
  std::string path = field.str();
  add_invalid_value(sink, field, "Field '" + path + "' must use '$ModelRef' shorthand for string refs.");
}

void check_body_schema(FindingSink& sink, ExampleChecker& examples, const FieldPath& field, const Value& node,
                       std::string_view unknown_field_code) {
  // A full sink can take nothing more, so the rest of the subtree is not walked.
  if (sink.full()) return;
  const NodeFields fields = read_node_fields(node);
  // Runs before the `$ref` branch so that reference nodes are covered too. The code passed in
  // applies to this node alone: the recursive calls leave it out and use the default.
  if (fields.unknown) check_unknown_fields(sink, field, node, SCHEMA_ALLOWED_FIELDS, unknown_field_code);
  if (fields.ref != nullptr) {
    check_ref_schema_node(sink, field, node);
    return;
  }

  const Value* type = fields.type;
  if (type == nullptr || type->is_null()) {
    add_missing_field(sink, field.child("type"));
  } else if (!type->is_text()) {
    add_type_finding(sink, field.child("type"), *type, ExpectedKind::str);
  } else if (!is_text_one_of(*type, JSON_SCHEMA_TYPES)) {
    std::string path = field.child("type").str();
    add_invalid_value(sink, field.child("type"),
                      "Field '" + path + "' must be one of: array, boolean, integer, null, number, object, string.");
  }

  check_type(sink, field.child("nullable"), fields.nullable, ExpectedKind::boolean);

  const Value* properties = non_null(fields.properties);
  if (properties != nullptr) {
    const FieldPath properties_path = field.child("properties");
    if (check_type(sink, properties_path, properties, ExpectedKind::object)) {
      // Visiting properties in the checker's fixed key order makes the order of findings
      // independent of how the mapping was written.
      for (const ValueEntry* entry : examples.sorted_properties(*properties)) {
        const auto& [name, value] = *entry;
        const FieldPath property_path = properties_path.child(name);
        if (value.is_text()) {
          check_shorthand_ref(sink, property_path, value);
        } else if (check_type(sink, property_path, &value, ExpectedKind::object) && value.is_map()) {
          check_body_schema(sink, examples, property_path, value);
          // `required` is tested by the parent, because the recursive call does not look at it;
          // the root node and items nodes therefore get no such test.
          check_type(sink, property_path.child("required"), value.find("required"), ExpectedKind::boolean);
        }
        if (name.is_text() && is_blank(name.as_text())) {
          std::string path = properties_path.str();
          // Reported at the properties mapping itself, since a blank name would not make a
          // readable path.
          add_invalid_value(sink, properties_path, "Property name at '" + path + "' must be non-empty.");
        }
      }
    }
  }

  const Value* items = non_null(fields.items);
  if (items != nullptr) {
    const FieldPath items_path = field.child("items");
    if (items->is_text()) {
      check_shorthand_ref(sink, items_path, *items);
      items = nullptr;  // shorthand items are exempt from the type rule below
    } else if (check_type(sink, items_path, items, ExpectedKind::object)) {
      check_body_schema(sink, examples, items_path, *items);
    }
  }

  if (const Value* values = non_null(fields.enum_values); values != nullptr) {
    const FieldPath enum_path = field.child("enum");
    // The list test must come first, as items() is read only from a value known to be an array.
    if (check_type(sink, enum_path, values, ExpectedKind::array) && values->items().empty()) {
      std::string path = enum_path.str();
      add_invalid_value(sink, enum_path, "Field '" + path + "' must not be empty when provided.");
    }
  }

  // Not filtered through non_null: `example: null` is a written value, and on a "string" node it
  // is reported as incompatible.
  if (const Value* example = fields.example; example != nullptr) {
    examples.check(sink, field, node, *example);
  }

  // Any text counts as a type here, even an unlisted one, so a misspelt type with properties gets
  // this finding besides the one about its name. Without a text type there is nothing to compare.
  if (type != nullptr && type->is_text()) {
    const std::string& declared = type->as_text();
    if (properties != nullptr && declared != "object") {
      std::string path = field.child("properties").str();
      add_invalid_value(sink, field.child("properties"), "Field '" + path + "' is only valid when type is object.");
    }
    if (items != nullptr && declared != "array") {
      std::string path = field.child("items").str();
      add_invalid_value(sink, field.child("items"), "Field '" + path + "' is only valid when type is array.");
    }
  }
}

std::vector<ValidationDiagnostic> validate_body_schema(std::string_view relpath, std::string_view field,
                                                       const Value& node, std::string_view unknown_field_code) {
  FindingSink sink(relpath);
  ExampleChecker examples;
  check_body_schema(sink, examples, FieldPath(field), node, unknown_field_code);
  return sink.take();
}

std::vector<ValidationDiagnostic> validate_ref_schema_node(std::string_view relpath, std::string_view field,
                                                           const Value& node) {
  FindingSink sink(relpath);
  check_ref_schema_node(sink, FieldPath(field), node);
  return sink.take();
}

std::vector<ValidationDiagnostic> validate_shorthand_ref(std::string_view relpath, std::string_view field,
                                                         const Value& text) {
  FindingSink sink(relpath);
  // The shorthand check reads its value as text without testing it, so other kinds are kept out
  // here and give an empty list.
  if (text.is_text()) check_shorthand_ref(sink, FieldPath(field), text);
  return sink.take();
}

}  // namespace tembro
