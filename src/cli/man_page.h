#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tembro {

/// The tembro(1) manual page in man(7) markup, made from the command table:
/// the root help and each visible command's help as `-h` prints them, so the
/// page says what the program says.
std::string man_page(const std::vector<const Command*>& commands, std::string_view version);

}  // namespace tembro
