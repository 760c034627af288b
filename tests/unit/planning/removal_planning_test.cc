#include "application/services/removal_planning.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/filesystem/safe_writer.h"
#include "support/memory_file_system.h"
#include "unit/platform/temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

const fs::path GEN = "/virtual/project/app/generated";

Operation op(const char* id) {
  Operation operation;
  operation.operation_id = id;
  return operation;
}

std::vector<std::string> removed(const std::vector<PlannedChange>& changes) {
  std::vector<std::string> out;
  for (const auto& change : changes) {
    EXPECT_EQ(change.change_type, CHANGE_REMOVE);
    EXPECT_EQ(change.content, "");
    out.push_back(change.path.generic_string());
  }
  return out;
}

// A generated tree holding current files of two domains, stale files, and
// entries that are not Python sources.
testing::MemoryFileSystem stale_tree() {
  testing::MemoryFileSystem fs;
  for (const char* file :
       {"__init__.py", "operation_map.py", "extra.py", "README.md", "billing/routes/get.py", "billing/routes/old.py",
        "billing/models/old_error.py", "users/routes/old.py", "users/routes/list.py", "users/notes.txt"}) {
    fs.add_file(GEN / file, "x = 1\n");
  }
  fs.add_directory(GEN / "users/package.py");  // a directory is never a stale source
  return fs;
}

std::vector<PlannedChange> current_changes() {
  std::vector<PlannedChange> changes;
  for (const char* file : {"__init__.py", "operation_map.py", "billing/routes/get.py", "users/routes/list.py"}) {
    changes.push_back(PlannedChange{GEN / file, "x = 1\n", CHANGE_SAME});
  }
  return changes;
}

TEST(RemovalPlanning, StalePythonFilesInPathOrder) {
  testing::MemoryFileSystem fs = stale_tree();
  EXPECT_EQ(
      removed(planned_removes(fs, GEN, current_changes())),
      (std::vector<std::string>{GEN.string() + "/billing/models/old_error.py", GEN.string() + "/billing/routes/old.py",
                                GEN.string() + "/extra.py", GEN.string() + "/users/routes/old.py"}));
  // Nothing is planned when the tree holds only what the plan produces.
  testing::MemoryFileSystem clean;
  for (const auto& change : current_changes()) clean.add_file(change.path, change.content);
  EXPECT_TRUE(planned_removes(clean, GEN, current_changes()).empty());
  EXPECT_TRUE(planned_removes(clean, "/virtual/missing", {}).empty());
}

TEST(RemovalPlanning, ScopeAndProtectedRootsConfineTheSearch) {
  testing::MemoryFileSystem fs = stale_tree();
  // Only the billing domain was selected: the top and other domains stay.
  EXPECT_EQ(removed(planned_removes(fs, GEN, current_changes(), {}, {}, std::vector<fs::path>{GEN / "billing"})),
            (std::vector<std::string>{GEN.string() + "/billing/models/old_error.py",
                                      GEN.string() + "/billing/routes/old.py"}));
  // An empty scope (filters that kept no indexed domain) removes nothing found by the search.
  EXPECT_TRUE(planned_removes(fs, GEN, current_changes(), {}, {}, std::vector<fs::path>{}).empty());
  EXPECT_EQ(removed(planned_removes(fs, GEN, current_changes(), {GEN / "billing", GEN / "extra.py"})),
            (std::vector<std::string>{GEN.string() + "/users/routes/old.py"}));
}

TEST(RemovalPlanning, RequiredRemovalsOnlyInsideTheGeneratedDirectory) {
  testing::MemoryFileSystem fs;
  const fs::path scaffold = "/virtual/project/app/integration";
  for (const char* name : {"handler_registry.py", "router_factory.py", "auth_registry.py", "error_mapper.py"}) {
    fs.add_file(scaffold / name, "x = 1\n");
  }
  fs.add_file(GEN / "billing/routes/legacy.py", "x = 1\n");
  fs.add_file(GEN / "kept.py", "x = 1\n");
  const std::vector<fs::path> required = {scaffold / "handler_registry.py", scaffold / "router_factory.py",
                                          GEN / "billing/routes/legacy.py", GEN / "missing.py", GEN / "kept.py"};
  const std::vector<PlannedChange> planned = {PlannedChange{GEN / "kept.py", "x = 1\n", CHANGE_SAME}};
  // The scope does not apply to required removals, the generated directory does.
  EXPECT_EQ(removed(planned_removes(fs, GEN, planned, {}, required, std::vector<fs::path>{GEN / "users"})),
            (std::vector<std::string>{GEN.string() + "/billing/routes/legacy.py"}));
  EXPECT_EQ(fs.file(scaffold / "handler_registry.py"), "x = 1\n");
}

TEST(RemovalPlanning, ScopeRootsFollowTheSelectedDomains) {
  const TransportSegmentIndex index = {{"billing_get", {"billing", "get"}},
                                       {"billing_list", {"billing", "list"}},
                                       {"users_list", {"users", "list"}},
                                       {"admin_purge", {"admin", "purge"}}};
  const std::vector<Operation> selected = {op("users_list"), op("billing_get"), op("billing_list"), op("admin_purge")};
  EXPECT_EQ(resolve_remove_scope_roots(GEN, selected, EndpointFilters{}, index), std::nullopt);
  EXPECT_EQ(resolve_remove_scope_roots(GEN, selected, EndpointFilters{{}, {"x*"}}, index),
            (std::vector<fs::path>{GEN / "admin", GEN / "billing", GEN / "users"}));
  EXPECT_EQ(resolve_remove_scope_roots(GEN, {}, EndpointFilters{{"x*"}, {}}, index), std::vector<fs::path>{});
}

TEST(RemovalPlanning, SortKeyIsRelativeInsideAndAbsoluteOutside) {
  EXPECT_EQ(stable_remove_sort_key(testing::MemoryFileSystem(), GEN / "billing/../users/a.py", GEN),
            std::make_pair(std::string("users/a.py"), GEN.string() + "/users/a.py"));
  EXPECT_EQ(stable_remove_sort_key(testing::MemoryFileSystem(), "/virtual/elsewhere/b.py", GEN),
            std::make_pair(std::string("/virtual/elsewhere/b.py"), std::string("/virtual/elsewhere/b.py")));
}

// On disk: a stale link in the generated tree that points at a hand-written
// file of the project is planned by its own path, and removing it leaves the
// hand-written file in place.
TEST(RemovalPlanning, LinkToAFileElsewhereIsRemovedNotItsTarget) {
  testing::TempDir project;
  const fs::path gen = project.path() / "app/generated";
  const fs::path user_file = project.write("src/service.py", "def handler(): ...\n");
  const fs::path outside_file = project.write("../tembro-outside-" + project.path().filename().string() + ".py", "");
  project.write("app/generated/current.py", "x = 1\n");
  fs::create_symlink(user_file, gen / "stale_link.py");
  fs::create_symlink(outside_file, gen / "outside_link.py");
  fs::create_symlink(gen / "current.py", gen / "alias.py");

  LocalFileSystem disk;
  const std::vector<PlannedChange> planned = {PlannedChange{gen / "current.py", "x = 1\n", CHANGE_SAME}};
  std::vector<PlannedChange> removes = planned_removes(disk, gen, planned);
  // alias.py leads to a file the plan produces, so it is expected and kept.
  // The others sort by where they lead: the file outside the project first.
  EXPECT_EQ(removed(removes), (std::vector<std::string>{(gen / "outside_link.py").generic_string(),
                                                        (gen / "stale_link.py").generic_string()}));

  SafeWriter writer(disk);
  for (const auto& change : removes) EXPECT_TRUE(writer.remove(project.path(), change.path)) << change.path;
  EXPECT_FALSE(fs::exists(fs::symlink_status(gen / "stale_link.py")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(gen / "outside_link.py")));
  EXPECT_EQ(disk.read_text(user_file), "def handler(): ...\n");
  EXPECT_TRUE(fs::is_regular_file(outside_file));
  EXPECT_EQ(disk.read_text(gen / "current.py"), "x = 1\n");
  fs::remove(outside_file);
}

// A stale link and the stale file it leads to are both removed in one run,
// so that the next check finds no drift.
TEST(RemovalPlanning, LinkAndItsTargetAreSeparateRemovals) {
  testing::TempDir project;
  const fs::path gen = project.path() / "generated";
  project.write("generated/b/real.py", "x = 1\n");
  fs::create_directories(gen / "a");
  fs::create_symlink(gen / "b/real.py", gen / "a/link.py");
  LocalFileSystem disk;
  std::vector<PlannedChange> removes = planned_removes(disk, gen, {});
  EXPECT_EQ(removed(removes),
            (std::vector<std::string>{(gen / "a/link.py").generic_string(), (gen / "b/real.py").generic_string()}));
  SafeWriter writer(disk);
  for (const auto& change : removes) EXPECT_TRUE(writer.remove(project.path(), change.path));
  EXPECT_TRUE(planned_removes(disk, gen, {}).empty());

  // A required removal must itself lie in the tree, not only lead into it.
  project.write("generated/c.py", "x = 1\n");
  fs::create_symlink(gen / "c.py", project.path() / "handler_registry.py");
  EXPECT_EQ(removed(planned_removes(disk, gen, {{gen / "c.py", "x = 1\n", CHANGE_SAME}}, {},
                                    {project.path() / "handler_registry.py"})),
            std::vector<std::string>{});
  EXPECT_EQ(removed(planned_removes(disk, gen, {}, {}, {project.path() / "handler_registry.py"})),
            std::vector<std::string>{(gen / "c.py").generic_string()});
}

}  // namespace
}  // namespace tembro
