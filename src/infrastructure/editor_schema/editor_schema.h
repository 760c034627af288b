#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tembro {

/// The file kinds an editor can check against a JSON Schema.
enum class EditorSchemaKind { kOperation, kSharedModel, kConfig };

/// The names `tembro schema` takes: "operation", "shared-model", "config".
inline constexpr std::string_view EDITOR_SCHEMA_NAMES[] = {"operation", "shared-model", "config"};

std::optional<EditorSchemaKind> editor_schema_kind(std::string_view name);

/// A JSON Schema (draft 2020-12) of one file kind, indented by two spaces and
/// ending with a line break. It is built from the key tables that validation
/// checks with, so a file it rejects is one that validation rejects too, apart
/// from the rules that look at several files.
std::string editor_schema_json(EditorSchemaKind kind);

}  // namespace tembro
