/*
 * Checks how paths are shortened for display: one function handles a single path, the other
 * rewrites paths inside a message.
 */
#include "core/text/project_path.h"

#include <gtest/gtest.h>

namespace tembro {
namespace {

TEST(ProjectRelativeText, InsideIsRelativeElsewhereAsGiven) {
  // Paths are normalised before the comparison, so /p/a/../b.json becomes b.json. A path that ends
  // up outside, such as /p/../x, is returned exactly as given.
  const struct {
    const char* path;
    const char* project;
    const char* shown;
  } cases[] = {
      {"/p/.tembro/config.toml", "/p", ".tembro/config.toml"},
      {"/p/.tembro/config.toml", "/p/", ".tembro/config.toml"},
      {"/p/a/../b.json", "/p", "b.json"},
      {"/p", "/p", "."},
      {"/pq/x", "/p", "/pq/x"},
      {"/elsewhere/x", "/p", "/elsewhere/x"},
      {"/p/../x", "/p", "/p/../x"},
      {"rel/x", "/p", "rel/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(project_relative_text(c.path, c.project), c.shown) << c.path;
}

TEST(ProjectRelativeText, MessagesLoseTheProjectPrefix) {
  EXPECT_EQ(with_project_relative_paths("cannot read file: Is a directory [/p/app/x.py]", "/p"),
            "cannot read file: Is a directory [app/x.py]");
  // Only the prefix with its slash is removed, so /pq/c and a bare /p stay.
  EXPECT_EQ(with_project_relative_paths("'/p/a' and '/p/b' but not '/pq/c' or '/p'", "/p/"),
            "'a' and 'b' but not '/pq/c' or '/p'");
  // With the root as project, nothing is stripped.
  EXPECT_EQ(with_project_relative_paths("at /x/y", "/"), "at /x/y");
}

}  // namespace
}  // namespace tembro
