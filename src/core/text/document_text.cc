#include "core/text/document_text.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/models/python_text.h"
#include "core/text/json_writer.h"
#include "core/text/python_float.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

std::string scalar_text(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Date:
      return iso_date_text(value.as_date());
    case ValueKind::Timestamp:
      return iso_timestamp_text(value.as_timestamp());
    case ValueKind::Text:
      return value.as_text();
    default:
      return python_str(value);
  }
}

// Double-quoted YAML text. Only printable ASCII is written as is: a reader
// folds or refuses some other characters (NEL, the line and paragraph
// separators, C1 controls), and escapes keep astral characters whole.
void append_yaml_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t code = decode_utf8(text, i);
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code >= 0x20 && code < 0x7F) {
      out += static_cast<char>(code);
    } else {
      const int digits = code <= 0xFF ? 2 : code <= 0xFFFF ? 4 : 8;
      out += '\\';
      out += digits == 2 ? 'x' : digits == 4 ? 'u' : 'U';
      for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(code >> shift) & 0xF];
    }
  }
  out += '"';
}

std::string yaml_float(double number) {
  if (std::isnan(number)) return ".nan";
  if (std::isinf(number)) return number > 0 ? ".inf" : "-.inf";
  // A YAML 1.1 float needs a dot: 1e+16 would be read as text.
  std::string repr = python_float_repr(number);
  if (repr.find('.') == std::string::npos) {
    const std::size_t exponent = repr.find('e');
    repr.insert(exponent == std::string::npos ? repr.size() : exponent, ".0");
  }
  return repr;
}

bool is_block(const Value& value) { return (value.is_map() || value.is_list() || value.is_set()) && value.size() != 0; }

std::string yaml_scalar(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      return "null";
    case ValueKind::Bool:
      return value.as_bool() ? "true" : "false";
    case ValueKind::Int:
      return value.int_decimal();
    case ValueKind::Float:
      return yaml_float(value.as_float());
    case ValueKind::List:
    case ValueKind::Set:
      return "[]";
    case ValueKind::Map:
      return "{}";
    default: {
      std::string out;
      append_yaml_string(out, scalar_text(value));
      return out;
    }
  }
}

// A reader takes a plain "key:" only up to 1024 characters; longer keys are
// written in the explicit "? key" form.
constexpr std::size_t MAX_IMPLICIT_KEY = 1000;

void append_yaml(std::string& out, const Value& value, std::size_t indent);

// The value after "key:" or "- ": on the same line when it is a scalar,
// else on the lines below, indented.
void append_yaml_member(std::string& out, const Value& value, std::size_t indent) {
  if (!is_block(value)) {
    out += ' ';
    out += yaml_scalar(value);
    out += '\n';
    return;
  }
  out += '\n';
  append_yaml(out, value, indent);
}

void append_yaml(std::string& out, const Value& value, std::size_t indent) {
  const std::string pad(indent, ' ');
  if (value.is_map()) {
    for (const auto& [key, item] : value.entries()) {
      std::string key_text;
      append_yaml_string(key_text, scalar_text(key));
      if (key_text.size() > MAX_IMPLICIT_KEY) {
        out += pad + "? " + key_text + "\n" + pad + ":";
      } else {
        out += pad + key_text + ":";
      }
      append_yaml_member(out, item, indent + 2);
    }
    return;
  }
  for (const Value& item : value.items()) {
    out += pad + "-";
    append_yaml_member(out, item, indent + 2);
  }
}

}  // namespace

std::string to_compact_json(const Value& value) { return to_json(value, JsonStyle::compact); }

std::string to_block_yaml(const Value& value) {
  if (!is_block(value)) return yaml_scalar(value) + "\n";
  std::string out;
  append_yaml(out, value, 0);
  return out;
}

}  // namespace tembro
