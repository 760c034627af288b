/*
 * Checks the release state, a JSON file holding a release number and a baseline ref, through the
 * steps one apply takes. Project::apply runs them in order: note whether a state exists, create a
 * missing one, bring the ref up to date, then raise the number if files changed. The ref comes
 * from an override first, then from the stored value, then from the current commit. Other tests
 * take a snapshot before the steps and restore it after a failure. The ports are the real disk and
 * git, except in one test that uses memory and no git.
 */
#include "application/services/release_state_lifecycle.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "support/memory_file_system.h"
#include "unit/baseline/git_repo.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

/// The disk, with writes that can be made to fail.
class FlakyFileSystem : public LocalFileSystem {
 public:
  void write_text(const fs::path& path, std::string_view text) const override {
    // Throws before the real write begins, so a file already there keeps its text. Reads and
    // removals are not affected.
    if (fail_writes) {
      throw fs::filesystem_error("cannot write file", path, std::make_error_code(std::errc::no_space_on_device));
    }
    LocalFileSystem::write_text(path, text);
  }
  bool fail_writes = false;
};

// Reads the raw bytes without going through the ports, so a check does not depend on the code
// under test. An empty file gives an empty string, and a missing one gives nullopt.
std::optional<std::string> file_text(const fs::path& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// One project (optionally a git repository) with the ports the generate service would pass.
struct Project {
  // Exactly one of `repo` and `outside` is filled, and dir() depends on that. commit() works only
  // with a repository.
  explicit Project(bool repository = true) {
    if (!repository) outside.emplace();
    if (repository) repo.emplace();
  }
  const fs::path& dir() const { return repo ? repo->root() : outside->path(); }
  fs::path state_path() const { return dir() / ".tembro/release-state.json"; }
  std::optional<std::string> state() const { return file_text(state_path()); }
  // Writes with ofstream and not through `fs`, so it still works while fail_writes is set, and an
  // existing file is replaced whole.
  void write_state(std::string_view text) const {
    fs::create_directories(state_path().parent_path());
    std::ofstream(state_path(), std::ios::binary) << text;
  }
  std::string commit() const {
    // The README is the same each time, so a second commit has no changes; it still gets a new id
    // because GitRepo::commit allows empty commits.
    repo->write("README", "readme\n");
    return repo->commit("commit");
  }

  std::optional<std::string> diagnostic(const std::optional<std::string>& override_ref = std::nullopt) const {
    return resolve_apply_baseline_diagnostic(loader, fs, dir(), override_ref, APPLY_BASELINE_INVALID_CODE,
                                             APPLY_BASELINE_MISSING_CODE, git);
  }
  // The release-state steps of one apply, as the generate service runs them.
  void apply(const std::optional<std::string>& override_ref, bool changed_files) const {
    // Must be read before the create step. Taken after it, a state made by this same apply would
    // count as existing and go from 1 straight to 2.
    const bool existed = has_configured_release_state(loader, fs, dir());
    auto_create_release_state_if_missing(loader, fs, dir(), override_ref, git);
    sync_release_state_baseline_ref(loader, fs, dir(), override_ref, git);
    bump_release_number_if_needed(loader, fs, dir(), changed_files, existed);
  }

  std::optional<testing::GitRepo> repo;
  std::optional<testing::TempDir> outside;
  // Declared before `loader`, whose initialiser uses it: members are built in the order they are
  // declared.
  FlakyFileSystem fs;
  TomlConfigLoader loader{fs};
  GitCommandRunner git;
};

TEST(ReleaseStateLifecycle, FirstApplyInARepositoryStoresTheCurrentCommit) {
  Project project;
  const std::string head = project.commit();
  EXPECT_EQ(project.diagnostic(), std::nullopt);
  project.apply(std::nullopt, true);
  // Created by this apply: not raised although files changed.
  EXPECT_EQ(project.state(), R"({"release_number": 1, "baseline_ref": ")" + head + "\"}");
  project.apply(std::nullopt, true);
  EXPECT_EQ(project.state(), R"({"release_number": 2, "baseline_ref": ")" + head + "\"}");
  // A valid stored ref is not moved forward to newer commits.
  project.commit();
  project.apply(std::nullopt, false);
  EXPECT_EQ(project.state(), R"({"release_number": 2, "baseline_ref": ")" + head + "\"}");
}

TEST(ReleaseStateLifecycle, WithoutAnyBaseline) {
  Project outside(false);
  EXPECT_EQ(outside.diagnostic(), "config.baseline-missing");
  // git init has run but HEAD names no commit yet, so there is nothing to fall back on and the
  // apply below writes no file.
  Project no_commits;
  EXPECT_EQ(no_commits.diagnostic(), "config.baseline-missing");
  no_commits.apply(std::nullopt, true);
  EXPECT_EQ(no_commits.state(), std::nullopt);

  // An override is enough, even outside a repository; an invalid one is refused.
  EXPECT_EQ(outside.diagnostic(" release-1.0 "), std::nullopt);
  // A leading dash is refused; git would take such a ref for an option.
  EXPECT_EQ(outside.diagnostic("-rc1"), "config.baseline-invalid");
  outside.apply(" release-1.0 ", true);
  EXPECT_EQ(outside.state(), R"({"release_number": 1, "baseline_ref": "release-1.0"})");
}

TEST(ReleaseStateLifecycle, ADifferentOverrideReplacesTheRefAndOtherKeysStayInOrder) {
  Project project(false);
  project.write_state(
      R"({"deprecated_operations": {"orders_get": 3}, "baseline_ref": "release-1.0", "tag": "caf\u00e9",)"
      R"( "custom": [1, {"x": null}], "release_number": 4})");
  EXPECT_EQ(project.diagnostic(), std::nullopt);  // the stored ref
  project.apply("release-2.0", true);
  EXPECT_EQ(project.state(),
            R"({"deprecated_operations": {"orders_get": 3}, "baseline_ref": "release-2.0", "tag": "caf\u00e9",)"
            R"( "custom": [1, {"x": null}], "release_number": 5})");
  const std::optional<std::string> after = project.state();
  project.apply("release-2.0", false);  // nothing changed: nothing raised, nothing rewritten
  EXPECT_EQ(project.state(), after);
}

TEST(ReleaseStateLifecycle, AnUnusableStoredRefIsReplacedByTheCurrentCommit) {
  Project project;
  project.write_state(R"({"release_number": 2, "baseline_ref": "not valid"})");
  EXPECT_EQ(project.diagnostic(), "config.baseline-invalid");  // no commit yet
  const std::string head = project.commit();
  EXPECT_EQ(project.diagnostic(), std::nullopt);
  // With no files changed the number stays 2 although the ref is replaced: the two are updated
  // independently.
  project.apply(std::nullopt, false);
  EXPECT_EQ(project.state(), R"({"release_number": 2, "baseline_ref": ")" + head + "\"}");

  // A missing ref is added at the end; null or another type counts as missing or invalid.
  for (const char* stored : {R"({"release_number": 2})", R"({"release_number": 2, "baseline_ref": null})",
                             R"({"release_number": 2, "baseline_ref": 7})"}) {
    project.write_state(stored);
    EXPECT_EQ(project.diagnostic(), std::nullopt) << stored;
    project.apply(std::nullopt, false);
    EXPECT_EQ(project.state(), R"({"release_number": 2, "baseline_ref": ")" + head + "\"}") << stored;
  }
}

TEST(ReleaseStateLifecycle, BrokenFilesAreLeftAlone) {
  Project project;
  // Four ways to fail: not JSON, JSON that is no object, bytes that are not UTF-8, and an empty
  // file.
  const std::string broken[] = {"{not json", "[1, 2]", "\xff\xfe", ""};
  for (const std::string& text : broken) {
    project.write_state(text);
    EXPECT_EQ(project.diagnostic(), "config.baseline-invalid") << text;
  }
  project.commit();
  for (const std::string& text : broken) {
    project.write_state(text);
    // With a commit to fall back on, the diagnostic has nothing to report, yet the apply still
    // cannot use the file and leaves its bytes as they are.
    EXPECT_EQ(project.diagnostic(), std::nullopt) << text;
    project.apply(std::nullopt, true);
    EXPECT_EQ(project.state(), text);
  }
  // A JSON object without a ref and no commit is simply missing a baseline.
  Project fresh;
  fresh.write_state(R"({"release_number": 1})");
  EXPECT_EQ(fresh.diagnostic(), "config.baseline-missing");
}

TEST(ReleaseStateLifecycle, OnlyAPositiveIntegerIsRaised) {
  Project project(false);
  const std::pair<const char*, const char*> cases[] = {
      {R"({"release_number": 0, "baseline_ref": "v1"})", R"({"release_number": 0, "baseline_ref": "v1"})"},
      {R"({"release_number": -3, "baseline_ref": "v1"})", R"({"release_number": -3, "baseline_ref": "v1"})"},
      {R"({"release_number": "3", "baseline_ref": "v1"})", R"({"release_number": "3", "baseline_ref": "v1"})"},
      {R"({"release_number": true, "baseline_ref": "v1"})", R"({"release_number": true, "baseline_ref": "v1"})"},
      {R"({"release_number": 2.0, "baseline_ref": "v1"})", R"({"release_number": 2.0, "baseline_ref": "v1"})"},
      {R"({"baseline_ref": "v1"})", R"({"baseline_ref": "v1"})"},
      {R"({"release_number": 9, "baseline_ref": "v1"})", R"({"release_number": 10, "baseline_ref": "v1"})"},
      {R"({"release_number": 99999999999999999999, "baseline_ref": "v1"})",
       R"({"release_number": 100000000000000000000, "baseline_ref": "v1"})"},
  };
  // The file exists before each apply and v1 is a valid ref, so the unchanged cases are refused
  // for their number alone: zero, a negative, text, true, 2.0 and a missing key. The number in the
  // last case does not fit a signed 64-bit integer, so the raise has to carry past that range
  // without overflowing.
  for (auto [before, after] : cases) {
    project.write_state(before);
    project.apply(std::nullopt, true);
    EXPECT_EQ(project.state(), after) << before;
  }
  project.write_state(R"({"release_number": 9, "baseline_ref": "v1"})");
  project.apply(std::nullopt, false);
  EXPECT_EQ(project.state(), R"({"release_number": 9, "baseline_ref": "v1"})");
}

TEST(ReleaseStateLifecycle, APathOutsideTheProjectIsNeverTouched) {
  Project project;
  const std::string head = project.commit();
  testing::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), project.dir() / "link");
  for (const std::string& raw :
       {std::string("../release-state.json"), (project.dir() / "state.json").string(), std::string("link/s.json")}) {
    // The config is rewritten in each round. The first value is refused for its `..`, the second
    // for being absolute although it lies in the project, and the third because the symlink leads
    // out, which the text of the path does not show.
    project.repo->write(".tembro/config.toml", "[evolution]\nrelease_state_file = \"" + raw + "\"\n");
    EXPECT_EQ(resolve_release_state_path(LocalFileSystem(), project.dir(), raw), std::nullopt) << raw;
    EXPECT_EQ(project.diagnostic(), std::nullopt) << raw;  // the current commit
    EXPECT_FALSE(has_configured_release_state(project.loader, project.fs, project.dir()));
    // v9 would be a usable ref, so only the refused path keeps the file from being written.
    project.apply("v9", true);
    const ReleaseStateSnapshot snapshot = snapshot_release_state(project.loader, project.fs, project.dir());
    EXPECT_EQ(snapshot.path, std::nullopt);
    restore_release_state_snapshot(project.fs, snapshot);
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_FALSE(fs::exists(project.dir().parent_path() / "release-state.json"));
  EXPECT_FALSE(fs::exists(project.dir() / "state.json"));
  // A configured relative path inside the project is followed.
  project.repo->write(".tembro/config.toml", "[evolution]\nrelease_state_file = \"state/rs.json\"\n");
  // The test does not create state/, so writing the file has to create its directory as well.
  project.apply(std::nullopt, true);
  EXPECT_EQ(file_text(project.dir() / "state/rs.json"), R"({"release_number": 1, "baseline_ref": ")" + head + "\"}");
}

TEST(ReleaseStateLifecycle, SnapshotAndRestore) {
  Project project(false);
  // No file before: the restore removes whatever the failed steps left.
  const ReleaseStateSnapshot none = snapshot_release_state(project.loader, project.fs, project.dir());
  // The path is set even with no file there, because the restore needs to know what to remove.
  EXPECT_EQ(none.path, project.state_path());
  EXPECT_FALSE(none.existed);
  project.apply("v1", true);
  ASSERT_TRUE(project.state().has_value());
  restore_release_state_snapshot(project.fs, none);
  EXPECT_EQ(project.state(), std::nullopt);
  restore_release_state_snapshot(project.fs, none);  // already gone: fine

  // A failed raise: the error reaches the caller, and the earlier text is written back.
  const std::string before = R"({"release_number": 3, "baseline_ref": "v1"})";
  project.write_state(before);
  const ReleaseStateSnapshot taken = snapshot_release_state(project.loader, project.fs, project.dir());
  EXPECT_TRUE(taken.existed);
  EXPECT_EQ(taken.text, before);
  project.fs.fail_writes = true;
  // Both flags are true and 3 can be raised, so the call gets as far as writing, and the error is
  // the one from FlakyFileSystem.
  EXPECT_THROW(bump_release_number_if_needed(project.loader, project.fs, project.dir(), true, true),
               fs::filesystem_error);
  restore_release_state_snapshot(project.fs, taken);  // fails too: silently
  // The text is intact because the failing write never touched it, not because the restore worked;
  // a restore that does write is checked after writes are allowed again.
  EXPECT_EQ(project.state(), before);
  project.fs.fail_writes = false;
  project.write_state("changed");
  restore_release_state_snapshot(project.fs, taken);
  EXPECT_EQ(project.state(), before);

  // Existed but unreadable: nothing is restored.
  project.write_state("\xff");
  // A lone 0xff is not UTF-8, so there is no text to keep. `existed` has to stay true all the
  // same, or the restore would take this for the no-file case and delete the file.
  const ReleaseStateSnapshot unreadable = snapshot_release_state(project.loader, project.fs, project.dir());
  EXPECT_TRUE(unreadable.existed);
  EXPECT_EQ(unreadable.text, std::nullopt);
  project.write_state("later");
  restore_release_state_snapshot(project.fs, unreadable);
  EXPECT_EQ(project.state(), "later");
}

/// Git that is never there.
class NoGit : public GitCommandRunnerPort {
 public:
  std::optional<std::string> run(const fs::path&, const std::vector<std::string>&) const override {
    return std::nullopt;
  }
  std::optional<std::string> run_with_input(const fs::path&, const std::vector<std::string>&,
                                            const std::string&) const override {
    return std::nullopt;
  }
};

TEST(ReleaseStateLifecycle, EveryStepGoesThroughThePorts) {
  // Nothing here touches the disk: creating, noting a raise, clearing the
  // note and restoring all happen on the in-memory one.
  const fs::path project = "/virtual/project";
  const fs::path state = project / ".tembro/release-state.json";
  const fs::path note = pending_increment_path(state);
  testing::MemoryFileSystem memory;
  // Only the project directory is made. .tembro is not, so creating the state must cope with that.
  memory.add_directory(project);
  const TomlConfigLoader loader(memory);
  const NoGit git;

  EXPECT_EQ(resolve_release_state_path(memory, project, ".tembro/release-state.json"), state);
  EXPECT_EQ(resolve_release_state_path(memory, project, "../elsewhere.json"), std::nullopt);
  const ReleaseStateSnapshot none = snapshot_release_state(loader, memory, project);
  // With no git the override is the only ref to be had; without it no state would be made.
  auto_create_release_state_if_missing(loader, memory, project, std::string("v1"), git);
  EXPECT_EQ(memory.file(state), R"({"release_number": 1, "baseline_ref": "v1"})");

  record_pending_release_increment(loader, memory, project);
  // The note holds the number the state has now, 1, and not the one it will be raised to.
  EXPECT_EQ(memory.file(note), R"({"release_number": 1})");
  EXPECT_TRUE(has_pending_release_increment(loader, memory, project));
  clear_pending_release_increment(loader, memory, project);
  EXPECT_EQ(memory.file(note), std::nullopt);

  restore_release_state_snapshot(memory, none);
  EXPECT_EQ(memory.file(state), std::nullopt);
  EXPECT_EQ(memory.files(), std::vector<fs::path>{});
}

TEST(ReleaseStateLifecycle, RefResolutionForSynchronising) {
  Project project;
  auto sync = [&](std::optional<std::string> override_ref, std::optional<Value> stored) {
    return resolve_baseline_ref_for_release_state_sync(project.dir(), override_ref, stored, project.git)
        .value_or("<none>");
  };
  EXPECT_EQ(sync(" v2 ", Value::text("v1")), "v2");
  EXPECT_EQ(sync("bad ref", Value::text("v1")), "<none>");  // an invalid override consults nothing else
  EXPECT_EQ(sync(std::nullopt, Value::text("v1")), "v1");
  EXPECT_EQ(sync(std::nullopt, Value::text("bad ref")), "<none>");  // no commit yet
  const std::string head = project.commit();
  EXPECT_EQ(sync(std::nullopt, Value::text("bad ref")), head);
  EXPECT_EQ(sync(std::nullopt, Value::integer(5)), head);
  // Bootstrapping has no stored value to weigh, only an override and the commit.
  EXPECT_EQ(resolve_baseline_ref_for_release_state_bootstrap(project.dir(), std::nullopt, project.git), head);
  EXPECT_EQ(current_commit(project.dir(), project.git), head);
}

}  // namespace
}  // namespace tembro
