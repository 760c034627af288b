// How the command line reaches a command: every kind of option, usage
// errors raised by the parser or by the command, and the exit status. A
// hidden probe command, in a table of its own, records what it received.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/cli_runner.h"
#include "cli/command.h"

namespace tembro {
namespace {

// Set by run_probe and cleared by run, so an empty value after a run means that the command was
// never reached.
std::optional<ParsedOptions> received;

// The options are stored before anything can throw, so they are recorded even on a usage error.
// The value of --name picks the outcome: "usage" throws, "seven" returns 7, and anything else, or
// no name, returns 0.
int run_probe(const ParsedOptions& options) {
  received = options;
  if (options.text("--name") == "usage") throw UsageError("Options --a and --b are mutually exclusive.");
  return options.text("--name") == "seven" ? 7 : 0;
}

// One option of each kind. Their order here is the order the help test expects, and --name has no
// default while --runtime and --format do, which the defaults test relies on.
const Command probe{
    .name = "probe",
    .help = "Records its options.",
    .order = 1000,
    .hidden = true,
    .options =
        {
            project_dir_option(),
            text_option("--name", "A name."),
            text_option("--runtime", "Runtime.", "fastapi"),
            flag_option("--json", "Print JSON."),
            flag_pair_option("--check", "--no-check"),
            repeated_option("--include", "Include (repeatable)."),
            choice_option("--format", {"text", "json", "mermaid"}, "text", "Graph output format."),
        },
    .run = run_probe,
};
// Passed to run_app in place of the program's own commands, so these tests don't depend on what
// the program offers.
const std::vector<const Command*> table{&probe};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the probe inside this process, unlike run_tembro, because a child could not fill
// `received`. Clearing it first keeps the options of an earlier run from satisfying a later check.
Outcome run(std::vector<std::string> args) {
  received.reset();
  args.insert(args.begin(), "probe");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_app(args, table);
  // Both captures have to be ended on each run, since GoogleTest accepts one capturer per stream
  // at a time.
  std::string out = ::testing::internal::GetCapturedStdout();
  return {status, out, ::testing::internal::GetCapturedStderr()};
}

TEST(CommandLine, DefaultsWhenNothingIsGiven) {
  ASSERT_EQ(run({}).status, 0);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text("--name"), std::nullopt);
  EXPECT_EQ(received->value("--runtime"), "fastapi");
  EXPECT_EQ(received->value("--format"), "text");
  EXPECT_FALSE(received->flag("--json"));
  EXPECT_FALSE(received->flag("--check"));
  EXPECT_TRUE(received->values("--include").empty());
  // A default can be read through value() but doesn't count as given.
  EXPECT_FALSE(received->given("--runtime"));
  EXPECT_EQ(received->project_dir(), std::filesystem::current_path());
}

TEST(CommandLine, ValuesFlagsAndRepeats) {
  // The last --include takes the following --json as its value, so the flag is true because of the
  // earlier --json alone. The pair ends with --no-check, which leaves --check false.
  ASSERT_EQ(run({"--name", "a", "--name=b", "--json", "--include", "x*", "--check", "--include=", "--no-check",
                 "--format=mermaid", "--runtime", " none ", "--include", "--json"})
                .status,
            0);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text("--name"), "b");  // the last one wins
  EXPECT_TRUE(received->flag("--json"));
  EXPECT_FALSE(received->flag("--check"));  // the last of the pair wins
  // Values are kept as typed, blanks and dashes included.
  EXPECT_EQ(received->values("--include"), (std::vector<std::string>{"x*", "", "--json"}));
  EXPECT_EQ(received->value("--runtime"), " none ");
  EXPECT_EQ(received->value("--format"), "mermaid");
  // Given is about presence, not value: --check counts as given although its final state is false.
  EXPECT_TRUE(received->given("--check"));

  // The opposite order shows that position decides, not a preference for the negative form.
  ASSERT_EQ(run({"--no-check", "--check"}).status, 0);
  EXPECT_TRUE(received->flag("--check"));
}

TEST(CommandLine, CommandStatusIsTheExitStatus) { EXPECT_EQ(run({"--name", "seven"}).status, 7); }

TEST(CommandLine, UsageErrorsExitTwoAndNeverRunTheCommand) {
  // Choices are compared with case, so TEXT is refused. After "--" nothing is read as an option,
  // which makes --json an extra argument, and a lone "-" is an argument too.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--format", "dot"}, "Invalid value for '--format': 'dot' is not one of 'text', 'json', 'mermaid'."},
      {{"--format=TEXT"}, "Invalid value for '--format': 'TEXT' is not one of 'text', 'json', 'mermaid'."},
      {{"--check=1"}, "Option '--check' does not take a value."},
      {{"--no-check=1"}, "Option '--no-check' does not take a value."},
      {{"--include"}, "Option '--include' requires an argument."},
      {{"--", "--json"}, "Got unexpected extra argument (--json)"},
      {{"-"}, "Got unexpected extra argument (-)"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 2) << message;
    // Empty here proves that the parser stopped the run before run_probe.
    EXPECT_FALSE(received) << message;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Usage: tembro probe [OPTIONS]\nTry 'tembro probe -h' for help.\n\nError: " + message + "\n");
  }
}

// An error thrown by the command gets the same usage lines and status 2 as one raised by the
// parser.
TEST(CommandLine, UsageErrorFromTheCommandExitsTwoWithItsMessage) {
  const Outcome outcome = run({"--name", "usage"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "Usage: tembro probe [OPTIONS]\nTry 'tembro probe -h' for help.\n\n"
            "Error: Options --a and --b are mutually exclusive.\n");
}

TEST(CommandLine, HelpShowsEveryOptionAndSkipsChoiceChecks) {
  // Without --help the value "dot" would end in status 2, as in the cases above; here help wins
  // even though it comes after the bad value.
  const Outcome outcome = run({"--format", "dot", "--help"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(received);
  // The widest entry, --format [text|json|mermaid], has 28 characters, so descriptions start 30
  // characters after the indent. An option with neither help nor default gets no trailing blanks.
  EXPECT_EQ(outcome.out,
            "Usage: tembro probe [OPTIONS]\n"
            "\n"
            "  Records its options.\n"
            "\n"
            "Options:\n"
            "  --project-dir PATH            [default: .]\n"
            "  --name TEXT                   A name.\n"
            "  --runtime TEXT                Runtime.  [default: fastapi]\n"
            "  --json                        Print JSON.\n"
            "  --check / --no-check\n"
            "  --include TEXT                Include (repeatable).\n"
            "  --format [text|json|mermaid]  Graph output format.  [default: text]\n"
            "  -h, --help                    Show this message and exit.\n");
}

TEST(CommandLine, HiddenCommandsRunButAreNeverListed) {
  ::testing::internal::CaptureStdout();
  // Calls run_app directly because run would put "probe" in front and ask for that command's help
  // instead of the general list.
  EXPECT_EQ(run_app({"--help"}, table), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("probe"), std::string::npos);
  EXPECT_EQ(run({}).status, 0);
  EXPECT_TRUE(received);
}

// TempDir holds a canonical path, so the expected values contain no links of their own.
TEST(ProjectDir, AbsoluteWithLinksResolvedAndNeedNotExist) {
  testing::TempDir temp;
  std::filesystem::create_directories(temp.path() / "real/sub");
  std::filesystem::create_directory_symlink(temp.path() / "real", temp.path() / "link");
  EXPECT_EQ(resolve_project_dir((temp.path() / "link/sub").string()), temp.path() / "real/sub");
  // The missing part is folded by name: link becomes real, then missing/.. cancels out and leaves
  // real/x.
  EXPECT_EQ(resolve_project_dir((temp.path() / "link/missing/../x").string()), temp.path() / "real/x");
  // Paths that differ by a final slash compare unequal, so this passes only if the slash is
  // dropped. The next line asks the same of a directory that doesn't exist.
  EXPECT_EQ(resolve_project_dir((temp.path() / "link/sub/").string()), temp.path() / "real/sub");
  EXPECT_EQ(resolve_project_dir((temp.path() / "link/new/").string()), temp.path() / "real/new");
  EXPECT_EQ(resolve_project_dir((temp.path() / "link/new/x/..").string()), temp.path() / "real/new");
  EXPECT_EQ(resolve_project_dir("/"), std::filesystem::path("/"));

  // The working directory belongs to the whole process, so the results are kept in variables and
  // the old directory is restored before they are checked. An empty argument means the same as
  // ".".
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path() / "link");
  const auto dot = resolve_project_dir(".");
  const auto relative = resolve_project_dir("sub");
  const auto empty = resolve_project_dir("");
  std::filesystem::current_path(previous);
  EXPECT_EQ(dot, temp.path() / "real");
  EXPECT_EQ(empty, temp.path() / "real");
  EXPECT_EQ(relative, temp.path() / "real/sub");
}

}  // namespace
}  // namespace tembro
