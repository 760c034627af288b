/*
 * Generates the completion script of each shell from the command table and installs it under a
 * home directory. The script writers share the word lists of `root_words` and `command_words` or
 * walk the options themselves, and pass table text through the quoting rules of their shell.
 * Hidden commands are left out of the offered names but still get their own option completion, so
 * they complete once typed. `install_completion` builds the script first, writes it next and edits
 * the start-up file last, so a failure leaves no start-up line pointing at a script that was not
 * written.
 */
#include "cli/completion.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/root_options.h"
#include "core/models/errors.h"
#include "core/text/unicode.h"

namespace tembro {

// Goes by the last path component of `shell`, in lower case: "/usr/bin/Fish" gives "fish" and
// "/bin/sh" gives "bash". An unlisted name such as "ksh" counts as if no shell were set, and the
// platform fallback below decides. The result can be "cmd", for which `completion_script` throws.
std::string detect_shell(std::optional<std::string_view> shell, std::optional<std::string_view> comspec,
                         bool is_windows) {
  const std::string_view trimmed = shell ? trim(*shell) : std::string_view{};
  if (!trimmed.empty()) {
    // A backslash separates path components on Windows only; elsewhere it is an ordinary character
    // of a file name.
    const auto separator = trimmed.find_last_of(is_windows ? "/\\" : "/");
    const std::string name = to_lower(separator == std::string_view::npos ? trimmed : trimmed.substr(separator + 1));
    if (name == "zsh" || name == "bash" || name == "fish" || name == "pwsh" || name == "powershell") return name;
    if (name == "sh") return "bash";
  }
  if (is_windows) {
    const std::string value = comspec ? to_lower(*comspec) : std::string{};
    if (value.find("powershell") != std::string::npos) return "powershell";
    if (value.ends_with("cmd.exe")) return "cmd";
    return "powershell";
  }
  return "bash";
}

bool completion_supported(std::string_view shell) {
  return std::find(std::begin(COMPLETION_SHELLS), std::end(COMPLETION_SHELLS), shell) != std::end(COMPLETION_SHELLS);
}

namespace {

// Flags and flag pairs are excluded: the word after them is a new word, not their value.
bool takes_value(const OptionSpec& option) {
  return option.kind == OptionKind::kText || option.kind == OptionKind::kPath || option.kind == OptionKind::kRepeated;
}

/// Every name the option answers to (both names of a flag pair).
std::vector<std::string> option_names(const OptionSpec& option) {
  std::vector<std::string> names{option.name};
  if (option.kind == OptionKind::kFlagPair) names.push_back(option.negative_name);
  return names;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) result += separator;
    result += items[i];
  }
  return result;
}

/// `text` as one word in POSIX shells (bash, zsh).
std::string posix_quote(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside POSIX single quotes, so the quote is closed, an escaped one
      // is added and a new quote opens: it's becomes 'it'\''s'.
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

/// `text` as one single-quoted fish word.
std::string fish_quote(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    // Unlike POSIX shells, fish honours a backslash before a quote or another backslash inside
    // single quotes, so both need one.
    if (c == '\'' || c == '\\') result += '\\';
    result += c;
  }
  return result + "'";
}

/// `text` as one single-quoted PowerShell string.
std::string powershell_quote(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    // PowerShell writes a single quote inside a single-quoted string by doubling it.
    if (c == '\'') result += '\'';
    result += c;
  }
  return result + "'";
}

/// `text` inside the brackets or after the colon of a zsh `_arguments` spec.
std::string zsh_escape(std::string_view text) {
  std::string result;
  for (const char c : text) {
    // Brackets delimit the description and colons the fields of a spec, so "a:b" must become
    // "a\:b". This is separate from shell quoting, which `posix_quote` applies afterwards to the
    // finished spec.
    if (c == '\\' || c == '[' || c == ']' || c == ':') result += '\\';
    result += c;
  }
  return result;
}

std::vector<std::string> shell_names() { return {std::begin(COMPLETION_SHELLS), std::end(COMPLETION_SHELLS)}; }

// An empty table yields the root options alone, which `powershell_script` relies on.
std::vector<std::string> root_words(const std::vector<const Command*>& commands) {
  std::vector<std::string> words;
  for (const auto* command : commands) {
    if (!command->hidden) words.push_back(command->name);
  }
  for (const auto& option : ROOT_OPTIONS) {
    words.emplace_back(option.long_name);
    if (!option.short_name.empty()) words.emplace_back(option.short_name);
  }
  return words;
}

std::vector<std::string> command_words(const Command& command) {
  std::vector<std::string> words(command.argument_choices);
  for (const auto& option : command.options) {
    for (auto& name : option_names(option)) words.push_back(std::move(name));
  }
  words.emplace_back(HELP_OPTION.long_name);
  words.emplace_back(HELP_OPTION.short_name);
  return words;
}

std::vector<std::string> quoted_all(const std::vector<std::string>& items, std::string (*quote)(std::string_view)) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(quote(item));
  return result;
}

std::string bash_script(const std::vector<const Command*>& commands) {
  std::ostringstream out;
  // The first word after the program name that does not start with "-" is taken as the command.
  // The loop stops before the word under the cursor, so a half-typed command name still completes
  // from the root words.
  out << "# tembro completion for bash. Load it with: source <(tembro --show-completion bash)\n"
         "_tembro_completion() {\n"
         "    local cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
         "    local prev=\"\"\n"
         "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
         "    local command=\"\" i\n"
         "    for (( i = 1; i < COMP_CWORD; i++ )); do\n"
         "        case \"${COMP_WORDS[i]}\" in\n"
         "            -*) ;;\n"
         "            *) command=\"${COMP_WORDS[i]}\"; break ;;\n"
         "        esac\n"
         "    done\n"
         "    COMPREPLY=()\n"
         "    case \"$command\" in\n"
         "        '')\n"
         "            case \"$prev\" in\n"
         "                --install-completion|--show-completion)\n"
         "                    COMPREPLY=($(compgen -W "
      << posix_quote(join(shell_names(), " "))
      << " -- \"$cur\")); return 0 ;;\n"
         "            esac\n"
         "            COMPREPLY=($(compgen -W "
      << posix_quote(join(root_words(commands), " ")) << " -- \"$cur\")) ;;\n";
  // Hidden commands get a branch here as well, although `root_words` does not offer them.
  for (const auto* command : commands) {
    out << "        " << posix_quote(command->name) << ")\n"
        << "            case \"$prev\" in\n";
    for (const auto& option : command->options) {
      // An option without a value gets no branch, so the word after it completes from the
      // command's own words below.
      if (!takes_value(option)) continue;
      out << "                " << posix_quote(option.name) << ") ";
      if (!option.choices.empty()) {
        out << "COMPREPLY=($(compgen -W " << posix_quote(join(option.choices, " ")) << " -- \"$cur\")); ";
      } else if (option.kind == OptionKind::kPath) {
        out << "COMPREPLY=($(compgen -f -- \"$cur\")); ";
      }
      // Returning here keeps option names from being offered where a value belongs. For plain text
      // `COMPREPLY` stays empty, and `complete -o default` then falls back to readline's file name
      // completion.
      out << "return 0 ;;\n";
    }
    out << "            esac\n"
        << "            COMPREPLY=($(compgen -W " << posix_quote(join(command_words(*command), " "))
        << " -- \"$cur\")) ;;\n";
  }
  out << "    esac\n"
         "    return 0\n"
         "}\n"
         "complete -o default -F _tembro_completion tembro\n";
  return out.str();
}

// Builds one quoted `_arguments` spec. A path option "--project-dir" without help becomes
// '--project-dir:path:_files'. The leading "*" of a repeated option lets zsh offer it again after
// it has been used.
std::string zsh_option_spec(const OptionSpec& option, const std::string& name) {
  std::string spec = option.kind == OptionKind::kRepeated ? "*" + name : name;
  if (!option.help.empty()) spec += "[" + zsh_escape(option.help) + "]";
  if (takes_value(option)) {
    const std::string label = option.kind == OptionKind::kPath ? "path" : "value";
    // A single space as the action tells zsh that a value is required but that there are no
    // matches to offer.
    std::string action = " ";
    if (!option.choices.empty()) {
      std::vector<std::string> escaped;
      for (const auto& choice : option.choices) escaped.push_back(zsh_escape(choice));
      action = "(" + join(escaped, " ") + ")";
    } else if (option.kind == OptionKind::kPath) {
      action = "_files";
    }
    spec += ":" + label + ":" + action;
  }
  return posix_quote(spec);
}

std::string zsh_script(const std::vector<const Command*>& commands) {
  std::ostringstream out;
  const std::string shells = "(" + join(shell_names(), " ") + ")";
  out << "#compdef tembro\n"
         "# tembro completion for zsh\n"
         "\n"
         "_tembro() {\n"
         "    local curcontext=\"$curcontext\" state line\n"
         "    typeset -A opt_args\n"
         "    local -a commands\n"
         "    commands=(\n";
  for (const auto* command : commands) {
    if (command->hidden) continue;
    std::string name;
    // `_describe` splits each entry at the first unescaped colon, so colons in the name need a
    // backslash while those in the help text do not.
    for (const char c : command->name) name += c == ':' ? std::string("\\:") : std::string(1, c);
    out << "        " << posix_quote(name + ":" + command->help) << "\n";
  }
  out << "    )\n"
         "    _arguments -C \\\n";
  for (const auto& option : ROOT_OPTIONS) {
    std::string names = std::string(option.long_name);
    if (!option.short_name.empty()) {
      names = "{" + std::string(option.short_name) + "," + std::string(option.long_name) + "}";
    }
    // The "(- *)" prefix stops zsh from offering anything else once the option is present. The
    // braces stay outside the quotes so that zsh expands them into one spec for each name.
    std::string spec = "'(- *)'" + names + posix_quote("[" + zsh_escape(option.help) + "]");
    // The double colon makes the shell name an optional argument.
    if (!option.metavar.empty()) spec += posix_quote("::shell:" + shells);
    out << "        " << spec << " \\\n";
  }
  // The first positional word completes as a command. The rest go to the `option` state, where
  // `$line[1]` holds the command that selects the branch.
  out << "        '1: :->command' \\\n"
         "        '*:: :->option' && return 0\n"
         "    case $state in\n"
         "        command) _describe -t commands 'tembro command' commands ;;\n"
         "        option)\n"
         "            case $line[1] in\n";
  for (const auto* command : commands) {
    out << "                " << posix_quote(command->name) << ")\n"
        << "                    _arguments \\\n";
    for (const auto& option : command->options) {
      for (const auto& name : option_names(option)) {
        out << "                        " << zsh_option_spec(option, name) << " \\\n";
      }
    }
    // This last spec has no trailing backslash and so ends the `_arguments` call. It is written
    // for each command, which is why the option lines above can all end in a continuation.
    out << "                        '(- *)'{-h,--help}" << posix_quote("[" + zsh_escape(HELP_OPTION.help) + "]") << "\n"
        << "                    ;;\n";
  }
  // When zsh autoloads the file through `fpath`, the file body itself runs as `_tembro` and has to
  // call the function just defined. When the file is sourced, it registers the function with
  // `compdef` instead.
  out << "            esac\n"
         "            ;;\n"
         "    esac\n"
         "}\n"
         "\n"
         "if [ \"$funcstack[1]\" = \"_tembro\" ]; then\n"
         "    _tembro \"$@\"\n"
         "else\n"
         "    compdef _tembro tembro\n"
         "fi\n";
  return out.str();
}

// `condition` and `help` are quoted here, but `rest` is inserted as it stands, so callers must
// quote the values inside it.
std::string fish_line(std::string_view condition, std::string_view rest, std::string_view help) {
  std::string line = "complete -c tembro -n " + fish_quote(condition) + " " + std::string(rest);
  if (!help.empty()) line += " -d " + fish_quote(help);
  return line + "\n";
}

std::string fish_script(const std::vector<const Command*>& commands) {
  std::ostringstream out;
  // The bare `-f` switches file names off for the whole program; path options bring them back with
  // `-F`.
  out << "# tembro completion for fish\n"
         "complete -c tembro -f\n";
  for (const auto& option : ROOT_OPTIONS) {
    std::string rest;
    // fish takes option names without their dashes, so one character is cut from the short name
    // and two from the long one.
    if (!option.short_name.empty()) rest += "-s " + std::string(option.short_name.substr(1)) + " ";
    rest += "-l " + std::string(option.long_name.substr(2));
    if (!option.metavar.empty()) rest += " -x -a " + fish_quote(join(shell_names(), " "));
    out << fish_line("__fish_use_subcommand", rest, option.help);
  }
  for (const auto* command : commands) {
    if (command->hidden) continue;
    out << fish_line("__fish_use_subcommand", "-a " + fish_quote(command->name), command->help);
  }
  for (const auto* command : commands) {
    // The condition holds once the command name is on the line, which keeps one command's options
    // from appearing under another.
    const std::string condition = "__fish_seen_subcommand_from " + command->name;
    for (const auto& option : command->options) {
      for (const auto& name : option_names(option)) {
        std::string rest = "-l " + fish_quote(name.substr(2));
        // Choices are tested before the kind because a choice option is itself kText. `-x`
        // requires a value and offers no files, while `-r -F` requires one and does offer them.
        if (!option.choices.empty()) {
          rest += " -x -a " + fish_quote(join(option.choices, " "));
        } else if (option.kind == OptionKind::kPath) {
          rest += " -r -F";
        } else if (takes_value(option)) {
          rest += " -x";
        }
        out << fish_line(condition, rest, option.help);
      }
    }
    out << fish_line(condition, "-s h -l help", HELP_OPTION.help);
  }
  return out.str();
}

std::string powershell_script(const std::vector<const Command*>& commands) {
  std::ostringstream out;
  // `[ordered]` keeps the commands in table order; a plain hashtable would not.
  out << "# tembro completion for PowerShell\n"
         "Register-ArgumentCompleter -Native -CommandName 'tembro' -ScriptBlock {\n"
         "    param($wordToComplete, $commandAst, $cursorPosition)\n"
         "    $commands = [ordered]@{\n";
  for (const auto* command : commands) {
    if (command->hidden) continue;
    out << "        " << powershell_quote(command->name) << " = " << powershell_quote(command->help) << "\n";
  }
  // The empty key stands for no command typed yet. It lists root options only, since the script
  // adds the command names from `$commands`.
  out << "    }\n"
         "    $options = @{\n"
         "        '' = @("
      << join(quoted_all(root_words({}), powershell_quote), ", ") << ")\n";
  for (const auto* command : commands) {
    out << "        " << powershell_quote(command->name) << " = @("
        << join(quoted_all(command_words(*command), powershell_quote), ", ") << ")\n";
  }
  // The scan stops at the element that reaches the cursor, so the word being typed is not taken as
  // the command. In "tembro val" with the cursor at offset 10, "val" also ends at 10, `$command`
  // stays empty and "validate" can be offered.
  out << "    }\n"
         "    $command = ''\n"
         "    foreach ($element in @($commandAst.CommandElements | Select-Object -Skip 1)) {\n"
         "        if ($element.Extent.EndOffset -ge $cursorPosition) { break }\n"
         "        $text = $element.ToString()\n"
         "        if (-not $text.StartsWith('-')) { $command = $text; break }\n"
         "    }\n"
         "    $candidates = @()\n"
         "    if ($command -eq '') { $candidates += @($commands.Keys) }\n"
         "    if ($options.Contains($command)) { $candidates += $options[$command] }\n"
         "    $candidates | Where-Object { $_ -like \"$wordToComplete*\" } | ForEach-Object {\n"
         "        $tip = $_\n"
         "        if ($command -eq '' -and $commands.Contains($_)) { $tip = $commands[$_] }\n"
         "        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $tip)\n"
         "    }\n"
         "}\n";
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) throw InvalidValueError("Cannot write " + path.string() + ": " + error.message());
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << text;
  // Closing flushes the buffer, so the check that follows also catches a write that fails only at
  // that point, such as on a full disk.
  stream.close();
  if (!stream) throw InvalidValueError("Cannot write " + path.string() + ": the file cannot be written");
}

/// Appends `lines` to the start-up file `rc` unless `marker` is already one
/// of its lines. Returns whether the file changed.
bool add_to_startup_file(const std::filesystem::path& rc, const std::string& marker, const std::string& lines) {
  std::string content;
  // A start-up file that does not exist leaves `content` empty, and `write_file` then creates it.
  if (std::ifstream stream(rc, std::ios::binary); stream) {
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    content = buffer.str();
  }
  std::istringstream reader(content);
  for (std::string line; std::getline(reader, line);) {
    // The whole trimmed line has to match, so an indented marker counts as present but one behind
    // a comment sign does not.
    if (trim(line) == marker) return false;
  }
  // Without this the marker would be glued to an unfinished last line, breaking that line and
  // hiding the marker from the next run.
  if (!content.empty() && !content.ends_with('\n')) content += '\n';
  write_file(rc, content + lines);
  return true;
}

}  // namespace

std::string completion_script(std::string_view shell, const std::vector<const Command*>& commands) {
  if (shell == "bash") return bash_script(commands);
  if (shell == "zsh") return zsh_script(commands);
  if (shell == "fish") return fish_script(commands);
  if (shell == "powershell" || shell == "pwsh") return powershell_script(commands);
  throw std::invalid_argument("no completion script for " + std::string(shell));
}

std::vector<std::string> install_completion(std::string_view shell, const std::vector<const Command*>& commands,
                                            const std::filesystem::path& home, bool is_windows) {
  // Throws for an unknown shell before any file is touched, and so leaves only the two PowerShell
  // names for the final branch below.
  const std::string script = completion_script(shell, commands);
  std::filesystem::path target;
  std::filesystem::path rc;
  std::string marker;
  std::string lines;
  if (shell == "bash") {
    target = home / ".local/share/bash-completion/completions/tembro";
    rc = home / ".bashrc";
    // The marker must be exactly one line of `lines`, because a second run finds it by comparing
    // lines.
    marker = "source " + posix_quote(target.string());
    lines = marker + "\n";
  } else if (shell == "zsh") {
    target = home / ".zfunc/_tembro";
    rc = home / ".zshrc";
    marker = "fpath+=(" + posix_quote(target.parent_path().string()) + ")";
    // `compinit` scans `fpath` when it runs, so the directory has to be added first.
    lines = marker + "\nautoload -Uz compinit && compinit\n";
  } else if (shell == "fish") {
    // fish loads completions from this directory by itself, so `rc` stays empty and the start-up
    // file step is skipped.
    target = home / ".config/fish/completions/tembro.fish";
  } else {
    std::filesystem::path profile_dir = home / ".config/powershell";
    // PowerShell 7 and Windows PowerShell keep their profiles in different folders under
    // Documents.
    if (is_windows) profile_dir = home / "Documents" / (shell == "pwsh" ? "PowerShell" : "WindowsPowerShell");
    target = profile_dir / "tembro_completion.ps1";
    rc = profile_dir / "Microsoft.PowerShell_profile.ps1";
    marker = ". " + powershell_quote(target.string());
    lines = marker + "\n";
  }
  write_file(target, script);
  std::vector<std::string> report{std::string(shell) + " completion installed in " + target.string()};
  if (!rc.empty()) {
    if (add_to_startup_file(rc, marker, lines)) {
      report.push_back("Added the lines that load it to " + rc.string());
    } else {
      report.push_back(rc.string() + " already loads it");
    }
  }
  report.emplace_back("Completion will take effect once you restart the terminal");
  return report;
}

}  // namespace tembro
