// What `tembro diff` and `tembro gen` print and how they exit: option errors,
// the validation gate, drift, the policy gate and the apply outcomes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/invoice_contract.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

// Shared starting point of the tests below. With the formatter set to "none", a project needs no
// such tool unless a test sets one, and with scaffolding off the expected file lists hold nothing
// from the scaffold directory. Output goes to "gen" below the project, so a missing "gen" is how
// tests prove that a run wrote nothing.
constexpr const char* CONFIG =
    "[generator]\n"
    "generated_dir = \"gen\"\n"
    "postprocess = \"none\"\n"
    "scaffold = false\n"
    "scaffold_dir = \"integration\"\n";

/// A project with one valid operation, no git repository and no release state.
void write_project(const TempDir& project) {
  // Tests that need a formatter write this file again after write_project, which replaces the
  // whole text.
  project.write(".tembro/config.toml", CONFIG);
  // The edit test later writes to this same path, so its change updates the one operation instead
  // of adding a second.
  project.write(".tembro/contracts/billing/get_invoice.yaml", INVOICE_CONTRACT);
}

// Searching backwards from position 0 can match only at the very start, so the rest of a long
// output is not scanned. A prefix longer than the text gives npos, hence false.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& text, const std::string& suffix) {
  // The size test has to come first: for a text of 2 bytes and a suffix of 3, the unsigned
  // subtraction would wrap round and compare would throw std::out_of_range.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The order counts: the diff test joins these names into one block and expects the output to begin
// with exactly that block. The length counts too, since the literal 11 in ADD=11 and "Applied
// changes: 11" is the number of entries here. A new generated file therefore means changing this
// list and those literals together.
const std::vector<std::string> GENERATED_FILES = {
    "operation_map.py",
    "openapi_docs.py",
    "openapi.json",
    "_runtime.py",
    "billing/__init__.py",
    "billing/routes/__init__.py",
    "billing/models/__init__.py",
    "billing/routes/get_invoice.py",
    "billing/models/get_invoice_request.py",
    "billing/models/get_invoice_response.py",
    "billing/models/get_invoice_error.py",
};

TEST(GenerationCommands, OptionErrorsAreUsageErrorsBeforeTheConfigurationIsRead) {
  TempDir project;
  project.write(".tembro/config.toml", "[generator\n");  // broken: the options must fail first
  const struct {
    // Options placed after the command name. The ref in the last case, abc12, is hexadecimal but
    // has 5 digits, below the minimum of 7, and is not taken as a tag either; rel-1 in later tests
    // is accepted.
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--scaffold", "--no-scaffold"}, "Options --scaffold and --no-scaffold are mutually exclusive."},
      {{"--compatibility-policy", "lenient"}, "Invalid compatibility policy 'lenient'. Expected one of: warn, strict."},
      {{"--baseline-ref", "abc12"}, "Invalid baseline ref 'abc12'. must be a valid git tag or commit (sha 7-40 hex)"},
  };
  // Both spellings of the generating command are run, so neither can skip the option checks.
  for (const std::string command : {"diff", "gen", "generate"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args = {command};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const CliResult result = run_tembro(args, {.cwd = project.path()});
      // Status 2 sets a usage error apart from the 1 that failed runs return. Since the TOML here
      // cannot be parsed, reading it first would end in a different error and these messages would
      // not appear.
      EXPECT_EQ(result.status, 2) << command << " " << c.message;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(GenerationCommands, BrokenConfigurationIsAnUnhandledError) {
  TempDir project;
  // Well-formed TOML with a value that is not accepted, so the failure comes from the meaning of
  // the setting and not from its syntax.
  project.write(".tembro/config.toml", "[generator]\npostprocess = \"gofmt\"\n");
  for (const std::string command : {"diff", "gen"}) {
    const CliResult result = run_tembro({command}, {.cwd = project.path()});
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_TRUE(starts_with(result.err, "Error: ")) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST(GenerationCommands, InvalidContractsStopAtTheValidationGate) {
  TempDir project;
  project.write(".tembro/config.toml", CONFIG);
  project.write(".tembro/contracts/billing/broken.yaml", "method: FETCH\n");
  // The loop variable is a std::string so that the comparisons with "diff" below compare text;
  // with const char* they would compare addresses.
  for (const std::string command : {"diff", "gen"}) {
    const CliResult plain = run_tembro({command}, {.cwd = project.path()});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out, "Validation failed. Run `tembro validate` for details.\n");

    // The policy is given in upper case, while the expected JSON has "strict": the value is
    // normalised before it is reported.
    const CliResult json = run_tembro({command, "--json", "--compatibility-policy", "STRICT"}, {.cwd = project.path()});
    EXPECT_EQ(json.status, 1);
    const std::string mode = command == "diff" ? "preview" : "apply";
    EXPECT_TRUE(starts_with(json.out, "{\"command\": \"" + command + "\", \"mode\": \"" + mode +
                                          "\", \"summary\": {\"status\": \"failed\""))
        << json.out;
    const std::string source = command == "diff" ? "diff-service" : "generate-service";
    // This project has no baseline, which counts as breaking once contracts are compared. The
    // "non-breaking" verdict with three zero counts therefore shows that the run stopped before
    // that comparison.
    EXPECT_TRUE(ends_with(json.out,
                          "\"drift_status\": \"error\", \"compatibility\": {\"policy\": \"strict\", "
                          "\"overall\": \"non-breaking\", \"counts\": {\"non-breaking\": 0, "
                          "\"potentially-breaking\": 0, \"breaking\": 0}, \"diagnostics\": []}}\n"))
        << json.out;
    EXPECT_EQ(json.out.find(source), std::string::npos) << "validation entries come from validate-service";
    // Comparing two booleans covers both commands at once: gen must print the applied count, and
    // diff must not have it at all.
    EXPECT_EQ(command == "gen", json.out.find("\"applied_changes\": 0") != std::string::npos) << json.out;
  }
  // Checked after the loop, so it holds for the plain and JSON runs of both commands.
  EXPECT_FALSE(fs::exists(project.path() / "gen"));
}

TEST(DiffCommand, FreshProjectListsEveryFileAndDriftsWithoutFailing) {
  TempDir project;
  write_project(project);
  const CliResult result = run_tembro({"diff"}, {.cwd = project.path()});
  // Drift alone does not fail diff under the default policy; the same state makes gen --check
  // return 1.
  EXPECT_EQ(result.status, 0) << result.err;
  // The listed paths are absolute. TempDir resolves its path with canonical, so they can match
  // what the child prints even where the temporary directory is reached through a symbolic link.
  std::string expected_files;
  for (const auto& file : GENERATED_FILES)
    expected_files += "    ADD " + (project.path() / "gen" / file).string() + "\n";
  // The policy line must follow the last ADD line directly, so an extra or reordered file fails
  // here. The overall verdict is left open because the strict-policy test covers it.
  EXPECT_TRUE(starts_with(result.out, expected_files + "Compatibility policy: warn\nCompatibility overall: "))
      << result.out;
  EXPECT_TRUE(ends_with(result.out, "\nDrift status: drift\n")) << result.out;
  EXPECT_FALSE(fs::exists(project.path() / "gen")) << "diff never writes";

  const CliResult json = run_tembro({"diff", "--json"}, {.cwd = project.path()});
  EXPECT_EQ(json.status, 0);
  // In preview the drift entry has severity "info"; check mode reports the same code as "error".
  // The detail splits the plan into 11 additions and no updates or removals.
  EXPECT_NE(json.out.find("{\"code\": \"generation.drift-detected\", \"severity\": \"info\", \"location\": "
                          "\"generated-root\", \"message\": \"Drift detected in preview mode.\", \"category\": "
                          "\"generation\", \"source\": \"diff-service\", \"detail\": \"ADD=11,UPDATE=0,REMOVE=0\"}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"drift_status\": \"drift\""), std::string::npos);
}

TEST(DiffCommand, StrictPolicyWithABreakingResultFails) {
  // Outside any repository and without a release state the baseline is
  // missing, which is a breaking finding.
  TempDir project;
  write_project(project);
  const CliResult strict = run_tembro({"diff", "--compatibility-policy", "strict"}, {.cwd = project.path()});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.out.find("Compatibility overall: breaking"), std::string::npos) << strict.out;
  // The gate message comes after the complete report, so a blocked diff still shows its drift
  // status.
  EXPECT_TRUE(ends_with(strict.out, "Drift status: drift\nCompatibility policy gate failed.\n")) << strict.out;

  // Surrounding blanks and mixed case are accepted, and the detail expected below holds the
  // normalised "strict".
  const CliResult json = run_tembro({"diff", "--json", "--compatibility-policy", " Strict "}, {.cwd = project.path()});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"code\": \"compatibility.policy-blocked\", \"severity\": \"error\", \"location\": "
                          "\"compatibility-policy\", \"message\": \"Compatibility policy gate failed.\", "
                          "\"category\": \"compatibility\", \"source\": \"diff-service\", \"detail\": "
                          "\"policy=strict,overall=breaking\""),
            std::string::npos)
      << json.out;

  // The same project under the default policy: the breaking finding remains, but nothing blocks
  // and the status is 0.
  const CliResult warn = run_tembro({"diff", "--json"}, {.cwd = project.path()});
  EXPECT_EQ(warn.status, 0);
  EXPECT_EQ(warn.out.find("policy-blocked"), std::string::npos);
}

TEST(GenCommand, ApplyNeedsABaseline) {
  TempDir project;
  write_project(project);
  const CliResult result = run_tembro({"gen"}, {.cwd = project.path()});
  EXPECT_EQ(result.status, 1);
  // The newline at the start of the suffix forces the diagnostic to begin its own line, whatever
  // was printed before it.
  EXPECT_TRUE(ends_with(result.out, "\n[config.baseline-missing] baseline\nGeneration failed (drift-status: error)\n"))
      << result.out;
  EXPECT_FALSE(fs::exists(project.path() / "gen"));
  // A refused run must not record a release either, otherwise the next run would find a state that
  // no apply produced.
  EXPECT_FALSE(fs::exists(project.path() / ".tembro/release-state.json"));
}

TEST(GenCommand, AFormatterPastItsTimeLimitIsKilledAndNothingIsWritten) {
  TempDir project;
  write_project(project);
  // The second argument brings its own TOML quotes and a second line, which sets the limit to one
  // second.
  project.write(".tembro/config.toml", with_postprocess(CONFIG, "\"black\"\npostprocess_timeout_seconds = 1"));
  // The shell waits on a child, which holds the output pipe open: only killing
  // the whole process group ends it.
  const fs::path black = project.write("bin/black", "#!/bin/sh\n/bin/sleep 60\n/bin/cat\n");
  // TempDir::write creates an ordinary file without execute permission, so the script could not be
  // started without this step.
  fs::permissions(black, fs::perms::owner_all);

  const auto started = std::chrono::steady_clock::now();
  // PATH holds only the script's directory, so no installed formatter can be picked up; this is
  // also why the script calls its tools by absolute path. The baseline is named so that gen does
  // not stop for want of one before it reaches the formatter.
  const CliResult result =
      run_tembro({"gen", "--baseline-ref", "rel-1"}, {.cwd = project.path(), .env = {{"PATH", black.parent_path()}}});
  // The bound lies between the limit of 1 s and the sleep of 60 s: it leaves room for a slow
  // machine, yet a run that waits for the sleeping child fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("Postprocess failed for 'black': timed out after 1 s"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(project.path() / "gen"));
}

TEST(GenCommand, RunsSideBySideShareTheFormatCache) {
  TempDir project;
  write_project(project);
  project.write(".tembro/config.toml", with_postprocess(CONFIG, "\"black\""));
  const fs::path log = project.path() / "calls";
  // The script answers --version before it writes to the log, so "calls" records formatting
  // requests and no version queries.
  const fs::path black = project.write(
      "bin/black", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'black, 1'; exit 0; fi\necho \"$2\" >> '" +
                       log.string() + "'\n/bin/cat\necho '# formatted'\n");
  fs::permissions(black, fs::perms::owner_all);
  // run_program empties TEMBRO_CACHE_DIR by default, so a test about the cache has to name a
  // directory itself.
  const CliOptions options{.cwd = project.path(),
                           .env = {{"PATH", black.parent_path().string() + ":/usr/bin:/bin"},
                                   {"TEMBRO_CACHE_DIR", (project.path() / "cache").string()}}};

  CliResult first, second;
  // Both runs start with no cache directory, so they may look up and fill the same entries at
  // once. The thread writes only `second`, which is read after join, and each run captures its
  // output in its own TempDir.
  std::thread other([&] { second = run_tembro({"diff"}, options); });
  first = run_tembro({"diff"}, options);
  other.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  // Taken once both runs have ended. How often the script ran is left open, as the two may format
  // the same text twice, but read throws if the log is missing, so it must have run at least once.
  const std::string calls = project.read("calls");

  const CliResult third = run_tembro({"diff"}, options);
  EXPECT_EQ(third.out, first.out);
  // Any further formatting request would append a line to the log, so equal text means none was
  // made.
  EXPECT_EQ(project.read("calls"), calls) << "every text was answered from the cache";
  // With the cache off the output must still be the same. This run comes last because it may call
  // the script again and change the log.
  CliOptions uncached = options;
  uncached.env["TEMBRO_CACHE_DIR"] = "";
  EXPECT_EQ(run_tembro({"diff"}, uncached).out, first.out);
}

// The record and the format cache know a formatter by its executable: one
// replaced at the same path, with the same size, formats everything again.
TEST(GenCommand, AFormatterReplacedAtTheSamePathIsNeverTakenForTheOldOne) {
  TempDir project;
  write_project(project);
  project.write(".tembro/config.toml", with_postprocess(CONFIG, "\"black\""));
  // Writes the formatter in a version that puts its mark in the --version answer and at the end of
  // each file it is given. The marks "one" and "two" have the same length, so both scripts have
  // the same size.
  const auto black_marking = [&](const std::string& mark) {
    const fs::path black =
        project.write("bin/black", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'black, " + mark +
                                       "'; exit 0; fi\nfor f in \"$@\"; do [ \"$f\" = --quiet ] || echo '# " + mark +
                                       "' >> \"$f\"; done\n");
    fs::permissions(black, fs::perms::owner_all);
    return black;
  };
  const fs::path black = black_marking("one");
  const CliOptions options{.cwd = project.path(),
                           .env = {{"PATH", black.parent_path().string() + ":/usr/bin:/bin"},
                                   {"TEMBRO_CACHE_DIR", (project.path() / "cache").string()}}};
  // ASSERT rather than EXPECT, because the later steps compare against the files and records this
  // run leaves behind.
  ASSERT_EQ(run_tembro({"gen", "--baseline-ref", "rel-1"}, options).status, 0);
  const std::string route = "gen/billing/routes/get_invoice.py";
  ASSERT_TRUE(ends_with(project.read(route), "# one\n"));
  // A control step: with the formatter unchanged there is no drift, so the drift found later can
  // come only from the replacement.
  ASSERT_EQ(run_tembro({"gen", "--check"}, options).status, 0);

  // Read before the script is overwritten, since writing it changes the time.
  const auto written = fs::last_write_time(black);
  black_marking("two");
  // Sets the time 10 s past the old one, so the two differ even if both writes fall within one
  // tick of the file system's clock.
  fs::last_write_time(black, written + std::chrono::seconds(10));
  const CliResult check = run_tembro({"gen", "--check"}, options);
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(ends_with(check.out, "\nDrift detected (drift-status: drift)\n")) << check.out;
  // The same plan as a run that kept nothing.
  fs::remove_all(project.path() / ".tembro/cache/generation");
  // Repeats the check without the stored generation record; an equal status and output show that
  // the record did not alter the plan.
  const CliResult unrecorded = run_tembro({"gen", "--check"}, options);
  EXPECT_EQ(unrecorded.status, check.status);
  EXPECT_EQ(unrecorded.out, check.out);
  ASSERT_EQ(run_tembro({"gen"}, options).status, 0);
  // Applying must reach the file itself: the route now ends with the new mark, although its
  // contract never changed.
  EXPECT_TRUE(ends_with(project.read(route), "# two\n"));
}

TEST(GenCommand, ApplyThenCheckThenDrift) {
  TempDir project;
  write_project(project);
  const CliResult first = run_tembro({"gen", "--baseline-ref", "rel-1"}, {.cwd = project.path()});
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_TRUE(ends_with(first.out, "\nApplied changes: 11 (drift-status: no-drift)\n")) << first.out;
  for (const auto& file : GENERATED_FILES) EXPECT_TRUE(fs::is_regular_file(project.path() / "gen" / file)) << file;
  EXPECT_EQ(project.read(".tembro/release-state.json"), "{\"release_number\": 1, \"baseline_ref\": \"rel-1\"}");

  // No baseline is passed here; the ref stored by the first apply serves. With nothing to change,
  // the release number stays at 1.
  const CliResult again = run_tembro({"generate"}, {.cwd = project.path()});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(ends_with(again.out, "\nApplied changes: 0 (drift-status: no-drift)\n")) << again.out;
  EXPECT_EQ(project.read(".tembro/release-state.json"), "{\"release_number\": 1, \"baseline_ref\": \"rel-1\"}");

  const CliResult check = run_tembro({"gen", "--check"}, {.cwd = project.path()});
  EXPECT_EQ(check.status, 0);
  EXPECT_TRUE(ends_with(check.out, "\nNo drift (drift-status: no-drift)\n")) << check.out;

  std::string edited = INVOICE_CONTRACT;
  // The 11 is the length of "Get invoice", not the number of files. If the contract lost that
  // phrase, find would return npos and replace would throw.
  edited.replace(edited.find("Get invoice"), 11, "Fetch one invoice");
  project.write(".tembro/contracts/billing/get_invoice.yaml", edited);
  // Read before the check, so that the comparison below can reveal a write.
  const std::string before = project.read("gen/billing/routes/get_invoice.py");
  const CliResult drift = run_tembro({"gen", "--check"}, {.cwd = project.path()});
  EXPECT_EQ(drift.status, 1);
  EXPECT_TRUE(ends_with(drift.out, "\nDrift detected (drift-status: drift)\n")) << drift.out;
  EXPECT_EQ(project.read("gen/billing/routes/get_invoice.py"), before) << "check mode writes nothing";

  // Check mode fails on drift, so the entry has severity "error" here, where diff reports "info".
  const CliResult json = run_tembro({"gen", "--check", "--json"}, {.cwd = project.path()});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("{\"code\": \"generation.drift-detected\", \"severity\": \"error\", \"location\": "
                          "\"generated-root\", \"message\": \"Drift detected in check mode.\", \"category\": "
                          "\"generation\", \"source\": \"generate-service\", \"detail\": \"check=true\"}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"mode\": \"check\""), std::string::npos);
  EXPECT_NE(json.out.find("\"applied_changes\": 0}"), std::string::npos);

  // The 5 changes expected below are one document, one route module and three model modules; the
  // other six of the eleven files stay as they are.
  const CliResult apply = run_tembro({"gen"}, {.cwd = project.path()});
  EXPECT_EQ(apply.status, 0);
  // The document and the operation's route and schema modules carry the description.
  EXPECT_TRUE(ends_with(apply.out, "\nApplied changes: 5 (drift-status: no-drift)\n")) << apply.out;
  EXPECT_NE(project.read("gen/openapi.json").find("Fetch one invoice"), std::string::npos);
  // An apply that changes files moves the release number from 1 to 2 and keeps the baseline ref,
  // although the command did not repeat it.
  EXPECT_EQ(project.read(".tembro/release-state.json"), "{\"release_number\": 2, \"baseline_ref\": \"rel-1\"}");
}

TEST(GenCommand, CheckWithBlockingPolicyReportsOnlyTheGate) {
  TempDir project;
  write_project(project);
  // The missing baseline counts as breaking, which is what the strict policy blocks on here.
  const CliResult console = run_tembro({"gen", "--check", "--compatibility-policy", "strict"}, {.cwd = project.path()});
  EXPECT_EQ(console.status, 1);
  EXPECT_TRUE(ends_with(console.out, ")\nCompatibility policy gate failed.\n") ||
              ends_with(console.out, "\nCompatibility policy gate failed.\n"))
      << console.out;
  // The console names only the gate, although nothing has been generated yet and there is drift;
  // the JSON below carries both entries.
  EXPECT_EQ(console.out.find("Drift detected"), std::string::npos);

  const CliResult json =
      run_tembro({"gen", "--check", "--json", "--compatibility-policy", "strict"}, {.cwd = project.path()});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("compatibility.policy-blocked"), std::string::npos);
  EXPECT_NE(json.out.find("generation.drift-detected"), std::string::npos);

  // Apply reports the policy but never enforces it.
  const CliResult apply =
      run_tembro({"gen", "--compatibility-policy", "strict", "--baseline-ref", "rel-1"}, {.cwd = project.path()});
  // The gate that stopped the check does not stop this run: all 11 files are written under the
  // same strict policy.
  EXPECT_EQ(apply.status, 0) << apply.out;
  EXPECT_TRUE(ends_with(apply.out, "\nApplied changes: 11 (drift-status: no-drift)\n")) << apply.out;
}

TEST(GenCommand, BadEndpointPatternsFailTheRun) {
  TempDir project;
  write_project(project);
  // A pattern of blanks counts as empty. The diagnostic gives its position among the include
  // options, starting from 0.
  const CliResult console = run_tembro({"gen", "--include-endpoint", "  "}, {.cwd = project.path()});
  EXPECT_EQ(console.status, 1);
  EXPECT_TRUE(ends_with(console.out,
                        "\n[generation.invalid-endpoint-pattern] include-endpoint[0] (pattern must be non-empty)\n"
                        "Generation failed (drift-status: error)\n"))
      << console.out;

  const CliResult empty = run_tembro({"gen", "--include-endpoint", "users_*"}, {.cwd = project.path()});
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(ends_with(empty.out,
                        "\n[generation.empty-endpoint-selection] endpoint-filters (include=users_*;exclude=<none>)\n"
                        "Generation failed (drift-status: error)\n"))
      << empty.out;
  EXPECT_FALSE(fs::exists(project.path() / "gen"));

  // The empty text is refused like the blank one. What the console prints in brackets after the
  // location appears here as the separate "detail" field.
  const CliResult json = run_tembro({"gen", "--json", "--include-endpoint", ""}, {.cwd = project.path()});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("{\"code\": \"generation.invalid-endpoint-pattern\", \"severity\": \"error\", "
                          "\"location\": \"include-endpoint[0]\", \"message\": \"Generation diagnostic: "
                          "generation.invalid-endpoint-pattern\", \"category\": \"generation\", \"source\": "
                          "\"generate-service\", \"detail\": \"pattern must be non-empty\"}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"drift_status\": \"error\""), std::string::npos) << json.out;
}

TEST(GenCommand, JsonOfASuccessfulApplyAndCheck) {
  TempDir project;
  write_project(project);
  const CliResult apply = run_tembro({"gen", "--json", "--baseline-ref", "rel-1"}, {.cwd = project.path()});
  EXPECT_EQ(apply.status, 0) << apply.out;
  EXPECT_TRUE(starts_with(apply.out, "{\"command\": \"gen\", \"mode\": \"apply\", \"summary\": {\"status\": "))
      << apply.out;
  // The closing brace pins the whole number, so 110 would not pass, and makes the count the last
  // field of its object.
  EXPECT_NE(apply.out.find("\"applied_changes\": 11}"), std::string::npos) << apply.out;
  EXPECT_NE(apply.out.find("\"drift_status\": \"no-drift\""), std::string::npos) << apply.out;

  const CliResult check = run_tembro({"gen", "--check", "--json"}, {.cwd = project.path()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("\"mode\": \"check\""), std::string::npos);
  EXPECT_NE(check.out.find("\"applied_changes\": 0}"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("\"drift_status\": \"no-drift\""), std::string::npos) << check.out;
  // After an apply, a clean check leaves the drift entry out altogether instead of reporting it
  // with a lower severity.
  EXPECT_EQ(check.out.find("generation.drift-detected"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace tembro::testing
