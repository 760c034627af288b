/*
 * Checks how a baseline snapshot is read from its cache file, and how the ref that selects it is
 * chosen. The `cached` helpers plant bytes in a memory file system and load them through the cache
 * source, where an absent result means that the file was not accepted. The test about links and
 * devices uses a temporary directory on the real disk, since the memory file system has only files
 * and directories. The last test covers the ref alone and reads no files.
 */
#include <gtest/gtest.h>

#include <string>

#include "application/services/baseline_snapshot.h"
#include "core/models/errors.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "support/memory_file_system.h"
#include "unit/platform/temp_dir.h"

namespace tembro {
namespace {

const std::filesystem::path kProject = "/p";
// Must stay the path that ref "v1" maps to under `kProject`, because `cached` asks for "v1" by
// default.
const std::string kFile = "/p/.tembro/cache/baseline/v1.json";

std::optional<BaselineSnapshot> cached(const testing::MemoryFileSystem& fs, std::string_view ref = "v1") {
  return load_baseline_snapshot_from_cache(CacheBaselineSource(fs), {kProject, kProject / ".tembro/contracts", {}},
                                           ref);
}

// Each call starts from a new file system, so one case cannot affect the next.
std::optional<BaselineSnapshot> cached(const std::string& bytes) {
  testing::MemoryFileSystem fs;
  fs.add_file(kFile, bytes);
  return cached(fs);
}

// Replacement works by character, not by byte: the two-byte letter and digit in the fourth case
// stay whole, while the lone invalid byte becomes one underscore. Replacing the slash keeps
// `release/1.2` a single file name.
TEST(BaselineCacheFile, SafeRefNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"release/1.2", "release_1.2"},
      {"v1.0-rc_1", "v1.0-rc_1"},
      {"a b:c\\d", "a_b_c_d"},
      {"caf\xc3\xa9/\xd9\xa3", "caf\xc3\xa9_\xd9\xa3"},  // letters and digits of any script stay
      {"..", ".."},
      {"\xff", "_"},
  };
  for (auto [ref, safe] : cases) EXPECT_EQ(safe_baseline_ref(ref), safe) << ref;
  EXPECT_EQ(baseline_cache_file(kProject, "release/1.2", TEMBRO_BASELINE_CACHE_RELATIVE_ROOT),
            "/p/.tembro/cache/baseline/release_1.2.json");
}

TEST(BaselineCacheFile, ReadsOperationsTrimmedAndSorted) {
  // Covers several rules at once: spaces around keys and values go, the numbers 5 and 1.5 become
  // "5" and "1.5", the unknown key "x" is ignored, and "b_op" moves behind "a_op".
  const auto snapshot = cached(R"({"operations": {" b_op ": " fb ", "a_op": "fa", "n": 5, "f": 1.5}, "x": 1})");
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->baseline_ref, "v1");
  EXPECT_EQ(snapshot->source, "cache");
  // Values that are not texts are accepted in a text form no fingerprint has.
  EXPECT_EQ(snapshot->operations, (NormalizedModel{{"a_op", "fa"}, {"b_op", "fb"}, {"f", "1.5"}, {"n", "5"}}));

  // No operations is a valid snapshot, unlike a missing `operations` key.
  const auto empty = cached(R"({"operations": {}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->operations.empty());
}

TEST(BaselineCacheFile, SizeLimitIsAHundredMillionBytes) {
  const std::string object = R"({"operations": {"a": "f"}})";
  // JSON allows trailing spaces, so the padding changes only the size. The object takes 26 bytes
  // and the spaces the other 99,999,974; one more byte must be refused.
  const std::string at_limit = object + std::string(MAX_BASELINE_CACHE_SIZE_BYTES - object.size(), ' ');
  ASSERT_EQ(at_limit.size(), 100'000'000u);
  EXPECT_TRUE(cached(at_limit).has_value());
  EXPECT_FALSE(cached(at_limit + " ").has_value());
}

// One bad entry rejects the whole file: {"a": "f", "": "g"} does not yield a snapshot with only
// "a". The last input nests 100,000 arrays, which must end in a refusal and not in a stack
// overflow.
TEST(BaselineCacheFile, AnythingBrokenIsIgnoredSilently) {
  const std::string broken[] = {
      "",
      "not json",
      R"({"operations": {"a": "f"})",
      "[]",
      "null",
      R"({"ops": {}})",
      R"({"operations": []})",
      R"({"operations": "x"})",
      R"({"operations": null})",
      R"({"operations": {"a": ""}})",
      R"({"operations": {"a": " \t"}})",
      R"({"operations": {" ": "f"}})",
      R"({"operations": {"a": "f", "": "g"}})",
      "{\"operations\": {\"a\": \"\xff\"}}",
      "\xef\xbb\xbf{\"operations\": {}}",
      std::string(100000, '[') + std::string(100000, ']'),
  };
  // The cut keeps a failure message short for the 200,000-byte input.
  for (const std::string& bytes : broken) EXPECT_FALSE(cached(bytes).has_value()) << bytes.substr(0, 60);

  testing::MemoryFileSystem fs;
  EXPECT_FALSE(cached(fs).has_value());  // no file
  fs.add_directory(kFile);               // a directory where the file should be
  EXPECT_FALSE(cached(fs).has_value());
}

// What counts is the file a link leads to: v1 points to a regular file and loads, v2 points to a
// device and is refused.
TEST(BaselineCacheFile, OnlyARegularFileIsRead) {
  testing::TempDir project;
  project.write(".tembro/cache/baseline/target.json", R"({"operations": {"a": "f"}})");
  // The target is relative to the link's own directory, so it names the `target.json` written
  // above.
  std::filesystem::create_symlink("target.json", project.path() / ".tembro/cache/baseline/v1.json");
  std::filesystem::create_symlink("/dev/zero", project.path() / ".tembro/cache/baseline/v2.json");
  LocalFileSystem fs;
  auto load = [&](std::string_view ref) {
    return load_baseline_snapshot_from_cache(CacheBaselineSource(fs), {project.path(), "contracts", {}}, ref);
  };
  EXPECT_TRUE(load("v1").has_value());
  EXPECT_FALSE(load("v2").has_value());  // endless bytes, never read
}

TEST(ResolveBaselineRef, OverrideWinsAndBothAreValidated) {
  auto resolved = [](std::optional<std::string> cli, std::optional<std::string> stored) {
    const ResolvedBaselineRef r = resolve_baseline_ref(cli, stored);
    // Joins ref and source into one text, with "-" for an absent part.
    return r.ref.value_or("-") + "|" + r.source.value_or("-");
  };
  EXPECT_EQ(resolved(" v2 ", "v1"), "v2|cli");
  EXPECT_EQ(resolved(std::nullopt, " v1"), "v1|release-state");
  EXPECT_EQ(resolved(std::nullopt, std::nullopt), "-|-");
  // Returns a marker text when nothing is thrown, so a missing exception shows up as a plain
  // mismatch.
  auto error = [](std::optional<std::string> cli, std::optional<std::string> stored) -> std::string {
    try {
      resolve_baseline_ref(cli, stored);
    } catch (const InvalidValueError& e) {
      return e.what();
    }
    return "<resolved>";
  };
  // A bad override is an error even though the stored "v1" is valid; there is no falling back. A
  // stored ref of spaces is an error too, while an absent one simply resolves to nothing.
  EXPECT_EQ(error("-rc1", "v1"), "Invalid baseline_ref override: must be a valid git tag or commit (sha 7-40 hex)");
  EXPECT_EQ(error(std::nullopt, " "), "Invalid release-state baseline_ref: must be a non-empty git tag or commit");
}

}  // namespace
}  // namespace tembro
