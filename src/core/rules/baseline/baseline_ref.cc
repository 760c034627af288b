/*
 * Decides whether a text can name a git baseline. Both public functions trim the text and pass it
 * to the same check, which returns an empty view for a good ref or else the message to report, so
 * the throwing form and the yes/no form cannot disagree.
 */
#include "core/rules/baseline/baseline_ref.h"

#include "core/models/errors.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

constexpr std::size_t MIN_COMMIT_ID_LENGTH = 7;
constexpr std::size_t MAX_COMMIT_ID_LENGTH = 40;
constexpr std::size_t MAX_TAG_LENGTH = 128;

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Empty when the trimmed ref is valid, otherwise the reason.
std::string_view baseline_ref_problem(std::string_view ref) {
  if (ref.empty()) return BASELINE_REF_EMPTY_MESSAGE;
  bool all_hex = true;
  for (char c : ref) all_hex = all_hex && is_hex_digit(c);
  // Length alone decides for hexadecimal texts: "abc123" has 6 digits and is refused although its
  // characters would suit a tag, while "abc1234" has 7 and passes.
  if (all_hex) {
    // Hexadecimal digits alone are a commit id, never a tag such as "123".
    return ref.size() >= MIN_COMMIT_ID_LENGTH && ref.size() <= MAX_COMMIT_ID_LENGTH ? std::string_view()
                                                                                    : BASELINE_REF_INVALID_MESSAGE;
  }
  // front() needs a non-empty ref, which the first check of this function ensures.
  if (ref.size() > MAX_TAG_LENGTH || !is_ascii_alnum(ref.front())) return BASELINE_REF_INVALID_MESSAGE;
  for (char c : ref) {
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != '/' && c != '-') return BASELINE_REF_INVALID_MESSAGE;
  }
  return {};
}

}  // namespace

std::string validate_baseline_ref(std::string_view text) {
  const std::string_view ref = trim(text);
  const std::string_view problem = baseline_ref_problem(ref);
  if (!problem.empty()) throw InvalidValueError(std::string(problem));
  return std::string(ref);
}

bool is_valid_baseline_ref(std::string_view text) { return baseline_ref_problem(trim(text)).empty(); }

}  // namespace tembro
