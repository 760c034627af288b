// The CI report formats of validate, diff and gen: each checked against the
// rules of its format by tests/cli/check_report.py (SARIF against the
// properties 2.1.0 requires, JUnit parsed as XML with its counts, GitHub
// workflow commands with their escapes), findings at the line and column of
// their key, and the --json alias.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE_ROOT = TEMBRO_SOURCE_DIR;

/// What check_report.py makes of a report: one line of JSON, or the checker's complaint.
std::string checked(const std::string& format, const std::string& report) {
  const CliResult result = run_program(
      "/usr/bin/env", {"python3", (SOURCE_ROOT / "tests/cli/check_report.py").string(), format}, {.input = report});
  EXPECT_EQ(result.status, 0) << format << " report breaks the format's rules:\n" << result.err << "\n" << report;
  return result.out;
}

// Line 7 holds an unknown key, line 19 a type no schema knows, line 22 a status
// out of range; the second contract and the shared model are clean.
constexpr const char* kBrokenContract =
    "method: GET\n"
    "path: /orders/{id}\n"
    "auth: bearer\n"
    "description: One order.\n"
    "intent: read\n"
    "access_pattern: imperative\n"
    "bogus: 1\n"
    "request:\n"
    "  path:\n"
    "    type: object\n"
    "    properties:\n"
    "      id: {type: string, required: true}\n"
    "response:\n"
    "  status: 200\n"
    "  body:\n"
    "    type: object\n"
    "    properties:\n"
    "      id:\n"
    "        type: strin\n"
    "errors:\n"
    "  - code: NOT_FOUND\n"
    "    http_status: 99\n";
constexpr const char* kCleanContract =
    "method: GET\npath: /ping\nauth: public\ndescription: Ping.\nintent: read\naccess_pattern: imperative\n"
    "response:\n  status: 200\n  body: {type: object}\nerrors: []\n";
constexpr const char* kCleanModel =
    "contract_type: shared_model\nname: Money\ndescription: An amount.\nmodel:\n  type: object\n  properties:\n"
    "    amount: {type: integer, required: true}\n";

void write_broken_project(const TempDir& project) {
  project.write(".tembro/contracts/orders/get.yaml", kBrokenContract);
  project.write(".tembro/contracts/system/ping.yaml", kCleanContract);
  project.write(".tembro/models/common/money.yaml", kCleanModel);
}

TEST(ReportFormats, ValidationFindingsAtTheirKeysInEveryFormat) {
  TempDir project;
  write_broken_project(project);
  const std::string file = ".tembro/contracts/orders/get.yaml";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"validate"}, {"diff", "--baseline-ref", "v1"}, {"gen", "--check"}}) {
    const auto run = [&](const std::string& format) {
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--format", format, "--project-dir", project.path().string()});
      const CliResult result = run_tembro(args);
      EXPECT_EQ(result.status, 1) << command[0] << " " << format << "\n" << result.out << result.err;
      return result.out;
    };
    EXPECT_EQ(checked("github", run("github")),
              "[[\"error\", {\"col\": \"1\", \"file\": \"" + file +
                  "\", \"line\": \"7\", \"title\": \"validation.schema-unknown-field\"}, \"Unknown field 'bogus' in "
                  "contract. (orders/get.yaml:contract.bogus, rule=schema.contract.unknown_field)\"], "
                  "[\"error\", {\"col\": \"5\", \"file\": \"" +
                  file +
                  "\", \"line\": \"22\", \"title\": \"validation.schema-invalid-value\"}, \"Field "
                  "'errors[0].http_status' must be within 400..599. (orders/get.yaml:errors[0].http_status, "
                  "rule=schema.contract.field_value)\"], "
                  "[\"error\", {\"col\": \"9\", \"file\": \"" +
                  file +
                  "\", \"line\": \"19\", \"title\": \"validation.schema-invalid-value\"}, \"Field "
                  "'response.body.properties.id.type' must be one of: array, boolean, integer, null, number, object, "
                  "string. (orders/get.yaml:response.body.properties.id.type, rule=schema.contract.field_value)\"]]\n")
        << command[0];
    EXPECT_EQ(checked("sarif", run("sarif")),
              "{\"results\": [[\"validation.schema-unknown-field\", \"error\", \"" + file +
                  "\", 7, 1], "
                  "[\"validation.schema-invalid-value\", \"error\", \"" +
                  file +
                  "\", 22, 5], "
                  "[\"validation.schema-invalid-value\", \"error\", \"" +
                  file +
                  "\", 19, 9]], "
                  "\"rules\": [\"validation.schema-unknown-field\", \"validation.schema-invalid-value\"]}\n")
        << command[0];
    // One case per contract and shared model file, whichever command found them.
    EXPECT_EQ(checked("junit", run("junit")),
              "{\"cases\": {\".tembro/contracts/orders/get.yaml\": true, \".tembro/contracts/system/ping.yaml\": "
              "false, \".tembro/models/common/money.yaml\": false}, \"failures\": 1, \"tests\": 3}\n")
        << command[0];
  }
}

/// The example shop with the breaking change its README shows: a required
/// request field, and a currency added to a shared model.
void write_changed_shop(const TempDir& project) {
  fs::copy(SOURCE_ROOT / "examples/shop", project.path(), fs::copy_options::recursive);
  std::string order = project.read(".tembro/contracts/orders/create_order.yaml");
  const std::string note = "      note:\n        type: string\n        nullable: true\n";
  ASSERT_NE(order.find(note), std::string::npos);
  order.insert(order.find(note) + note.size(), "      delivery_slot:\n        type: string\n        required: true\n");
  project.write(".tembro/contracts/orders/create_order.yaml", order);
  std::string money = project.read(".tembro/models/common/money.yaml");
  const std::string currencies = "enum: [EUR, USD, GBP]";
  ASSERT_NE(money.find(currencies), std::string::npos);
  money.replace(money.find(currencies), currencies.size(), "enum: [EUR, USD, GBP, CHF]");
  project.write(".tembro/models/common/money.yaml", money);
  // Formatting the preview is not what these tests look at.
  std::string config = project.read(".tembro/config.toml");
  ASSERT_NE(config.find("postprocess = \"auto\""), std::string::npos);
  config.replace(config.find("postprocess = \"auto\""), 20, "postprocess = \"none\"");
  project.write(".tembro/config.toml", config);
}

// A change fails its operation's case only where it blocks: breaking under
// strict. Each change points at its operation's contract, at the key when the
// file holds it (line 18: the new field; line 37: `total` in the local model
// the response refers to, which holds the shared model's reference).
TEST(ReportFormats, CompatibilityChangesPerOperationUnderEachPolicy) {
  TempDir project;
  write_changed_shop(project);
  struct Case {
    const char* policy;
    int status;
    const char* junit;
  };
  const Case cases[] = {
      {"strict", 1,
       "{\"cases\": {\"catalog_get_product\": false, \"catalog_get_product_image\": false, "
       "\"catalog_list_products\": false, \"customers_get_profile\": false, \"orders_create_order\": true, "
       "\"orders_get_order\": false, \"tembro diff\": true}, \"failures\": 2, \"tests\": 7}\n"},
      {"warn", 0,
       "{\"cases\": {\"catalog_get_product\": false, \"catalog_get_product_image\": false, "
       "\"catalog_list_products\": false, \"customers_get_profile\": false, \"orders_create_order\": false, "
       "\"orders_get_order\": false, \"tembro diff\": false}, \"failures\": 0, \"tests\": 7}\n"},
  };
  for (const Case& c : cases) {
    const auto run = [&](const std::string& format) {
      const CliResult result = run_tembro({"diff", "--baseline-ref", "shop-1.0", "--compatibility-policy", c.policy,
                                           "--format", format, "--project-dir", project.path().string()});
      EXPECT_EQ(result.status, c.status) << c.policy << " " << format << "\n" << result.out << result.err;
      return result.out;
    };
    EXPECT_EQ(checked("junit", run("junit")), c.junit) << c.policy;
    const std::string sarif = checked("sarif", run("sarif"));
    const std::string breaking_level = std::string(c.policy) == "strict" ? "error" : "warning";
    EXPECT_NE(sarif.find("[\"compatibility.request-required-field-added\", \"" + breaking_level +
                         "\", \".tembro/contracts/orders/create_order.yaml\", 18, 7]"),
              std::string::npos)
        << sarif;
    EXPECT_NE(sarif.find("[\"compatibility.response-enum-value-added\", \"warning\", "
                         "\".tembro/contracts/orders/create_order.yaml\", 37, 7]"),
              std::string::npos)
        << sarif;
    const std::string github = run("github");
    checked("github", github);
    EXPECT_NE(github.find("::" + breaking_level +
                          " file=.tembro/contracts/orders/create_order.yaml,line=18,col=7,"
                          "title=compatibility.request-required-field-added::operation:orders_create_order/request/"
                          "body/delivery_slot: required: absent -> true (breaking)\n"),
              std::string::npos)
        << github;
    // Findings about no file carry no file property.
    EXPECT_NE(github.find("::notice title=compatibility.baseline-ref-applied::baseline: "), std::string::npos);
  }
}

// The runner reads "%", CR and LF as escapes in messages, and ":" and "," as
// separators in properties: a file and a key holding all of them.
TEST(ReportFormats, GithubCommandsEscapeWhatTheRunnerParses) {
  TempDir project;
  project.write(".tembro/contracts/a,b:c.yaml", std::string(kCleanContract) + "\"bad\\r\\nkey%\": 1\n");
  const CliResult result = run_tembro({"validate", "--format", "github", "--project-dir", project.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "::error file=.tembro/contracts/a%2Cb%3Ac.yaml,line=11,col=1,title=validation.schema-unknown-field::"
            "Unknown field 'bad%0D%0Akey%25' in contract. (a,b:c.yaml:contract.bad%0D%0Akey%25, "
            "rule=schema.contract.unknown_field)\n");
  EXPECT_EQ(checked("github", result.out),
            "[[\"error\", {\"col\": \"1\", \"file\": \".tembro/contracts/a,b:c.yaml\", \"line\": \"11\", \"title\": "
            "\"validation.schema-unknown-field\"}, \"Unknown field 'bad\\r\\nkey%' in contract. "
            "(a,b:c.yaml:contract.bad\\r\\nkey%, rule=schema.contract.unknown_field)\"]]\n");
}

// --json is --format json; naming another format beside it is a usage error.
TEST(ReportFormats, JsonAliasAndConflictingFormats) {
  TempDir project;
  write_broken_project(project);
  const std::string dir = project.path().string();
  const CliResult alias = run_tembro({"validate", "--json", "--project-dir", dir});
  const CliResult both = run_tembro({"validate", "--json", "--format", "json", "--project-dir", dir});
  const CliResult named = run_tembro({"validate", "--format=json", "--project-dir", dir});
  EXPECT_EQ(alias.status, 1);
  EXPECT_EQ(both.out, alias.out);
  EXPECT_EQ(named.out, alias.out);
  for (const char* command : {"validate", "diff", "gen"}) {
    const CliResult conflict = run_tembro({command, "--json", "--format", "sarif", "--project-dir", dir});
    EXPECT_EQ(conflict.status, 2) << command;
    EXPECT_EQ(conflict.out, "");
    EXPECT_NE(conflict.err.find("Options --json and --format sarif conflict"), std::string::npos) << conflict.err;
  }
  EXPECT_EQ(run_tembro({"validate", "--format", "xml", "--project-dir", dir}).status, 2);
}

}  // namespace
}  // namespace tembro::testing
