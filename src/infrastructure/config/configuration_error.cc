/*
 * Joins the issues into a single message, sorted so that it does not depend on the order in which
 * they were found.
 */
#include "infrastructure/config/configuration_error.h"

#include <algorithm>

namespace tembro {

std::string configuration_error_text(const std::filesystem::path& path, const std::vector<ConfigIssue>& issues) {
  std::vector<std::string> items;
  items.reserve(issues.size());
  for (const ConfigIssue& issue : issues) {
    // An issue at "generator.scaffold" without a message reads "key_path=generator.scaffold:
    // invalid value".
    items.push_back("key_path=" + issue.location + ": " + (issue.message.empty() ? "invalid value" : issue.message));
  }
  // Byte order of UTF-8 text is code-point order.
  std::sort(items.begin(), items.end());
  std::string text = "Invalid configuration in '" + path.string() + "': ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += "; ";
    text += items[i];
  }
  return text;
}

}  // namespace tembro
