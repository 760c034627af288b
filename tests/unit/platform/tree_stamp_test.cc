#include "infrastructure/filesystem/tree_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "unit/platform/temp_dir.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t NOTHING_RECENT = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t ALL_RECENT = 0;

/// A small tree: two files, a nested one, a link to a file.
void build(const TempDir& dir) {
  dir.write("tree/a.yaml", "a: 1\n");
  dir.write("tree/sub/b.yaml", "b: 2\n");
  dir.write("tree/skipped/c.yaml", "c: 3\n");
  dir.write("target.yaml", "t: 1\n");
  fs::create_symlink(dir.path() / "target.yaml", dir.path() / "tree/link.yaml");
}

/// Rewrites a file with other bytes of the same size and puts its
/// modification time back: only the status change time tells.
void rewrite_in_place(const fs::path& path, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::ofstream(path, std::ios::binary) << text;
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(TreeStamp, EveryChangeToTheTreeShows) {
  using Change = std::function<void(const TempDir&)>;
  const std::vector<std::pair<const char*, Change>> cases = {
      {"file added", [](const TempDir& d) { d.write("tree/new.yaml", ""); }},
      {"file removed", [](const TempDir& d) { fs::remove(d.path() / "tree/sub/b.yaml"); }},
      {"file renamed", [](const TempDir& d) { fs::rename(d.path() / "tree/a.yaml", d.path() / "tree/z.yaml"); }},
      {"same size, time put back", [](const TempDir& d) { rewrite_in_place(d.path() / "tree/a.yaml", "a: 9\n"); }},
      {"mode changed", [](const TempDir& d) { fs::permissions(d.path() / "tree/a.yaml", fs::perms::owner_read); }},
      {"file became a directory",
       [](const TempDir& d) {
         fs::remove(d.path() / "tree/a.yaml");
         fs::create_directory(d.path() / "tree/a.yaml");
       }},
      {"link retargeted",
       [](const TempDir& d) {
         fs::remove(d.path() / "tree/link.yaml");
         fs::create_symlink(d.path() / "tree/a.yaml", d.path() / "tree/link.yaml");
       }},
      {"linked file written", [](const TempDir& d) { rewrite_in_place(d.path() / "target.yaml", "t: 2\n"); }},
      {"empty directory added", [](const TempDir& d) { fs::create_directory(d.path() / "tree/empty"); }},
  };
  for (const auto& [name, change] : cases) {
    for (const std::int64_t recent : {NOTHING_RECENT, ALL_RECENT}) {
      TempDir dir;
      build(dir);
      const fs::path root = dir.path() / "tree";
      const std::optional<std::string> before = stamp_tree(root, {"skipped"}, recent);
      ASSERT_TRUE(before.has_value()) << name;
      EXPECT_EQ(stamp_tree(root, {"skipped"}, recent), before) << name << ": the same tree stamps alike";
      // Without contents, a rewrite shows only once the file clock (coarse,
      // ticking every few milliseconds) has moved on.
      if (recent == NOTHING_RECENT) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      change(dir);
      EXPECT_NE(stamp_tree(root, {"skipped"}, recent), before) << name << " (recent since " << recent << ")";
    }
  }
}

// A recent file is named by its bytes too: a write in the same clock tick,
// of the same size, leaves what the disk tells unchanged.
TEST(TreeStamp, ARecentFileIsNamedByItsContent) {
  TempDir dir;
  dir.write("tree/a.yaml", "a: 1\n");
  const fs::path root = dir.path() / "tree";
  const std::string recent = *stamp_tree(root, {}, ALL_RECENT);
  const std::string settled = *stamp_tree(root, {}, NOTHING_RECENT);
  EXPECT_NE(recent, settled);
  EXPECT_NE(recent.find(" 37b128c59f1f5097f73f82691cb519f1f568667faab5ced1b4ab979d36837eae"), std::string::npos)
      << recent;
}

TEST(TreeStamp, SkippedEntriesMissingRootsAndLinkedDirectories) {
  TempDir dir;
  build(dir);
  const fs::path root = dir.path() / "tree";
  const std::string before = *stamp_tree(root, {"skipped"}, NOTHING_RECENT);
  dir.write("tree/skipped/d.yaml", "d: 4\n");
  EXPECT_EQ(stamp_tree(root, {"skipped"}, NOTHING_RECENT), before);

  EXPECT_EQ(stamp_tree(dir.path() / "missing", {}, NOTHING_RECENT), stamp_tree(dir.path() / "gone", {}, 0));
  EXPECT_NE(stamp_tree(dir.path() / "missing", {}, NOTHING_RECENT), stamp_tree(dir.path() / "target.yaml", {}, 0));

  // What lies below a linked directory is not walked, so the tree cannot be named.
  fs::create_directory_symlink(dir.path() / "tree/sub", dir.path() / "tree/sub-link");
  EXPECT_EQ(stamp_tree(root, {}, NOTHING_RECENT), std::nullopt);
  // A root that is itself a link to a directory is walked.
  fs::create_directory_symlink(root, dir.path() / "root-link");
  fs::remove(dir.path() / "tree/sub-link");
  EXPECT_TRUE(stamp_tree(dir.path() / "root-link", {}, NOTHING_RECENT).has_value());
}

}  // namespace
}  // namespace tembro::testing
