/*
 * Checks one shared model mapping from the root inwards: unknown and missing keys first, then the
 * kinds of the fields, blank texts, and last the schema under `model`. All steps append to one
 * sink, so findings come out in that order, and a failed step does not stop the later ones.
 */
#include "core/rules/schema/shared_model.h"

#include "core/rules/schema/schema_example.h"
#include "core/rules/schema/schema_node.h"
#include "core/text/unicode.h"

namespace tembro {

ContractSchemaResult validate_shared_model_contract(const ContractDocument& document, const Value& data) {
  FindingSink sink(document.contract_relpath.generic_string());
  check_unknown_fields(sink, FieldPath("contract"), data, SHARED_ROOT_ALLOWED_FIELDS);
  // Unlike operation contracts, a key written with a null value counts as present.
  for (std::string_view field : SHARED_MODEL_REQUIRED_FIELDS)
    if (data.find(field) == nullptr) add_missing_field(sink, FieldPath(field));

  const Value* name = data.find("name");
  const Value* description = data.find("description");
  const Value* model = data.find("model");
  check_type(sink, FieldPath("name"), name, ExpectedKind::str);
  check_type(sink, FieldPath("description"), description, ExpectedKind::str);
  check_type(sink, FieldPath("model"), model, ExpectedKind::object);
  // The text test must precede `as_text`; a name of another kind is left to the type check above.
  if (name != nullptr && name->is_text() && is_blank(name->as_text()))
    add_invalid_value(sink, FieldPath("name"), "Field 'name' must be non-empty.");
  if (description != nullptr && description->is_text() && is_blank(description->as_text()))
    add_invalid_value(sink, FieldPath("description"), "Field 'description' must be non-empty.");
  if (model != nullptr && model->is_map()) {
    // Created per call, so no example state passes from one contract to the next.
    ExampleChecker examples;
    check_body_schema(sink, examples, FieldPath("model"), *model);
  }
  return ContractSchemaResult{std::nullopt, sink.take()};
}

}  // namespace tembro
