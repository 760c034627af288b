/*
 * Checks how new content is classed against an in-memory file as an addition, an update or no
 * change. Line endings do not count as a difference, while an extra blank line at the end does.
 */
#include "application/services/planned_change.h"

#include <gtest/gtest.h>

#include "support/memory_file_system.h"

namespace tembro {
namespace {

TEST(PlannedChange, ComparesWithTheTextOnDisk) {
  testing::MemoryFileSystem fs;
  fs.add_file("/p/gen/crlf.py", "a = 1\r\nb = 2\r\n");
  fs.add_file("/p/gen/old.py", "a = 1\n");
  fs.add_file("/p/gen/empty.py", "");

  // Existence decides before content does: empty text for a missing file is an addition, but for
  // an existing empty file it is no change.
  struct Case {
    const char* path;
    const char* content;
    const char* type;
  } cases[] = {
      {"/p/gen/crlf.py", "a = 1\nb = 2\n", CHANGE_SAME},
      {"/p/gen/old.py", "a = 2\n", CHANGE_UPDATE},
      {"/p/gen/old.py", "a = 1\n\n", CHANGE_UPDATE},
      {"/p/gen/empty.py", "", CHANGE_SAME},
      {"/p/gen/missing.py", "", CHANGE_ADD},
      {"/p/gen/missing.py", "x = 1\n", CHANGE_ADD},
  };
  for (const auto& c : cases) {
    PlannedChange change = planned_change(fs, c.path, c.content);
    EXPECT_EQ(change.change_type, c.type) << c.path << " <- " << c.content;
    EXPECT_EQ(change.path, c.path);
    // The new content travels with every change type, never the old text.
    EXPECT_EQ(change.content, c.content);
  }
}

}  // namespace
}  // namespace tembro
