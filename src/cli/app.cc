/*
 * Runs the command line from the argument list to an exit status. Root options are read first and
 * may end the run with help, the version or shell completion; otherwise the next word selects a
 * command, whose own options are parsed strictly and handed to its run function. Help texts are
 * built from the same option tables that the parser reads. Wrong usage is reported on standard
 * error with status 2, while other failures of a command leave as exceptions, with project paths
 * shortened when the command has a project directory option.
 */
#include "cli/app.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <utility>

#include "cli/app_version.h"
#include "cli/banner.h"
#include "cli/completion.h"
#include "cli/root_options.h"
#include "cli/terminal.h"
#include "core/models/errors.h"
#include "core/text/project_path.h"

namespace tembro {

namespace {

#ifdef _WIN32
constexpr bool IS_WINDOWS = true;
#else
constexpr bool IS_WINDOWS = false;
#endif

constexpr std::string_view PROGRAM = "tembro";
// Option names longer than this put their help on the next line.
constexpr std::size_t NAME_COLUMN_LIMIT = 30;

using HelpRows = std::vector<std::pair<std::string, std::string>>;

// The help column follows the longest name within the limit. With names of 6 and 12 characters
// every help text starts after 2 + 12 + 2 = 16 characters; a name of 35 does not widen it.
std::string format_rows(const HelpRows& rows) {
  std::size_t column = 0;
  for (const auto& [name, help] : rows) {
    if (name.size() <= NAME_COLUMN_LIMIT) column = std::max(column, name.size());
  }
  std::string result;
  for (const auto& [name, help] : rows) {
    result += "  " + name;
    if (help.empty()) {
      result += "\n";
    } else if (name.size() > column) {
      // Only names above the limit can exceed the column. The two leading spaces plus column + 2
      // put the help under that of the other rows.
      result += "\n  " + std::string(column + 2, ' ') + help + "\n";
    } else {
      result += std::string(column - name.size() + 2, ' ') + help + "\n";
    }
  }
  return result;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) result += separator;
    result += items[i];
  }
  return result;
}

// Flags take no value, so their label is complete at once. For the rest an explicit metavar wins,
// then the choices, as in "--mode [a|b]", then a general word for the kind.
std::string option_label(const OptionSpec& option) {
  switch (option.kind) {
    case OptionKind::kFlag:
      return option.name;
    case OptionKind::kFlagPair:
      return option.name + " / " + option.negative_name;
    case OptionKind::kPath:
    case OptionKind::kText:
    case OptionKind::kRepeated:
      break;
  }
  std::string metavar = option.metavar;
  if (metavar.empty()) {
    if (!option.choices.empty()) {
      metavar = "[" + join(option.choices, "|") + "]";
    } else {
      metavar = option.kind == OptionKind::kPath ? "PATH" : "TEXT";
    }
  }
  return option.name + " " + metavar;
}

std::string option_help(const OptionSpec& option) {
  std::string help = option.help;
  // Defaults are shown only for single-valued options; one set on a flag or a repeated option does
  // not appear in the help.
  if (option.default_value && (option.kind == OptionKind::kText || option.kind == OptionKind::kPath)) {
    if (!help.empty()) help += "  ";
    help += "[default: " + *option.default_value + "]";
  }
  return help;
}

std::string help_row_name(const RootOption& option) {
  std::string name = option.short_name.empty() ? std::string(option.long_name)
                                               : std::string(option.short_name) + ", " + std::string(option.long_name);
  if (!option.metavar.empty()) name += " " + std::string(option.metavar);
  return name;
}

// A null command stands for the program itself; usage_error follows the same convention.
std::string command_usage(const Command* command) {
  if (command == nullptr) return "Usage: " + std::string(PROGRAM) + " [OPTIONS] COMMAND [ARGS]...\n";
  std::string usage = "Usage: " + std::string(PROGRAM) + " " + command->name + " [OPTIONS]";
  if (!command->argument.empty()) usage += " " + command->argument;
  return usage + "\n";
}

/// Reports a wrong command line on standard error; returns the exit status.
int usage_error(const Command* command, std::string_view message) {
  // Flushing first keeps output already printed ahead of the error when both streams reach the
  // same terminal.
  std::cout.flush();
  const std::string help_call =
      command == nullptr ? std::string(PROGRAM) + " -h" : std::string(PROGRAM) + " " + command->name + " -h";
  std::cerr << command_usage(command) << "Try '" << help_call << "' for help.\n\nError: " << message << '\n';
  return 2;
}

/// A failure of the command line, carrying what to tell the user.
struct CommandLineError {
  std::string message;
};

// Only long options carry an inline value, split at the first '=': "--a=b=c" gives "--a" and
// "b=c". "--a=" gives an empty value, which is not the same as none, and "-a=b" stays whole.
std::pair<std::string, std::optional<std::string>> split_inline_value(const std::string& argument) {
  if (argument.starts_with("--")) {
    const auto equals = argument.find('=');
    if (equals != std::string::npos) return {argument.substr(0, equals), argument.substr(equals + 1)};
  }
  return {argument, std::nullopt};
}

// `negative` is written only on a match. The returned pointer leads into the command's own option
// list, so it lasts as long as that list is unchanged.
const OptionSpec* find_option(const Command& command, std::string_view name, bool& negative) {
  for (const auto& option : command.options) {
    if (option.name == name) {
      negative = false;
      return &option;
    }
    if (option.kind == OptionKind::kFlagPair && option.negative_name == name) {
      negative = true;
      return &option;
    }
  }
  return nullptr;
}

struct CommandLine {
  ParsedOptions options;
  // When this is set, the positional argument and the choices have not been checked, so the
  // options must not be used to run the command.
  bool help = false;
};

/// Reads the options of `command`. Unknown options, missing values and
/// stray arguments are errors whatever else is given; refused choices are
/// checked only once help was not asked for.
CommandLine parse_command_line(const Command& command, const std::vector<std::string>& args, std::size_t start) {
  CommandLine line{ParsedOptions(command.options), false};
  // Every value given is kept for checking, so a refused choice is reported even if the same
  // option is given again with a good one.
  std::vector<std::pair<const OptionSpec*, std::string>> choice_values;
  std::optional<std::string> positional;
  bool options_ended = false;
  for (std::size_t i = start; i < args.size(); ++i) {
    const std::string& argument = args[i];
    // An empty argument and a lone "-" count as positional, and so does everything after "--".
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      if (command.argument.empty() || positional) {
        throw CommandLineError{"Got unexpected extra argument (" + argument + ")"};
      }
      positional = argument;
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    auto [name, inline_value] = split_inline_value(argument);
    if (name == HELP_OPTION.long_name || name == HELP_OPTION.short_name) {
      if (inline_value) throw CommandLineError{"Option '" + name + "' does not take a value."};
      line.help = true;
      continue;
    }
    bool negative = false;
    const OptionSpec* option = find_option(command, name, negative);
    if (option == nullptr) throw CommandLineError{"No such option: " + name};
    if (option->kind == OptionKind::kFlag || option->kind == OptionKind::kFlagPair) {
      if (inline_value) throw CommandLineError{"Option '" + name + "' does not take a value."};
      // Both halves of a flag pair are stored under the positive name, so a reader looks up one
      // name and finds "1" or "0".
      line.options.add(option->name, negative ? "0" : "1");
      continue;
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      // The next word is taken as it stands, even if it starts with a dash: in "--out --help" the
      // value is "--help" and no help is shown. The increment keeps the loop from reading it
      // again.
      value = args[++i];
    } else {
      throw CommandLineError{"Option '" + name + "' requires an argument."};
    }
    // The copy for the later check must be made before the value is moved into the options.
    if (!option->choices.empty()) choice_values.emplace_back(option, value);
    line.options.add(option->name, std::move(value));
  }
  if (line.help) return line;
  if (!command.argument.empty()) {
    if (!positional) throw CommandLineError{"Missing argument '" + command.argument + "'."};
    // A command that takes an argument must list its choices; with an empty list every value would
    // be refused.
    if (std::find(command.argument_choices.begin(), command.argument_choices.end(), *positional) ==
        command.argument_choices.end()) {
      std::vector<std::string> quoted;
      for (const auto& choice : command.argument_choices) quoted.push_back("'" + choice + "'");
      throw CommandLineError{"Invalid value for '" + command.argument + "': '" + *positional + "' is not one of " +
                             join(quoted, ", ") + "."};
    }
    line.options.set_argument(*positional);
  }
  // Values are checked in the order given, so the first refused one is reported, and only after
  // the positional argument has passed.
  for (const auto& [option, value] : choice_values) {
    if (std::find(option->choices.begin(), option->choices.end(), value) == option->choices.end()) {
      std::vector<std::string> quoted;
      for (const auto& choice : option->choices) quoted.push_back("'" + choice + "'");
      throw CommandLineError{"Invalid value for '" + option->name + "': '" + value + "' is not one of " +
                             join(quoted, ", ") + "."};
    }
  }
  return line;
}

// A variable set to empty text is returned as empty text; only an unset one gives no value.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// An empty HOME counts as unset, and the user's password entry is asked next. The entry's text is
// copied into the path, since the system may reuse its storage.
std::filesystem::path home_directory() {
  if (auto home = environment("HOME"); home && !home->empty()) return *home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  throw std::runtime_error("Cannot find the home directory to install completion in.");
}

// kNone means that no root option decided the run, so a command is looked up.
enum class RootAction { kNone, kHelp, kVersion, kInstallCompletion, kShowCompletion };

int run_completion(RootAction action, const std::optional<std::string>& requested,
                   const std::vector<const Command*>& commands) {
  std::string shell;
  if (requested) {
    shell = *requested;
    // A shell named by the user is part of the command line, so an unsupported one is a usage
    // error with status 2. A detected one below ends with status 1, because the command line
    // itself was right.
    if (!completion_supported(shell)) return usage_error(nullptr, "Shell " + shell + " is not supported.");
  } else {
    const auto shell_variable = environment("SHELL");
    const auto comspec_variable = environment("COMSPEC");
    shell = detect_shell(shell_variable, comspec_variable, IS_WINDOWS);
    if (!completion_supported(shell)) {
      std::cerr << "Shell " << shell << " is not supported.\n";
      return 1;
    }
  }
  if (action == RootAction::kShowCompletion) {
    std::cout << completion_script(shell, commands);
    return 0;
  }
  // The home directory is looked up only for installing, so showing the script works without one.
  for (const auto& line : install_completion(shell, commands, home_directory(), IS_WINDOWS)) {
    std::cout << line << '\n';
  }
  return 0;
}

}  // namespace

std::string root_help(const std::vector<const Command*>& commands) {
  HelpRows options;
  for (const auto& option : ROOT_OPTIONS) options.emplace_back(help_row_name(option), std::string(option.help));
  HelpRows rows;
  for (const auto* command : commands) {
    // Hidden commands are left out of the list only; run_app still finds them by name.
    if (!command->hidden) rows.emplace_back(command->name, command->help);
  }
  return command_usage(nullptr) + "\nOptions:\n" + format_rows(options) + "\nCommands:\n" + format_rows(rows);
}

std::string command_help(const Command& command) {
  HelpRows rows;
  for (const auto& option : command.options) rows.emplace_back(option_label(option), option_help(option));
  // The parser handles help itself, before it searches the command's options, so the row is added
  // by hand.
  rows.emplace_back(help_row_name(HELP_OPTION), std::string(HELP_OPTION.help));
  std::string result = command_usage(&command);
  if (!command.help.empty()) result += "\n  " + command.help + "\n";
  if (!command.argument.empty()) {
    result += "\nArguments:\n  " + command.argument + "  [" + join(command.argument_choices, "|") + "]\n";
  }
  return result + "\nOptions:\n" + format_rows(rows);
}

int run_app(const std::vector<std::string>& args) { return run_app(args, command_table()); }

// The arguments must not include the program name, since the first element is already read as a
// root option or a command.
int run_app(const std::vector<std::string>& args, const std::vector<const Command*>& commands) {
  // Root options come before the command name. The first of help, version
  // and the completion options wins, and wins before any command is looked
  // up, so `tembro --version validate` never runs `validate`.
  RootAction action = RootAction::kNone;
  std::optional<std::string> completion_shell;
  std::size_t index = 0;
  for (; index < args.size(); ++index) {
    const std::string& argument = args[index];
    // After "--" the next word is the command name, even if it starts with a dash.
    if (argument == "--") {
      ++index;
      break;
    }
    if (argument.size() < 2 || argument[0] != '-') break;
    auto [name, inline_value] = split_inline_value(argument);
    RootAction found = RootAction::kNone;
    if (name == "-h" || name == "--help") {
      found = RootAction::kHelp;
    } else if (name == "-v" || name == "--version") {
      found = RootAction::kVersion;
    } else if (name == "--install-completion" || name == "--show-completion") {
      found = name == "--install-completion" ? RootAction::kInstallCompletion : RootAction::kShowCompletion;
      // The shell is optional; a following word is taken as the shell only
      // when it names one, so a command name is never swallowed.
      if (!inline_value && index + 1 < args.size() && completion_supported(args[index + 1])) {
        inline_value = args[++index];
      }
      // The shell is kept only for the option that wins. In "--show-completion
      // --install-completion zsh" the word zsh is consumed but the script is shown for the
      // detected shell.
      if (action == RootAction::kNone) completion_shell = inline_value;
      // Cleared so that the general check below does not refuse a value these two options may
      // take.
      inline_value.reset();
    } else {
      return usage_error(nullptr, "No such option: " + name);
    }
    if (inline_value) return usage_error(nullptr, "Option '" + name + "' does not take a value.");
    // The first action wins, but reading goes on, so an unknown option after "--version" is still
    // an error.
    if (action == RootAction::kNone) action = found;
  }

  switch (action) {
    case RootAction::kHelp:
      std::cout << root_help(commands);
      return 0;
    case RootAction::kVersion:
      std::cout << app_version_line() << '\n';
      return 0;
    case RootAction::kInstallCompletion:
    case RootAction::kShowCompletion:
      return run_completion(action, completion_shell, commands);
    case RootAction::kNone:
      break;
  }

  // Without a command, the banner and the help are printed and the run counts as a success.
  if (index >= args.size()) {
    std::cout << render_banner(app_version(), stdout_is_terminal()) << root_help(commands);
    return 0;
  }
  const auto named = std::find_if(commands.begin(), commands.end(),
                                  [&](const Command* candidate) { return candidate->name == args[index]; });
  const Command* command = named == commands.end() ? nullptr : *named;
  if (command == nullptr) return usage_error(nullptr, "No such command '" + args[index] + "'.");

  CommandLine line;
  try {
    // Parsing starts after the command name; root options are not accepted from here on unless the
    // command defines them, help excepted.
    line = parse_command_line(*command, args, index + 1);
  } catch (const CommandLineError& error) {
    return usage_error(command, error.message);
  }
  if (line.help) {
    std::cout << command_help(*command);
    return 0;
  }
  try {
    return command->run(line.options);
  } catch (const UsageError& error) {
    // Handlers are tried in order, so wrong usage has to be caught ahead of the general handler,
    // which would rewrite it as another error.
    return usage_error(command, error.what());
  } catch (const std::exception& error) {
    // Whatever failed, the paths inside the project are shown relative to it.
    const bool has_project = std::any_of(command->options.begin(), command->options.end(),
                                         [](const OptionSpec& spec) { return spec.name == "--project-dir"; });
    // The bare throw passes on the original exception with its type intact.
    if (!has_project) throw;
    // From here on the failure is an InvalidValueError whatever it was before, so callers can no
    // longer tell the kinds apart; only the message survives.
    throw InvalidValueError(with_project_relative_paths(error.what(), line.options.project_dir()));
  }
}

}  // namespace tembro
