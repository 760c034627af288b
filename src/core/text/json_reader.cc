/*
 * Turns JSON text into a value tree without building the library's own document first. The parser
 * in parse_json sends events to a builder, which keeps one frame per open object or array; a
 * closed container is handed to the frame below it, and the outermost value becomes the result. A
 * callback that returns false stops the parse, and the recorded message is later thrown by take.
 */
#include "core/text/json_reader.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tembro {

namespace {

// Nesting deeper than this is refused rather than risking the stack of
// whoever later walks or destroys the tree.
constexpr std::size_t kMaxDepth = 10000;

class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(Value()); }
  bool boolean(bool value) override { return add(Value::boolean(value)); }
  bool number_integer(number_integer_t value) override { return add(Value::integer(value)); }
  bool number_unsigned(number_unsigned_t value) override {
    // Passed on as decimal digits because the type reaches 18446744073709551615, beyond the signed
    // 64-bit range.
    return add(Value::integer_from_decimal(std::to_string(value)));
  }
  // Integers too large for 64 bits arrive here; their lexeme still holds every digit.
  bool number_float(number_float_t value, const string_t& lexeme) override {
    // Without a dot or exponent the lexeme is an integer: 123456789012345678901 goes on as digits,
    // while 1e2 becomes a float.
    if (lexeme.find_first_of(".eE") == std::string::npos) {
      std::string_view digits = lexeme;
      bool negative = !digits.empty() && digits.front() == '-';
      if (negative) digits.remove_prefix(1);
      if (digits == "0") return add(Value::integer(0));
      return add(Value::integer_from_decimal(lexeme));
    }
    return add(Value::real(value));
  }
  bool string(string_t& value) override { return add(Value::text(std::move(value))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON text"); }

  bool start_object(std::size_t) override {
    // The limit counts open containers, so 10000 nested arrays pass and the next one is refused.
    if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
    stack_.push_back(Frame{true, {}, {}, {}, {}});
    return true;
  }
  bool key(string_t& value) override {
    stack_.back().pending_key = std::move(value);
    return true;
  }
  bool end_object() override {
    // The frame leaves the stack before add runs, so that the finished map lands in its parent and
    // not in itself.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return add(Value::map(std::move(frame.entries)));
  }
  bool start_array(std::size_t) override {
    if (stack_.size() >= kMaxDepth) return fail("nesting too deep");
    stack_.push_back(Frame{false, {}, {}, {}, {}});
    return true;
  }
  bool end_array() override {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return add(Value::list(std::move(frame.items)));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string message = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!message.empty() && message.front() == '[') {
      std::size_t close = message.find("] ");
      if (close != std::string::npos) message.erase(0, close + 2);
    }
    error_ = std::move(message);
    return false;
  }

  Value take() {
    if (!error_.empty()) throw JsonParseError(error_);
    return std::move(result_);
  }

 private:
  struct Frame {
    bool is_object;
    ValueList items;
    ValueEntries entries;
    // Maps each key to its index in entries, so a repeated key is found without a scan.
    std::unordered_map<std::string, std::size_t> positions;
    std::string pending_key;
  };

  bool add(Value value) {
    if (stack_.empty()) {
      result_ = std::move(value);
      return true;
    }
    Frame& frame = stack_.back();
    if (!frame.is_object) {
      frame.items.push_back(std::move(value));
      return true;
    }
    // The key is copied here before it is moved into entries. With {"a":1,"b":2,"a":3}, the second
    // a finds index 0 and overwrites there, giving a=3, b=2.
    auto [it, inserted] = frame.positions.emplace(frame.pending_key, frame.entries.size());
    if (inserted) {
      frame.entries.emplace_back(Value::text(std::move(frame.pending_key)), std::move(value));
    } else {
      frame.entries[it->second].second = std::move(value);
    }
    return true;
  }

  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::vector<Frame> stack_;
  Value result_;
  std::string error_;
};

}  // namespace

Value parse_json(std::string_view text) {
  // The library would skip a byte order mark silently; a JSON text has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    throw JsonParseError("parse error at line 1, column 1: unexpected UTF-8 byte order mark");
  }
  ValueBuilder builder;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  Value value = builder.take();  // throws the error the parser recorded
  // Reached only when the parse stopped with no message recorded.
  if (!ok) throw JsonParseError("invalid JSON");
  return value;
}

}  // namespace tembro
