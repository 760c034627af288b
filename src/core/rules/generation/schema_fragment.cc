/*
 * Rewrites the contract's short model references into OpenAPI "$ref" mappings and looks up a
 * fragment's example. The rewrite walks lists and maps recursively and builds a new value, so the
 * contract's own fragment stays unchanged.
 */
#include <string>
#include <string_view>

#include "core/rules/generation/naming.h"

namespace tembro {

namespace {

constexpr std::string_view COMPONENT_SCHEMA_PREFIX = "#/components/schemas/";
constexpr std::string_view REF_KEY = "$ref";

std::string component_ref(std::string_view name) {
  std::string ref(COMPONENT_SCHEMA_PREFIX);
  ref.append(name);
  return ref;
}

}  // namespace

std::optional<Value> schema_example(const Value& fragment) {
  // An example explicitly set to null is still returned as a value; only a missing key gives
  // nullopt.
  if (const Value* example = fragment.find("example")) return *example;
  return std::nullopt;
}

Value normalize_openapi_schema_fragment(const Value& fragment) {
  switch (fragment.kind()) {
    case ValueKind::Text: {
      const std::string& text = fragment.as_text();
      // "$User" becomes {"$ref": "#/components/schemas/User"}; text without a leading dollar sign,
      // such as "string", passes through as it is.
      if (text.empty() || text.front() != '$') return fragment;
      return Value::map(
          {{Value::text(std::string(REF_KEY)), Value::text(component_ref(std::string_view(text).substr(1)))}});
    }
    case ValueKind::List: {
      ValueList items;
      items.reserve(fragment.size());
      for (const Value& item : fragment.items()) items.push_back(normalize_openapi_schema_fragment(item));
      return Value::list(std::move(items));
    }
    case ValueKind::Map: {
      ValueEntries entries;
      entries.reserve(fragment.size());
      for (const auto& [key, value] : fragment.entries()) {
        // A reference already in mapping form is handled here, because recursing into its text
        // would nest a second "$ref" mapping inside the first. Both "User" and "$User" get the
        // component prefix.
        if (key.is_text() && key.as_text() == REF_KEY && value.is_text()) {
          std::string_view name = value.as_text();
          if (!name.empty() && name.front() == '$') name.remove_prefix(1);
          entries.emplace_back(key, Value::text(component_ref(name)));
        } else {
          entries.emplace_back(key, normalize_openapi_schema_fragment(value));
        }
      }
      return Value::map(std::move(entries));
    }
    default:
      return fragment;
  }
}

}  // namespace tembro
