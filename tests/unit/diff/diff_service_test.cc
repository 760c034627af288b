/*
 * Drives the diff service over a DiffProject, with contracts, templates, settings and baseline
 * caches set up by each test, and checks the plan or the error that comes back. A test adds
 * contracts, perhaps saves their fingerprints as the baseline of ref v1, changes something and
 * runs again, so the order of these steps decides what counts as a change. Plans are compared
 * through their change lines, and compatibility findings through one text line each. Many tests
 * pin which of two failures is reported, as the order of planning is part of the contract. The
 * last tests repeat this with up to 150 operations, where files are rendered on several threads.
 */
#include "application/services/diff_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "application/services/validate_service.h"
#include "core/rules/generation/fingerprints.h"
#include "infrastructure/contracts/contract_read_cache.h"
#include "infrastructure/yaml/yaml_reader.h"
#include "unit/diff/diff_fixture.h"

namespace tembro::testing {
namespace {

// The operation id follows the path a contract is added under, not this text:
// billing/get_invoice.yaml gives billing_get_invoice. The same text can therefore stand for
// several operations, or for one that was renamed.
const std::string kGet = operation_yaml("GET", "/invoices/{invoice_id}", "Get invoice");

// Gives the message of an InvalidValueError. Another exception type passes through and fails the
// test, so a test that expects one has to use EXPECT_THROW instead.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const InvalidValueError& error) {
    return error.what();
  }
  // A run that succeeds gives a text no message equals, so a missing error shows up as a failed
  // comparison.
  return "<no error>";
}

// One line for each finding, as category, code, location and detail with spaces between. The
// summary's order is kept, so comparing whole lists also pins the order of the findings.
std::vector<std::string> diagnostic_lines(const CompatibilitySummary& summary) {
  std::vector<std::string> out;
  for (const auto& d : summary.diagnostics)
    out.push_back(d.category + " " + d.code + " " + d.location + " " + d.detail);
  return out;
}

/// A baseline cache file for ref v1 holding the current fingerprint of each operation.
void add_baseline_cache(DiffProject& project, const std::map<std::string, std::string>& operations) {
  // The JSON is joined by hand without escaping, so ids and fingerprints must hold no quotes or
  // backslashes. Two entries a and b give {"operations": {"a": "…", "b": "…"}}, and an empty map
  // gives an empty operations object. No contracts are written, which is what makes the service
  // report a cache of fingerprints only.
  std::string json = "{\"operations\": {";
  bool first = true;
  for (const auto& [id, fingerprint] : operations) {
    json += std::string(first ? "" : ", ") + "\"" + id + "\": \"" + fingerprint + "\"";
    first = false;
  }
  project.files.add_file(kProject / ".tembro/cache/baseline/v1.json", json + "}}");
}

// Reads the contracts as they stand at the call, so a baseline has to be taken before the edit a
// test wants to see. The map is keyed by operation id; of two contracts with the same id only the
// last would remain.
std::map<std::string, std::string> current_fingerprints(const DiffProject& project) {
  std::map<std::string, std::string> out;
  for (const auto& operation : project.contracts.load(kContracts)) {
    out[operation.operation_id] = compatibility_contract_fingerprint(operation);
  }
  return out;
}

// Saves the one contract, as it is now, as the cache of ref v1, the way `baseline save` does.
void save_current_as_baseline(const DiffProject& project) {
  // The fingerprints come from the project but the document is fixed to kGet under
  // billing/get_invoice.yaml. Call this only while that is the project's one contract, or the two
  // halves of the cache disagree.
  BaselineDocuments documents;
  documents.contracts.emplace_back("billing/get_invoice.yaml", *parse_yaml_document(kGet).value);
  project.cache.save(kProject, "v1", current_fingerprints(project), documents);
}

TEST(DiffService, ACacheHoldingContractsIsComparedFieldByFieldAndTheAcceptListApplies) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  save_current_as_baseline(project);

  // A new description is no change at all.
  project.add_contract("billing/get_invoice.yaml", operation_yaml("GET", "/invoices/{invoice_id}", "Other words"));
  // Against a cache of fingerprints alone the same kind of edit is reported as breaking; here the
  // saved document lets the comparison see that only the description differs.
  const GenerationPlan described = project.run("strict", "v1", false);
  EXPECT_FALSE(described.policy_blocked);
  // Findings about the baseline or the release state may still be present, so only lines located
  // at an operation are ruled out.
  for (const std::string& line : diagnostic_lines(described.compatibility)) {
    EXPECT_EQ(line.find("operation:"), std::string::npos) << line;
  }

  // A new method blocks, until the accept list takes it.
  project.add_contract("billing/get_invoice.yaml", operation_yaml("POST", "/invoices/{invoice_id}", "Get invoice"));
  EXPECT_TRUE(project.run("strict", "v1", false).policy_blocked);
  project.files.add_file(kProject / ".tembro/compatibility-accept.yaml",
                         "accept:\n  - code: compatibility.method-changed\n    location: 'operation:billing_*/method'\n"
                         "    reason: only our own app calls it\n");
  const GenerationPlan accepted = project.run("strict", "v1", false);
  EXPECT_FALSE(accepted.policy_blocked);
  EXPECT_EQ(diagnostic_lines(accepted.compatibility).back(),
            "non-breaking compatibility.method-changed operation:billing_get_invoice/method method: GET -> POST; "
            "accepted: only our own app calls it");

  // An entry with a code but no location or reason must stop the run with an error that names the
  // file, not be passed over.
  project.files.add_file(kProject / ".tembro/compatibility-accept.yaml", "accept:\n  - code: x\n");
  EXPECT_NE(error_of([&] { project.run("strict", "v1", false); }).find(".tembro/compatibility-accept.yaml"),
            std::string::npos);
}

TEST(DiffService, AContractFileRenamedOnTheSameRouteIsOneRenameThatDoesNotBlock) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  save_current_as_baseline(project);
  // The old file goes and the same text returns under a new name, so the id changes while method
  // and path stay equal. That is what lets the two be paired as a rename.
  project.files.remove(kContracts / "billing/get_invoice.yaml");
  project.add_contract("billing/fetch_invoice.yaml", kGet);

  const GenerationPlan plan = project.run("strict", "v1", false);
  EXPECT_FALSE(plan.policy_blocked);
  std::vector<std::string> operation_lines;
  for (const std::string& line : diagnostic_lines(plan.compatibility)) {
    if (line.find("operation:") != std::string::npos) operation_lines.push_back(line);
  }
  // The exact list shows that no separate removal or addition is reported beside the rename. Its
  // category is potentially-breaking, which strict lets through.
  EXPECT_EQ(operation_lines, (std::vector<std::string>{
                                 "potentially-breaking compatibility.operation-renamed operation:billing_fetch_invoice "
                                 "operation_id: billing_get_invoice -> billing_fetch_invoice",
                             }));
}

TEST(DiffService, PolicyIsNormalisedBeforeAnythingIsRead) {
  DiffProject project;
  // Blanks around the policy and its letter case do not matter, and no policy at all means warn.
  EXPECT_EQ(project.run(" STRICT\t").compatibility_policy, "strict");
  EXPECT_EQ(project.run().compatibility_policy, "warn");
  // Counted before the bad policy is tried, so that an equal count afterwards proves the settings
  // were not loaded. The message quotes the policy as it was typed, Block and not block.
  const int loads = project.config.loads;
  EXPECT_EQ(error_of([&] { project.run("Block"); }),
            "Unknown compatibility policy 'Block'. Expected one of: warn, strict.");
  EXPECT_EQ(project.config.loads, loads);
}

TEST(DiffService, MissingReleaseStateIsAFindingNotAFailure) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  const GenerationPlan plan = project.run(std::nullopt, std::nullopt, false);

  // One operation plans eleven files: seven that belong to the tree or its packages, then the
  // router and three more for the operation.
  EXPECT_EQ(plan.changes.size(), 11u);
  EXPECT_EQ(diagnostic_lines(plan.compatibility),
            (std::vector<std::string>{
                "breaking compatibility.baseline-missing baseline baseline_ref=<missing>",
                "potentially-breaking compatibility.release-state-invalid release-state Release state file not "
                "found: /p/.tembro/release-state.json",
            }));
  // The worst finding decides the verdict, here the missing baseline. The default policy is warn,
  // so even a breaking verdict does not block.
  EXPECT_EQ(plan.compatibility.overall, "breaking");
  EXPECT_FALSE(plan.policy_blocked);
  // With no ref from the caller or the release state there is nothing to look up, so git is not
  // run.
  EXPECT_EQ(project.git.runs, 0);
}

TEST(DiffService, DuplicateOperationIdsStopTheRunWhateverTheFilters) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  project.add_contract("billing_get/invoice.yaml", kGet);
  project.add_contract("users/get.yaml", kGet);
  project.add_contract("users_get.yaml", kGet);
  const std::string expected = "Duplicate operation_id: billing_get_invoice; Duplicate operation_id: users_get";
  EXPECT_EQ(error_of([&] { project.run(); }), expected);
  // The filter names billing only, yet the users_get clash is still reported: duplicates are
  // looked for over all contracts, before the selection.
  EXPECT_EQ(
      error_of([&] { project.run(std::nullopt, std::nullopt, false, EndpointFilters::from_cli({"billing/*"}, {})); }),
      expected);
}

TEST(DiffService, FilterFindingsEndThePlanEarly) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);

  // An unclosed bracket and a blank pattern give one finding each, so the first bad pattern does
  // not hide the second. The index in the location counts from zero within its own option.
  const GenerationPlan bad = project.run("strict", std::nullopt, false, EndpointFilters::from_cli({"[abc"}, {" "}));
  ASSERT_EQ(bad.diagnostics.size(), 2u);
  EXPECT_EQ(bad.diagnostics[0].code, "generation.invalid-endpoint-pattern");
  EXPECT_EQ(bad.diagnostics[0].location, "include-endpoint[0]");
  EXPECT_EQ(bad.diagnostics[1].detail, "pattern must be non-empty");
  EXPECT_TRUE(bad.changes.empty());

  const GenerationPlan empty = project.run("strict", std::nullopt, false, EndpointFilters::from_cli({" users_* "}, {}));
  ASSERT_EQ(empty.diagnostics.size(), 1u);
  EXPECT_EQ(empty.diagnostics[0].code, "generation.empty-endpoint-selection");
  EXPECT_EQ(empty.diagnostics[0].location, "endpoint-filters");
  EXPECT_EQ(empty.diagnostics[0].detail, "include=users_*;exclude=<none>");
  EXPECT_TRUE(empty.changes.empty());
  EXPECT_EQ(empty.compatibility_policy, "strict");
  // Under strict, a missing baseline would be breaking and would block. A clean verdict here shows
  // that compatibility is not judged once the selection is empty.
  EXPECT_EQ(empty.compatibility.overall, "non-breaking");
  EXPECT_TRUE(empty.compatibility.diagnostics.empty());
  EXPECT_FALSE(empty.policy_blocked);

  const GenerationPlan excluded =
      project.run(std::nullopt, std::nullopt, false, EndpointFilters::from_cli({}, {"billing_*", "x/*"}));
  EXPECT_EQ(excluded.diagnostics[0].detail, "include=<none>;exclude=billing_*,x/*");
}

TEST(DiffService, FiltersConfineTheTreeButNotCompatibility) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  project.add_contract("users/get_user.yaml", operation_yaml("GET", "/users/{id}"));
  // Taken while both contracts are present, so neither differs from the baseline. If the filter
  // also confined compatibility, users_get_user would look removed.
  add_baseline_cache(project, current_fingerprints(project));
  // Two stale files, one on each side of the filter. Only the billing one may be planned for
  // removal; the users one is outside the selection and must be left alone.
  project.files.add_file(kGenerated / "users/routes/old.py", "");
  project.files.add_file(kGenerated / "billing/routes/old.py", "");

  const GenerationPlan plan = project.run(std::nullopt, "v1", false, EndpointFilters::from_cli({"billing_*"}, {}));

  const auto lines = change_lines(plan);
  // Eleven files for the selected operation and one removal. Index 7 is the router, the first file
  // of the operation itself, and the removal comes last.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[7], "ADD .tembro/output/api/billing/routes/get_invoice.py");
  EXPECT_EQ(lines[11], "REMOVE .tembro/output/api/billing/routes/old.py");
  EXPECT_EQ(diagnostic_lines(plan.compatibility),
            (std::vector<std::string>{
                "potentially-breaking compatibility.baseline-cache-fingerprints-only baseline baseline_ref=v1,the "
                "cache file holds fingerprints only; refresh it with tembro baseline save",
                "potentially-breaking compatibility.release-state-invalid release-state Release state file not "
                "found: /p/.tembro/release-state.json",
                "non-breaking compatibility.baseline-ref-applied baseline "
                "source=cli,baseline_ref=v1,snapshot_source=cache",
            }));
}

TEST(DiffService, StrictBlocksOnlyABreakingVerdict) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  // No baseline at all: breaking.
  EXPECT_FALSE(project.run("warn", std::nullopt, false).policy_blocked);
  EXPECT_TRUE(project.run("strict", std::nullopt, false).policy_blocked);

  // A baseline equal to the contracts with the release state missing: potentially breaking.
  add_baseline_cache(project, current_fingerprints(project));
  // The fingerprints match, so what remains is a cache without contracts and a missing release
  // state. Both are potentially-breaking, which is below the level strict blocks on.
  const GenerationPlan potentially = project.run("strict", "v1", false);
  EXPECT_EQ(potentially.compatibility.overall, "potentially-breaking");
  EXPECT_FALSE(potentially.policy_blocked);

  // The release state names the baseline; against a cache of fingerprints
  // only, an edited description still counts as a change, and the cache says
  // it wants refreshing.
  project.config.release_state = ReleaseState{};
  project.config.release_state->baseline_ref = "v1";
  project.add_contract("billing/get_invoice.yaml", operation_yaml("GET", "/invoices/{invoice_id}", "Changed"));
  // No ref is passed this time, so it is taken from the release state, and the last finding names
  // release-state as its source instead of cli.
  const GenerationPlan changed = project.run("strict", std::nullopt, false);
  EXPECT_EQ(diagnostic_lines(changed.compatibility),
            (std::vector<std::string>{
                "breaking compatibility.response-field-type-changed operation:billing_get_invoice "
                "fingerprint-mismatch-vs-baseline",
                "potentially-breaking compatibility.baseline-cache-fingerprints-only baseline baseline_ref=v1,the "
                "cache file holds fingerprints only; refresh it with tembro baseline save",
                "non-breaking compatibility.baseline-ref-applied baseline "
                "source=release-state,baseline_ref=v1,snapshot_source=cache",
            }));
  EXPECT_TRUE(changed.policy_blocked);
}

TEST(DiffService, InvalidBaselineRefFailsAfterPlanning) {
  DiffProject project;
  project.config.config.generator.postprocess = "black";
  // Shows that the project plans without error when no ref is given, so the failure below can only
  // come from the ref. The batches are then cleared to count those of the failing run alone.
  project.run(std::nullopt, std::nullopt, false);
  project.formatter.batch_sizes.clear();
  EXPECT_NE(error_of([&] { project.run(std::nullopt, "-bad", false); }).find("Invalid baseline_ref override"),
            std::string::npos);
  // One batch was formatted in the failing run, so the bad ref is reported only after the texts
  // were rendered and formatted.
  EXPECT_EQ(project.formatter.batch_sizes.size(), 1u);
}

TEST(DiffService, RequestFragmentsComeFromTheContractFile) {
  // A template that shows the request fragment the registry entry carries.
  DiffProject project;
  project.templates["generated_operation_map.py.j2"] =
      "{% for e in registry_entries %}{{ e.request_query_literal }}{% endfor %}\n";
  project.add_contract("billing/get_invoice.yaml", kGet);
  // The operation map is first in plan order, so changes[0] holds the text of the template
  // replaced above.
  EXPECT_EQ(project.run(std::nullopt, std::nullopt, false).changes[0].content,
            "{\"properties\": {\"limit\": {\"type\": \"integer\"}}, \"type\": \"object\"}\n");
}

TEST(DiffService, EveryStageSeesTheTextTheValidationGateRead) {
  DiffProject project;
  project.templates["generated_operation_map.py.j2"] =
      "{% for op in operations %}{{ op.contract.method }} {{ op.contract.path }} "
      "{{ registry_entries[loop.index0].request_query_literal }}{% endfor %}\n";
  project.add_contract("billing/get_invoice.yaml", kGet);
  // Validation and planning share this one cache. The validation run reads the contracts into it,
  // and planning must then use those texts even though the disk has changed.
  const ContractReadCache contracts(project.contracts);
  ASSERT_FALSE(ValidateService(contracts, project.config).run(kProject).has_errors());

  // The user edits the contract after the gate: a write with no validation behind it.
  std::string edited = operation_yaml("DELETE", "/other/{other_id}");
  // Six is the length of "limit:". The request field is renamed as well as the method and path,
  // because the fragment and the parsed contract could each be read afresh on their own.
  edited.replace(edited.find("limit:"), 6, "offset:");
  project.add_contract("billing/get_invoice.yaml", edited);

  const JinjaTemplateRenderer renderer(std::nullopt, project.templates);
  const DiffService service(project.config, contracts, contracts, renderer, project.files, project.baselines(),
                            project.formatter);
  const GenerationPlan plan = service.run(kProject, std::nullopt, std::nullopt, false);
  // GET, /invoices and limit all come from the text that was validated. DELETE or offset here
  // would mean that planning had gone back to the disk for one of them.
  EXPECT_EQ(plan.changes[0].content,
            "GET /invoices/{invoice_id} {\"properties\": {\"limit\": {\"type\": \"integer\"}}, \"type\": "
            "\"object\"}\n");
  // Planning is the last stage that reads the contract files: the cache lets
  // them go, and a reader after it finds the disk.
  EXPECT_EQ(contracts.load(kContracts).at(0).contract.method, "DELETE");
}

TEST(DiffService, BrokenTemplatesEndTheRunWithAnErrorNamingThem) {
  // Covers failures of parsing, of including, of rendering and of the engine's limits. Each has to
  // arrive as an InvalidValueError, since error_of catches nothing else; endless recursion and a
  // huge text must end as errors too.
  const struct {
    const char* name;
    const char* text;
    const char* says;
  } cases[] = {
      {"generated_router.py.j2", "{% for x in %}", "line 1"},
      {"generated_router.py.j2", "{% include 'missing.j2' %}", "missing.j2"},
      {"generated_schema.py.j2", "{{ model.class_name.nothing.deeper }}", "no attribute"},
      {"generated_openapi_docs.py.j2", "{{ 1 // 0 }}", "division"},
      {"generated_operation_map.py.j2", "{% macro f(n) %}{{ f(n) }}{% endmacro %}{{ f(1) }}", "recursion"},
      {"integration_error_mapper.py.j2", "{{ 'x' * 100000000000000 }}", "too large"},
  };
  for (const auto& c : cases) {
    DiffProject project;
    project.add_contract("billing/get_invoice.yaml", kGet);
    project.templates[c.name] = c.text;
    const std::string message = error_of([&] { project.run(); });
    // With position 0, rfind can match only at the start, so this checks a prefix: the message
    // must open with the failing template's name.
    EXPECT_EQ(message.rfind("Template '" + std::string(c.name) + "' failed: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(project.files.files().size(), 1u);  // only the contract: nothing written
  }
}

TEST(DiffService, EarlierFormatterErrorWinsOverALaterRenderError) {
  DiffProject project;
  project.add_contract("billing/get_invoice.yaml", kGet);
  project.config.config.generator.postprocess = "black";
  // The schema comes after the router in plan order, so seven formatted files precede it.
  project.templates["generated_schema.py.j2"] = "{% for %}";

  // Texts before the broken template are formatted first; none fails, so the template error follows.
  EXPECT_EQ(error_of([&] { project.run(); }).rfind("Template 'generated_schema.py.j2' failed", 0), 0u);
  // The map, the docs, the runtime, three markers and the router; openapi.json is never formatted.
  EXPECT_EQ(project.formatter.formatted.size(), 7u);
  EXPECT_EQ(
      std::count(project.formatter.formatted.begin(), project.formatter.formatted.end(), kGenerated / "openapi.json"),
      0);

  // The schema template is still broken, but this marker file comes before it in plan order. The
  // formatter's error must therefore replace the template's.
  project.formatter.failing_target = kGenerated / "billing/__init__.py";
  EXPECT_EQ(error_of([&] { project.run(); }), "Postprocess failed for 'black': cannot parse __init__.py");
}

TEST(DiffService, FormatterErrorComesAfterEarlierFilesAreJudged) {
  DiffProject project;
  project.config.config.generator.postprocess = "black";
  project.formatter.failing_target = kGenerated / "openapi_docs.py";
  // operation_map.py cannot be read: one file at a time, that error comes first.
  project.files.add_directory(kGenerated / "operation_map.py");
  EXPECT_THROW(project.run(), std::filesystem::filesystem_error);

  // With the obstacle gone the map can be judged, and the formatter's error for the docs is the
  // first one left.
  project.files.remove(kGenerated / "operation_map.py");
  EXPECT_EQ(error_of([&] { project.run(); }), "Postprocess failed for 'black': cannot parse openapi_docs.py");
}

}  // namespace
}  // namespace tembro::testing

namespace tembro::testing {
namespace {

/// The same templates, rendered on one thread only.
class OneThreadEngine : public TemplateEnginePort {
 public:
  // Keeps a reference, so the wrapped engine must outlive this object. Only render is overridden;
  // whatever else the port offers keeps the port's own default and does not reach the wrapped
  // engine.
  explicit OneThreadEngine(const TemplateEnginePort& engine) : engine_(engine) {}
  std::string render(const std::string& name, const TemplateContext& context) const override {
    return engine_.render(name, context);
  }

 private:
  const TemplateEnginePort& engine_;
};

DiffProject many_operations(int count) {
  DiffProject project;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    // The number goes into the file name, the route and the description. Ids and routes thus stay
    // distinct, and a router rendered for the wrong operation shows in its text.
    project.add_contract("billing/get_invoice_" + n + ".yaml",
                         operation_yaml("GET", "/invoices" + n + "/{invoice_id}", "Reads invoice " + n + "."));
  }
  return project;
}

TEST(DiffService, OperationFilesRenderedOnManyThreadsPlanAsOnOne) {
  DiffProject project = many_operations(150);
  project.templates["generated_router.py.j2"] = "# {{ operation.operation_id }} {{ operation.contract.description }}";
  const JinjaTemplateRenderer renderer(std::nullopt, project.templates);
  const GenerationPlan many = project.run_with(renderer);
  const GenerationPlan one = project.run_with(OneThreadEngine(renderer));
  // Equal lines also mean equally many changes, which the index loop below relies on. The lines do
  // not show the contents, so those are compared one by one.
  ASSERT_EQ(change_lines(many), change_lines(one));
  // Four files for each of 150 operations make 600, and the files of the tree come on top.
  ASSERT_GT(many.changes.size(), 600u);
  for (std::size_t i = 0; i < many.changes.size(); ++i) {
    EXPECT_EQ(many.changes[i].content, one.changes[i].content) << many.changes[i].path;
  }
}

TEST(DiffService, TheFirstOperationInPlanOrderWhoseTemplateFailsNamesTheError) {
  // Plan order follows the ids as text, so billing_get_invoice_100 comes before
  // billing_get_invoice_90, as 1 sorts before 9. Number 100 is therefore the earlier operation
  // although its number is higher.
  DiffProject project = many_operations(150);
  // A later operation fails at once; an earlier one only after some work.
  project.templates["generated_router.py.j2"] =
      "{% if operation.operation_id == 'billing_get_invoice_90' %}{{ operation.nothing.deeper }}{% endif %}"
      "{% if operation.operation_id == 'billing_get_invoice_100' %}"
      "{% for i in range(20000) %}{{ i }}{% endfor %}{{ 1 // 0 }}{% endif %}";
  // Which thread finishes first can differ from run to run, so one pass would prove little.
  for (int run = 0; run < 3; ++run) {
    const std::string message = error_of([&] { project.run(); });
    // Only operation 100 divides by zero; the quick failure of operation 90 is about a missing
    // attribute and would not contain this word.
    EXPECT_NE(message.find("division"), std::string::npos) << message;
  }
  EXPECT_EQ(project.files.files().size(), 150u);  // only the contracts: nothing written
}

// The tree's own files are rendered beside the operations' but come first in
// plan order, and so does their error.
TEST(DiffService, ATreeFileThatFailsLateComesBeforeEveryOperation) {
  DiffProject project = many_operations(150);
  // The map counts to 20000 before it fails, while each router fails at its first expression, so
  // an operation's error is likely to be ready first and must still not be the one reported.
  project.templates["generated_operation_map.py.j2"] = "{% for i in range(20000) %}{{ i }}{% endfor %}{{ 1 // 0 }}";
  project.templates["generated_router.py.j2"] = "{{ operation.nothing.deeper }}";
  for (int run = 0; run < 3; ++run) {
    const std::string message = error_of([&] { project.run(); });
    EXPECT_NE(message.find("division"), std::string::npos) << message;
  }
}

// Compatibility is judged before the tree is drafted, yet a failure of
// drafting still comes first.
TEST(DiffService, AFailureOfDraftingComesBeforeOneOfCompatibility) {
  DiffProject project = many_operations(20);
  project.templates["generated_router.py.j2"] = "{{ 1 // 0 }}";
  // Both failures are present: the ref -bad is invalid and every router divides by zero. The
  // division must be the one reported, so an error from compatibility has to wait until drafting
  // is done.
  const std::string message = error_of([&] { project.run(std::nullopt, "-bad", false); });
  EXPECT_NE(message.find("division"), std::string::npos) << message;
}

}  // namespace
}  // namespace tembro::testing
