/*
 * Pins how the release state file is located, read and judged, with exact messages because callers
 * see them as they stand. Problems are reported in stages: the path, then the file and its size,
 * then JSON syntax, then the object shape, the legacy key and the type of the release number, and
 * only after that the checks on all keys together. Most cases put content into an in-memory file
 * and compare the message of the resulting error. Path cases use the real disk, since they depend
 * on links. The rules for a baseline reference and the text written for a state are tested on
 * their own.
 */
#include "infrastructure/config/release_state_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/models/errors.h"
#include "core/rules/baseline/baseline_ref.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "support/memory_file_system.h"
#include "unit/platform/temp_dir.h"

namespace tembro {
namespace {

// The file sits where a default configuration expects it, so tests that pass an empty
// configuration find it without setting a path.
const std::filesystem::path kProject = "/p";
const std::string kPath = "/p/.tembro/release-state.json";
// Messages name the file relative to the project.
const std::string kShown = ".tembro/release-state.json";

// The loader's message for a file with this content, or "<loaded>".
std::string load_error(const std::string& content, const TembroConfig& config = {}) {
  // Each call gets a fresh file system, so no case can see the content of another.
  testing::MemoryFileSystem fs;
  fs.add_file(kPath, content);
  try {
    TomlConfigLoader(fs).load_release_state(kProject, config);
  } catch (const InvalidValueError& error) {
    return error.what();
  }
  // A marker in place of an empty string keeps a successful load from being mistaken for an error
  // without text.
  return "<loaded>";
}

// Unlike load_error, this lets errors through, for tests that need the loaded state or the type of
// the exception.
ReleaseState load(const std::string& content) {
  testing::MemoryFileSystem fs;
  fs.add_file(kPath, content);
  return TomlConfigLoader(fs).load_release_state(kProject, {});
}

std::string invalid(const std::string& details) { return "Invalid configuration in '" + kShown + "': " + details; }

TEST(ValidateBaselineRef, CommitsAndTags) {
  // Surrounding blanks are trimmed and the case of a commit is kept. Seven and forty hexadecimal
  // digits are the two ends of the commit range, and 1x is a tag because x is not a hexadecimal
  // digit.
  const std::pair<const char*, const char*> valid[] = {
      {"  release-1.2.0 \t", "release-1.2.0"},
      {"abc1234", "abc1234"},
      {"ABCDEF0123456789abcdef0123456789abcdef01", "ABCDEF0123456789abcdef0123456789abcdef01"},
      {"release/2024-01", "release/2024-01"},
      {"v1", "v1"},
      {"1x", "1x"},
  };
  for (auto [text, ref] : valid) EXPECT_EQ(validate_baseline_ref(text), ref) << text;

  // This tag has exactly 128 characters, the longest accepted; the refused list adds one more.
  const std::string tag_128 = "v" + std::string(127, 'x');
  // Text that is blank after trimming gets its own message. Five hexadecimal digits are too few
  // for a commit and 41 too many, and neither then passes as a tag. A leading hyphen, an inner
  // space, a colon and a non-ASCII letter are refused as well.
  const std::pair<std::string, std::string_view> refused[] = {
      {"", BASELINE_REF_EMPTY_MESSAGE},
      {"  \n", BASELINE_REF_EMPTY_MESSAGE},
      {"abc12", BASELINE_REF_INVALID_MESSAGE},
      {"123", BASELINE_REF_INVALID_MESSAGE},  // hexadecimal digits only: never a tag
      {std::string(41, 'a'), BASELINE_REF_INVALID_MESSAGE},
      {"-rc1", BASELINE_REF_INVALID_MESSAGE},
      {"release 1", BASELINE_REF_INVALID_MESSAGE},
      {tag_128 + "x", BASELINE_REF_INVALID_MESSAGE},
      {"v1:path", BASELINE_REF_INVALID_MESSAGE},
      {"r\xc3\xa9lease", BASELINE_REF_INVALID_MESSAGE},
  };
  EXPECT_EQ(validate_baseline_ref(tag_128), tag_128);
  for (const auto& [text, message] : refused) {
    // The yes-or-no form has to agree with the throwing form on every refused text.
    EXPECT_FALSE(is_valid_baseline_ref(text)) << text;
    try {
      validate_baseline_ref(text);
      // ADD_FAILURE records the problem and lets the loop go on to the remaining texts.
      ADD_FAILURE() << "accepted " << text;
    } catch (const InvalidValueError& error) {
      EXPECT_EQ(error.what(), message) << text;
    }
  }
}

TEST(ReleaseStateFile, ReadsEveryKeyTrimmed) {
  const ReleaseState state = load(
      R"({"release_number": 7, "baseline_ref": " release-1.2.0 ", "released_at": "2024-01-01", "git_commit": null,)"
      R"( "tag": "v7", "deprecated_operations": {" orders_get ": 3, "users_list": 1}})");
  // Trimming applies to the operation names as well as the reference: " orders_get " is stored as
  // orders_get. A null for an optional key reads the same as leaving the key out.
  EXPECT_EQ(state.release_number, 7);
  EXPECT_EQ(state.baseline_ref, "release-1.2.0");
  EXPECT_EQ(state.released_at, "2024-01-01");
  EXPECT_EQ(state.git_commit, std::nullopt);
  EXPECT_EQ(state.tag, "v7");
  EXPECT_EQ(state.deprecated_operations, (std::map<std::string, std::int64_t>{{"orders_get", 3}, {"users_list", 1}}));

  // Just these two keys are required; the rest fall back to empty or absent.
  const ReleaseState minimal = load(R"({"release_number": 1, "baseline_ref": "abc1234"})");
  EXPECT_TRUE(minimal.deprecated_operations.empty());
  EXPECT_EQ(minimal.released_at, std::nullopt);
}

TEST(ReleaseStateFile, FileProblemsBeforeTheContent) {
  // The project directory exists but the file doesn't, so the message is about the file alone.
  testing::MemoryFileSystem fs;
  fs.add_directory(kProject);
  try {
    TomlConfigLoader(fs).load_release_state(kProject, {});
    ADD_FAILURE();
  } catch (const InvalidValueError& error) {
    EXPECT_STREQ(error.what(), ("Release state file not found: " + kShown).c_str());
  }

  // Exactly the limit is read (and then judged); one byte more is refused unparsed.
  const std::string object = R"({"release_number": 1, "baseline_ref": "v1"})";
  // Trailing spaces are legal JSON, so padding brings the file to exactly the limit without
  // changing its meaning.
  const std::string at_limit = object + std::string(MAX_RELEASE_STATE_FILE_SIZE_BYTES - object.size(), ' ');
  EXPECT_EQ(load_error(at_limit), "<loaded>");
  EXPECT_EQ(load_error(at_limit + " "), "Release state file '" + kShown + "' exceeds max size 1048576 bytes");
  // This content would also be a syntax error, so getting the size message shows that the size is
  // judged before parsing.
  EXPECT_EQ(load_error(std::string(MAX_RELEASE_STATE_FILE_SIZE_BYTES + 1, '{')),
            "Release state file '" + kShown + "' exceeds max size 1048576 bytes");

  // Bytes that are not UTF-8 fail to decode (an invalid-value error, as planning expects).
  EXPECT_NE(load_error("{\"release_number\": 1, \"baseline_ref\": \"v\xff\"}").find("'" + kShown), std::string::npos);
  EXPECT_THROW(load("\xfe\xff\x00\x01"), TextDecodeError);
}

TEST(ReleaseStateFile, SyntaxAndShape) {
  const std::string json_error = load_error("{\"release_number\": 1,");
  EXPECT_TRUE(json_error.starts_with("Invalid release state JSON '" + kShown + "': ")) << json_error;
  // An empty file is a syntax error, not a state with missing keys.
  EXPECT_TRUE(load_error("").starts_with("Invalid release state JSON '" + kShown + "': "));
  // The length is given because the text holds a zero byte, where a plain literal would end. JSON
  // doesn't allow that byte raw inside a string.
  EXPECT_TRUE(load_error(std::string("{\"a\": \"\0\"}", 10)).starts_with("Invalid release state JSON"));
  for (const char* not_object : {"[]", "1", "null", "\"x\""}) {
    EXPECT_EQ(load_error(not_object), "Invalid release state '" + kShown + "': expected a JSON object") << not_object;
  }
  // Deep nesting is refused by the parser, not by the stack.
  const std::string deep = "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  // Only the start of the message goes into the failure output, as the content behind it is huge.
  EXPECT_TRUE(load_error(deep).starts_with("Invalid release state JSON")) << load_error(deep).substr(0, 200);
  const std::string nested =
      R"({"release_number": 1, "baseline_ref": "v1", "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // At 5000 levels the parser still accepts the document, so the complaint is about the unknown
  // key and not the syntax.
  EXPECT_EQ(load_error(nested), invalid("key_path=x: unknown key"));
}

TEST(ReleaseStateFile, PayloadsForTheLegacyKeyAndAWrongReleaseNumberType) {
  // Builds the expected one-line JSON payload, whose keys are in sorted order. The type names are
  // those of Python, such as NoneType for null and dict for an object.
  auto mismatch = [](const char* actual) {
    return std::string(R"({"code":"validation.RELEASE_STATE_TYPE_MISMATCH","context":{"actual_type":")") + actual +
           R"(","expected_type":"int","field":"release_number"},"message":"release-state field has invalid type"})";
  };
  // The type of the release number is judged before missing keys: several cases have no
  // baseline_ref, yet only the type is reported. A float is refused even when its value is whole,
  // as with 1.0 and 1e5, and a boolean doesn't count as an integer.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"release_number": 1.0, "baseline_ref": "v1"})", mismatch("float")},
      {R"({"release_number": "1", "baseline_ref": "v1"})", mismatch("str")},
      {R"({"release_number": true, "baseline_ref": "v1"})", mismatch("bool")},
      {R"({"release_number": null})", mismatch("NoneType")},
      {R"({"release_number": [1]})", mismatch("list")},
      {R"({"release_number": {}})", mismatch("dict")},
      {R"({"release_number": 1e5})", mismatch("float")},
      // The legacy key is judged first, whatever else is wrong.
      {R"({"current_release": 2, "release_number": "x", "bogus": 1})",
       R"({"code":"validation.RELEASE_STATE_INVALID_KEY","context":{"field":"current_release"},)"
       R"("message":"release-state contains unsupported legacy key"})"},
  };
  for (const auto& [content, message] : cases) EXPECT_EQ(load_error(content), message) << content;
}

TEST(ReleaseStateFile, RecordChecksAtEveryKey) {
  // Integers beyond 64 bits are judged by their sign: the huge negative number gets the
  // lower-bound message and the huge positive one the upper bound of 9223372036854775807. An
  // operation name made of blanks is empty once trimmed. Some faults inside deprecated_operations
  // name the entry, as in deprecated_operations.a, while a value below 1 or an empty name is
  // reported at the map itself. With several faults the details are sorted and joined by a
  // semicolon, so the order of keys in the file has no influence.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"release_number": 0, "baseline_ref": "v1"})", "key_path=release_number: must be >= 1"},
      {R"({"release_number": -99999999999999999999999, "baseline_ref": "v1"})",
       "key_path=release_number: must be >= 1"},
      {R"({"release_number": 99999999999999999999999, "baseline_ref": "v1"})",
       "key_path=release_number: must be <= 9223372036854775807"},
      {R"({"baseline_ref": "v1"})", "key_path=release_number: field required"},
      {R"({"release_number": 1})", "key_path=baseline_ref: field required"},
      {R"({"release_number": 1, "baseline_ref": 5})", "key_path=baseline_ref: expected a string"},
      {R"({"release_number": 1, "baseline_ref": null})", "key_path=baseline_ref: expected a string"},
      {R"({"release_number": 1, "baseline_ref": " "})", "key_path=baseline_ref: must be a non-empty git tag or commit"},
      {R"({"release_number": 1, "baseline_ref": "abc12"})",
       "key_path=baseline_ref: must be a valid git tag or commit (sha 7-40 hex)"},
      {R"({"release_number": 1, "baseline_ref": "v1", "released_at": 5})",
       "key_path=released_at: expected a string or null"},
      {R"({"release_number": 1, "baseline_ref": "v1", "git_commit": []})",
       "key_path=git_commit: expected a string or null"},
      {R"({"release_number": 1, "baseline_ref": "v1", "tag": false})", "key_path=tag: expected a string or null"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": []})",
       "key_path=deprecated_operations: expected an object"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": null})",
       "key_path=deprecated_operations: expected an object"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": {"a": 0}})",
       "key_path=deprecated_operations: deprecated_since_release_number must be >= 1"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": {"a": -99999999999999999999}})",
       "key_path=deprecated_operations: deprecated_since_release_number must be >= 1"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": {"  ": 2}})",
       "key_path=deprecated_operations: operation id must be non-empty"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": {"a": "3"}})",
       "key_path=deprecated_operations.a: expected an integer"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": {"a": true}})",
       "key_path=deprecated_operations.a: expected an integer"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": {"a": 2.0}})",
       "key_path=deprecated_operations.a: expected an integer"},
      {R"({"release_number": 1, "baseline_ref": "v1", "deprecated_operations": {"a": 99999999999999999999}})",
       "key_path=deprecated_operations.a: must be <= 9223372036854775807"},
      {R"({"release_numbr": 1, "release_number": 1, "baseline_ref": "v1"})", "key_path=release_numbr: unknown key"},
      // Every failure is listed, sorted.
      {R"({"release_number": 0, "baseline_ref": "", "zz": 1})",
       "key_path=baseline_ref: must be a non-empty git tag or commit; key_path=release_number: must be >= 1; "
       "key_path=zz: unknown key"},
  };
  for (const auto& [content, details] : cases) EXPECT_EQ(load_error(content), invalid(details)) << content;
}

TEST(ReleaseStateFile, PathMustStayInsideTheProject) {
  testing::TempDir project;
  testing::TempDir outside;
  std::filesystem::create_directory_symlink(outside.path(), project.path() / "link");
  const std::string body = R"({"release_number": 1, "baseline_ref": "v1"})";
  // The same valid content lies both inside and outside, so a refusal can only come from the path.
  project.write("state.json", body);
  outside.write("state.json", body);
  LocalFileSystem fs;
  TomlConfigLoader loader(fs);
  // The payload names the resolved location, not the text from the configuration, so every case
  // states where its path really ends.
  auto boundary = [&](const std::filesystem::path& resolved) {
    return R"({"error_code":"validation.PATH_BOUNDARY_VIOLATION","key_path":"evolution.release_state_file",)"
           R"("project_dir":")" +
           project.path().generic_string() + R"(","resolved_path":")" + resolved.generic_string() + "\"}";
  };
  // In the last case the link leads to the outside directory, "missing" and the first ".." cancel
  // out, and the second ".." goes to its parent. Collapsing the text first would give x.json
  // inside the project and miss the escape. The expected path is built from the project's parent,
  // so both temporary directories must share one parent.
  const std::pair<std::string, std::filesystem::path> cases[] = {
      {"../state.json", project.path().parent_path() / "state.json"},
      {(project.path() / "state.json").string(), project.path() / "state.json"},  // absolute, even inside
      {"link/state.json", outside.path() / "state.json"},
      {"link/missing/../../x.json", project.path().parent_path() / "x.json"},
  };
  for (const auto& [raw, resolved] : cases) {
    TembroConfig config;
    config.evolution.release_state_file = raw;
    try {
      loader.load_release_state(project.path(), config);
      ADD_FAILURE() << raw;
    } catch (const InvalidValueError& error) {
      EXPECT_EQ(error.what(), boundary(resolved)) << raw;
    }
  }
  TembroConfig inside;
  // The directory sub doesn't exist, but the path still resolves to state.json in the project and
  // is accepted.
  inside.evolution.release_state_file = "sub/../state.json";
  EXPECT_EQ(loader.load_release_state(project.path(), inside).baseline_ref, "v1");

  // A directory at the path is the system's read error, not a finding.
  std::filesystem::create_directories(project.path() / ".tembro" / "release-state.json");
  // The empty configuration points at the default path, which is now a directory.
  EXPECT_THROW(loader.load_release_state(project.path(), {}), std::filesystem::filesystem_error);
}

TEST(ReleaseStateText, OneLineWithNonAsciiEscapedAndKeysInOrder) {
  // The keys are in neither alphabetical nor record order, so the expected text shows that the
  // writer keeps the order it is given.
  const Value object = Value::map({
      {Value::text("tag"), Value::text("caf\xc3\xa9 \xf0\x9f\x9a\x80")},
      {Value::text("release_number"), Value::integer(2)},
      {Value::text("baseline_ref"), Value::text("v1")},
  });
  // The accented letter takes one escape, while the rocket, U+1F680, lies above U+FFFF and takes a
  // surrogate pair. The text ends at the closing brace, with no line feed.
  EXPECT_EQ(release_state_text(object),
            R"({"tag": "caf\u00e9 \ud83d\ude80", "release_number": 2, "baseline_ref": "v1"})");
}

}  // namespace
}  // namespace tembro
