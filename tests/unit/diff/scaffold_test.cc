/*
 * Checks how the scaffold directory is resolved against the project and how its four files enter a
 * generation plan. The first tests call the path functions directly; the later ones fill a
 * DiffProject, change its configuration and read the plan that run() returns. Bad directories and
 * bad policies both surface as InvalidValueError, whose full text is compared where the wording
 * matters. The last test calls the scaffold planner without a run, so formatting and kept files
 * can be seen separately.
 */
#include <gtest/gtest.h>

#include "application/services/scaffold_planning.h"
#include "unit/diff/diff_fixture.h"

namespace tembro::testing {
namespace {

// Returns the text of the InvalidValueError raised for a directory, or an empty string when the
// root resolves. A directory accepted by mistake therefore fails the message comparison, while an
// exception of another type escapes to the test.
std::string scaffold_root_error(const fs::path& generated, const std::string& scaffold_dir) {
  try {
    resolve_scaffold_root(MemoryFileSystem(), kProject, generated, scaffold_dir);
  } catch (const InvalidValueError& error) {
    return error.what();
  }
  return "";
}

TEST(ScaffoldRoot, DefaultDirectoriesAreSiblings) {
  EXPECT_EQ(resolve_scaffold_root(MemoryFileSystem(), kProject, kGenerated, ".tembro/output/integration"), kScaffold);
  // The parent step is folded away, so x disappears and the result is a plain path under /p.
  EXPECT_EQ(resolve_scaffold_root(MemoryFileSystem(), kProject, kGenerated, "app/x/../integration"),
            "/p/app/integration");
}

TEST(ScaffoldRoot, RejectsBadDirectories) {
  // The three overlap rows cover scaffold inside generated, generated inside scaffold, and one
  // directory for both, where the trailing slash is gone from the message. The blank in ' /abs' is
  // quoted as written but does not hide that the path is absolute. The last row blames
  // generated_dir, so that path is checked as well.
  const struct {
    fs::path generated;
    const char* scaffold_dir;
    const char* message;
  } cases[] = {
      {kGenerated, "  ", "Invalid generator.scaffold_dir: must be a non-empty path."},
      {kGenerated, " /abs", "Invalid generator.scaffold_dir ' /abs': absolute paths are not allowed."},
      {kGenerated, "../shared",
       "Invalid generator.scaffold_dir '../shared': path must stay inside project directory '/p'."},
      {kGenerated, ".tembro/output/api/integration",
       "Invalid generator paths: output contours must not overlap (generated_dir='.tembro/output/api', "
       "scaffold_dir='.tembro/output/api/integration')."},
      {"/p/.tembro/output/integration/api", ".tembro/output/integration",
       "Invalid generator paths: output contours must not overlap (generated_dir='.tembro/output/integration/api', "
       "scaffold_dir='.tembro/output/integration')."},
      {kGenerated, ".tembro/output/api/",
       "Invalid generator paths: output contours must not overlap (generated_dir='.tembro/output/api', "
       "scaffold_dir='.tembro/output/api')."},
      {"/p/../elsewhere", "x",
       "Invalid generator.generated_dir '../elsewhere': path must stay inside project "
       "directory '/p'."},
  };
  for (const auto& c : cases) EXPECT_EQ(scaffold_root_error(c.generated, c.scaffold_dir), c.message) << c.scaffold_dir;
}

TEST(ScaffoldRoot, PathsOverlap) {
  EXPECT_TRUE(paths_overlap("/p/a", "/p/a"));
  EXPECT_TRUE(paths_overlap("/p/a", "/p/a/b"));
  EXPECT_TRUE(paths_overlap("/p/a/b", "/p/a"));
  // Overlap goes by whole path components: /p/ab starts with the text /p/a but is its sibling.
  EXPECT_FALSE(paths_overlap("/p/a", "/p/ab"));
}

TEST(Scaffold, FirstRunAddsTheFourFilesAfterTheTree) {
  DiffProject project;
  const GenerationPlan plan = project.run();  // scaffolding is on by default
  // The order matters to the tests below, which pick changes by position: 0 to 3 are generated
  // files, 4 to 7 scaffold files.
  EXPECT_EQ(change_lines(plan), (std::vector<std::string>{
                                    "ADD .tembro/output/api/operation_map.py",
                                    "ADD .tembro/output/api/openapi_docs.py",
                                    "ADD .tembro/output/api/openapi.json",
                                    "ADD .tembro/output/api/_runtime.py",
                                    "ADD .tembro/output/integration/handler_registry.py",
                                    "ADD .tembro/output/integration/router_factory.py",
                                    "ADD .tembro/output/integration/auth_registry.py",
                                    "ADD .tembro/output/integration/error_mapper.py",
                                }));
  EXPECT_EQ(plan.changes[4].content, "# handlers fastapi-apirouter\n");
  EXPECT_EQ(plan.changes[6].content, "# auth \"public\" {\"bearer\": [{\"bearerAuth\": []}]}\n");
}

TEST(Scaffold, ExistingFilesAreKeptAsTheyAre) {
  DiffProject project;
  // The carriage return is deliberate: the kept file comes back in the plan with a bare line feed
  // and still counts as SAME.
  project.files.add_file(kScaffold / "router_factory.py", "# mine\r\n");
  project.config.config.generator.scaffold_write_policy = "skip-existing";
  const GenerationPlan plan = project.run();
  ASSERT_EQ(plan.changes.size(), 8u);
  EXPECT_EQ(plan.changes[5].change_type, "SAME");
  EXPECT_EQ(plan.changes[5].content, "# mine\n");
  // The policy works file by file, so one existing file does not stop its missing neighbours from
  // being added.
  EXPECT_EQ(plan.changes[4].change_type, "ADD");
}

TEST(Scaffold, FailOnConflictNamesTheFirstExistingFile) {
  DiffProject project;
  // Empty files count as existing too. Of the two conflicts, the one earlier in scaffold order is
  // reported.
  project.files.add_file(kScaffold / "auth_registry.py", "");
  project.files.add_file(kScaffold / "error_mapper.py", "");
  project.config.config.generator.scaffold_write_policy = "fail-on-conflict";
  try {
    project.run();
    ADD_FAILURE();
  } catch (const InvalidValueError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Invalid generator.scaffold_write_policy 'fail-on-conflict': scaffold target already exists: "
              "/p/.tembro/output/integration/auth_registry.py");
  }
  // Both conflicting files are still there, yet the unknown policy is what gets reported.
  project.config.config.generator.scaffold_write_policy = "overwrite";
  try {
    project.run();
    ADD_FAILURE();
  } catch (const InvalidValueError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Invalid generator.scaffold_write_policy 'overwrite'. Expected one of: create-missing, skip-existing, "
              "fail-on-conflict.");
  }
}

TEST(Scaffold, SwitchedOffNeitherPlannedNorRemoved) {
  DiffProject project;
  project.files.add_file(kScaffold / "handler_registry.py", "# mine\n");
  project.config.config.generator.scaffold = false;
  // Only the four generated files are listed; the existing handler_registry.py gets no line, not
  // even a removal.
  EXPECT_EQ(change_lines(project.run()).size(), 4u);
  // The run's switch overrides the configuration.
  EXPECT_EQ(change_lines(project.run(std::nullopt, std::nullopt, true)).size(), 8u);
}

// The scaffold directory is validated whether or not scaffolding is enabled.
TEST(Scaffold, BadRootStopsTheRunEvenWhenOff) {
  DiffProject project;
  project.config.config.generator.scaffold = false;
  project.config.config.generator.scaffold_dir = "/abs";
  EXPECT_THROW(project.run(), InvalidValueError);
}

TEST(Scaffold, PlannedOnItsOwn) {
  MemoryFileSystem files;
  files.add_file(kScaffold / "auth_registry.py", "# kept\n");
  FakeFormatter formatter;
  const JinjaTemplateRenderer renderer(std::nullopt, test_templates());
  const auto changes =
      planned_scaffold_changes(files, renderer, formatter, kProject, kScaffold, PythonPostprocessMode::Black,
                               SCAFFOLD_FILES, scaffold_template_context({}, "api"), "create-missing");
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].change_type, "ADD");
  // The second line is the fake formatter's mark, which the kept file at index 2 lacks.
  EXPECT_EQ(changes[0].content, "# handlers fastapi-apirouter\n# formatted\n");
  EXPECT_EQ(changes[2].change_type, "SAME");
  EXPECT_EQ(changes[2].content, "# kept\n");
  // One batch of three: the existing file never reaches the formatter, and the new ones go through
  // together.
  EXPECT_EQ(formatter.batch_sizes, std::vector<std::size_t>{3u});
}

}  // namespace
}  // namespace tembro::testing
