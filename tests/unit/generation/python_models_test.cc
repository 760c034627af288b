/*
 * Checks the value trees that describe generated Python model modules: their classes, fields,
 * aliases and imports. The names of shared models are worked out first from the components, and
 * that result is passed on when an operation module, a shared module or the route parameters are
 * built. The tests then search the returned tree by Python name, so they check the data given to
 * rendering and not finished source.
 */
#include "core/rules/generation/python_models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/models/errors.h"
#include "core/text/json_reader.h"
#include "generation_fixtures.h"

namespace tembro {
namespace {

using testing::invoice_operation;

// Two namespaces, with billing pointing into common by the short name "$Money". That link makes
// one shared module import another. "total" is not required, so its type comes out as optional.
const Value kComponents = parse_json(R"({
  "common.Money": {"type": "object", "properties": {
      "amount": {"type": "integer", "required": true},
      "currency": {"type": "string", "required": true, "enum": ["EUR", "USD"]}}},
  "billing.Invoice": {"type": "object", "properties": {"total": "$Money"}}
})");

// The result points into the given module, which must therefore stay alive while it is used. A
// null result means the class is absent, which some tests expect.
const Value* find_class(const Value& module, const std::string& name) {
  for (const Value& cls : module.find("classes")->items()) {
    if (cls.find("name")->as_text() == name) return &cls;
  }
  return nullptr;
}

// Searches by the Python name. A contract name such as "x-y" is found only under its generated
// form "x_y".
const Value* find_field(const Value& cls, const std::string& name) {
  for (const Value& field : cls.find("fields")->items()) {
    if (field.find("name")->as_text() == name) return &field;
  }
  return nullptr;
}

// Keeps the order of the module, so a comparison also checks which class statement comes first.
std::vector<std::string> class_names(const Value& module) {
  std::vector<std::string> out;
  for (const Value& cls : module.find("classes")->items()) out.push_back(cls.find("name")->as_text());
  return out;
}

// The argument is pasted into the schema text as it is, so it must be a complete JSON object,
// braces included.
Operation operation_with_body(const std::string& properties_json) {
  Operation operation = invoice_operation();
  operation.contract.request_body = parse_json(R"({"type": "object", "properties": )" + properties_json + "}");
  return operation;
}

// Each schema is used twice, as a body member and as a query parameter. Body types are strict
// because JSON already carries types, while query values arrive as text and must be converted.
// Being nullable or not being required each make the type optional. In a query, a plain object, a
// reference and a schema without a type are read as text.
TEST(PythonModels, PropertyTypesSayWhatTheContractSays) {
  struct Case {
    const char* schema;
    const char* body_type;   // as a body member
    const char* query_type;  // as the route reads a query parameter
  };
  const Case cases[] = {
      {R"({"type": "string", "required": true})", "StrictStr", "str"},
      {R"({"type": "integer", "required": true})", "StrictInt", "int"},
      {R"({"type": "number", "required": true})", "Union[StrictInt, StrictFloat]", "float"},
      {R"({"type": "boolean", "required": true})", "StrictBool", "bool"},
      {R"({"type": "string", "format": "date-time", "required": true})", "_dt.datetime", "_dt.datetime"},
      {R"({"type": "string", "format": "uuid", "required": true})", "_uuid.UUID", "_uuid.UUID"},
      {R"({"type": "string", "enum": ["a", "b"], "required": true})", R"(Literal["a", "b"])", R"(Literal["a", "b"])"},
      // A query parameter is read as text: an enum of numbers is checked by the model.
      {R"({"type": "integer", "enum": [1, 2], "required": true})", "Literal[1, 2]", "int"},
      {R"({"type": "string", "nullable": true, "required": true})", "Optional[StrictStr]", "Optional[str]"},
      {R"({"type": "string"})", "Optional[StrictStr]", "Optional[str]"},
      {R"({"type": "array", "items": {"type": "integer"}, "required": true})", "List[StrictInt]", "List[int]"},
      {R"({"type": "object", "required": true})", "Dict[str, Any]", "str"},
      {R"({"required": true})", "Any", "str"},
      {R"({"$ref": "common.Money", "required": true})", "Money", "str"},
  };
  const SharedModelNames names = shared_model_names(kComponents);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    Operation operation = operation_with_body(std::string(R"({"member": )") + c.schema + "}");
    operation.contract.request_query =
        parse_json(std::string(R"({"type": "object", "properties": {"member": )") + c.schema + "}}");
    const Value module = operation_models_module(operation, "request", "get_invoice", "GetInvoiceRequest", names);
    // The body class takes the request class name given above with "Body" added.
    const Value* body = find_class(module, "GetInvoiceRequestBody");
    // Stops the test here, as the next check dereferences the pointer.
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(find_field(*body, "member")->find("type")->as_text(), c.body_type);
    const Value parameters = route_parameters(operation, names);
    // The query has a single property, so its parameter is the first item.
    EXPECT_EQ(parameters.find("query")->items()[0].find("type")->as_text(), c.query_type);
  }
}

// Both members have the type Optional[StrictStr], so the type cannot tell "may be left out" from
// "may be null". The not_null list carries that difference: "a" may be missing but not null,
// whereas "b" may be either.
TEST(PythonModels, OptionalMembersThatMayNotBeNullAreChecked) {
  const SharedModelNames names = shared_model_names(kComponents);
  const Operation operation =
      operation_with_body(R"({"a": {"type": "string"}, "b": {"type": "string", "nullable": true}})");
  const Value module = operation_models_module(operation, "request", "get_invoice", "GetInvoiceRequest", names);
  const Value& not_null = *find_class(module, "GetInvoiceRequestBody")->find("not_null");
  ASSERT_EQ(not_null.size(), 1u);
  EXPECT_EQ(not_null.items()[0].as_text(), "a");
}

// A name needs an alias when it is no Python identifier, is a keyword, or would collide with
// something the class already uses: "json" and the "model_" prefix belong to Pydantic, and "List"
// is a typing name. These get the prefix "f_". The dash in "x-y" only turns into an underscore.
TEST(PythonModels, ContractNamesThatAreNotPythonNamesAreAliased) {
  const SharedModelNames names = shared_model_names(kComponents);
  const Operation operation = operation_with_body(
      R"({"x-y": {"type": "string"}, "class": {"type": "string"}, "model_id": {"type": "string"},)"
      R"( "json": {"type": "string"}, "List": {"type": "string"}, "x_y": {"type": "string"}, "1st": {"type": "string"}})");
  const Value module = operation_models_module(operation, "request", "get_invoice", "GetInvoiceRequest", names);
  std::vector<std::pair<std::string, std::string>> fields;
  for (const Value& field : find_class(module, "GetInvoiceRequestBody")->find("fields")->items()) {
    fields.emplace_back(field.find("wire")->as_text(), field.find("name")->as_text());
    // The flag must be set exactly when the two names differ, since the contract name would
    // otherwise be lost on the wire.
    EXPECT_EQ(field.find("aliased")->as_bool(), field.find("wire")->as_text() != field.find("name")->as_text());
  }
  // Fields keep the contract order, and the first to claim a name gets it. "x-y" has already taken
  // "x_y", so the later "x_y" gets a trailing underscore.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"x-y", "x_y"},  {"class", "f_class"}, {"model_id", "f_model_id"}, {"json", "f_json"}, {"List", "f_List"},
      {"x_y", "x_y_"}, {"1st", "f_1st"}};
  EXPECT_EQ(fields, expected);
}

TEST(PythonModels, LocalModelsAreClassesOfTheFirstModuleThatUsesThem) {
  const SharedModelNames names = shared_model_names(kComponents);
  // The request uses Line but not Node, while the response set below uses both. Line is therefore
  // shared and Node belongs to the response alone.
  Operation operation = operation_with_body(R"({"lines": {"type": "array", "items": "$Line"}})");
  operation.contract.local_models = parse_json(R"({
    "Line": {"type": "object", "properties": {"sku": {"type": "string", "required": true}}},
    "Node": {"type": "object", "properties": {"children": {"type": "array", "items": "$Node"}}}
  })");
  operation.contract.response_body =
      parse_json(R"({"type": "object", "properties": {"line": "$Line", "tree": "$Node"}})");

  const Value request = operation_models_module(operation, "request", "get_invoice", "GetInvoiceRequest", names);
  EXPECT_NE(find_class(request, "Line"), nullptr);
  EXPECT_EQ(find_class(request, "Node"), nullptr);

  // This call is not given the request module. It has to find out from the operation itself that
  // the request already defines Line.
  const Value response = operation_models_module(operation, "response", "get_invoice", "GetInvoiceResponse", names);
  // A second definition would give Python two unrelated classes for one model, so the response
  // imports the first.
  EXPECT_EQ(find_class(response, "Line"), nullptr);
  const Value& imports = *response.find("imports");
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports.items()[0].find("module")->as_text(), ".get_invoice_request");
  EXPECT_EQ(imports.items()[0].find("names")->items()[0].as_text(), "Line");
  // A model that contains itself is one class, named ahead of its statement.
  const Value* node = find_class(response, "Node");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(find_field(*node, "children")->find("type")->as_text(), "Optional[List[Node]]");
  // Node stands before the response class that has a field of its type.
  EXPECT_EQ(class_names(response), (std::vector<std::string>{"Node", "GetInvoiceResponse"}));
}

// No class is generated for such a body. The expected response name becomes an alias of the shared
// class, so code using that name still works.
TEST(PythonModels, ABodyThatIsAReferenceIsTheReferencedClass) {
  const SharedModelNames names = shared_model_names(kComponents);
  Operation operation = invoice_operation();
  operation.contract.response_body = parse_json(R"({"$ref": "billing.Invoice"})");
  const Value response = operation_models_module(operation, "response", "get_invoice", "GetInvoiceResponse", names);
  EXPECT_TRUE(class_names(response).empty());
  const Value& aliases = *response.find("aliases");
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases.items()[0].find("name")->as_text(), "GetInvoiceResponse");
  EXPECT_EQ(aliases.items()[0].find("type")->as_text(), "Invoice");
  // Three leading dots climb two packages above the one holding this module, where the shared
  // package is looked up.
  EXPECT_EQ(response.find("imports")->items()[0].find("module")->as_text(), "..._shared.billing");
}

// Imports placed after the classes let two namespaces refer to each other: when the second module
// loads, the first has already defined its own classes.
TEST(PythonModels, SharedModulesImportOtherNamespacesAfterTheirOwnClasses) {
  const SharedModelNames names = shared_model_names(kComponents);
  const Value billing = shared_models_module(kComponents, names, "billing");
  EXPECT_EQ(class_names(billing), std::vector<std::string>{"Invoice"});
  // The early list must stay empty, or the import would run before Invoice exists.
  EXPECT_TRUE(billing.find("imports")->items().empty());
  const Value& late = *billing.find("late_imports");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late.items()[0].find("module")->as_text(), ".common");
  EXPECT_EQ(find_field(*find_class(billing, "Invoice"), "total")->find("type")->as_text(), "Optional[Money]");
}

// Two contract names can fall together once they are made valid for Python. The dash in "my-ns"
// becomes an underscore, and "order_line" is cased as "OrderLine". Either clash raises an error
// instead of letting one model replace the other.
TEST(PythonModels, NamesThatCannotBecomeAModuleOrAClassAreReported) {
  struct Case {
    const char* components;
    const char* message;
  };
  const Case cases[] = {
      {R"({"my-ns.A": {"type": "object"}, "my_ns.B": {"type": "object"}})",
       "Shared model namespaces 'my-ns' and 'my_ns' would both be generated as module 'my_ns'."},
      {R"({"ns.order_line": {"type": "object"}, "ns.OrderLine": {"type": "object"}})",
       "Shared models 'ns.order_line' and 'ns.OrderLine' would both be generated as class 'OrderLine' of module 'ns'."},
  };
  for (const Case& c : cases) {
    try {
      shared_model_names(parse_json(c.components));
      ADD_FAILURE() << "no error for " << c.components;
    } catch (const InvalidValueError& error) {
      // The whole message is compared, including the order of the two names, which follows the
      // components.
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // Names no Python class can have are made into one.
  const SharedModelNames names =
      shared_model_names(parse_json(R"({"ns.none": {}, "ns.2fa": {}, "ns.List": {}, "ns.ümlaut": {}})"));
  // "none" is first cased to "None", a Python keyword, and so gets the suffix "Model".
  EXPECT_EQ(names.classes.at("ns.none"), "NoneModel");
  // A suffix would leave the digit in front, so here "Model" goes first.
  EXPECT_EQ(names.classes.at("ns.2fa"), "Model2fa");
  EXPECT_EQ(names.classes.at("ns.List"), "ListModel");
  // The non-ASCII letter is dropped and the rest is cased as usual.
  EXPECT_EQ(names.classes.at("ns.ümlaut"), "Mlaut");
}

}  // namespace
}  // namespace tembro
