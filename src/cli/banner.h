#pragma once

#include <string>
#include <string_view>

namespace tembro {

/// The box shown above the root help when no command is given: the name and
/// "v{version}" on the first line, the tag line on the second, two columns of
/// padding on each side, as wide as the wider line (counted in terminal
/// columns). Ends with a line break. `colour` adds the ANSI styles; without it
/// the box is the same text, unstyled.
std::string render_banner(std::string_view version, bool colour);

}  // namespace tembro
