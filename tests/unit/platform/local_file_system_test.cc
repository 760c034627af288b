#include "infrastructure/filesystem/local_file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "infrastructure/filesystem/glob_pattern.h"
#include "support/memory_file_system.h"
#include "temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// The conversion is purely lexical, so a path through a link keeps the name of the link instead of
// turning into the link's target.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).string());
  return out;
}

TEST(LocalFileSystem, ReadsLineEndsAsLineFeedsAndRefusesBadUtf8) {
  testing::TempDir tmp;
  LocalFileSystem disk;
  // Each CRLF pair and each lone CR becomes one line feed. After c the bytes are LF, CR, CR LF,
  // which gives three line feeds.
  EXPECT_EQ(disk.read_text(tmp.write("crlf.txt", "a\r\nb\rc\n\r\r\n\xc3\xa9")), "a\nb\nc\n\n\n\xc3\xa9");
  fs::path bad = tmp.write("bad.txt", "ok\n\xff");
  try {
    disk.read_text(bad);
    FAIL();
  } catch (const TextDecodeError& error) {
    // The offset counts bytes from zero: o, k and the line feed take 0 to 2, so the bad byte is at
    // 3.
    EXPECT_EQ(std::string(error.what()),
              "Cannot read '" + bad.string() + "' as UTF-8 text: invalid byte 0xff at offset 3");
  }
  EXPECT_THROW(disk.read_text(tmp.path()), fs::filesystem_error);
  EXPECT_THROW(disk.read_text(tmp.path() / "missing"), fs::filesystem_error);
}

TEST(LocalFileSystem, WritesCreateParentsAndMkdirChecksParents) {
  testing::TempDir tmp;
  LocalFileSystem disk;
  fs::path deep = tmp.path() / "x" / "y" / "z.txt";
  disk.write_text(deep, "one\n");
  // The second text is shorter and has no line feed, so anything left over from the first write
  // would show in the read below.
  disk.write_text(deep, "two");
  EXPECT_EQ(disk.read_text(deep), "two");
  EXPECT_TRUE(disk.exists(tmp.path() / "x" / "y"));

  // The parent "no" doesn't exist yet, and without the flag mkdir refuses to create it.
  EXPECT_THROW(disk.mkdir(tmp.path() / "no" / "parent"), fs::filesystem_error);
  disk.mkdir(tmp.path() / "no" / "parent", true);
  disk.mkdir(tmp.path() / "no" / "parent");              // existing directory is fine
  EXPECT_THROW(disk.mkdir(deep), fs::filesystem_error);  // a file is in the way

  fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");
  // Existence follows the link, so a link to nothing counts as absent.
  EXPECT_FALSE(disk.exists(tmp.path() / "dangling"));
  // A path that runs through a regular file is plainly absent, not an error.
  EXPECT_FALSE(disk.exists(deep / "below-a-file"));
}

// A write replaces the file in one step: a link at the target is replaced,
// its target untouched, and no temporary file stays behind, even on failure.
TEST(LocalFileSystem, WritesReplaceTheTargetWholeWithoutFollowingALink) {
  testing::TempDir tmp;
  LocalFileSystem disk;
  fs::path elsewhere = tmp.write("elsewhere.txt", "keep\n");
  fs::create_symlink(elsewhere, tmp.path() / "link.txt");
  disk.write_text(tmp.path() / "link.txt", "new\n");
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "link.txt"));
  EXPECT_EQ(disk.read_text(tmp.path() / "link.txt"), "new\n");
  EXPECT_EQ(disk.read_text(elsewhere), "keep\n");

  // The non-empty inner directory makes the target impossible to replace with a file, which forces
  // the write to fail at the target itself.
  fs::create_directories(tmp.path() / "dir" / "inner");
  EXPECT_THROW(disk.write_text(tmp.path() / "dir", "x"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "dir" / "inner"));
  std::vector<std::string> names;
  // Listing the whole directory after both the good and the failed write would reveal a temporary
  // file under any name. Directory order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "elsewhere.txt", "link.txt"}));
}

TEST(LocalFileSystem, ExistsReportsAccessFailures) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  testing::TempDir tmp;
  tmp.write("locked/inner.txt", "x");
  // With no permissions on the directory the answer for the inner file can't be known, so exists
  // must throw and not report false.
  fs::permissions(tmp.path() / "locked", fs::perms::none);
  EXPECT_THROW(LocalFileSystem().exists(tmp.path() / "locked" / "inner.txt"), fs::filesystem_error);
  // Access is given back so that the directory can be searched and removed again.
  fs::permissions(tmp.path() / "locked", fs::perms::owner_all);
}

TEST(LocalFileSystem, GlobMatchesHiddenFilesSortsByComponentAndSkipsLinkedDirectories) {
  testing::TempDir tmp;
  for (const char* file : {"a.py", ".hidden.py", "x/y/b.py", "x/c.txt", "x-y/d.py", "x/Z.py", "real/e.py"}) {
    tmp.write(file, "");
  }
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  LocalFileSystem disk;
  // "x-y" sorts before "x/..." as text, but after "x" component by component.
  EXPECT_EQ(relative(disk.glob(tmp.path(), "**/*.py"), tmp.path()),
            (std::vector<std::string>{".hidden.py", "a.py", "real/e.py", "x/Z.py", "x/y/b.py", "x-y/d.py"}));
  // A single star stands for exactly one component, so a.py is too shallow and x/y/b.py too deep.
  // Unlike the recursive form, it does go through the linked directory, which is why link/e.py
  // appears.
  EXPECT_EQ(relative(disk.glob(tmp.path(), "*/*.py"), tmp.path()),
            (std::vector<std::string>{"link/e.py", "real/e.py", "x/Z.py", "x-y/d.py"}));
  // A root that doesn't exist gives an empty result, not an error.
  EXPECT_TRUE(disk.glob(tmp.path() / "missing", "**/*.py").empty());

  // The in-memory file system gives the same answer for the same tree.
  testing::MemoryFileSystem memory;
  // The in-memory tree has no link, and the result is still the same because the recursive pattern
  // doesn't enter linked directories on disk.
  for (const char* file : {"a.py", ".hidden.py", "x/y/b.py", "x/c.txt", "x-y/d.py", "x/Z.py", "real/e.py"}) {
    memory.add_file(fs::path("/m") / file, "");
  }
  EXPECT_EQ(relative(memory.glob("/m", "**/*.py"), "/m"),
            (std::vector<std::string>{".hidden.py", "a.py", "real/e.py", "x/Z.py", "x/y/b.py", "x-y/d.py"}));
}

TEST(GlobPattern, ComponentMatching) {
  // Matching is case-sensitive and a leading dot is nothing special. A question mark takes one
  // character, not one byte, so it covers é. A closing bracket right after the opening one is an
  // ordinary member of the set, and an opening bracket that is never closed stands for itself.
  // Within a single component a double star acts like a single one.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*.py", ".hidden.py", true}, {"*.py", "a.PY", false},  {"?.py", "é.py", true}, {"[ab].py", "b.py", true},
      {"[!ab].py", "b.py", false},  {"[a-c]x", "cx", true},   {"[]]", "]", true},     {"[x", "[x", true},
      {"a*b*c", "aXbYbc", true},    {"a*b*c", "aXbY", false}, {"*", "", true},        {"**", "anything", true},
  };
  for (auto [pattern, name, want] : cases)
    EXPECT_EQ(glob_component_matches(pattern, name), want) << pattern << " " << name;
  // A pattern has to be relative to the root and not empty.
  EXPECT_THROW(split_glob_pattern("/abs/*.py"), InvalidValueError);
  EXPECT_THROW(split_glob_pattern(""), InvalidValueError);
}

}  // namespace
}  // namespace tembro

namespace tembro {
namespace {

// Once a directory has been written to, a new file there is written unnamed
// and linked whole at its name: the same text and permission bits as the
// first, nothing left beside them, and never in place of an existing entry.
TEST(LocalFileSystem, NewFilesAreLinkedWholeLikeTheFirst) {
  testing::TempDir tmp;
  LocalFileSystem disk;
  const fs::path dir = tmp.path() / "gen";
  disk.write_text(dir / "first.py", "1\n");
  disk.write_text(dir / "second.py", "2\n");
  EXPECT_EQ(disk.read_text(dir / "second.py"), "2\n");
  EXPECT_EQ(fs::status(dir / "second.py").permissions(), fs::status(dir / "first.py").permissions());

  EXPECT_FALSE(disk.create_text(dir / "second.py", "x\n"));
  EXPECT_EQ(disk.read_text(dir / "second.py"), "2\n");
  EXPECT_TRUE(disk.create_text(dir / "third.py", "3\n"));
  EXPECT_EQ(disk.read_text(dir / "third.py"), "3\n");

  // A file that is there is replaced and keeps its bits.
  fs::permissions(dir / "second.py", fs::perms::owner_read | fs::perms::owner_write);
  disk.write_text(dir / "second.py", "22\n");
  EXPECT_EQ(disk.read_text(dir / "second.py"), "22\n");
  EXPECT_EQ(fs::status(dir / "second.py").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first.py", "second.py", "third.py"}));
}

TEST(LocalFileSystem, AStashGivesBackEveryTextAndLeavesNothingNamed) {
  testing::TempDir tmp;
  LocalFileSystem disk;
  EXPECT_EQ(disk.text_stash(tmp.path() / "missing"), nullptr);
  std::unique_ptr<TextStash> stash = disk.text_stash(tmp.path());
  ASSERT_NE(stash, nullptr);
  // Five megabytes: most of them go to the file, the last stay buffered.
  std::vector<std::pair<TextStash::Place, std::string>> kept;
  for (int i = 0; i < 300; ++i) {
    // One text larger than the buffer goes to the file as it is.
    const std::size_t size = i == 150 ? 2'000'000 : 10'000 + static_cast<std::size_t>(i);
    std::string text(size, static_cast<char>('a' + i % 26));
    const std::optional<TextStash::Place> place = stash->put(text);
    ASSERT_TRUE(place.has_value());
    kept.emplace_back(*place, std::move(text));
  }
  EXPECT_EQ(stash->put(""), (TextStash::Place{kept.back().first.offset + kept.back().first.size, 0}));
  for (const auto& [place, text] : kept) ASSERT_EQ(stash->get(place), text) << place.offset;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace tembro
