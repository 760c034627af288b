/*
 * Compares the placeholders in a route path with the property names declared under the request's
 * path fragment. Names are cut out as views of the route text, then three questions are asked in
 * turn: is a name repeated, are the request and its fragment mappings, and do the two sets of
 * names agree. The first question that fails adds its finding and ends the check, so one run adds
 * at most one finding.
 */
#include "core/rules/schema/request_path.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/rules/schema/mapping_keys.h"

namespace tembro {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// The views point into the storage behind route_path, which must outlive them. "/a/{id}/{x{y}"
// gives "id" and "y": the scan for "x" stops at the inner '{' and starts again there.
std::vector<std::string_view> path_placeholders(std::string_view route_path) {
  std::vector<std::string_view> names;
  std::size_t i = 0;
  while (i < route_path.size()) {
    if (route_path[i] != '{') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < route_path.size() && route_path[j] != '{' && route_path[j] != '}') ++j;
    // "{}" fails the first test and an unclosed "{id" at the end fails the second, so neither
    // gives a name.
    if (j > i + 1 && j < route_path.size() && route_path[j] == '}') {
      names.push_back(route_path.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      i = j;  // no match can start between i and j: every such brace-free run ends the same way
    }
  }
  return names;
}

void check_request_path_consistency(FindingSink& sink, const Value* route_path, const Value* request,
                                    const Value* request_path_fragment, bool skip_checks) {
  if (skip_checks || route_path == nullptr || !route_path->is_text()) return;
  std::vector<std::string_view> names = path_placeholders(route_path->as_text());
  if (names.empty()) return;

  std::unordered_map<std::string_view, int> counts;
  for (std::string_view name : names) ++counts[name];
  std::vector<std::string> repeated;
  for (const auto& [name, count] : counts)
    if (count > 1) repeated.emplace_back(name);
  if (!repeated.empty()) {
    // The hash map yields names in no fixed order; sorting keeps the message the same from run to
    // run.
    std::sort(repeated.begin(), repeated.end());
    sink.add(DUPLICATE_PATH_PLACEHOLDER, RULE_FIELD_VALUE, "path",
             "Duplicate path placeholder(s): " + join(repeated, ", ") + ".");
    return;
  }

  // Only a route with at least one placeholder gets here, so a plain route never demands a
  // request.
  if (request == nullptr || !request->is_map() || request_path_fragment == nullptr ||
      !request_path_fragment->is_map()) {
    sink.add(MISSING_REQUEST_PATH, RULE_REQUIRED_FIELD, "request.path",
             "Field 'request.path' is required when route path contains placeholders.");
    return;
  }

  // Absent or non-mapping properties declare nothing, which makes each placeholder count as
  // missing.
  const Value* properties = request_path_fragment->find("properties");
  std::vector<std::string> missing;
  std::vector<const Value*> extra_keys;
  std::unordered_set<std::string_view> declared;
  if (properties != nullptr && properties->is_map()) {
    for (const auto& [key, value] : properties->entries()) {
      if (key.is_text() && counts.count(key.as_text()) != 0) {
        declared.insert(key.as_text());
      } else {
        extra_keys.push_back(&key);
      }
    }
  }
  // Repeated names have already ended the check, so none can be listed twice here.
  for (std::string_view name : names)
    if (declared.count(name) == 0) missing.emplace_back(name);
  if (missing.empty() && extra_keys.empty()) return;
  std::sort(missing.begin(), missing.end());
  sort_keys(extra_keys);
  std::vector<std::string> extra;
  for (const Value* key : extra_keys) extra.push_back(python_str(*key));
  std::string details;
  if (!missing.empty()) details = "missing=" + join(missing, ",");
  // For "/u/{id}" with the single property "uid", the details read "missing=id; extra=uid".
  if (!extra.empty()) details += (details.empty() ? "" : "; ") + std::string("extra=") + join(extra, ",");
  sink.add(REQUEST_PATH_MISMATCH, RULE_FIELD_VALUE, "request.path",
           "Route path placeholders and request.path mismatch: " + details + ".");
}

std::vector<ValidationDiagnostic> validate_request_path_consistency(std::string_view relpath, const Value* route_path,
                                                                    const Value* request,
                                                                    const Value* request_path_fragment,
                                                                    bool skip_checks) {
  FindingSink sink(relpath);
  check_request_path_consistency(sink, route_path, request, request_path_fragment, skip_checks);
  return sink.take();
}

}  // namespace tembro
