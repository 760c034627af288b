#pragma once

#include <string>
#include <string_view>

namespace tembro {

inline constexpr std::string_view BASELINE_REF_EMPTY_MESSAGE = "must be a non-empty git tag or commit";
inline constexpr std::string_view BASELINE_REF_INVALID_MESSAGE = "must be a valid git tag or commit (sha 7-40 hex)";

/// The ref trimmed, when it is a commit id (7 to 40 hexadecimal digits) or a
/// tag or branch name (an ASCII letter or digit, then ASCII letters, digits,
/// ".", "_", "/" or "-", at most 128 in all). A text of hexadecimal digits only
/// is always judged as a commit id. Otherwise throws InvalidValueError with
/// BASELINE_REF_EMPTY_MESSAGE or BASELINE_REF_INVALID_MESSAGE. A valid ref never
/// begins with "-", so it is safe as a git argument.
std::string validate_baseline_ref(std::string_view text);

/// Whether validate_baseline_ref accepts the text.
bool is_valid_baseline_ref(std::string_view text);

}  // namespace tembro
