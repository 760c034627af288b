#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

// Text forms of a data document (such as an OpenAPI document) for other
// programs to read. Mapping keys keep their stored order; sets are lists.

/// One line of JSON with no blanks: to_json in its compact style ("," and ":"
/// separators, non-ASCII as is, values JSON has no form for as to_json writes
/// them). No trailing line break.
std::string to_compact_json(const Value& value);

/// Block-style YAML that a YAML 1.1 reader loads back to the same data: keys
/// that are not text, dates, timestamps and bytes as their Python str() text,
/// every key and text double-quoted with everything beyond printable ASCII escaped,
/// floats always with a dot or as .inf/.nan, empty containers as {} and [].
/// Ends with a line break.
std::string to_block_yaml(const Value& value);

}  // namespace tembro
