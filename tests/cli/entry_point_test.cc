// The root of the command line as a user meets it: banner, help, version,
// the command table and usage errors, through the built executable.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/command.h"

namespace tembro::testing {
namespace {

// Runs the built executable through run_tembro and compares exit status, standard output and
// standard error with expected text. The expectations draw on the version macro, on git's answer
// for the source tree and on the command table the test is built with. Where a test must show that
// version or help is answered before the configuration is read, it runs in a temporary project
// whose config.toml is malformed, so status 0 proves the early exit. The tests share no state, so
// they can run in any order.
const std::string VERSION = TEMBRO_EXPECTED_VERSION;

/// The version line: the version, then the commit of the source tree when it
/// has git history.
std::string version_line() {
  const CliResult head = run_program("/usr/bin/git", {"-C", TEMBRO_SOURCE_DIR, "rev-parse", "--short=12", "HEAD"});
  if (head.status != 0 || head.out.empty()) return VERSION + "\n";
  // Git ends the hash with a newline, and dropping the last character keeps it out of the
  // parentheses. The emptiness check above keeps size() - 1 from wrapping.
  return VERSION + " (commit " + head.out.substr(0, head.out.size() - 1) + ")\n";
}

/// The command names listed under "Commands:" in a help text.
std::vector<std::string> listed_commands(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help);
  bool in_commands = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "Commands:") {
      in_commands = true;
    } else if (in_commands && line.starts_with("  ")) {
      // The name lies between the two-space indent and the next space: in "  init  Text" the space
      // is found at 6, so 6 - 2 = 4 characters are taken. With no space after the name, npos - 2
      // is still large enough to take the rest of the line.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else {
      // The first line without the indent, a blank one included, closes the section, so indented
      // option rows outside it are not taken for commands.
      in_commands = false;
    }
  }
  return names;
}

TEST(EntryPoint, NoCommandPrintsBannerThenHelp) {
  const CliResult result = run_tembro({});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const CliResult help = run_tembro({"--help"});
  // Not a terminal: the box is drawn without colour.
  const std::string inner_first = "tembro v" + VERSION;
  const std::string tag = "Contract-driven API workflow";
  const std::size_t inner = std::max(inner_first.size(), tag.size());
  std::string horizontal;
  // The dash takes several bytes in UTF-8, so it is appended as a string, not repeated as a char.
  // The 4 covers two spaces of padding on each side: when the 28-character tag is the longer text,
  // the border has 32 dashes.
  for (std::size_t i = 0; i < inner + 4; ++i) horizontal += "─";
  const std::string banner = "╭" + horizontal + "╮\n" + "│  " + inner_first +
                             std::string(inner - inner_first.size(), ' ') + "  │\n" + "│  " + tag +
                             std::string(inner - tag.size(), ' ') + "  │\n" + "╰" + horizontal + "╯\n";
  EXPECT_EQ(result.out, banner + help.out);
}

TEST(EntryPoint, VersionIsPrintedAloneAndEagerly) {
  // The last three cases add a real command, an unknown one and the help option; the version must
  // win over each of them.
  const std::vector<std::vector<std::string>> cases = {
      {"--version"}, {"-v"}, {"version"}, {"--version", "validate"}, {"-v", "no-such-command"}, {"-v", "-h"},
  };
  TempDir project;
  // A broken configuration: had `validate` run, it would have failed.
  project.write(".tembro/config.toml", "[generator\n");
  const std::string expected = version_line();
  for (const auto& args : cases) {
    const CliResult result = run_tembro(args, {.cwd = project.path()});
    EXPECT_EQ(result.status, 0) << args[0];
    EXPECT_EQ(result.out, expected) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
  }
}

TEST(EntryPoint, HelpExitsZeroOnRootAndCommands) {
  const CliResult root = run_tembro({"-h"});
  EXPECT_EQ(root.status, 0);
  EXPECT_TRUE(root.out.starts_with("Usage: tembro [OPTIONS] COMMAND [ARGS]...\n")) << root.out;
  EXPECT_NE(root.out.find("  -v, --version"), std::string::npos);
  EXPECT_NE(root.out.find("Print application version and exit."), std::string::npos);
  EXPECT_EQ(run_tembro({"--help"}).out, root.out);

  // Every command, hidden ones included, answers -h and --help before it
  // looks at anything else (here a broken configuration).
  TempDir project;
  project.write(".tembro/config.toml", "[generator\n");
  for (const Command* command : command_table()) {
    const std::string& name = command->name;
    const CliResult result = run_tembro({name, "-h"}, {.cwd = project.path()});
    EXPECT_EQ(result.status, 0) << name << result.err;
    // A command without an argument must end its usage line right after [OPTIONS], with no
    // trailing space. One with an argument reads like "Usage: tembro export [OPTIONS] SUBJECT".
    const std::string usage =
        "Usage: tembro " + name + " [OPTIONS]" + (command->argument.empty() ? "" : " " + command->argument) + "\n";
    EXPECT_TRUE(result.out.starts_with(usage)) << result.out;
    EXPECT_NE(result.out.find("-h, --help"), std::string::npos) << result.out;
    EXPECT_EQ(run_tembro({name, "--help"}, {.cwd = project.path()}).out, result.out);
  }
}

TEST(EntryPoint, HelpListsVisibleCommandsInTableOrder) {
  // The order is written out by hand and not read from command_table(), so a reordered table makes
  // the test fail.
  const std::vector<std::string> table = {"init", "validate", "graph", "diff",    "baseline", "export",
                                          "mock", "test",     "gen",   "version", "schema"};
  std::vector<std::string> expected;
  for (const auto& name : table) {
    // A name the build does not know is dropped from the expectation, while the order of the
    // others is still checked.
    if (find_command(name) != nullptr) expected.push_back(name);
  }
  const CliResult result = run_tembro({"-h"});
  EXPECT_EQ(listed_commands(result.out), expected) << result.out;
  EXPECT_EQ(result.out.find("\n  generate "), std::string::npos) << "the alias is never listed";
  const auto version_row = result.out.find("\n  version ");
  ASSERT_NE(version_row, std::string::npos) << result.out;
  // The searched text has 11 characters, so version_row + 10 is the space after the name. The
  // first non-space from there must be where the description begins.
  EXPECT_EQ(result.out.find_first_not_of(' ', version_row + 10),
            result.out.find("Print application version\n", version_row))
      << result.out;
}

TEST(EntryPoint, UsageErrorsExitTwoWithUsageOnStandardError) {
  struct Case {
    std::vector<std::string> args;
    std::string usage;
    std::string message;
  };
  const Case cases[] = {
      {{"bogus"}, "Usage: tembro [OPTIONS] COMMAND [ARGS]...", "Error: No such command 'bogus'."},
      {{"--bogus", "version"}, "Usage: tembro [OPTIONS] COMMAND [ARGS]...", "Error: No such option: --bogus"},
      {{"--version=1"},
       "Usage: tembro [OPTIONS] COMMAND [ARGS]...",
       "Error: Option '--version' does not take a value."},
      {{"version", "--bogus"}, "Usage: tembro version [OPTIONS]", "Error: No such option: --bogus"},
      {{"version", "extra"}, "Usage: tembro version [OPTIONS]", "Error: Got unexpected extra argument (extra)"},
      // A syntax error wins over help given with it.
      {{"version", "-h", "--bogus"}, "Usage: tembro version [OPTIONS]", "Error: No such option: --bogus"},
  };
  for (const auto& c : cases) {
    const CliResult result = run_tembro(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    // Only the first and last lines are fixed, so text between usage and message may change
    // freely. The usage line also shows which level refused the arguments: an unknown option
    // before the command is reported by the root.
    EXPECT_TRUE(result.err.starts_with(c.usage + "\n")) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n" + c.message + "\n")) << result.err;
  }
}

TEST(EntryPoint, UnhandledErrorEndsWithItsMessageAndExitsOne) {
  // A home that is a plain file: installing completion below it must fail.
  TempDir temp;
  const auto home = temp.write("home", "");
  const CliResult result =
      run_tembro({"--install-completion", "fish"}, {.env = {{"HOME", home.string()}, {"SHELL", std::nullopt}}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(
      result.err.starts_with("Error: Cannot write " + (home / ".config/fish/completions/tembro.fish").string() + ": "))
      << result.err;
  // The first newline must be the last character, which makes the message exactly one line. The
  // prefix check above rules out an empty text, for which both sides would be npos.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

}  // namespace
}  // namespace tembro::testing
