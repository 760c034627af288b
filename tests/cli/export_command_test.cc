// Exit statuses and streams of `tembro export openapi`; the document itself is
// checked against the generated application by tests/runtime/export_openapi.sh.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

// Runs `tembro export` in temporary projects and pins which stream each outcome uses. Success puts
// the document alone on standard output with status 0; invalid contracts (status 1) and usage
// errors (status 2) leave standard output empty and explain themselves on standard error. Scripts
// that redirect the output can therefore rely on the status and never find findings mixed into the
// document.
TEST(ExportCommand, InvalidContractsExitOneWithTheFindingsOnStandardError) {
  TempDir project;
  project.write(".tembro/contracts/a/broken.yaml", "method: [GET\n");
  project.write(".tembro/contracts/a/empty.yaml", "# nothing yet\n");
  const CliResult result = run_tembro({"export", "openapi", "--project-dir", project.path().string()});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("ERROR SCHEMA_INVALID_YAML Invalid YAML: ")) << result.err;
  EXPECT_NE(result.err.find(" (a/broken.yaml, rule=schema.yaml.parse)\n"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("ERROR SCHEMA_MISSING_FIELD Missing required field 'method'. (a/empty.yaml:method, "
                            "rule=schema.contract.required_field)\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(result.err.ends_with("\nValidation failed: no document was exported.\n")) << result.err;
}

TEST(ExportCommand, EmptyProjectExportsADocumentWithoutPaths) {
  TempDir project;
  const CliResult result = run_tembro({"export", "openapi"}, {.cwd = project.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  // The whole text is compared, so key order, the absence of spaces between tokens and the single
  // closing newline are all part of the expectation. Any new default field in the document has to
  // be added here.
  EXPECT_EQ(result.out,
            "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Generated API\",\"version\":\"1.0.0\"},"
            "\"servers\":[{\"url\":\"/\"}],\"paths\":{},"
            "\"components\":{\"schemas\":{},\"securitySchemes\":{\"bearerAuth\":{\"type\":\"http\",\"scheme\":"
            "\"bearer\"}}},\"x-tembro-supported-auth-modes\":[\"public\",\"bearer\"],"
            "\"x-tembro-default-auth-mode\":\"public\"}\n");
  EXPECT_EQ(result.err, "");
}

TEST(ExportCommand, UsageErrorsExitTwo) {
  TempDir project;
  // The project is empty, which the test above shows to be exportable, so status 2 can only come
  // from the arguments themselves.
  const std::vector<std::string> cases[] = {
      {"export"},
      {"export", "swagger"},
      {"export", "openapi", "--format", "xml"},
      {"export", "openapi", "--output", ""},
      {"export", "openapi", "extra"},
  };
  for (const auto& args : cases) {
    const CliResult result = run_tembro(args, {.cwd = project.path()});
    EXPECT_EQ(result.status, 2) << args.back() << ": " << result.err;
    EXPECT_EQ(result.out, "") << args.back();
    EXPECT_TRUE(result.err.starts_with("Usage: tembro export [OPTIONS] SUBJECT\n")) << result.err;
  }
}

}  // namespace
}  // namespace tembro::testing
