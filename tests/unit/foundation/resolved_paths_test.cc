/*
 * Checks how resolve_paths joins configured directories to the project root, first with defaults,
 * then with custom values.
 */
#include "application/dto/resolved_paths.h"

#include <gtest/gtest.h>

namespace tembro {
namespace {

TEST(ResolvedPaths, DefaultsAndConfiguredDirectoriesAsWritten) {
  TembroConfig config;
  ResolvedPaths defaults = resolve_paths("/p", config);
  EXPECT_EQ(defaults.tembro_dir, "/p/.tembro");
  EXPECT_EQ(defaults.config_path, "/p/.tembro/config.toml");
  EXPECT_EQ(defaults.contracts_dir, "/p/.tembro/contracts");
  EXPECT_EQ(defaults.shared_models_dir, "/p/.tembro/models");
  EXPECT_EQ(defaults.templates_dir, "/p/.tembro/templates");
  EXPECT_EQ(defaults.generated_dir_path, "/p/.tembro/output/api");

  // An absolute directory replaces the project root; the relative ones are appended to it.
  config.inputs.contracts_dir = "/srv/contracts";
  config.inputs.shared_models_dir = "../shared/models";
  config.paths.templates_dir = "tpl/./x";
  config.generator.generated_dir = " out ";
  ResolvedPaths custom = resolve_paths("/p", config);
  // Comparing native() checks the exact text: the dots and blanks survive, so paths are neither
  // normalised nor trimmed at this stage.
  EXPECT_EQ(custom.contracts_dir.native(), "/srv/contracts");
  EXPECT_EQ(custom.shared_models_dir.native(), "/p/../shared/models");
  EXPECT_EQ(custom.templates_dir.native(), "/p/tpl/./x");
  EXPECT_EQ(custom.generated_dir_path.native(), "/p/ out ");
}

}  // namespace
}  // namespace tembro
