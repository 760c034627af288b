/*
 * Runs one fixed series of operations against the real disk and against the in-memory file system
 * and requires the same outcome at every step. That comparison is what lets other tests rely on
 * the in-memory version. Each step appends one line to a log, whether it returns or fails, so a
 * step's position in the log is the same on both sides and later steps build on the state left by
 * earlier ones.
 */
#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <functional>

#include "infrastructure/filesystem/local_file_system.h"
#include "temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// The same steps on the disk and in memory; each step's outcome as text.
std::vector<std::string> scenario(const FileSystemPort& port, const fs::path& root) {
  std::vector<std::string> log;
  auto step = [&](const std::function<std::string()>& action) {
    try {
      log.push_back(action());
    } catch (const TextDecodeError&) {
      log.push_back("decode error");
    } catch (const fs::filesystem_error& error) {
      // Only the text of the error code is kept, since that part is what both sides have to agree
      // on.
      log.push_back("os error " + error.code().message());
    }
  };
  // Wraps an action that returns nothing so that it fits a step, logging "ok" when it doesn't
  // throw.
  auto ok = [](auto&& action) {
    return [action] {
      action();
      return std::string("ok");
    };
  };
  step([&] { return std::to_string(port.exists(root / "a")); });
  // The parent "a" is still missing, so this fails; the next step creates both levels, and the one
  // after finds the directory already there.
  step(ok([&] { port.mkdir(root / "a" / "b"); }));
  step(ok([&] { port.mkdir(root / "a" / "b", true); }));
  step(ok([&] { port.mkdir(root / "a" / "b"); }));
  step(ok([&] { port.write_text(root / "x" / "y" / "f.txt", "one\r\ntwo\rthree\n"); }));
  step([&] { return port.read_text(root / "x" / "y" / "f.txt"); });
  step(ok([&] { port.write_text(root / "x" / "y" / "f.txt", "replaced"); }));
  step([&] { return port.read_text(root / "x" / "y" / "f.txt"); });
  step([&] { return port.read_text(root / "missing.txt"); });
  step([&] { return port.read_text(root / "x"); });
  step(ok([&] { port.mkdir(root / "x" / "y" / "f.txt"); }));
  // 0xc3 opens a two-byte character but 0x28 can't continue it. Writing such bytes is a step of
  // its own, apart from reading them back.
  step(ok([&] { port.write_text(root / "bad.txt", "\xc3\x28"); }));
  step([&] { return port.read_text(root / "bad.txt"); });
  step([&] { return std::to_string(port.exists(root / "x" / "y")); });
  step([&] {
    std::string found;
    for (const fs::path& p : port.glob(root, "**/*.txt")) found += p.lexically_relative(root).string() + ";";
    return found;
  });
  step([&] { return std::to_string(port.glob(root, "**").size()); });
  return log;
}

TEST(MemoryFileSystem, BehavesLikeTheDisk) {
  testing::TempDir tmp;
  testing::MemoryFileSystem memory;
  // The temporary directory already exists on disk, so memory needs the same root before the steps
  // begin.
  memory.add_directory(tmp.path());
  const std::vector<std::string> disk = scenario(LocalFileSystem(), tmp.path());
  EXPECT_EQ(scenario(memory, tmp.path()), disk);
  // Positions count steps from zero: 5 is the first read and 14 the text glob. Checking these
  // values guards against both sides agreeing on a wrong answer. A new step placed before them
  // shifts the numbers.
  EXPECT_EQ(disk[5], "one\ntwo\nthree\n");
  EXPECT_EQ(disk[14], "bad.txt;x/y/f.txt;");
  EXPECT_EQ(memory.file(tmp.path() / "x/y/f.txt"), "replaced");
}

}  // namespace
}  // namespace tembro
