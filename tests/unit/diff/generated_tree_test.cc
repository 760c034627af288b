#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "application/services/draft_changes.h"
#include "application/services/generated_artifacts.h"
#include "application/services/postprocess_python.h"
#include "core/rules/generation/python_literal.h"
#include "unit/diff/diff_fixture.h"

namespace tembro::testing {
namespace {

const std::string kGet = operation_yaml("GET", "/invoices/{invoice_id}", "Get invoice");

TEST(GeneratedTree, OneOperationPlansTheTreeInOrder) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);

  const GenerationPlan plan = project.run(std::nullopt, std::nullopt, false);

  EXPECT_TRUE(plan.diagnostics.empty());
  EXPECT_EQ(plan.generated_dir_path, kGenerated);
  EXPECT_EQ(change_lines(plan), (std::vector<std::string>{
                                    "ADD .tembro/output/api/operation_map.py",
                                    "ADD .tembro/output/api/openapi_docs.py",
                                    "ADD .tembro/output/api/openapi.json",
                                    "ADD .tembro/output/api/_runtime.py",
                                    "ADD .tembro/output/api/billing/__init__.py",
                                    "ADD .tembro/output/api/billing/routes/__init__.py",
                                    "ADD .tembro/output/api/billing/models/__init__.py",
                                    "ADD .tembro/output/api/billing/routes/get_invoice.py",
                                    "ADD .tembro/output/api/billing/models/get_invoice_request.py",
                                    "ADD .tembro/output/api/billing/models/get_invoice_response.py",
                                    "ADD .tembro/output/api/billing/models/get_invoice_error.py",
                                }));
  // Each template saw its own context.
  EXPECT_EQ(plan.changes[0].content,
            "# operation map\n# billing_get_invoice billing.routes.get_invoice\nOPERATIONS = 1\n");
  EXPECT_EQ(plan.changes[1].content,
            "# docs extensions=True auth=(\"public\", \"bearer\")\nCOMPONENTS = {}\n"
            "# billing_get_invoice active\n");
  // The document is built as compact JSON, not rendered from a template.
  EXPECT_EQ(plan.changes[2].content.rfind("{\"openapi\":", 0), 0u);
  EXPECT_NE(plan.changes[2].content.find("\"/invoices/{invoice_id}\":{\"get\":"), std::string::npos);
  EXPECT_EQ(plan.changes[2].content.find('\n'), plan.changes[2].content.size() - 1);  // one line
  EXPECT_EQ(plan.changes[2].content.find("\": "), std::string::npos);
  EXPECT_EQ(plan.changes[3].content, "# runtime\n");
  EXPECT_EQ(plan.changes[6].content,
            "\"\"\"Generated package marker for billing.models. Do not edit manually.\"\"\"\n\n"
            "__all__: tuple[str, ...] = ()\n");
  EXPECT_EQ(plan.changes[7].content,
            "# router billing_get_invoice GET\nfrom ..models.x import BillingGetInvoiceRequest\n\n"
            "def route():\n    pass\n");
  EXPECT_EQ(plan.changes[9].content, "class BillingGetInvoiceResponse:\n    kind = \"response\"\n");
}

TEST(GeneratedTree, TwoOperationsInOneDomainShareOneSetOfMarkers) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  project.add_contract("billing/list_invoices.yaml", operation_yaml("GET", "/invoices"));
  project.add_contract("users/get_user.yaml", operation_yaml("GET", "/users/{id}"));

  const auto lines = change_lines(project.run(std::nullopt, std::nullopt, false));

  ASSERT_EQ(lines.size(), 4u + 3u * 2u + 4u * 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.begin() + 10),
            (std::vector<std::string>{
                "ADD .tembro/output/api/billing/__init__.py",
                "ADD .tembro/output/api/billing/routes/__init__.py",
                "ADD .tembro/output/api/billing/models/__init__.py",
                "ADD .tembro/output/api/users/__init__.py",
                "ADD .tembro/output/api/users/routes/__init__.py",
                "ADD .tembro/output/api/users/models/__init__.py",
            }));
  EXPECT_EQ(lines[10], "ADD .tembro/output/api/billing/routes/get_invoice.py");
  EXPECT_EQ(lines[14], "ADD .tembro/output/api/billing/routes/list_invoices.py");
  EXPECT_EQ(lines[18], "ADD .tembro/output/api/users/routes/get_user.py");
}

TEST(GeneratedTree, EmptyProjectStillPlansTheMapAndTheDocs) {
  DiffProject project;
  const GenerationPlan plan = project.run(std::nullopt, std::nullopt, false);
  EXPECT_EQ(change_lines(plan), (std::vector<std::string>{
                                    "ADD .tembro/output/api/operation_map.py",
                                    "ADD .tembro/output/api/openapi_docs.py",
                                    "ADD .tembro/output/api/openapi.json",
                                    "ADD .tembro/output/api/_runtime.py",
                                }));
  EXPECT_EQ(plan.changes[0].content, "# operation map\nOPERATIONS = 0\n");
}

TEST(GeneratedTree, NoneModeKeepsTheRenderedTextAndOtherModesFormatInOneBatch) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);

  const GenerationPlan rendered = project.run(std::nullopt, std::nullopt, false);
  // The renderer trims trailing white space and ends the text with one line feed; nothing else.
  EXPECT_EQ(rendered.changes[0].content,
            "# operation map\n# billing_get_invoice billing.routes.get_invoice\nOPERATIONS = 1\n");
  EXPECT_TRUE(project.formatter.formatted.empty());

  project.config.config.generator.postprocess = "black";
  const GenerationPlan formatted = project.run();  // scaffolding on: the scaffold joins the batch
  // One batch, none for "none"; every file but openapi.json goes to the formatter.
  EXPECT_EQ(project.formatter.batch_sizes, std::vector<std::size_t>{14u});
  ASSERT_EQ(formatted.changes.size(), 15u);
  EXPECT_EQ(formatted.changes[0].content, rendered.changes[0].content + "# formatted\n");
  EXPECT_EQ(formatted.changes[2].path, kGenerated / "openapi.json");
  EXPECT_EQ(formatted.changes[2].content, rendered.changes[2].content);
  EXPECT_EQ(formatted.changes[3].content, "# runtime\n# formatted\n");
  EXPECT_EQ(formatted.changes[14].path, kScaffold / "error_mapper.py");
  EXPECT_EQ(formatted.changes[14].content, "# errors\n# formatted\n");
}

TEST(GeneratedTree, ChangeTypesCompareTheFormattedTextWithTheDisk) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  const GenerationPlan first = project.run(std::nullopt, std::nullopt, false);
  for (const auto& change : first.changes) project.files.add_file(change.path, change.content);
  // CR LF on disk reads as LF; a changed file is an update.
  project.files.add_file(first.changes[4].path,
                         "\"\"\"Generated package marker for billing. Do not edit manually."
                         "\"\"\"\r\n\r\n__all__: tuple[str, ...] = ()\r\n");
  project.files.add_file(first.changes[7].path, "# edited by hand\n");
  project.files.add_file(kGenerated / "billing/routes/extra.py", "x = 1\n");
  project.files.add_file(kGenerated / "README.md", "notes\n");

  const GenerationPlan second = project.run(std::nullopt, std::nullopt, false);

  const auto lines = change_lines(second);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[2], "SAME .tembro/output/api/openapi.json");
  EXPECT_EQ(lines[4], "SAME .tembro/output/api/billing/__init__.py");
  EXPECT_EQ(lines[7], "UPDATE .tembro/output/api/billing/routes/get_invoice.py");
  EXPECT_EQ(lines[8], "SAME .tembro/output/api/billing/models/get_invoice_request.py");
  EXPECT_EQ(lines[11], "REMOVE .tembro/output/api/billing/routes/extra.py");
  EXPECT_EQ(second.changes[11].content, "");
}

TEST(GeneratedTree, PlanWithoutTextsHandsTheChangedTextsToTheApplierInPlanOrder) {
  for (const char* mode : {"none", "black"}) {
    SCOPED_TRACE(mode);
    DiffProject project;
    project.config.config.generator.postprocess = mode;
    project.add_contract("billing/get_invoice.yaml", kGet);
    for (const auto& change : project.run().changes) project.files.add_file(change.path, change.content);
    project.add_contract("billing/list_invoices.yaml", operation_yaml("GET", "/invoices"));
    project.files.add_file(kGenerated / "billing/routes/get_invoice.py", "# edited by hand\n");
    project.files.add_file(kGenerated / "billing/routes/extra.py", "x = 1\n");
    const GenerationPlan full = project.run();

    const JinjaTemplateRenderer renderer(project.project_templates_dir, project.templates);
    const DiffService service(project.config, project.contracts, project.contracts, renderer, project.files,
                              project.baselines(), project.formatter);
    std::vector<std::pair<fs::path, std::string>> written;
    std::size_t seen_changes = 0;
    const GenerationPlan bare = service.run_without_texts(
        kProject, std::nullopt, std::nullopt, std::nullopt, std::nullopt, [&](const GenerationPlan& plan) {
          seen_changes = plan.changes.size();
          return [&](const PlannedChange& change, std::string_view text) {
            written.emplace_back(change.path, std::string(text));
          };
        });

    EXPECT_EQ(change_lines(bare), change_lines(full));
    EXPECT_EQ(seen_changes, full.changes.size());
    std::vector<std::pair<fs::path, std::string>> expected;
    for (const auto& change : full.changes) {
      if (change.change_type == CHANGE_ADD || change.change_type == CHANGE_UPDATE) {
        expected.emplace_back(change.path, change.content);
      }
    }
    EXPECT_EQ(written, expected);
    EXPECT_GE(expected.size(), 6u) << "the new operation's files, the shared modules and the edited router";
    for (const auto& change : bare.changes) EXPECT_EQ(change.content, "") << change.path;
  }
}

TEST(GeneratedTree, ApplierGetsWhatTheDocumentsSawWhenOnlyTheyChanged) {
  // A map template that changes the entries it shares with the documents.
  DiffProject project;
  project.templates["generated_operation_map.py.j2"] = "{% set _ = registry_entries.append({}) %}# map\n";
  project.templates["generated_openapi_docs.py.j2"] = "ENTRIES = {{ registry_entries | length }}\n";
  project.add_contract("billing/get_invoice.yaml", kGet);
  for (const auto& change : project.run().changes) project.files.add_file(change.path, change.content);
  project.files.add_file(kGenerated / "openapi_docs.py", "# edited by hand\n");

  const JinjaTemplateRenderer renderer(std::nullopt, project.templates);
  const DiffService service(project.config, project.contracts, project.contracts, renderer, project.files,
                            project.baselines(), project.formatter);
  std::vector<std::string> written;
  service.run_without_texts(kProject, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            [&](const GenerationPlan&) {
                              return [&](const PlannedChange& change, std::string_view text) {
                                written.push_back(change.path.filename().string() + ": " + std::string(text));
                              };
                            });
  EXPECT_EQ(written, std::vector<std::string>{"openapi_docs.py: ENTRIES = 2\n"});
}

TEST(GeneratedTree, ProjectTemplateReplacesTheBuiltInRouter) {
  const fs::path dir = fs::temp_directory_path() / ("tembro_diff_templates_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "generated_router.py.j2") << "# custom {{ bridge.response_class }}\n"; }
  DiffProject project;
  project.project_templates_dir = dir;
  project.add_contract("billing/get_invoice.yaml", kGet);
  project.add_contract("billing/list_invoices.yaml", operation_yaml("GET", "/invoices"));

  const GenerationPlan plan = project.run(std::nullopt, std::nullopt, false);
  fs::remove_all(dir);

  EXPECT_EQ(plan.changes[7].content, "# custom BillingGetInvoiceResponse\n");
  EXPECT_EQ(plan.changes[11].content, "# custom BillingListInvoicesResponse\n");
  EXPECT_EQ(plan.changes[0].content.rfind("# operation map", 0), 0u);  // the others stay built in
}

TEST(GeneratedTree, ReleaseStateDeprecationsReachTheTemplates) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  project.config.release_state = ReleaseState{};
  project.config.release_state->baseline_ref = "v1";
  project.config.release_state->deprecated_operations = {{"billing_get_invoice", 3}};

  const GenerationPlan plan = project.run(std::nullopt, std::nullopt, false);
  EXPECT_NE(plan.changes[1].content.find("# billing_get_invoice deprecated\n"), std::string::npos);
}

TEST(GeneratedTree, PackageMarkerNamesItsPackage) {
  EXPECT_EQ(
      generated_package_init_content("billing", ""),
      "\"\"\"Generated package marker for billing. Do not edit manually.\"\"\"\n\n__all__: tuple[str, ...] = ()\n");
  EXPECT_NE(generated_package_init_content("billing", "routes").find("marker for billing.routes."), std::string::npos);
}

}  // namespace
}  // namespace tembro::testing

namespace tembro::testing {
namespace {

TEST(GeneratedTree, ExtendsAPlanOnItsOwn) {
  MemoryFileSystem files;
  FakeFormatter formatter;
  const JinjaTemplateRenderer renderer(std::nullopt, test_templates());
  DiffServiceGenerationDeps deps;
  deps.build_registry_entry = registry_entry_with_fingerprint;
  deps.build_bridge_contract = bridge_contract_with_fingerprint;
  deps.build_transport_model = transport_model_with_fingerprint;
  deps.generated_package_init_content = generated_package_init_content;
  deps.planned_change = [&](const fs::path& target, std::string content) {
    return PlannedChange{target, std::move(content), files.exists(target) ? "UPDATE" : "ADD"};
  };
  // Non-Python targets keep their text, as the service's own formatting does.
  deps.postprocess_python = [&](const fs::path& project_dir, const fs::path& target, const std::string& content,
                                PythonPostprocessMode mode) {
    return postprocess_python(formatter, project_dir, target, content, mode);
  };
  deps.postprocess_python_batch = [&](const fs::path& project_dir, const std::vector<PostprocessJob>& jobs,
                                      PythonPostprocessMode mode) {
    return postprocess_python_batch(formatter, project_dir, jobs, mode);
  };
  deps.python_literal = [](const Value& value) { return python_literal(value); };

  const std::vector<Operation> none;
  const DeprecatedOperations deprecated;
  const TransportSegmentIndex index;
  GeneratedArtifactsInput input;
  input.generated_dir = kGenerated;
  input.operations = &none;
  input.deprecated_operations = &deprecated;
  input.segment_index = &index;
  input.openapi_components = Value::map({});
  input.include_extensions = false;
  GenerationPlan plan;
  plan.changes.push_back(PlannedChange{"/p/kept.py", "", "SAME"});

  extend_plan_with_generated_artifacts(deps, plan, kProject, renderer, PythonPostprocessMode::Ruff, input);

  ASSERT_EQ(plan.changes.size(), 5u);
  EXPECT_EQ(plan.changes[1].path, kGenerated / "operation_map.py");
  EXPECT_EQ(plan.changes[2].content, "# docs extensions=False auth=\nCOMPONENTS = {}\n# formatted\n");
  EXPECT_EQ(plan.changes[3].path, kGenerated / "openapi.json");
  EXPECT_EQ(plan.changes[3].content.find("# formatted"), std::string::npos);
  EXPECT_EQ(plan.changes[4].path, kGenerated / "_runtime.py");
  EXPECT_EQ(plan.changes[4].content, "# runtime\n# formatted\n");
  EXPECT_EQ(formatter.batch_sizes, std::vector<std::size_t>{3u});  // all but openapi.json
}

}  // namespace
}  // namespace tembro::testing
