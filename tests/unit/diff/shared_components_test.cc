/*
 * Follows shared models from contract documents to OpenAPI components and on into generated
 * output. Hand-built documents go straight to build_openapi_components to check naming, order and
 * rejection; the later tests put YAML files into a DiffProject and look for the components in the
 * plan. A component is named after its directory and its model name, so two models may share a
 * name only across directories.
 */
#include <gtest/gtest.h>

#include "application/services/generated_artifacts.h"
#include "core/rules/generation/python_literal.h"
#include "unit/diff/diff_fixture.h"

namespace tembro::testing {
namespace {

Value t(const char* text) { return Value::text(text); }

// Builds a document located under the models directory. Passing no data together with a parse
// error imitates a file that could not be read as YAML.
ContractDocument model_document(const char* relpath, std::optional<Value> data,
                                std::optional<std::string> parse_error = std::nullopt) {
  return ContractDocument{kModels / relpath, relpath, std::move(data), std::move(parse_error)};
}

// The name goes in unchanged, blanks included, so callers can test trimming and blank names.
Value shared_model(const char* name, Value model = Value::map({{t("type"), t("object")}})) {
  return Value::map({{t("contract_type"), t("shared_model")}, {t("name"), t(name)}, {t("model"), std::move(model)}});
}

TEST(OpenAPIComponents, NamespacedByDirectoryInDocumentOrder) {
  // Names are trimmed, and the contract type is matched without regard to case or outer blanks, so
  // " Shared_Model " still counts. UserSummary appears twice without a clash because users and
  // billing are separate namespaces.
  const Value components = build_openapi_components({
      model_document("users/summary.yaml", shared_model("  UserSummary ")),
      model_document("billing/summary.yaml", shared_model("UserSummary", Value::map({{t("$ref"), t("$x.Y")}}))),
      model_document("users/op.yaml", Value::map({{t("method"), t("GET")}})),  // not a shared model: skipped
      model_document("users/other.yaml", Value::map({{t("contract_type"), t(" Shared_Model ")},
                                                     {t("name"), t("Other")},
                                                     {t("model"), Value::map({})}})),
  });
  // Shorthand references stay as written; the literal sorts by name.
  EXPECT_EQ(python_literal(components),
            "{\"billing.UserSummary\": {\"$ref\": \"$x.Y\"}, \"users.Other\": {}, "
            "\"users.UserSummary\": {\"type\": \"object\"}}");
  ASSERT_EQ(components.entries().size(), 3u);
  // The map itself keeps document order: users.UserSummary comes first here, although
  // billing.UserSummary leads the sorted literal above.
  EXPECT_EQ(components.entries()[0].first.as_text(), "users.UserSummary");
}

TEST(OpenAPIComponents, BrokenSharedModelsStopTheRun) {
  // The first two rows have no mapping in which to look up a contract type, yet they stop the run
  // instead of being skipped like an operation. A blank name and an absent name give the same
  // message.
  const struct {
    ContractDocument document;
    const char* message;
  } cases[] = {
      {model_document("users/a.yaml", std::nullopt, "mapping values are not allowed here"),
       "Invalid shared model at users/a.yaml: mapping values are not allowed here"},
      {model_document("users/a.yaml", Value::list({})),
       "Invalid shared model at users/a.yaml: root must be a mapping."},
      {model_document("users/a.yaml", shared_model("   ")),
       "Invalid shared model at users/a.yaml: missing non-empty name."},
      {model_document("users/a.yaml",
                      Value::map({{t("contract_type"), t("shared_model")}, {t("model"), Value::map({})}})),
       "Invalid shared model at users/a.yaml: missing non-empty name."},
      {model_document("users/a.yaml", shared_model("A", Value::list({}))),
       "Invalid shared model at users/a.yaml: model must be a mapping."},
  };
  for (const auto& c : cases) {
    try {
      build_openapi_components({c.document});
      // Reached only when nothing was thrown; without it a broken model that was accepted would
      // pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const InvalidValueError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(OpenAPIComponents, SameNameInOneDirectoryIsADuplicate) {
  try {
    // The file name plays no part in the component name, so a.yaml and b.yaml both yield
    // users.User.
    build_openapi_components(
        {model_document("users/a.yaml", shared_model("User")), model_document("users/b.yaml", shared_model("User"))});
    ADD_FAILURE();
  } catch (const InvalidValueError& error) {
    EXPECT_EQ(std::string(error.what()), "Duplicate shared model component 'users.User'.");
  }
}

TEST(OpenAPIComponents, ReachTheDocumentationTemplate) {
  DiffProject project;
  project.files.add_file(kModels / "users/summary.yaml",
                         "contract_type: shared_model\nname: UserSummary\nmodel:\n  type: object\n");
  // The last argument switches scaffolding off for this run, leaving generated files alone in the
  // plan. Index 1 is openapi_docs.py.
  const GenerationPlan plan = project.run(std::nullopt, std::nullopt, false);
  EXPECT_NE(plan.changes[1].content.find("COMPONENTS = {\"users.UserSummary\": {\"type\": \"object\"}}\n"),
            std::string::npos);

  // The same name again in the same directory makes the next run throw, so the duplicate check
  // also holds for models loaded from files.
  project.files.add_file(kModels / "users/again.yaml", "contract_type: shared_model\nname: UserSummary\nmodel: {}\n");
  EXPECT_THROW(project.run(), InvalidValueError);
}

TEST(OpenAPIComponents, GetAPackageOfOneModulePerNamespaceAfterTheRuntime) {
  const std::string kIdProperty = "  properties:\n    id:\n      type: string\n";
  DiffProject project;
  project.files.add_file(kModels / "users/summary.yaml",
                         "contract_type: shared_model\nname: UserSummary\nmodel:\n  type: object\n" + kIdProperty);
  project.files.add_file(kModels / "billing/money.yaml",
                         "contract_type: shared_model\nname: Money\nmodel:\n  type: object\n" + kIdProperty);
  // An operation in the billing directory gives that namespace its own package too, next to its
  // module inside _shared.
  project.add_contract("billing/get_invoice.yaml", operation_yaml("GET", "/invoices/{invoice_id}"));
  const GenerationPlan plan = project.run(std::nullopt, std::nullopt, false);

  const auto lines = change_lines(plan);
  ASSERT_EQ(lines.size(), 14u);
  // The slice covers positions 2 to 7, where the shared package sits between the runtime and the
  // first operation package. Within it billing precedes users, although the users model was added
  // first.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 8),
            (std::vector<std::string>{
                "ADD .tembro/output/api/openapi.json",
                "ADD .tembro/output/api/_runtime.py",
                "ADD .tembro/output/api/_shared/__init__.py",
                "ADD .tembro/output/api/_shared/billing.py",
                "ADD .tembro/output/api/_shared/users.py",
                "ADD .tembro/output/api/billing/__init__.py",
            }));
  EXPECT_EQ(plan.changes[4].content, generated_package_init_content("_shared", ""));
  EXPECT_EQ(plan.changes[5].content, "# shared billing Money\n");
  EXPECT_EQ(plan.changes[6].content, "# shared users UserSummary\n");
  // Index 2 is openapi.json, written compactly, so the searched text has no blanks after colons.
  EXPECT_NE(plan.changes[2].content.find("\"schemas\":{\"billing.Money\":{"), std::string::npos);
}

}  // namespace
}  // namespace tembro::testing
