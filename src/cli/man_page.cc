/*
 * Builds the roff source of the manual page as one string. Help texts pass through
 * `literal_block`, which escapes them and turns line filling off, while the surrounding prose is
 * already roff and is appended as it stands. The root help comes first, then a subsection for each
 * command that is not hidden, in the order of `commands`.
 */
#include "cli/man_page.h"

#include "cli/app.h"

namespace tembro {
namespace {

// Text shown as written: backslashes escaped, and no line may start with a
// control character.
std::string literal_block(const std::string& text) {
  std::string out = ".nf\n";
  std::size_t start = 0;
  // Each line break is consumed with its line, so text ending in one adds no blank line at the
  // end; "a\n\nb" still gives three lines, the middle one empty.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::string escaped;
    for (char c : line) escaped += c == '\\' ? std::string("\\e") : std::string(1, c);
    // Roff takes a line that begins with a dot or an apostrophe as a request and would not print
    // it; the zero-width `\&` in front keeps ".tembro" as text.
    if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) escaped = "\\&" + escaped;
    out += escaped + "\n";
    start = end + 1;
  }
  return out + ".fi\n";
}

}  // namespace

std::string man_page(const std::vector<const Command*>& commands, std::string_view version) {
  std::string page = ".TH TEMBRO 1 \"\" \"tembro " + std::string(version) + "\" \"User Commands\"\n";
  page +=
      ".SH NAME\n"
      "tembro \\- contract-driven HTTP API workflow\n"
      ".SH SYNOPSIS\n"
      ".B tembro\n"
      "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]...\n"
      ".SH DESCRIPTION\n"
      "tembro validates the YAML contracts of an HTTP API kept under \\fI.tembro/\\fR, shows their dependency "
      "graph, checks their compatibility with a baseline, and generates a FastAPI application from them.\n"
      ".PP\n";
  page += literal_block(root_help(commands));
  page += ".SH COMMANDS\n";
  for (const Command* command : commands) {
    if (command->hidden) continue;
    page += ".SS " + command->name + "\n";
    page += literal_block(command_help(*command));
  }
  // Written by hand rather than taken from the command table, so a change of exit statuses or file
  // locations has to be repeated here.
  page +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nSuccess; warnings and drift alone never fail \\fBvalidate\\fR or \\fBdiff\\fR.\n"
      ".TP\n1\nThe command's gate failed (invalid contracts, drift in \\fBgen \\-\\-check\\fR, a strict "
      "compatibility policy blocking), or an error such as an unreadable configuration.\n"
      ".TP\n2\nA usage error: an unknown command or option, or a value an option refuses.\n"
      ".SH FILES\n"
      ".TP\n.I .tembro/config.toml\nThe project configuration; \\fBtembro schema config\\fR prints its JSON Schema.\n"
      ".TP\n.I .tembro/contracts/\nOperation contracts, one YAML file per operation.\n"
      ".TP\n.I .tembro/models/\nShared model contracts.\n"
      ".SH SEE ALSO\n"
      "The user guide in \\fI/usr/share/doc/tembro/\\fR.\n";
  return page;
}

}  // namespace tembro
