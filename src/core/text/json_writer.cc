/*
 * Serialises a value tree to JSON text in one of several styles. to_json builds a Writer, which
 * turns the style into two flags and two separators, then walks the tree recursively and appends
 * to a single output string that take moves out at the end. Strings and keys pass through the same
 * escaping routine, which append_json_string also offers to other callers. Dates, timestamps and
 * bytes are first converted to text and then quoted like strings.
 */
#include "core/text/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/python_text.h"
#include "core/text/unicode.h"

namespace tembro {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly four hex digits, so the unit must fit in 16 bits; the caller splits larger code
// points.
void append_u_escape(std::string& out, std::uint32_t unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

void append_string(std::string& out, std::string_view text, bool ascii_only) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Copying byte by byte keeps a multi-byte character whole, since its continuation bytes are
      // also 0x80 or above and come through here.
      if (!ascii_only) {
        out += text[i++];
        continue;
      }
      std::uint32_t cp = decode_utf8(text, i);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        append_u_escape(out, 0xD800 + (cp >> 10));
        append_u_escape(out, 0xDC00 + (cp & 0x3FF));
      } else {
        append_u_escape(out, cp);
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || (c == 0x7F && ascii_only)) {
          append_u_escape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// A float as JSON text: the repr digits, with the non-finite values spelled as
// JavaScript literals (NaN, Infinity, -Infinity) the way common JSON readers accept them.
std::string json_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return python_float_repr(value);
}

std::string base64(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes reserve 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // The casts stop bytes from 0x80 up from being sign-extended over the other bits.
    std::uint32_t n = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                      static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes may remain. Missing bytes count as zero bits and = fills the group: "M" gives
  // TQ== and "Ma" gives TWE=.
  if (i < data.size()) {
    std::uint32_t n = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The text a mapping key becomes: text as is, scalars as their JSON spelling
// (1, 1.5, true, null), dates and timestamps as ISO text, bytes as base64.
std::string key_text(const Value& key) {
  switch (key.kind()) {
    case ValueKind::Text:
      return key.as_text();
    case ValueKind::Null:
      return "null";
    case ValueKind::Bool:
      return key.as_bool() ? "true" : "false";
    case ValueKind::Int:
      return key.int_decimal();
    case ValueKind::Float:
      return json_float(key.as_float());
    case ValueKind::Date:
      return iso_date_text(key.as_date());
    case ValueKind::Timestamp:
      return iso_timestamp_text(key.as_timestamp());
    case ValueKind::Bytes:
      return base64(key.as_bytes());
    case ValueKind::List:
    case ValueKind::Set:
    case ValueKind::Map:
      return {};  // never a key: the value tree refuses unhashable keys
  }
  return {};
}

// Holds the output of one to_json call. The separators are views of string literals, so they stay
// valid for the life of the object.
class Writer {
 public:
  explicit Writer(JsonStyle style)
      : sorted_(style == JsonStyle::compact_sorted),
        ascii_only_(style == JsonStyle::release_state),
        item_separator_(style == JsonStyle::compact_sorted || style == JsonStyle::compact ? "," : ", "),
        key_separator_(style == JsonStyle::compact_sorted || style == JsonStyle::compact ? ":" : ": ") {}

  void write(const Value& value) {
    switch (value.kind()) {
      case ValueKind::Null:
        out_ += "null";
        return;
      case ValueKind::Bool:
        out_ += value.as_bool() ? "true" : "false";
        return;
      case ValueKind::Int:
        out_ += value.int_decimal();
        return;
      case ValueKind::Float:
        out_ += json_float(value.as_float());
        return;
      case ValueKind::Text:
        append_string(out_, value.as_text(), ascii_only_);
        return;
      case ValueKind::Date:
        append_string(out_, iso_date_text(value.as_date()), ascii_only_);
        return;
      case ValueKind::Timestamp:
        append_string(out_, iso_timestamp_text(value.as_timestamp()), ascii_only_);
        return;
      case ValueKind::Bytes:
        append_string(out_, base64(value.as_bytes()), ascii_only_);
        return;
      case ValueKind::List:
      case ValueKind::Set:
        write_items(value.items());
        return;
      case ValueKind::Map:
        write_entries(value.entries());
        return;
    }
  }

  // Moves the text out, so it is meant to be the last call.
  std::string take() { return std::move(out_); }

 private:
  void write_items(ValueItems items) {
    out_ += '[';
    bool first = true;
    for (const Value& item : items) {
      if (!first) out_ += item_separator_;
      first = false;
      write(item);
    }
    out_ += ']';
  }

  // Keys are turned into text before sorting, so integers 9 and 10 sort as "10", "9". The pointers
  // refer to values inside the map being written, which must outlive the loop below; only the key
  // texts are built anew.
  void write_entries(ValueEntryItems entries) {
    std::vector<std::pair<std::string, const Value*>> members;
    members.reserve(entries.size());
    for (const auto& [key, value] : entries) members.emplace_back(key_text(key), &value);
    // Byte order of UTF-8 text is code-point order; equal keys keep their order.
    if (sorted_) {
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, value] : members) {
      if (!first) out_ += item_separator_;
      first = false;
      append_string(out_, key, ascii_only_);
      out_ += key_separator_;
      // Recursion through write puts the style, sorting included, into effect at each nested
      // level.
      write(*value);
    }
    out_ += '}';
  }

  bool sorted_;
  bool ascii_only_;
  std::string_view item_separator_;
  std::string_view key_separator_;
  std::string out_;
};

}  // namespace

void append_json_string(std::string& out, std::string_view text, bool ascii_only) {
  append_string(out, text, ascii_only);
}

std::string to_json(const Value& value, JsonStyle style) {
  Writer writer(style);
  writer.write(value);
  return writer.take();
}

}  // namespace tembro
