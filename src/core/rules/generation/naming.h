#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/value.h"

namespace tembro {

// Names and schema rewrites used in generated sources. Every function is pure
// and deterministic: generated text is compared byte for byte with the disk.

inline constexpr std::string_view SEGMENT_KIND_DOMAIN = "domain";
inline constexpr std::string_view SEGMENT_KIND_OPERATION = "operation";

/// A package or module name: only a-z, 0-9 and `_`, never empty, no `__`,
/// no `_` at either end except the one put before a leading digit. Blank
/// input gives "{kind}_segment".
std::string normalize_module_segment(std::string_view raw, std::string_view kind);

/// True for an ASCII Python identifier that is not a keyword: a name the
/// generated tree can be imported under.
bool is_python_package_name(std::string_view name);

/// The package the generated tree is imported as: the last component of the
/// generated directory. Fails with an invalid-value error naming the
/// directory when that component cannot be imported as a package.
std::string generated_package_name(const std::filesystem::path& generated_dir);

/// From the lower-case form of a word of an HTTP path to the word as written.
using TokenNames = std::unordered_map<std::string, std::string>;

/// The operation id cut at runs of non-alphanumeric ASCII; with three or more
/// parts, a first operation word repeating the domain is dropped when at
/// least one more operation word follows.
std::vector<std::string> class_base_parts(std::string_view operation_id);

/// The words of an HTTP path by lower-case form; the later of two words with
/// the same lower-case form wins. An absent path gives an empty mapping.
TokenNames class_token_names(const std::optional<std::string_view>& http_path);

/// One name part in PascalCase, its case restored from the path words.
std::string pascal_token(std::string_view part, const TokenNames& token_names);

/// The PascalCase base of the generated class names ("Operation" when the
/// id has no alphanumeric part).
std::string class_base(std::string_view operation_id, const std::optional<std::string_view>& http_path);

/// The HTTP status of an error entry: its "http_status" read leniently, 500
/// when missing or unreadable.
std::int64_t http_status(const Value& entry);

/// The "code" of an error entry as text (Python's str() of a non-text
/// value), trimmed; empty when missing.
std::string error_code(const Value& entry);

/// The "example" of a mapping fragment; absent for anything else.
std::optional<Value> schema_example(const Value& fragment);

/// A copy of the fragment with shorthand references (`$Name` texts, at any
/// depth and under any key) and "$ref" texts turned into
/// {"$ref": "#/components/schemas/Name"}. Keys are never rewritten.
Value normalize_openapi_schema_fragment(const Value& fragment);

}  // namespace tembro
