// What `tembro validate` prints and how it exits: the empty project, the
// order of many findings across files, broken configurations and bad files.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

// Runs the `tembro` binary and checks what `validate` writes and which status it returns: 0 for
// valid contracts, 1 for findings or a broken configuration, 2 for a wrong option. Projects are
// built in temporary directories or taken from the source tree, which is located from this source
// file's own path. The colour test starts the binary itself on a pseudo-terminal; the others go
// through run_tembro and inspect the captured text.
const fs::path SOURCE_ROOT = fs::path(__FILE__).parent_path().parent_path().parent_path();
const fs::path FIXTURES = SOURCE_ROOT / "tests/fixtures/validate";

// Binary mode keeps the bytes as stored for exact comparison. A file that cannot be opened reads
// as empty text.
std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

// The size test comes first because the subtraction would wrap for a suffix longer than the text.
// An empty suffix matches everything.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(ValidateOutput, EmptyProjectIsValid) {
  TempDir project;
  // This run finds the project through its working directory, the JSON run below through
  // --project-dir.
  const CliResult plain = run_tembro({"validate"}, {.cwd = project.path()});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "Contracts valid. Operations: 0\n");

  const CliResult json = run_tembro({"validate", "--json", "--project-dir", project.path().string()});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"command\": \"validate\", \"mode\": \"validate\", \"summary\": {\"status\": \"ok\", \"errors\": 0, "
            "\"warnings\": 0, \"diagnostics_total\": 0}, \"diagnostics\": []}\n");
}

TEST(ValidateOutput, ExampleProjectIsValid) {
  const CliResult result = run_tembro({"validate", "--project-dir", (SOURCE_ROOT / "examples/shop").string()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(result.out.starts_with("Contracts valid. Operations: ")) << result.out;
  // The count may change with the example, but zero would mean that no contract was found.
  EXPECT_NE(result.out, "Contracts valid. Operations: 0\n");
}

// Findings across files: the console sorts by location text, then by the
// normalised code, and keeps the stages' order among equal keys; the envelope
// sorts by its own key. Colour never reaches a pipe.
TEST(ValidateOutput, ManyFindingsAcrossFilesInBothOrders) {
  const fs::path project = FIXTURES / "ordering";
  const CliResult plain = run_tembro({"validate", "--project-dir", project.string()});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, read_file(project / "expected_console.txt"));
  EXPECT_EQ(plain.err, "");

  const CliResult json = run_tembro({"validate", "--json", "--project-dir", project.string()});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out, read_file(project / "expected.json"));
}

TEST(ValidateOutput, ConfiguredDirectoriesAndParseErrors) {
  TempDir project;
  // Moves both directories out of `.tembro/`, so the default contracts directory must no longer be
  // read.
  project.write(".tembro/config.toml", "[inputs]\ncontracts_dir = \"api\"\nshared_models_dir = \"api-models\"\n");
  project.write("api/a/broken.yaml", "method: [GET\n");
  project.write("api/a/empty.yaml", "# nothing yet\n");
  // Either ignored file would name itself in a finding if it were read: this one has the wrong
  // extension, the next lies in the default directory.
  project.write("api/b/ignored.yml", "not: read\n");
  project.write(".tembro/contracts/ignored.yaml", "- not read either\n");
  const CliResult result = run_tembro({"validate", "--project-dir", project.path().string()});
  EXPECT_EQ(result.status, 1);
  // The parse failure is one finding; the empty document next to it is still checked.
  EXPECT_TRUE(result.out.starts_with("ERROR SCHEMA_INVALID_YAML Invalid YAML: ")) << result.out;
  // Only the start and end of the line are checked, leaving the parser's own wording open.
  EXPECT_NE(result.out.find(" (a/broken.yaml, rule=schema.yaml.parse)\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("ERROR SCHEMA_MISSING_FIELD Missing required field 'method'. (a/empty.yaml:method, "
                            "rule=schema.contract.required_field)\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("ignored"), std::string::npos) << result.out;
}

TEST(ValidateOutput, BrokenConfigurationEndsTheRunBeforeAnyOutput) {
  struct Case {
    const char* text;
    const char* message_start;
    // Empty where any ending will do.
    const char* message_end;
  };
  const Case cases[] = {
      {"[generator\n", "Invalid config file '", ""},
      {"[generator]\ngenerated_dir = \"/srv/out\"\n", "Invalid configuration in '",
       "': key_path=generator.generated_dir: absolute paths are not allowed"},
  };
  for (const Case& c : cases) {
    TempDir project;
    project.write(".tembro/config.toml", c.text);
    // A contract with a finding of its own: if validation went ahead despite the configuration,
    // standard output would not be empty.
    project.write(".tembro/contracts/x.yaml", "- broken\n");
    for (const char* json : {"", "--json"}) {
      std::vector<std::string> args{"validate", "--project-dir", project.path().string()};
      // The empty string stands for the plain run and must not be passed on as an argument.
      if (*json != '\0') args.push_back(json);
      const CliResult result = run_tembro(args);
      EXPECT_EQ(result.status, 1) << c.text;
      EXPECT_EQ(result.out, "") << c.text;
      // Drops one final newline so that `message_end` can be compared with the end of the message.
      const std::string err = result.err.ends_with("\n") ? result.err.substr(0, result.err.size() - 1) : result.err;
      // The file is named relative to the project.
      EXPECT_NE(err.find(std::string(c.message_start) + ".tembro/config.toml'"), std::string::npos) << err;
      EXPECT_TRUE(ends_with(err, c.message_end)) << err;
    }
  }
}

// Standard output on a terminal: the severity is coloured, red for errors.
TEST(ValidateOutput, ColourOnlyOnATerminal) {
  TempDir project;
  project.write(".tembro/contracts/x.yaml", "- a list\n");
  int master = -1;
  int slave = -1;
  // An ASSERT, since nothing below works without the two descriptors.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Both strings are built before the fork, leaving the child only system calls to make before
  // exec.
  const std::string binary = TEMBRO_BINARY;
  const std::string dir = project.path().string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(slave, 1);
    ::close(master);
    ::execl(binary.c_str(), binary.c_str(), "validate", "--project-dir", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  std::string out;
  char buffer[4096];
  // Reading ends at 0 or at an error; on Linux the master reports an error once the last slave
  // descriptor is closed, which is why the parent closes its own first. Draining before waitpid
  // keeps the child from blocking on a full terminal buffer.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The terminal turns "\n" into "\r\n" on output.
  std::erase(out, '\r');
  EXPECT_EQ(out,
            "\x1b[31mERROR\x1b[0m SCHEMA_ROOT_NOT_MAPPING Contract root must be a mapping object. "
            "(x.yaml, rule=schema.contract.root)\n");
}

TEST(ValidateOutput, WrongOptionIsAUsageError) {
  const CliResult result = run_tembro({"validate", "--jsn"});
  // Distinct from status 1, so callers can tell a mistyped option from findings.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace tembro::testing
