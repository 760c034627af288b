/*
 * Compares a resolver object that is kept across calls with the free function that resolves each
 * path from scratch. The tree holds absolute, relative, dangling and looping links, and the paths
 * run through them, past them and into names that don't exist. The free function supplies the
 * expected value, so this shows agreement only; its own results are pinned in the path boundary
 * tests.
 */
#include <gtest/gtest.h>

#include "infrastructure/filesystem/path_boundary.h"
#include "temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// The remembering resolver must agree with the plain walk on every kind of
// path, links and loops included, also when it has seen the directories before.
TEST(PathResolver, AgreesWithResolvePath) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  tmp.write("real/sub/file.py", "x");
  tmp.write("outside/victim.py", "x");
  fs::create_directory_symlink(root / "real", root / "real_link");
  // The relative target counts from the directory that holds the link, real, so it leads to the
  // outside directory beside it.
  fs::create_directory_symlink("../outside", root / "real/out_link");
  fs::create_symlink(root / "outside/victim.py", root / "real/sub/file_link.py");
  fs::create_symlink("missing.py", root / "real/sub/dangling.py");
  fs::create_symlink(root / "loop_b", root / "loop_a");
  fs::create_symlink(root / "loop_a", root / "loop_b");

  const std::vector<fs::path> paths = {
      root / "real/sub/file.py",
      root / "real/sub/file_link.py",
      root / "real/sub/dangling.py",
      root / "real/sub/not_yet/new.py",
      root / "real_link/sub/file.py",
      root / "real_link/sub/file_link.py",
      root / "real/out_link/victim.py",
      root / "real/sub/../sub/file.py",
      root / "real/sub/..",
      root / "real/sub/.",
      root / "real/sub/",
      root / "loop_a/x.py",
      root / "loop_a",
      fs::path("relative/x.py"),
      fs::path("/"),
  };
  // One resolver serves both passes: the second asks for the same paths again, when answers may
  // come from what the first one left behind.
  PathResolver resolver;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& path : paths) EXPECT_EQ(resolver.resolve(path), resolve_path(path)) << path << " pass " << pass;
  }
}

}  // namespace
}  // namespace tembro
