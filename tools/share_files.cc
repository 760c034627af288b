// Writes the files installed beside the program, made from the command table:
// the tembro(1) manual page and the bash, zsh and fish completion scripts, the
// same scripts `tembro --show-completion SHELL` prints.
//   tembro-share-files DIR

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/app_version.h"
#include "cli/command.h"
#include "cli/completion.h"
#include "cli/man_page.h"

namespace {

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (out) return true;
  std::cerr << "tembro-share-files: cannot write " << path.string() << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tembro-share-files DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const std::vector<const tembro::Command*> commands = tembro::command_table();
  const std::pair<std::string_view, std::string_view> completions[] = {
      {"tembro.bash", "bash"}, {"_tembro", "zsh"}, {"tembro.fish", "fish"}};
  bool written = write_file(dir / "tembro.1", tembro::man_page(commands, tembro::app_version()));
  for (auto [name, shell] : completions) {
    written = write_file(dir / name, tembro::completion_script(shell, commands)) && written;
  }
  return written ? 0 : 1;
}
