// A first run that explains itself: after init, and when gen stops for want of
// a baseline, tembro says what to do next on standard error while standard
// output stays exactly as scripts know it.

#include <gtest/gtest.h>

#include <string>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// A project fresh from `tembro init`, its generated sources left unformatted
/// to keep the runs short.
void init_project(const TempDir& project) {
  ASSERT_EQ(run_tembro({"init"}, {.cwd = project.path()}).status, 0);
  std::string config = project.read(".tembro/config.toml");
  const std::string formatter = "postprocess = \"auto\"";
  ASSERT_NE(config.find(formatter), std::string::npos);
  config.replace(config.find(formatter), formatter.size(), "postprocess = \"none\"");
  project.write(".tembro/config.toml", config);
}

TEST(FirstRunHints, InitSaysWhatComesNextOnlyWhenItCreatedTheProject) {
  TempDir project;
  const CliResult created = run_tembro({"init"}, {.cwd = project.path()});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.out, "Project initialized successfully.\n");
  EXPECT_TRUE(created.err.starts_with("Next steps:\n")) << created.err;
  for (const char* step :
       {"tembro validate", "git init && git add -A && git commit", "--baseline-ref", "tembro gen\n"}) {
    EXPECT_TRUE(contains(created.err, step)) << step << "\n" << created.err;
  }

  const CliResult again = run_tembro({"init"}, {.cwd = project.path()});
  EXPECT_EQ(again.out, "Project already initialized.\n");
  EXPECT_EQ(again.err, "");
}

TEST(FirstRunHints, GenWithoutBaselineExplainsOnStandardError) {
  TempDir project;
  init_project(project);

  const CliResult console = run_tembro({"gen"}, {.cwd = project.path()});
  EXPECT_EQ(console.status, 1);
  EXPECT_TRUE(contains(console.out, "[config.baseline-missing] baseline\nGeneration failed (drift-status: error)\n"))
      << console.out;
  EXPECT_FALSE(contains(console.out, "hint:")) << console.out;
  EXPECT_TRUE(console.err.starts_with("hint: gen compares the contracts with a baseline")) << console.err;
  EXPECT_TRUE(contains(console.err, "git init && git add -A && git commit")) << console.err;
  EXPECT_TRUE(contains(console.err, "tembro gen --baseline-ref")) << console.err;

  // The JSON form is still one line on standard output; the hint goes beside it.
  const CliResult json = run_tembro({"gen", "--json"}, {.cwd = project.path()});
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(json.out.starts_with("{") && json.out.find('\n') == json.out.size() - 1) << json.out;
  EXPECT_EQ(json.err, console.err);

  // Check mode needs no baseline and says nothing more.
  const CliResult check = run_tembro({"gen", "--check"}, {.cwd = project.path()});
  EXPECT_EQ(check.err, "");
}

CliOptions in_project(const TempDir& project) {
  return {.cwd = project.path(),
          .env = {{"GIT_AUTHOR_NAME", "t"},
                  {"GIT_AUTHOR_EMAIL", "t@example.invalid"},
                  {"GIT_COMMITTER_NAME", "t"},
                  {"GIT_COMMITTER_EMAIL", "t@example.invalid"}}};
}

/// The project committed to a fresh git repository, so that gen finds its baseline.
void commit_project(const TempDir& project) {
  for (const std::vector<std::string>& git :
       {std::vector<std::string>{"init", "-q"}, std::vector<std::string>{"add", "-A"},
        std::vector<std::string>{"commit", "-qm", "contracts"}}) {
    ASSERT_EQ(run_program("/usr/bin/git", git, in_project(project)).status, 0) << git[0];
  }
}

TEST(FirstRunHints, GenThatFindsItsBaselineSaysNothingOnStandardError) {
  TempDir project;
  init_project(project);
  commit_project(project);
  const CliResult gen = run_tembro({"gen"}, in_project(project));
  EXPECT_EQ(gen.status, 0) << gen.out << gen.err;
  EXPECT_EQ(gen.err, "");
}

TEST(FirstRunHints, MessagesNameFilesRelativeToTheProject) {
  TempDir project;
  init_project(project);
  commit_project(project);
  const std::string absolute = project.path().string() + "/";
  // Run from elsewhere, with the project named by its absolute path.
  CliOptions elsewhere = in_project(project);
  elsewhere.cwd = project.path().parent_path();
  const std::vector<std::string> at{"--project-dir", project.path().string()};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), at.begin(), at.end());
    return run_tembro(args, elsewhere);
  };

  const CliResult diff = run({"diff", "--json"});
  EXPECT_TRUE(contains(diff.out, "Release state file not found: .tembro/release-state.json")) << diff.out;

  project.write(".tembro/output/api/operation_map.py/occupied", "");
  const CliResult blocked = run({"gen"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_TRUE(contains(blocked.err, ".tembro/output/api/operation_map.py")) << blocked.err;

  const std::string config = project.read(".tembro/config.toml");
  project.write(".tembro/config.toml", config + "# \xff\n");
  const CliResult unreadable = run({"validate"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_TRUE(contains(unreadable.err, "'.tembro/config.toml'")) << unreadable.err;

  for (const CliResult* result : {&diff, &blocked, &unreadable}) {
    EXPECT_FALSE(contains(result->out + result->err, absolute)) << result->out << result->err;
  }
}

}  // namespace
}  // namespace tembro::testing
