/*
 * Pins the rules that decide whether a path lies inside a root. One check compares components
 * exactly as written, while the others resolve links first, so the same path can get different
 * answers. Resolving a relative path against a root gives no value when the result leaves the root
 * or the input is absolute. The message for a violation is pinned as exact text.
 */
#include "infrastructure/filesystem/path_boundary.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

TEST(PathBoundary, WithinRootComparesComponentsAsWritten) {
  // Nothing is collapsed here: /p/a/../b counts as inside /p/a because its first components match.
  // Comparing whole components is what keeps /p/app-old out of /p/app.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/p", "/p", true},
      {"/p/a", "/p", true},
      {"/p", "/p/a", false},
      {"/p/a/../b", "/p/a", true},
      {"/p/app-old", "/p/app", false},
      {"/p/./a/", "/p", true},
      {"/p//a", "/p/", true},
      {"p/a", "/p", false},
      {"/", "/", true},
      {"/x", "/", true},
  };
  for (auto [candidate, root, want] : cases) {
    EXPECT_EQ(is_path_within_root(candidate, root), want) << candidate << " in " << root;
  }
}

TEST(PathBoundary, ResolvesLinksThatExistAndKeepsTheRestAsWritten) {
  testing::TempDir tmp;
  const fs::path root = tmp.path() / "p";
  fs::create_directories(root / "a");
  fs::create_directories(tmp.path() / "outside");
  fs::create_directory_symlink(tmp.path() / "outside", root / "out");
  fs::create_directory_symlink("a", root / "rel");
  // The two links point at each other, so following them would never end.
  fs::create_symlink("loop2", root / "loop1");
  fs::create_symlink("loop1", root / "loop2");

  EXPECT_EQ(resolve_path(root / "rel" / "x"), root / "a" / "x");
  // The link leads to the outside directory, the parent of that is the temporary directory, and p
  // below it is the root again. Collapsing the text first would give p/p instead.
  EXPECT_EQ(resolve_path(root / "out" / ".." / "p"), root);  // ".." applies after the link
  EXPECT_EQ(resolve_path(root / "missing" / ".." / "rel"), root / "a");
  // A loop can't be resolved, so the path stays as written.
  EXPECT_EQ(resolve_path(root / "loop1" / "x"), root / "loop1" / "x");

  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"a/../b", root / "b"},
      {".", root},
      {"../x", std::nullopt},
      {"out/state.json", std::nullopt},
      {"rel/state.json", root / "a" / "state.json"},
      {"new/dir/../file", root / "new" / "file"},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(resolve_relative_path_within_root(root, raw), want) << raw;
  EXPECT_EQ(resolve_relative_path_within_root(root, root / "a"), std::nullopt);  // absolute, even inside

  EXPECT_FALSE(is_resolved_path_within_root(root / "out" / "f", root));
  // The link rel leads to a, whose parent is the root, so f ends up directly inside it.
  EXPECT_TRUE(is_resolved_path_within_root(root / "rel" / ".." / "f", root));
}

TEST(PathBoundary, ErrorMessageIsCompactSortedJson) {
  EXPECT_EQ(path_boundary_error_message("evolution.release_state_file", "/p/é", "/state.json"),
            R"({"error_code":"validation.PATH_BOUNDARY_VIOLATION","key_path":"evolution.release_state_file",)"
            R"("project_dir":"/p/é","resolved_path":"/state.json"})");
}

}  // namespace
}  // namespace tembro
