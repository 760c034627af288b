/*
 * Exercises SafeWriter's write and remove on a real temporary directory through LocalFileSystem,
 * since links, renames and hard links need an actual disk. The tests lay out files and links
 * around a project root, call the writer, then check both the text of a refusal and what is left
 * on disk. Refusals arrive as InvalidValueError and are compared as strings, while a missing file
 * on removal is only a false return.
 */
#include "infrastructure/filesystem/safe_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/models/errors.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "unit/platform/temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// Only InvalidValueError is turned into text; another exception type, such as filesystem_error,
// escapes and fails the test. When nothing is thrown, "no error" comes back, so a refusal that did
// not happen shows up as a mismatch.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const InvalidValueError& error) {
    return error.what();
  }
  return "no error";
}

// Every entry below `dir`, as relative paths, so stray temporary files show.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out.push_back(entry.path().lexically_relative(dir).generic_string());
  }
  // Directory iteration order is unspecified, so sorting is what makes the result comparable with
  // a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// Members initialise in declaration order, so tmp must precede root and disk must precede writer.
// The root sits one level below the temporary directory, which lets tests place files outside the
// root but still inside tmp.
class SafeWriterTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  fs::path root = tmp.path() / "project";
  LocalFileSystem disk;
  SafeWriter writer{disk};

  void SetUp() override { fs::create_directories(root); }
};

TEST_F(SafeWriterTest, WritesBelowTheRootOnly) {
  // The directory sub does not exist: the path is reduced to app/generated/file.py first, and only
  // the parents of that result are created.
  writer.write(root, root / "app/generated/sub/../file.py", "x = 1\n");
  EXPECT_EQ(disk.read_text(root / "app/generated/file.py"), "x = 1\n");
  EXPECT_FALSE(fs::exists(root / "app/generated/sub"));

  EXPECT_EQ(error_of([&] { writer.write(root, root, "x"); }), "Refusing to write to generated root path directly");
  EXPECT_EQ(error_of([&] { writer.write(root, root / "a/..", "x"); }),
            "Refusing to write to generated root path directly");
  // "project-old" begins with the same characters as the root "project", so a plain string prefix
  // test would wrongly accept it.
  EXPECT_EQ(error_of([&] { writer.write(root, tmp.path() / "project-old/x.py", "x"); }),
            "Refusing to write outside generated root: " + (tmp.path() / "project-old/x.py").string());
  EXPECT_EQ(error_of([&] { writer.write(root, root / "../sibling.py", "x"); }),
            "Refusing to write outside generated root: " + (tmp.path() / "sibling.py").string());
  // A refusal must come before parent directories are created, or project-old would now exist.
  EXPECT_FALSE(fs::exists(tmp.path() / "sibling.py"));
  EXPECT_FALSE(fs::exists(tmp.path() / "project-old"));
}

// A link at the target is the entry itself: writing replaces it, so neither
// a file outside the project nor a user's source inside it is overwritten.
// Linked directories on the way are followed and judged by where they lead.
TEST_F(SafeWriterTest, WritesReplaceLinksInsteadOfWritingThroughThem) {
  const fs::path outside = tmp.write("outside.py", "keep\n");
  tmp.write("project/src/app.py", "mine\n");
  fs::create_directories(root / "gen");
  fs::create_symlink(outside, root / "gen/out.py");
  fs::create_symlink(root / "src/app.py", root / "gen/app.py");
  fs::create_symlink(tmp.path(), root / "gen/escape");
  fs::create_symlink(root, root / "gen/top.py");

  writer.write(root, root / "gen/out.py", "new\n");
  writer.write(root, root / "gen/app.py", "new\n");
  EXPECT_EQ(disk.read_text(outside), "keep\n");
  EXPECT_EQ(disk.read_text(root / "src/app.py"), "mine\n");
  for (const char* name : {"gen/out.py", "gen/app.py"}) {
    EXPECT_FALSE(fs::is_symlink(root / name)) << name;
    EXPECT_EQ(disk.read_text(root / name), "new\n") << name;
  }

  // The message names where the path leads, x.py directly under tmp, not the gen/escape spelling
  // that was passed in.
  EXPECT_EQ(error_of([&] { writer.write(root, root / "gen/escape/x.py", "new\n"); }),
            "Refusing to write outside generated root: " + (tmp.path() / "x.py").string());
  EXPECT_FALSE(fs::exists(tmp.path() / "x.py"));
  // A final link that leads to the root itself is the exception to replacement: both write and
  // remove refuse it.
  EXPECT_EQ(error_of([&] { writer.write(root, root / "gen/top.py", "new\n"); }),
            "Refusing to write to generated root path directly");
  EXPECT_EQ(error_of([&] { writer.remove(root, root / "gen/top.py"); }),
            "Refusing to remove generated root path directly");
}

TEST_F(SafeWriterTest, RemovesFilesAndLinksNeverWhatLinksLeadTo) {
  const fs::path outside = tmp.write("outside.py", "keep\n");
  tmp.write("project/gen/stale.py", "x\n");
  tmp.write("project/src/app.py", "mine\n");
  fs::create_symlink(outside, root / "gen/out.py");
  fs::create_symlink(root / "src/app.py", root / "gen/app.py");
  // The target gone.py is never created, so an existence check that follows links would report
  // nothing to remove here.
  fs::create_symlink(root / "gen/gone.py", root / "gen/dangling.py");
  fs::create_directories(root / "gen/pkg");

  EXPECT_TRUE(writer.remove(root, root / "gen/stale.py"));
  EXPECT_FALSE(writer.remove(root, root / "gen/stale.py"));
  // Even a missing parent directory counts as already removed and gives false, not an error.
  EXPECT_FALSE(writer.remove(root, root / "gen/never/was.py"));
  EXPECT_TRUE(writer.remove(root, root / "gen/out.py"));
  EXPECT_TRUE(writer.remove(root, root / "gen/app.py"));
  EXPECT_TRUE(writer.remove(root, root / "gen/dangling.py"));
  EXPECT_EQ(disk.read_text(outside), "keep\n");
  EXPECT_EQ(disk.read_text(root / "src/app.py"), "mine\n");
  EXPECT_EQ(listing(root / "gen"), std::vector<std::string>{"pkg"});

  EXPECT_EQ(error_of([&] { writer.remove(root, root / "gen/pkg"); }),
            "Refusing to remove directory as generated artifact: " + (root / "gen/pkg").string());
  EXPECT_EQ(error_of([&] { writer.remove(root, root / "gen/.."); }), "Refusing to remove generated root path directly");
  EXPECT_EQ(error_of([&] { writer.remove(root, root / "../outside.py"); }),
            "Refusing to remove outside generated root: " + outside.string());
  EXPECT_TRUE(fs::is_directory(root / "gen/pkg"));
  EXPECT_TRUE(fs::exists(outside));
}

// The new text is written beside the target and renamed over it: a second
// name for the old file still sees the old text, and nothing is left behind
// when the write fails.
TEST_F(SafeWriterTest, WritesAreAtomicReplacements) {
  tmp.write("project/gen/a.py", "old\n");
  fs::create_hard_link(root / "gen/a.py", root / "snapshot.py");
  writer.write(root, root / "gen/a.py", "new\n");
  EXPECT_EQ(disk.read_text(root / "gen/a.py"), "new\n");
  EXPECT_EQ(disk.read_text(root / "snapshot.py"), "old\n");

  // A file cannot be renamed over a directory, so this write fails with a filesystem_error instead
  // of a refusal.
  fs::create_directories(root / "gen/taken.py/inner");
  EXPECT_THROW(writer.write(root, root / "gen/taken.py", "x\n"), fs::filesystem_error);
  EXPECT_EQ(listing(root / "gen"), (std::vector<std::string>{"a.py", "taken.py", "taken.py/inner"}));
}

}  // namespace
}  // namespace tembro
