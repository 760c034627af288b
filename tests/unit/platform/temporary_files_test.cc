/*
 * Checks how a temporary file beside its target is named after its writer, and how the sweep
 * removes those whose writer has ended. The first test goes from path and process id to name, then
 * from names back to owners. The others plant such names in a real directory, using a reaped
 * child's id for an ended writer and the test's own id for a running one. They then sweep directly
 * or through a write by LocalFileSystem.
 */
#include "infrastructure/filesystem/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "infrastructure/filesystem/local_file_system.h"
#include "temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

/// The id of a process that has ended and been reaped.
pid_t ended_process() {
  // The wait matters: an ended child that nobody has reaped keeps its id, so the process would
  // still seem to exist.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stdio buffers copied from the test runner, which would
  // otherwise run or be flushed twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(TemporaryFiles, OwnerIsReadOnlyFromTheWritersOwnNames) {
  EXPECT_EQ(temporary_sibling("/d/get_invoice.py", 4321, 7), fs::path("/d/.get_invoice.py.tmp-4321-7"));
  // The last mark counts: ".a.tmp-1.tmp-99-1" belongs to 99, not 1. Zero and a number too large
  // for a process id give no owner.
  const struct {
    const char* name;
    std::optional<pid_t> owner;
  } cases[] = {
      {".get_invoice.py.tmp-4321-7", 4321},
      {".a.tmp-1.tmp-99-1", 99},
      {"get_invoice.py.tmp-4321-7", std::nullopt},  // not hidden
      {".get_invoice.py.tmp-4321", std::nullopt},
      {".get_invoice.py.tmp-43x1-7", std::nullopt},
      {".get_invoice.py.tmp-4321-", std::nullopt},
      {".tmp-4321-7", std::nullopt},  // no file name before the mark
      {".x.tmp-0-7", std::nullopt},
      {".x.tmp-99999999999999999999-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_file_owner(c.name), c.owner) << c.name;
}

TEST(TemporaryFiles, OnlyFilesOfEndedProcessesAreSwept) {
  testing::TempDir tmp;
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(::getpid());
  tmp.write(".a.py.tmp-" + dead + "-1", "half");
  tmp.write(".a.py.tmp-" + alive + "-2", "in flight");
  tmp.write(".a.py.tmp-1-3", "pid 1 runs");
  tmp.write("a.py", "user");
  tmp.write("sub/.b.py.tmp-" + dead + "-4", "below: not this directory");
  // A directory and a symbolic link also carry the ended owner's id, yet both must stay: a
  // matching name alone is not enough to delete.
  fs::create_directory(tmp.path() / (".c.tmp-" + dead + "-5"));
  fs::create_symlink(tmp.path() / "a.py", tmp.path() / (".d.tmp-" + dead + "-6"));

  remove_abandoned_temporaries(tmp.path());
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp.path())) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{".a.py.tmp-" + alive + "-2", ".a.py.tmp-1-3", "a.py", "sub",
                                         ".c.tmp-" + dead + "-5", ".d.tmp-" + dead + "-6"}));
  remove_abandoned_temporaries(tmp.path() / "missing");  // no error
}

TEST(TemporaryFiles, TheFirstWriteIntoADirectoryClearsWhatAKilledWriteLeft) {
  testing::TempDir tmp;
  const std::string dead = std::to_string(ended_process());
  const fs::path leftover = tmp.write("gen/.x.py.tmp-" + dead + "-1", "half of it");
  const fs::path elsewhere = tmp.write("other/.y.py.tmp-" + dead + "-1", "half");
  LocalFileSystem disk;
  disk.write_text(tmp.path() / "gen" / "z.py", "new\n");
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(elsewhere)) << "only directories written to are swept";
}

}  // namespace
}  // namespace tembro
