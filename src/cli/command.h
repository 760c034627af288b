#pragma once

// The command model of the `tembro` executable. A command file declares one
// `Command` and registers it with a static `CommandRegistration`; nothing else
// in the program has to change to add a command:
//
//   namespace {
//   int run_validate(const tembro::ParsedOptions& options) {
//     const auto root = options.project_dir();
//     ...
//     return 0;
//   }
//   const tembro::CommandRegistration registration{{
//       .name = "validate",
//       .help = "Validate contracts and rules",
//       .order = 20,
//       .options = {tembro::project_dir_option(), tembro::flag_option("--json", "Print diagnostics as JSON.")},
//       .run = run_validate,
//   }};
//   }  // namespace
//
// Table order (also the order of the help output): init 10, validate 20,
// graph 30, diff 40, baseline 45, export 48, gen 50, generate 55 (hidden alias of gen: register a
// second `Command` with the same options and `run`), version 60.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// How an option takes its value on the command line. Every value may be
/// given as `--name VALUE` or `--name=VALUE`.
enum class OptionKind {
  kText,      ///< One value; given twice, the last one wins. Shown as TEXT.
  kPath,      ///< As kText, shown as PATH. Not checked for existence.
  kFlag,      ///< No value; on when given.
  kFlagPair,  ///< `--name` / `--no-name`, no value; the last one given wins, else the default.
  kRepeated,  ///< One value per occurrence; all values in command-line order.
};

/// One option of a command. Build it with the helpers below.
struct OptionSpec {
  OptionKind kind = OptionKind::kText;
  /// Long name with its dashes, e.g. "--project-dir".
  std::string name{};
  /// Help text; empty for none.
  std::string help{};
  /// kText/kPath: the value when the option is not given; none means absent.
  std::optional<std::string> default_value{};
  /// kFlagPair: the value when neither name is given.
  bool default_on = false;
  /// kFlagPair: the name that turns the flag off, e.g. "--no-check".
  std::string negative_name{};
  /// When not empty, the parser refuses any other value with a usage error.
  std::vector<std::string> choices{};
  /// Shown in help in place of TEXT/PATH (or of the choices), e.g. "[fastapi|none]".
  std::string metavar{};
};

/// A text option, absent unless given or defaulted.
OptionSpec text_option(std::string name, std::string help = {},
                       std::optional<std::string> default_value = std::nullopt);
/// A path option (the value is kept as typed; resolve it in the command).
OptionSpec path_option(std::string name, std::string help = {},
                       std::optional<std::string> default_value = std::nullopt);
/// A plain on/off flag with no negative form.
OptionSpec flag_option(std::string name, std::string help = {});
/// A flag with a negative form, e.g. flag_pair_option("--check", "--no-check").
OptionSpec flag_pair_option(std::string name, std::string negative_name, bool default_on = false,
                            std::string help = {});
/// A text option that may be given any number of times.
OptionSpec repeated_option(std::string name, std::string help = {});
/// A text option that the parser restricts to `choices`.
OptionSpec choice_option(std::string name, std::vector<std::string> choices, std::string default_value,
                         std::string help = {});
/// `--project-dir`, a path defaulting to ".", no help text.
OptionSpec project_dir_option();

/// The options of one command line, as the parser read them. Asking for a
/// name the command did not declare, or with the wrong accessor, throws
/// std::logic_error (a programming error, not a user error).
class ParsedOptions {
 public:
  ParsedOptions() = default;
  explicit ParsedOptions(std::vector<OptionSpec> specs);

  /// kText/kPath: the value given, else the default, else none.
  std::optional<std::string> text(std::string_view name) const;
  /// kText/kPath with a default: the value given, else the default.
  std::string value(std::string_view name) const;
  /// kFlag: given or not. kFlagPair: the last of its two names given, else its default.
  bool flag(std::string_view name) const;
  /// kRepeated: every value given, in command-line order (empty when none).
  std::vector<std::string> values(std::string_view name) const;
  /// True when the option appeared on the command line. Pass the first name of
  /// a pair: it answers for both of its names.
  bool given(std::string_view name) const;
  /// `--project-dir` resolved as `resolve_project_dir` does.
  std::filesystem::path project_dir() const;
  /// What every declared option means on this command line, and the argument:
  /// equal for two command lines exactly when the command sees the same values.
  std::string canonical() const;

  /// Used by the parser: records one occurrence. For flags `value` is "1" or "0".
  void add(std::string_view name, std::string value);

  /// The command's positional argument; empty when the command takes none.
  const std::string& argument() const { return argument_; }
  /// Used by the parser.
  void set_argument(std::string value) { argument_ = std::move(value); }

 private:
  const OptionSpec& spec(std::string_view name) const;

  std::vector<OptionSpec> specs_;
  std::map<std::string, std::vector<std::string>, std::less<>> given_;
  std::string argument_;
};

/// One entry of the command table.
struct Command {
  std::string name{};
  /// One line shown in the root help and at the top of the command's help.
  std::string help{};
  /// Place in the table; lower comes first.
  int order = 0;
  /// Hidden commands run normally but are never listed in help or completion.
  bool hidden = false;
  /// The options besides -h/--help, which every command has.
  std::vector<OptionSpec> options{};
  /// The name of the one positional argument the command requires, shown in
  /// help (e.g. "KIND"); empty for a command without one.
  std::string argument{};
  /// The values the positional argument may take.
  std::vector<std::string> argument_choices{};
  /// Runs the command; the returned value is the process exit status.
  std::function<int(const ParsedOptions&)> run{};
};

/// A wrong use of a command that only the command can see (conflicting
/// options, a value out of range). Thrown from `Command::run`, it is reported
/// like the parser's own usage errors: usage text and message on standard
/// error, exit status 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

/// Adds a command to the table. Use only as a namespace-scope static object.
class CommandRegistration {
 public:
  explicit CommandRegistration(Command command);
};

/// Every registered command in table order (by `order`, then name),
/// hidden ones included.
std::vector<const Command*> command_table();

/// The command registered under `name`, or nullptr.
const Command* find_command(std::string_view name);

/// The project directory option made absolute (relative to the working
/// directory) with symbolic links resolved as far as the path exists. The
/// directory need not exist.
std::filesystem::path resolve_project_dir(const std::string& value);

}  // namespace tembro
