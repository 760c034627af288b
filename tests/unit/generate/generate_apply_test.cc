// What an apply keeps and reports when the disk or the user gets in its way
// between planning and writing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/models/errors.h"
#include "core/text/unicode.h"
#include "infrastructure/process/process_runner.h"
#include "unit/generate/generate_fixture.h"

namespace tembro::testing {
namespace {

// Keeps the order of changed_paths, so a comparison with a list also checks the order in which
// changes are reported. Paths come out with forward slashes.
std::vector<std::string> relative_paths(const GenerateResult& result, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& path : result.changed_paths) out.push_back(path.lexically_relative(root).generic_string());
  return out;
}

// Returns the exception's text, or a fixed marker when nothing was thrown, so that a missing error
// shows up as a readable mismatch. Exceptions not derived from std::exception pass straight
// through.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "<no error>";
}

/// Commits everything in `dir` (made a repository first) and returns the commit id.
std::string commit_all(const fs::path& dir) {
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  // The environment set above hides the machine's git configuration, so the name and email that a
  // commit needs are passed on each command line, with signing turned off.
  const std::vector<std::string> identity = {"-c", "user.name=Test",      "-c", "user.email=test@example.com",
                                             "-c", "commit.gpgSign=false"};
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"init", "-q"}, {"add", "-A"}, {"commit", "-q", "-m", "contracts"}}) {
    // The options go in front because git accepts -c settings before the subcommand, not after it.
    // The loop takes each list by value, so it can be changed here.
    args.insert(args.begin(), identity.begin(), identity.end());
    const ProcessResult done = run_process("git", args, std::nullopt, dir);
    // This has to be EXPECT_TRUE, as the ASSERT_ macros return without a value and do not compile
    // in a function that returns a string.
    EXPECT_TRUE(done.started && done.exit_status == 0) << done.standard_error;
  }
  return std::string(trim(run_process("git", {"rev-parse", "HEAD"}, std::nullopt, dir).standard_output));
}

// Plans four removals and deletes the first target by hand just before its turn. The writes come
// before the removals, so they stay in place, while the conflict stops the remaining removals and
// holds back the release number until a later run completes.
TEST(GenerateApply, StaleFileDeletedByHandBeforeItsRemovalIsAConflictAndKeepsTheWrites) {
  GenProject project;
  project.add_operation("list_invoices");
  ASSERT_EQ(project.run().drift_status, NO_DRIFT);
  const std::string state_before = *read_file(project.dir() / ".tembro/release-state.json");

  // The operation goes away: its four modules are stale, the map and the document change.
  project.remove_operation("list_invoices");
  const std::vector<std::string> stale = operation_files("list_invoices");
  // Removals are expected in path order, not in the order operation_files lists them: "models"
  // sorts before "routes", and "error" before "request" and "response".
  const fs::path first_stale = project.gen() / "billing/models/list_invoices_error.py";
  int removals = 0;
  project.writer.before_remove = [&](const fs::path& target) {
    // The counter goes up on every call, but the file is deleted on the first one alone. The hook
    // runs before the real removal, so the writer then finds its target missing.
    if (removals++ == 0) {
      EXPECT_EQ(target, first_stale);
      fs::remove(target);  // the user was quicker
    }
  };
  const GenerateResult result = project.run();

  EXPECT_EQ(result.drift_status, DRIFT_ERROR);
  // The two rewritten files count as applied; the removal that met the conflict does not.
  EXPECT_EQ(result.applied_changes, 2);
  EXPECT_EQ(relative_paths(result, project.gen()), (std::vector<std::string>{"operation_map.py", "openapi.json"}));
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, "generation.remove-conflict");
  EXPECT_EQ(result.diagnostics[0].location, first_stale.generic_string());
  EXPECT_EQ(result.diagnostics[0].detail, "stale artifact is missing at apply time");
  EXPECT_EQ(removals, 1) << "removals stop at the first conflict";
  EXPECT_EQ(read_file(project.gen() / "operation_map.py")->find("list_invoices"), std::string::npos)
      << "the written files hold the new text";
  EXPECT_EQ(read_file(project.gen() / "openapi.json")->find("list_invoices"), std::string::npos);
  for (const auto& file : stale) {
    if (project.gen() / file != first_stale) {
      EXPECT_TRUE(fs::exists(project.gen() / file)) << file;
    }
  }
  EXPECT_EQ(read_file(project.dir() / ".tembro/release-state.json"), state_before)
      << "a failed removal leaves the release state alone";

  // Nothing was lost: the next apply removes the rest and counts up the release.
  project.writer.before_remove = nullptr;
  const GenerateResult again = project.run();
  EXPECT_EQ(again.drift_status, NO_DRIFT);
  // Three of the four stale files were left, since one was deleted by hand, and the two rewritten
  // files already match the plan.
  EXPECT_EQ(again.applied_changes, 3);
  for (const auto& file : stale) EXPECT_FALSE(fs::exists(project.gen() / file)) << file;
  EXPECT_EQ(project.run(true).drift_status, NO_DRIFT);
  // The first run created the state at release 1 and the failed apply left it there, so completing
  // the removals brings it to 2, not 3.
  EXPECT_EQ(read_file(project.dir() / ".tembro/release-state.json"),
            "{\"release_number\": 2, \"baseline_ref\": \"rel-1\"}");
}

// Lets the generated files through and fails the second of the writes to the release state. The
// run must report the failure as a diagnostic, keep its eleven files and restore the state's
// earlier text byte for byte, including the deprecated operations.
TEST(GenerateApply, FailedReleaseStateUpdateKeepsTheFilesAndPutsTheStateBack) {
  // The baseline ref moves (one write that succeeds), then raising the
  // release number fails: the earlier text must come back.
  GenProject project;
  const std::string earlier =
      "{\"release_number\": 4, \"baseline_ref\": \"rel-1\", \"deprecated_operations\": [\"x\"]}";
  const fs::path state = project.write(".tembro/release-state.json", earlier);
  int state_writes = 0;
  project.disk.before_write = [&](const fs::path& path, std::string_view) {
    // The path is compared first, so writes of generated files leave the counter alone. The throw
    // happens on exactly the second write, which lets the third, the restore, succeed.
    if (path == state && ++state_writes == 2) {
      throw fs::filesystem_error("cannot write file", path, std::make_error_code(std::errc::no_space_on_device));
    }
  };
  // Passing "rel-2" where the state says "rel-1" is what forces the separate write of the baseline
  // ref ahead of the raise.
  const GenerateResult result = project.run(false, "rel-2");

  EXPECT_EQ(result.drift_status, DRIFT_ERROR);
  EXPECT_EQ(result.applied_changes, 11);
  EXPECT_EQ(result.changed_paths.size(), 11u);
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, "config.release-state-apply-failed");
  EXPECT_EQ(result.diagnostics[0].location, "release-state");
  EXPECT_NE(result.diagnostics[0].detail.find("No space left on device"), std::string::npos)
      << result.diagnostics[0].detail;
  EXPECT_EQ(state_writes, 3) << "sync, the failed raise, and the restore";
  EXPECT_EQ(read_file(state), earlier);
  project.disk.before_write = nullptr;
  EXPECT_EQ(project.run(true).drift_status, NO_DRIFT) << "every generated file stays written";
}

// Covers undoing a release state that had no earlier text: restoring means deleting the file, not
// writing it back.
TEST(GenerateApply, ReleaseStateCreatedByAFailedUpdateIsRemovedAgain) {
  // The new file lands, then the write reports a failure (as a full disk may
  // after the data is in place): it did not exist before, so it must go.
  GenProject project;
  const fs::path state = project.dir() / ".tembro/release-state.json";
  project.disk.before_write = [&](const fs::path& path, std::string_view text) {
    if (path != state) return;
    // The qualified call goes straight to the base class. Calling write_text on the disk in the
    // usual way would enter this hook again and never end.
    project.disk.LocalFileSystem::write_text(path, text);
    throw fs::filesystem_error("cannot write file", path, std::make_error_code(std::errc::io_error));
  };
  const GenerateResult result = project.run();

  EXPECT_EQ(result.drift_status, DRIFT_ERROR);
  EXPECT_EQ(result.applied_changes, 11);
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, "config.release-state-apply-failed");
  EXPECT_FALSE(fs::exists(state));
  // The generated files outlive the failed state update, just as they do when the state existed
  // before.
  EXPECT_EQ(tree_files(project.gen()).size(), 11u);
}

TEST(GenerateApply, ReleaseStateBehindAFileOnTheRealDiskInARepository) {
  // The configured release state sits below a plain file, so creating it
  // fails with the system's own error; the baseline is the current commit.
  GenProject project;
  // Replaces the configuration written by the GenProject constructor. The new table is appended
  // after kConfig, so the generator settings stay as they were.
  project.write(".tembro/config.toml", kConfig + "\n[evolution]\nrelease_state_file = \"state/release.json\"\n");
  project.write("state", "not a directory\n");
  // The commit has to exist before the run, because a run without a baseline ref takes the current
  // commit as its baseline.
  commit_all(project.dir());
  const GenerateResult result = project.run(false, std::nullopt);

  EXPECT_EQ(result.drift_status, DRIFT_ERROR);
  EXPECT_EQ(result.applied_changes, 11);
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, "config.release-state-apply-failed");
  EXPECT_NE(result.diagnostics[0].detail.find("Not a directory"), std::string::npos) << result.diagnostics[0].detail;
  EXPECT_EQ(read_file(project.dir() / "state"), "not a directory\n");
  // A check run finds no drift although the apply failed, as the generated files were complete and
  // just the release state was missing.
  EXPECT_EQ(project.run(true, std::nullopt).drift_status, NO_DRIFT);

  // With the obstacle gone the file is created from the current commit.
  fs::remove(project.dir() / "state");
  const std::string head =
      std::string(trim(run_process("git", {"rev-parse", "HEAD"}, std::nullopt, project.dir()).standard_output));
  // No generated file is left to change here, yet the run must still create the missing release
  // state. It starts at release 1 and records HEAD, which has not moved since commit_all.
  EXPECT_EQ(project.run(false, std::nullopt).drift_status, NO_DRIFT);
  EXPECT_EQ(read_file(project.dir() / "state/release.json"),
            "{\"release_number\": 1, \"baseline_ref\": \"" + head + "\"}");
}

// A plain file stands where the billing directory belongs, so the run stops partway with an
// exception instead of returning a result. The files already written must be whole, so that the
// next run can keep them and write what is missing.
TEST(GenerateApply, FileWhereADirectoryShouldBeFailsCleanlyAndTheNextRunCompletes) {
  GenProject project;
  project.write("gen/billing", "notes the user keeps here\n");
  const std::string error = error_of([&] { project.run(); });

  EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
  EXPECT_EQ(read_file(project.gen() / "billing"), "notes the user keeps here\n");
  EXPECT_EQ(temporary_leftovers(project.dir()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(project.dir() / ".tembro/release-state.json")) << "the release state waits for a full apply";
  const std::map<std::string, std::string> after_failure = tree_files(project.gen());
  EXPECT_EQ(after_failure.size(), 5u) << "four files written before the failure, and the user's file";

  fs::remove(project.gen() / "billing");
  const GenerateResult fixed = project.run();
  EXPECT_EQ(fixed.drift_status, NO_DRIFT);
  // Eleven generated files less the four written before the failure leaves seven. A higher number
  // would mean that finished files were written again.
  EXPECT_EQ(fixed.applied_changes, 7) << "the files written before the failure were complete";
  const std::map<std::string, std::string> complete = tree_files(project.gen());
  EXPECT_EQ(complete.size(), 11u);
  for (const auto& [path, bytes] : after_failure) {
    if (path != "billing") {
      EXPECT_EQ(complete.at(path), bytes) << path;
    }
  }
  EXPECT_EQ(project.run(true).drift_status, NO_DRIFT);
  EXPECT_EQ(temporary_leftovers(project.dir()), std::vector<std::string>{});
}

// Links inside the generated directory are treated as entries of their own: a planned one becomes
// a regular file, a stale one is unlinked, and a link to a directory stays. The files they point
// at must keep their text throughout.
TEST(GenerateApply, LinksToFilesOutsideAreReplacedOrRemovedButNeverFollowed) {
  GenProject project;
  TempDir outside;
  const fs::path kept = outside.write("kept.py", "precious\n");
  const fs::path other = outside.write("other.py", "also precious\n");
  fs::create_directories(project.gen());
  fs::create_symlink(kept, project.gen() / "operation_map.py");     // a planned file
  fs::create_symlink(other, project.gen() / "old_module.py");       // a stale one
  fs::create_symlink(outside.path(), project.gen() / "elsewhere");  // a directory, never searched

  const GenerateResult result = project.run();
  EXPECT_EQ(result.drift_status, NO_DRIFT) << (result.diagnostics.empty() ? "" : result.diagnostics[0].detail);
  // Twelve is the eleven generated files plus the removal of the old_module.py link; the directory
  // link is not counted.
  EXPECT_EQ(result.applied_changes, 12);
  // Checked separately because read_file follows links, so the text alone could not tell a
  // replaced link from one that was written through.
  EXPECT_FALSE(fs::is_symlink(project.gen() / "operation_map.py"));
  EXPECT_NE(read_file(project.gen() / "operation_map.py")->find("get_invoice"), std::string::npos);
  // symlink_status looks at the link itself. A plain exists would follow it and report on the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(project.gen() / "old_module.py")));
  EXPECT_EQ(read_file(kept), "precious\n");
  EXPECT_EQ(read_file(other), "also precious\n");
  EXPECT_TRUE(fs::is_symlink(project.gen() / "elsewhere"));
  EXPECT_EQ(tree_files(outside.path()).size(), 2u);
}

// A directory link that leads out of the tree must stop the run before it writes through the link.
// The two cases place the link at different levels, and each is refused with its own message.
TEST(GenerateApply, DirectoryLinksLeadingOutsideAreRefused) {
  const struct {
    const char* name;
    const char* link;  // below the project, pointing at the outside directory
    const char* expected_error;
  } cases[] = {
      {"a domain directory", "gen/billing", "Refusing to write outside generated root: "},
      {"the generated directory", "gen", "path must stay inside project directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GenProject project;
    TempDir outside;
    // With gen/billing linked to the outside directory, this is exactly where the generated route
    // of get_invoice would land, so a followed link would overwrite it.
    const fs::path old_module = outside.write("routes/get_invoice.py", "# the user's own\n");
    // The first case needs gen to exist before the link is made. In the second the parent is the
    // project directory, so this changes nothing.
    fs::create_directories((project.dir() / c.link).parent_path());
    fs::create_symlink(outside.path(), project.dir() / c.link);

    const std::string error = error_of([&] { project.run(); });
    EXPECT_NE(error.find(c.expected_error), std::string::npos) << error;
    EXPECT_EQ(read_file(old_module), "# the user's own\n");
    EXPECT_EQ(tree_files(outside.path()).size(), 1u) << "nothing is written outside";
    EXPECT_FALSE(fs::exists(project.dir() / ".tembro/release-state.json"));
  }
}

}  // namespace
}  // namespace tembro::testing

namespace tembro::testing {
namespace {

TEST(GenerateApply, DirectoryLinksToOtherProjectSourcesAreRefused) {
  // The generated tree is the only place generated sources go: a domain
  // directory that leads to the project's own code is not followed into it.
  GenProject project;
  const fs::path own = project.write("src/routes/get_invoice.py", "# the user's own\n");
  fs::create_directories(project.gen());
  // Now gen/billing/routes/get_invoice.py resolves to src/routes/get_invoice.py. That is still
  // inside the project directory, so the target has to be checked against the generated root
  // itself.
  fs::create_symlink(project.dir() / "src", project.gen() / "billing");

  const std::string error = error_of([&] { project.run(); });
  EXPECT_NE(error.find("Refusing to write outside generated root: "), std::string::npos) << error;
  EXPECT_EQ(read_file(own), "# the user's own\n");
  EXPECT_EQ(tree_files(project.dir() / "src").size(), 1u) << "nothing is written into the project's sources";
}

}  // namespace
}  // namespace tembro::testing

namespace tembro::testing {
namespace {

// Ends inside the [generator] table with a newline, so a setting appended to it lands in that same
// table.
constexpr const char* kScaffoldConfig =
    "[generator]\n"
    "generated_dir = \"gen\"\n"
    "postprocess = \"none\"\n"
    "scaffold = true\n";

// Makes the scaffold target appear after planning, under both policies. With create-missing the
// run skips that file and finishes; with fail-on-conflict it throws and names the target. Either
// way the user's text stays.
TEST(GenerateApply, ScaffoldFileMadeWhileTheRunPlannedIsNeverWrittenOver) {
  for (const char* policy : {"create-missing", "fail-on-conflict"}) {
    SCOPED_TRACE(policy);
    GenProject project;
    project.write(".tembro/config.toml", std::string(kScaffoldConfig) + "scaffold_write_policy = \"" + policy + "\"\n");
    const fs::path registry = project.dir() / ".tembro/output/integration/handler_registry.py";
    // The plan finds no scaffold; the user makes one before the writes reach it.
    project.disk.before_write = [&](const fs::path&, std::string_view) {
      // The first write of the run triggers this, and the existence check keeps later writes from
      // repeating it. project.write goes through the temporary directory, not the hooked disk, so
      // the hook does not call itself.
      if (!fs::exists(registry)) project.write(".tembro/output/integration/handler_registry.py", "# mine\n");
    };

    if (std::string(policy) == "fail-on-conflict") {
      EXPECT_EQ(error_of([&] { project.run(); }),
                "Invalid generator.scaffold_write_policy 'fail-on-conflict': scaffold target already exists: " +
                    registry.string());
    } else {
      const GenerateResult result = project.run();
      EXPECT_EQ(result.drift_status, NO_DRIFT);
      EXPECT_EQ(result.applied_changes, 14) << "eleven generated files and three of the four scaffold files";
      for (const auto& path : result.changed_paths) EXPECT_NE(path, registry);
      EXPECT_TRUE(fs::exists(registry.parent_path() / "router_factory.py"));
    }
    EXPECT_EQ(read_file(registry), "# mine\n");
    EXPECT_EQ(temporary_leftovers(project.dir()), std::vector<std::string>{});
  }
}

/// What a kill leaves: nothing after the throw runs, no handler sees it.
struct Killed {};

// Stops a run at three points, then runs again twice. The number must go from 3 to 4 on the first
// rerun and stay there on the second. In the last case the generated files are already written, so
// the rerun must raise the number even though none of them differs.
TEST(GenerateApply, ApplyKilledAnywhereRaisesTheReleaseNumberOnceOnTheNextRun) {
  const struct {
    const char* name;
    int dies_at_write;  // counted over every write of the run, the release state's included
  } kill_points[] = {
      {"before the first generated file", 1},
      {"halfway through the generated files", 5},
      {"just before the release state is replaced", 0},
  };
  for (const auto& kill : kill_points) {
    SCOPED_TRACE(kill.name);
    GenProject project;
    const fs::path state =
        project.write(".tembro/release-state.json", "{\"release_number\": 3, \"baseline_ref\": \"rel-1\"}");
    int writes = 0;
    project.disk.before_write = [&](const fs::path& path, std::string_view) {
      const bool release_state = path == state;
      // Pending files are left out of the count, so the kill points stay tied to the generated
      // files and the release state itself.
      if (!release_state && path.filename().string().ends_with(".pending")) return;
      ++writes;
      // A value of 0 is not a count: it selects the write to the release state, wherever it comes.
      // Other values stop the run at that counted write, so 5 lets four through.
      if (kill.dies_at_write == 0 ? release_state : writes == kill.dies_at_write) throw Killed{};
    };
    // Killed does not derive from std::exception, so a handler for that type inside the run cannot
    // turn it into an ordinary failure result.
    EXPECT_THROW(project.run(), Killed);
    EXPECT_EQ(read_file(state), "{\"release_number\": 3, \"baseline_ref\": \"rel-1\"}");

    project.disk.before_write = nullptr;
    EXPECT_EQ(project.run().drift_status, NO_DRIFT);
    EXPECT_EQ(read_file(state), "{\"release_number\": 4, \"baseline_ref\": \"rel-1\"}");
    EXPECT_EQ(project.run().applied_changes, 0);
    EXPECT_EQ(read_file(state), "{\"release_number\": 4, \"baseline_ref\": \"rel-1\"}") << "paid once, not again";
    EXPECT_EQ(project.run(true).drift_status, NO_DRIFT);
    EXPECT_FALSE(fs::exists(project.dir() / ".tembro/.release-state.json.pending"));
  }
}

}  // namespace
}  // namespace tembro::testing
