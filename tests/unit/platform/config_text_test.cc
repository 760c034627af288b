/*
 * Checks that a configuration record written out as TOML text comes back unchanged through the
 * loader, and that the text shows values set away from the defaults. The round trip runs on an
 * in-memory file system, so no disk is touched. The exact escaping and the default text are pinned
 * separately.
 */
#include "infrastructure/config/config_text.h"

#include <gtest/gtest.h>

#include "infrastructure/config/toml_config_loader.h"
#include "support/memory_file_system.h"

namespace tembro {
namespace {

// Whatever text a path holds, the written configuration loads back with it.
TEST(ConfigText, StringsReadBackExactly) {
  const std::string texts[] = {"integration", "a \"quoted\" dir", "back\\slash", "tab\there",
                               "line\nbreak", "bell\x07",         "del\x7f",     "caf\xc3\xa9/\xe6\x97\xa5"};
  for (const std::string& text : texts) {
    TembroConfig config;
    config.generator.scaffold_dir = text;
    config.paths.templates_dir = text;
    testing::MemoryFileSystem fs;
    fs.add_file("/p/.tembro/config.toml", config_text(config));
    const TembroConfig loaded = TomlConfigLoader(fs).load("/p");
    EXPECT_EQ(loaded.generator.scaffold_dir, text);
    EXPECT_EQ(loaded.paths.templates_dir, text);
  }
  EXPECT_EQ(toml_basic_string("a\"b\\c\nd\x01\xc3\xa9"), "\"a\\\"b\\\\c\\nd\\u0001\xc3\xa9\"");
}

TEST(ConfigText, WritesEveryValueOfTheRecord) {
  TembroConfig config;
  config.generator.scaffold = false;
  config.generator.postprocess = "black";
  config.evolution.grace_period_releases = 7;
  config.openapi.include_extensions = false;
  const std::string text = config_text(config);
  // The line feeds on both sides make each match a whole line, so a longer key with the same
  // ending can't satisfy it.
  for (const char* line : {"\nscaffold = false\n", "\npostprocess = \"black\"\n", "\ngrace_period_releases = 7\n",
                           "\ninclude_extensions = false\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(config_text(TembroConfig{}), default_config_text());
}

}  // namespace
}  // namespace tembro
