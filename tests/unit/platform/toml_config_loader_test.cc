/*
 * Pins down how a project's TOML configuration becomes a TembroConfig, using an in-memory file
 * system so that no test touches the disk. The tests cover the defaults, explicit values, failed
 * checks, broken syntax and unreadable content. Rejected text goes through one helper that turns
 * the loader's exception into a string, so whole messages can be compared. The last test feeds the
 * default text back through the same helper, which ties that text to the loader's own rules.
 */
#include "infrastructure/config/toml_config_loader.h"

#include <gtest/gtest.h>

#include "core/models/errors.h"
#include "support/memory_file_system.h"

namespace tembro {
namespace {

const std::filesystem::path kProject = "/p";
const std::string kConfigPath = "/p/.tembro/config.toml";

// Loads the text as the project's configuration and returns the message of an InvalidValueError,
// or the marker "<loaded>" on success. Other exception types pass through and fail the calling
// test.
std::string load_error(const std::string& toml_text) {
  testing::MemoryFileSystem fs;
  fs.add_file(kConfigPath, toml_text);
  try {
    TomlConfigLoader(fs).load(kProject);
  } catch (const InvalidValueError& error) {
    return error.what();
  }
  return "<loaded>";
}

// Both loads must happen in this order: the first sees a project directory without the file, the
// second sees the same project after an empty file has been added.
TEST(TomlConfigLoader, MissingOrEmptyFileGivesDefaults) {
  testing::MemoryFileSystem fs;
  fs.add_directory(kProject);
  TembroConfig missing = TomlConfigLoader(fs).load(kProject);
  fs.add_file(kConfigPath, "");
  TembroConfig empty = TomlConfigLoader(fs).load(kProject);
  for (const TembroConfig& config : {missing, empty}) {
    EXPECT_EQ(config.paths.templates_dir, ".tembro/templates");
    EXPECT_EQ(config.contracts().dir, ".tembro/contracts");
    EXPECT_EQ(config.contracts().shared_models_dir, ".tembro/models");
    EXPECT_EQ(config.generator.postprocess, "auto");
    EXPECT_TRUE(config.generator.scaffold);
    EXPECT_EQ(config.evolution.grace_period_releases, 2);
    EXPECT_TRUE(config.openapi.include_extensions);
  }
}

// Most values here differ from the defaults, so a key that was silently ignored would show up. An
// absolute templates_dir is accepted, unlike an absolute generated_dir, and the blanks in " out "
// survive loading.
TEST(TomlConfigLoader, ReadsEveryKeyAndKeepsBlanks) {
  testing::MemoryFileSystem fs;
  fs.add_file(kConfigPath,
              "[paths]\ntemplates_dir = \"/abs/tpl\"\n"
              "[inputs]\ncontracts_dir = \"c\"\nshared_models_dir = \"../m\"\n"
              "[generator]\ngenerated_dir = \" out \"\npostprocess = \"ruff\"\nscaffold = false\n"
              "scaffold_dir = \"s\"\nscaffold_write_policy = \"fail-on-conflict\"\n"
              "[evolution]\ncompatibility_policy = \"strict\"\ngrace_period_releases = 5\n"
              "release_state_file = \"state.json\"\n"
              "[openapi]\ninclude_extensions = false\n");
  TembroConfig config = TomlConfigLoader(fs).load(kProject);
  EXPECT_EQ(config.templates().dir, "/abs/tpl");
  EXPECT_EQ(config.inputs.contracts_dir, "c");
  EXPECT_EQ(config.inputs.shared_models_dir, "../m");
  EXPECT_EQ(config.generator.generated_dir, " out ");
  EXPECT_EQ(config.generator.postprocess, "ruff");
  EXPECT_FALSE(config.generator.scaffold);
  EXPECT_EQ(config.generator.scaffold_dir, "s");
  EXPECT_EQ(config.generator.scaffold_write_policy, "fail-on-conflict");
  EXPECT_EQ(config.evolution.compatibility_policy, "strict");
  EXPECT_EQ(config.evolution.grace_period_releases, 5);
  EXPECT_EQ(config.evolution.release_state_file, "state.json");
  EXPECT_FALSE(config.openapi.include_extensions);
}

TEST(TomlConfigLoader, FailedChecksGiveOneSortedMessage) {
  const std::string prefix = "Invalid configuration in '.tembro/config.toml': ";
  // Two failures in one file are joined with "; " in key path order, so
  // evolution.grace_period_releases comes before generator.generated_dir. Blanks are ignored when
  // a path is checked: "  /srv/out" still counts as absolute and "   " as empty. Choices must
  // match exactly, so "WARN" and " ruff" are refused. An unknown table is reported once by its own
  // name, without its keys.
  const std::pair<const char*, std::string> cases[] = {
      {"[generator]\ngenerated_dir = \"/srv/out\"\n",
       "key_path=generator.generated_dir: absolute paths are not allowed"},
      {"[generator]\nscaffold_dir = \"  /srv/out\"\n",
       "key_path=generator.scaffold_dir: absolute paths are not allowed"},
      {"[evolution]\ngrace_period_releases = 0\n[generator]\ngenerated_dir = \"\"\n",
       "key_path=evolution.grace_period_releases: must be >= 1; "
       "key_path=generator.generated_dir: must be a non-empty path"},
      {"[inputs]\ncontracts_dir = \"   \"\n", "key_path=inputs.contracts_dir: must be a non-empty path"},
      {"[generator]\nextra = 1\n[tools]\nx = 1\n",
       "key_path=generator.extra: unknown key; key_path=tools: unknown key"},
      {"top = 1\n", "key_path=top: unknown key"},
      {"[generator]\nscaffold_write_policy = \"Create-Missing\"\n",
       "key_path=generator.scaffold_write_policy: must be one of 'create-missing', 'skip-existing', "
       "'fail-on-conflict'"},
      {"[evolution]\ncompatibility_policy = \"WARN\"\n",
       "key_path=evolution.compatibility_policy: must be one of 'warn', 'strict'"},
      {"[generator]\npostprocess = \" ruff\"\n",
       "key_path=generator.postprocess: must be one of 'auto', 'none', 'ruff', 'black'"},
      {"[evolution]\ngrace_period_releases = \"3\"\n", "key_path=evolution.grace_period_releases: expected an integer"},
      {"[generator]\nscaffold = \"yes\"\n", "key_path=generator.scaffold: expected a boolean"},
      {"[paths]\ntemplates_dir = 3\n", "key_path=paths.templates_dir: expected a string"},
      {"paths = \"x\"\n", "key_path=paths: expected a table"},
  };
  for (const auto& [text, details] : cases) EXPECT_EQ(load_error(text), prefix + details) << text;
}

TEST(TomlConfigLoader, SyntaxErrorNamesTheFile) {
  // The header lacks its closing bracket, so parsing fails before any key is checked. Only the
  // prefix and the line number are compared, which leaves the parser's wording free to change.
  std::string message = load_error("[generator\n");
  EXPECT_EQ(message.rfind("Invalid config file '.tembro/config.toml': ", 0), 0u) << message;
  EXPECT_NE(message.find("line 1"), std::string::npos) << message;
}

TEST(TomlConfigLoader, UnreadableFileFailsWithTheReadError) {
  testing::MemoryFileSystem fs;
  // The byte 0xff never occurs in valid UTF-8, so decoding fails before the TOML is parsed.
  fs.add_file(kConfigPath, "x = \"\xff\"\n");
  EXPECT_THROW(TomlConfigLoader(fs).load(kProject), TextDecodeError);
  testing::MemoryFileSystem dir;
  // A directory stands where the file should be. Something exists at that path, so the loader must
  // report the failed read and not fall back to the defaults as it does for a missing file.
  dir.add_directory(kConfigPath);
  EXPECT_THROW(TomlConfigLoader(dir).load(kProject), std::filesystem::filesystem_error);
}

TEST(DefaultConfigText, ExactTextThatLoadsAsTheDefaults) {
  EXPECT_EQ(default_config_text(),
            "[paths]\n"
            "templates_dir = \".tembro/templates\"\n"
            "\n"
            "[inputs]\n"
            "contracts_dir = \".tembro/contracts\"\n"
            "shared_models_dir = \".tembro/models\"\n"
            "\n"
            "[generator]\n"
            "generated_dir = \".tembro/output/api\"\n"
            "postprocess = \"auto\"\n"
            "postprocess_timeout_seconds = 120\n"
            "scaffold = true\n"
            "scaffold_dir = \".tembro/output/integration\"\n"
            "scaffold_write_policy = \"create-missing\"\n"
            "\n"
            "[evolution]\n"
            "compatibility_policy = \"warn\"\n"
            "grace_period_releases = 2\n"
            "release_state_file = \".tembro/release-state.json\"\n"
            "\n"
            "[openapi]\n"
            "include_extensions = true\n");
  // Guards against the text and the checks drifting apart: a key renamed in only one of them would
  // come back here as an error message.
  EXPECT_EQ(load_error(default_config_text()), "<loaded>");
}

}  // namespace
}  // namespace tembro
