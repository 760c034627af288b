/*
 * Turns values into Python source text by walking them recursively and appending to a single
 * string. The public functions that take a value or a list each create a LiteralWriter, run it
 * once and move its text out. Value texts, mapping keys and standalone texts share
 * append_python_text_literal, so they are quoted alike. The depth starts at the caller's number,
 * grows by one with each nested container and is compared with the limit only where a container
 * opens.
 */
#include "core/rules/generation/python_literal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/models/python_text.h"
#include "core/rules/contracts/auth_mode.h"
#include "core/text/json_writer.h"
#include "core/text/python_float.h"

namespace tembro {

namespace {

constexpr std::string_view TRUNCATED_LITERAL = "\"<truncated>\"";

std::string float_literal(double value) {
  // repr() spells these inf and nan, which are names, not literals.
  if (std::isnan(value)) return "float(\"nan\")";
  if (std::isinf(value)) return value > 0 ? "float(\"inf\")" : "float(\"-inf\")";
  return python_float_repr(value);
}

class LiteralWriter {
 public:
  explicit LiteralWriter(int max_depth) : max_depth_(max_depth) {}

  void write(const Value& value, int depth) {
    switch (value.kind()) {
      case ValueKind::Null:
        out_ += "None";
        return;
      case ValueKind::Bool:
        out_ += value.as_bool() ? "True" : "False";
        return;
      case ValueKind::Int:
        out_ += value.int_decimal();
        return;
      case ValueKind::Float:
        out_ += float_literal(value.as_float());
        return;
      case ValueKind::Text:
        append_python_text_literal(out_, value.as_text());
        return;
      case ValueKind::Date:
        append_python_text_literal(out_, iso_date_text(value.as_date()));
        return;
      case ValueKind::Timestamp:
        append_python_text_literal(out_, iso_timestamp_text(value.as_timestamp()));
        return;
      case ValueKind::Bytes:
        out_ += python_str(value);  // b'...': str() of bytes is their literal
        return;
      case ValueKind::List:
      case ValueKind::Set:
        write_sequence(value.items(), depth, '[', ']', false);
        return;
      case ValueKind::Map:
        write_mapping(value.entries(), depth);
        return;
    }
  }

  void write_sequence(ValueItems items, int depth, char open, char close, bool tuple) {
    // The check comes before the opening bracket, so a container that is too deep becomes one
    // string literal and the result still parses. With max_depth 1 and depth 0, the list [1, [2]]
    // is written [1, "<truncated>"]: scalars one level down are not cut.
    if (depth >= max_depth_) {
      out_ += TRUNCATED_LITERAL;
      return;
    }
    out_ += open;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ", ";
      write(items[i], depth + 1);
    }
    // Python reads ("x") as a parenthesised text, so a tuple of one needs the comma to stay a
    // tuple. Lists pass false and keep ["x"].
    if (tuple && items.size() == 1) out_ += ',';
    out_ += close;
  }

  std::string take() { return std::move(out_); }

 private:
  void write_mapping(ValueEntryItems entries, int depth) {
    if (depth >= max_depth_) {
      out_ += TRUNCATED_LITERAL;
      return;
    }
    // Keys are turned into texts once, before sorting, while the values stay pointers into the
    // mapping. Keys that differ only in kind, such as 1 and "1", both stay as members with the
    // same text; Python keeps the last of them when it evaluates the literal, so their order
    // matters.
    std::vector<std::pair<std::string, const Value*>> members;
    members.reserve(entries.size());
    for (const auto& [key, value] : entries) {
      members.emplace_back(key.is_text() ? key.as_text() : python_str(key), &value);
    }
    // UTF-8 byte order is code-point order; equal key texts keep insertion order.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out_ += '{';
    bool first = true;
    for (const auto& [key, value] : members) {
      if (!first) out_ += ", ";
      first = false;
      append_python_text_literal(out_, key);
      out_ += ": ";
      write(*value, depth + 1);
    }
    out_ += '}';
  }

  int max_depth_;
  std::string out_;
};

}  // namespace

// A JSON string without ASCII escapes is also a valid Python text literal
// with the same value.
void append_python_text_literal(std::string& out, std::string_view text) { append_json_string(out, text, false); }

std::string python_text_literal(std::string_view text) {
  std::string out;
  // Two bytes are for the quotes; escapes can make the text longer, and the string then grows.
  out.reserve(text.size() + 2);
  append_python_text_literal(out, text);
  return out;
}

std::string stable_python_literal(const Value& value, int depth, int max_depth) {
  LiteralWriter writer(max_depth);
  writer.write(value, depth);
  return writer.take();
}

std::string python_tuple_literal(const ValueList& items, int depth, int max_depth) {
  LiteralWriter writer(max_depth);
  writer.write_sequence(items, depth, '(', ')', true);
  return writer.take();
}

std::vector<std::pair<std::string, std::string>> auth_template_context() {
  ValueList supported;
  for (std::string_view mode : SUPPORTED_AUTH_MODES) supported.push_back(Value::text(std::string(mode)));
  return {
      {"default_auth_mode_literal", python_text_literal(DEFAULT_AUTH_MODE)},
      {"bearer_auth_mode_literal", python_text_literal(AUTH_MODE_BEARER)},
      {"supported_auth_modes_literal", python_tuple_literal(supported)},
      {"auth_security_by_mode_literal", stable_python_literal(AUTH_SECURITY_BY_MODE)},
  };
}

}  // namespace tembro
