// Shell completion: which shell is meant, and whether the scripts complete
// the command table when loaded into the real shells.

#include "cli/completion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/command.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

// Both variables and the platform are plain arguments, so the Windows rules can be tested on any
// system. An empty optional stands for an unset variable.
TEST(DetectShell, FallsBackOnTheEnvironment) {
  struct Case {
    std::optional<std::string_view> shell;
    std::optional<std::string_view> comspec;
    bool windows;
    std::string_view expected;
  };
  // The last path component decides, without regard to case or surrounding blanks, so
  // "/usr/local/bin/ZSH" gives zsh; sh counts as bash. Elsewhere than on Windows an unknown shell
  // such as tcsh ends in bash. On Windows it passes the choice to the second value, where cmd.exe
  // gives cmd and other.exe ends in powershell. The bash.exe row shows that a first value with its
  // extension isn't recognised there.
  const Case cases[] = {
      {"/usr/local/bin/ZSH", std::nullopt, false, "zsh"},
      {"/bin/sh", std::nullopt, false, "bash"},
      {"/bin/tcsh", std::nullopt, false, "bash"},
      {" /usr/bin/fish\n", std::nullopt, false, "fish"},
      {"/opt/microsoft/powershell/7/pwsh", std::nullopt, false, "pwsh"},
      {"", std::nullopt, false, "bash"},
      {std::nullopt, std::nullopt, false, "bash"},
      {std::nullopt, "C:\\Windows\\System32\\cmd.exe", true, "cmd"},
      {std::nullopt, std::nullopt, true, "powershell"},
      {std::nullopt, "C:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\PowerShell.exe", true, "powershell"},
      {std::nullopt, "C:\\tools\\other.exe", true, "powershell"},
      {"C:\\Program Files\\Git\\bin\\bash.exe", std::nullopt, true, "powershell"},
      {"C:\\msys\\usr\\bin\\sh", "C:\\Windows\\System32\\cmd.exe", true, "bash"},
      {"/bin/tcsh", "C:\\Windows\\System32\\CMD.EXE", true, "cmd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_shell(c.shell, c.comspec, c.windows), c.expected)
        << c.shell.value_or("(unset)") << " " << c.comspec.value_or("(unset)");
  }
}

/// Runs `script` in `shell` (status -1 when the shell is missing).
CliResult run_shell(const std::string& shell, const std::string& script, const CliOptions& options = {}) {
  // The child is started by execve, which needs a path and doesn't search for one. Looking in
  // fixed directories also keeps the result independent of any PATH set in the options.
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const fs::path candidate = fs::path(dir) / shell;
    if (fs::exists(candidate)) return run_program(candidate.string(), {"-c", script}, options);
  }
  // A child that ran reports 0 or more, so -1 tells callers that the shell is missing and the test
  // can be skipped.
  return {.status = -1, .out = {}, .err = shell + " is not installed"};
}

/// A table shaped like the real one, with every kind of option, so the
/// scripts are tested whatever commands the program holds today.
class ShellCompletion : public ::testing::Test {
 protected:
  // The hidden generate shares the options of gen, so tests can check that it is never offered by
  // name yet still completes its options once typed. The brackets and apostrophe in the --format
  // help try the quoting of each script.
  ShellCompletion() {
    const auto gen_options = std::vector<OptionSpec>{
        project_dir_option(),
        flag_pair_option("--check", "--no-check"),
        repeated_option("--include-endpoint", "Include endpoints matching a case-sensitive glob (repeatable)."),
    };
    commands_ = {
        {.name = "validate",
         .help = "Validate contracts and rules",
         .order = 20,
         .options = {project_dir_option(), flag_option("--json", "Print diagnostics as JSON.")}},
        {.name = "graph",
         .help = "Inspect contract dependency graph",
         .order = 30,
         .options = {project_dir_option(), choice_option("--format", {"text", "json", "mermaid"}, "text",
                                                         "Graph output format: it's [text]")}},
        {.name = "gen", .help = "Generate code from contracts", .order = 50, .options = gen_options},
        {.name = "generate", .order = 55, .hidden = true, .options = gen_options},
        {.name = "version", .help = "Print application version", .order = 60},
    };
    // Pointers are taken only after the vector is complete; adding a command later could move the
    // elements and leave the table dangling.
    for (const auto& command : commands_) table_.push_back(&command);
  }

  /// What bash offers for the words of a command line, the last one being completed.
  std::string bash_offers(const fs::path& script, const std::string& words) {
    // The words are pasted in as shell text, so an empty word has to be written as ''. For "tembro
    // ''" the array has two words and COMP_CWORD becomes 1, the empty one. The offers come back on
    // one line, joined by blanks.
    const CliResult result = run_shell("bash",
                                       "source '" + script.string() + "'; COMP_WORDS=(" + words +
                                           "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); "
                                           "_tembro_completion; echo \"${COMPREPLY[*]}\"",
                                       {.env = {{"HOME", home_.path().string()}}});
    EXPECT_EQ(result.status, 0) << result.err;
    // A script that completes correctly but prints a complaint still fails.
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  // The table points into this vector, so it must stay unchanged once the constructor is done.
  std::vector<Command> commands_;
  std::vector<const Command*> table_;
  // GoogleTest builds a new fixture for each test, so each one starts with an empty home
  // directory.
  TempDir home_;
};

TEST_F(ShellCompletion, BashCompletesCommandsOptionsAndChoices) {
  const fs::path script = home_.write("completion.bash", completion_script("bash", table_));
  // Offers follow the table's order and are filtered by what is typed: "--" drops -h, while ''
  // lets everything through. An option already on the line, such as --json, is offered again.
  const std::pair<std::string, std::string> cases[] = {
      {"tembro ''", "validate graph gen version --version -v --install-completion --show-completion --help -h\n"},
      {"tembro va", "validate\n"},
      {"tembro gen", "gen\n"},  // never the hidden alias
      {"tembro --ver", "--version\n"},
      {"tembro --show-completion f", "fish\n"},
      {"tembro validate --j", "--json\n"},
      {"tembro validate --json --", "--project-dir --json --help\n"},
      {"tembro graph --format ''", "text json mermaid\n"},
      {"tembro graph --format j", "json\n"},
      {"tembro generate --", "--project-dir --check --no-check --include-endpoint --help\n"},
      {"tembro gen --include-endpoint ''", "\n"},  // free text: nothing offered
  };
  for (const auto& [words, offered] : cases) EXPECT_EQ(bash_offers(script, words), offered) << words;
}

TEST_F(ShellCompletion, FishCompletesOnceInstalled) {
  // fish loads the installed file by itself when it first completes
  // `tembro`, a command it must find on the search path.
  const char* search_path = std::getenv("PATH");
  // The directory of the built binary comes first, so fish finds this tembro before any installed
  // one.
  const std::string path =
      fs::path(TEMBRO_BINARY).parent_path().string() + ":" + (search_path ? search_path : "/usr/bin:/bin");
  // With XDG_CONFIG_HOME removed, fish looks in .config below HOME; an inherited value would send
  // it away from the temporary home.
  const CliOptions options{.env = {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", std::nullopt}, {"PATH", path}}};
  install_completion("fish", table_, home_.path(), false);
  // fish prints the candidates for the given line, one per row, with a tab before the description.
  // The line sits in single quotes and so must not contain any.
  const auto offers = [&](const std::string& line) { return run_shell("fish", "complete -C '" + line + "'", options); };
  const CliResult commands = offers("tembro g");
  // The first call doubles as the check that fish exists, so later calls need no test of their
  // own.
  if (commands.status == -1) GTEST_SKIP() << commands.err;
  EXPECT_EQ(commands.err, "");
  // Candidates arrive sorted by name, so gen precedes graph although the table lists them the
  // other way round.
  EXPECT_EQ(commands.out, "gen\tGenerate code from contracts\ngraph\tInspect contract dependency graph\n");
  EXPECT_EQ(offers("tembro validate --j").out, "--json\tPrint diagnostics as JSON.\n");
  // Each candidate is the whole word, option name included, and repeats the option's help as its
  // description.
  EXPECT_EQ(offers("tembro graph --format=").out,
            "--format=json\tGraph output format: it's [text]\n--format=mermaid\tGraph output format: it's [text]\n"
            "--format=text\tGraph output format: it's [text]\n");
  // An option without help gives no tab and no description.
  EXPECT_EQ(offers("tembro generate --no").out, "--no-check\n");
}

TEST_F(ShellCompletion, ZshCompletesOnceInstalled) {
  // The timeout program is required too, because a completion that never appears would otherwise
  // block the test for good.
  if (!fs::exists("/usr/bin/timeout") || run_shell("zsh", "true").status == -1) GTEST_SKIP() << "no zsh";
  // ZDOTDIR decides where zsh looks for .zshrc, so an inherited value has to be replaced along
  // with HOME.
  const CliOptions options{.env = {{"HOME", home_.path().string()}, {"ZDOTDIR", home_.path().string()}}};
  install_completion("zsh", table_, home_.path(), false);
  // compinit stops to ask about group-writable completion directories.
  for (const auto& dir : {home_.path(), home_.path() / ".zfunc"}) {
    // This sets mode 755 and has to follow the installation, which creates .zfunc.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  }
  // An interactive zsh in a pseudo-terminal reads the updated .zshrc; a tab
  // after the typed words completes them. zpty waits for the expected text,
  // so a broken script ends in the time limit instead.
  const std::string drive =
      "zmodload zsh/zpty\n"
      "zpty -b z 'zsh -i'\n"
      "zpty -w z \"PS1='> '; tembro() { :; }; echo READY\"\n"
      "zpty -r z line '*READY*'\n"
      "zpty -w -n z \"$1\"$'\\t'\n"
      "zpty -r z out \"$2\"\n"
      "print -r -- \"$out\"\n"
      "zpty -d z\n";
  // After -c and its script, the next argument becomes $0, so the second "zsh" fills that place
  // and the words and the pattern arrive as $1 and $2. The outer shell skips the user's start-up
  // files with -f; the inner one, started with -i, reads the installed .zshrc.
  const auto complete = [&](const std::string& words, const std::string& pattern) {
    const CliResult result =
        run_program("/usr/bin/timeout", {"20", "zsh", "-f", "-c", drive, "zsh", words, pattern}, options);
    // When the 20 seconds run out, timeout exits with 124, which fails here and shows what had
    // been printed.
    EXPECT_EQ(result.status, 0) << words << "\n" << result.out << result.err;
    return result.out;
  };
  // Just one command starts with "va", so the tab completes the word in place instead of listing
  // choices.
  EXPECT_NE(complete("tembro va", "*validate*").find("tembro validate"), std::string::npos);
  // Waiting for the end of the description makes sure that the whole row has been read before it
  // is searched.
  EXPECT_NE(complete("tembro validate --", "*JSON.*").find("--json         -- Print diagnostics as JSON."),
            std::string::npos);
  // Brackets and quotes in help texts stay literal.
  EXPECT_NE(complete("tembro graph --", "*\\[text\\]*").find("-- Graph output format: it's [text]"), std::string::npos);
  EXPECT_NE(complete("tembro graph --format ", "*mermaid*").find("json"), std::string::npos);
}

// Here the script describes the program's real commands, not the fixture's table, so the checks
// use version alone.
TEST_F(ShellCompletion, BinaryPrintsTheScriptOfItsOwnTable) {
  const CliResult shown = run_tembro({"--show-completion", "bash"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const fs::path script = home_.write("completion.bash", shown.out);
  EXPECT_EQ(bash_offers(script, "tembro vers"), "version\n");
  // One dash matches both spellings of help, and nothing else is offered because version has no
  // other options.
  EXPECT_EQ(bash_offers(script, "tembro version -"), "--help -h\n");
}

// Compares text only, so PowerShell itself need not be installed.
TEST_F(ShellCompletion, PowerShellScriptListsVisibleCommands) {
  const std::string script = completion_script("pwsh", table_);
  EXPECT_EQ(script, completion_script("powershell", table_));
  EXPECT_NE(script.find("Register-ArgumentCompleter -Native -CommandName 'tembro'"), std::string::npos);
  EXPECT_NE(script.find("        'graph' = 'Inspect contract dependency graph'\n"), std::string::npos) << script;
  // The hidden command keeps its option list, so it still completes once typed.
  EXPECT_NE(script.find("        'generate' = @('--project-dir', '--check', '--no-check', '--include-endpoint', "
                        "'--help', '-h')\n"),
            std::string::npos)
      << script;
  // The quote after the equals sign marks an entry with a help text, as for graph above; the
  // option list opens with "@(" and doesn't match.
  EXPECT_EQ(script.find("'generate' = '"), std::string::npos);
}

TEST_F(ShellCompletion, ShellComesFromTheEnvironmentWhenNotGiven) {
  const CliResult fish = run_tembro({"--show-completion"}, {.env = {{"SHELL", "/usr/bin/fish"}}});
  EXPECT_EQ(fish.status, 0);
  EXPECT_EQ(fish.out, run_tembro({"--show-completion", "fish"}).out);
  // The variable is removed rather than emptied, and bash is the fallback.
  const CliResult unset = run_tembro({"--show-completion"}, {.env = {{"SHELL", std::nullopt}}});
  EXPECT_EQ(unset.out, run_tembro({"--show-completion", "bash"}).out);

  // A shell named outright is refused when unsupported, whereas tcsh found in the environment
  // falls back on bash, as the DetectShell cases show.
  const CliResult refused = run_tembro({"--show-completion=tcsh"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(refused.err.ends_with("Error: Shell tcsh is not supported.\n")) << refused.err;
}

TEST_F(ShellCompletion, InstallForBashLoadsFromBashrcOnce) {
  const CliOptions options{.env = {{"HOME", home_.path().string()}, {"SHELL", "/bin/bash"}}};
  // Without a line break added first, the new source command would run on from the alias and break
  // both.
  home_.write(".bashrc", "alias ll='ls -l'");  // no final line break
  const CliResult first = run_tembro({"--install-completion"}, options);
  ASSERT_EQ(first.status, 0) << first.err;
  const fs::path installed = home_.path() / ".local/share/bash-completion/completions/tembro";
  EXPECT_EQ(first.out, "bash completion installed in " + installed.string() + "\nAdded the lines that load it to " +
                           (home_.path() / ".bashrc").string() +
                           "\nCompletion will take effect once you restart the terminal\n");
  // The path is absolute, so joining it to the home directory inside read leaves it as it is.
  EXPECT_EQ(home_.read(installed), run_tembro({"--show-completion", "bash"}).out);

  // The repeat names the shell instead of detecting it, and must still recognise the line added by
  // the first run.
  const CliResult second = run_tembro({"--install-completion", "bash"}, options);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find(".bashrc already loads it"), std::string::npos) << second.out;
  // Comparing the whole file proves three things: the user's alias survives, the line break was
  // added, and the source line appears once.
  EXPECT_EQ(home_.read(".bashrc"), "alias ll='ls -l'\nsource '" + installed.string() + "'\n");

  // A new interactive shell picks the completion up from its start-up file.
  const CliResult shell = run_shell("bash",
                                    "source ~/.bashrc; COMP_WORDS=(tembro vers); COMP_CWORD=1; "
                                    "_tembro_completion; echo \"${COMPREPLY[*]}\"",
                                    {.env = {{"HOME", home_.path().string()}}});
  EXPECT_EQ(shell.out, "version\n") << shell.err;
}

TEST_F(ShellCompletion, InstallForOtherShellsWritesTheirFiles) {
  const CliOptions options{.env = {{"HOME", home_.path().string()}}};
  // Installed twice on purpose: the .zshrc check below fails if the lines are added again.
  ASSERT_EQ(run_tembro({"--install-completion", "zsh"}, options).status, 0);
  ASSERT_EQ(run_tembro({"--install-completion", "zsh"}, options).status, 0);
  EXPECT_EQ(home_.read(".zfunc/_tembro"), run_tembro({"--show-completion", "zsh"}).out);
  // The directory has to join fpath before compinit runs, since compinit looks for completion
  // functions there. The file didn't exist before, so these lines are all of it.
  EXPECT_EQ(home_.read(".zshrc"),
            "fpath+=('" + (home_.path() / ".zfunc").string() + "')\nautoload -Uz compinit && compinit\n");

  ASSERT_EQ(run_tembro({"--install-completion", "fish"}, options).status, 0);
  // No start-up file is checked for fish, which loads completions from this directory by itself.
  EXPECT_EQ(home_.read(".config/fish/completions/tembro.fish"), run_tembro({"--show-completion", "fish"}).out);

  ASSERT_EQ(run_tembro({"--install-completion=pwsh"}, options).status, 0);
  const fs::path ps_script = home_.path() / ".config/powershell/tembro_completion.ps1";
  // The leading dot makes PowerShell run the script in the profile's own scope. As with zsh, the
  // profile is created when it doesn't exist.
  EXPECT_EQ(home_.read(".config/powershell/Microsoft.PowerShell_profile.ps1"), ". '" + ps_script.string() + "'\n");
}

}  // namespace
}  // namespace tembro::testing
