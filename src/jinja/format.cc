// Python text formatting: `%` interpolation, str.format and JSON output.
#include "jinja/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jinja/errors.h"
#include "jinja/renderer.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

// Turns values into text for `%` formatting, brace formatting and JSON, and reads integers and
// floats back from text. str_format resolves each field to a value and passes it with its spec to
// format_value, which parses the spec and ends in pad; percent_format reads its own conversion
// syntax and pads inline, sharing Spec and float_text with the other path. write_json recurses
// over lists and dicts and appends to one output string. Formatting failures leave through this
// exception, while parse_int and parse_float return an empty optional for malformed text, which
// lets the caller choose the message.
[[noreturn]] void fmt_error(const std::string& msg) { throw TemplateRuntimeError(msg); }

// `spec` must take an int precision and then a double, as "%.*f" does. snprintf reports the full
// length even when it had to cut, so a long result is printed again into a buffer of the right
// size: 1e300 with 300 decimals needs 602 characters.
std::string c_format(const char* spec, int precision, double d) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, spec, precision, d);
  if (n < 0) fmt_error("format error");
  if (static_cast<std::size_t>(n) >= sizeof buf) {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec, precision, d);
    big.resize(static_cast<std::size_t>(n));
    return big;
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

// Negating in unsigned arithmetic keeps the smallest 64-bit value valid, whose magnitude has no
// signed form. Digits are produced lowest first and the sign last, then all is reversed: -255 in
// base 16 builds "ff-" and returns "-ff".
std::string int_to_base(std::int64_t v, int base, bool upper) {
  if (v == 0) return "0";
  bool neg = v < 0;
  unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string out;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  while (u) {
    out += digits[u % static_cast<unsigned>(base)];
    u /= static_cast<unsigned>(base);
  }
  if (neg) out += '-';
  std::reverse(out.begin(), out.end());
  return out;
}

// Float text for fixed/exponent/general types, Python-style inf/nan.
std::string float_text(double d, char type, int precision, bool alt) {
  if (std::isnan(d)) return std::isupper(static_cast<unsigned char>(type)) ? "NAN" : "nan";
  if (std::isinf(d)) {
    std::string s = std::isupper(static_cast<unsigned char>(type)) ? "INF" : "inf";
    return d < 0 ? "-" + s : s;
  }
  // The pieces build a printf spec such as "%#.*g", with the precision passed as an argument; with
  // the closing zero it takes at most six of the eight bytes.
  char spec[8] = "%";
  std::size_t k = 1;
  if (alt) spec[k++] = '#';
  spec[k++] = '.';
  spec[k++] = '*';
  spec[k++] = type;
  spec[k] = 0;
  return c_format(spec, precision, d);
}

// One parsed format specification. A 0 in align, grouping or type and a -1 in width or precision
// mean "not given", which differs from an explicit precision of 0. The sign '-' shows a sign for
// negative numbers only.
struct Spec {
  char fill = ' ';
  char align = 0;
  char sign = '-';
  bool alt = false;
  bool zero = false;
  long width = -1;
  char grouping = 0;
  int precision = -1;
  char type = 0;
};

// Counts from the right, so "1234567" with ',' becomes "1,234,567". Every character counts as a
// digit, so signs, prefixes and fractions must be kept out.
std::string group_digits(const std::string& digits, char sep) {
  std::string out;
  int n = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (n && n % 3 == 0) out += sep;
    out += *it;
    ++n;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string pad(const std::string& body, const std::string& sign_prefix, const Spec& s, char default_align) {
  // Width is measured in characters of the body, not bytes; the sign and prefix are ASCII, so
  // their byte size will do. An unset width of -1 never pads.
  long len = static_cast<long>(utf8_length(body) + sign_prefix.size());
  char align = s.align ? s.align : default_align;
  if (s.width <= len) return sign_prefix + body;
  std::size_t n = static_cast<std::size_t>(s.width - len);
  // Fill goes between sign and digits: "-" and "42" in width 6 with '0' give "-00042".
  if (align == '=') return sign_prefix + std::string(n, s.fill) + body;
  if (align == '<') return sign_prefix + body + std::string(n, s.fill);
  if (align == '^') {
    // An odd remainder goes to the right: "ab" centred in width 5 gets one fill character before
    // it and two after.
    std::size_t left = n / 2;
    return std::string(left, s.fill) + sign_prefix + body + std::string(n - left, s.fill);
  }
  return std::string(n, s.fill) + sign_prefix + body;
}

std::string format_number(const Value& v, Spec s) {
  char type = s.type;
  // An explicit alignment wins over the zero flag. `s` is a copy, so the caller's spec keeps its
  // values.
  if (s.zero && !s.align) {
    s.fill = '0';
    s.align = '=';
  }
  std::string sign;
  std::string body;
  if (v.is_integral() && (type == 0 || type == 'd' || type == 'n' || type == 'x' || type == 'X' || type == 'o' ||
                          type == 'b' || type == 'c')) {
    std::int64_t i = v.as_int();
    if (type == 'c') return pad(std::string(1, static_cast<char>(i)), "", s, '<');
    bool neg = i < 0;
    unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(i) : static_cast<unsigned long long>(i);
    int base = type == 'x' || type == 'X' ? 16 : type == 'o' ? 8 : type == 'b' ? 2 : 10;
    std::string digits;
    if (u == 0) digits = "0";
    while (u) {
      digits += (type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef")[u % static_cast<unsigned>(base)];
      u /= static_cast<unsigned>(base);
    }
    std::reverse(digits.begin(), digits.end());
    // Grouping must come before the base prefix and the sign are added, or their characters would
    // count as digits.
    if (s.grouping) digits = group_digits(digits, s.grouping);
    if (s.alt && base != 10) sign = base == 16 ? (type == 'X' ? "0X" : "0x") : base == 8 ? "0o" : "0b";
    body = digits;
    // The prefix travels with the sign, so zero padding lands behind both: 255 with "#010x" gives
    // "0x000000ff", and -255 with "#x" gives "-0xff".
    sign = (neg ? "-" : s.sign == '+' ? "+" : s.sign == ' ' ? " " : "") + sign;
    return pad(body, sign, s, '>');
  }
  if (!v.is_number())
    fmt_error("Unknown format code '" + std::string(1, type) + "' for object of type '" + type_name(v) + "'");
  double d = v.as_float();
  // signbit, unlike a comparison with zero, keeps the minus of -0.0. The number is then formatted
  // by its absolute value and the sign goes to pad separately.
  bool neg = std::signbit(d) && !std::isnan(d);
  double a = std::fabs(d);
  if (type == 0 && s.precision < 0) {
    body = float_repr(a);
  } else if (type == 0) {
    body = float_text(a, 'g', std::max(s.precision, 1), s.alt);
    // A float without a type must still look like one: 3.0 with ".3" prints as "3" and becomes
    // "3.0". The letters in the set spare exponents, inf and nan.
    if (body.find_first_of(".einn") == std::string::npos) body += ".0";
  } else if (type == '%') {
    // The percent sign joins the body and so counts towards the width: 0.256 with ".1%" gives
    // "25.6%".
    body = float_text(a * 100, 'f', s.precision < 0 ? 6 : s.precision, s.alt) + "%";
  } else if (std::strchr("fFeEgG", type)) {
    body = float_text(a, type, s.precision < 0 ? 6 : s.precision, s.alt);
  } else if (type == 'd' || type == 'n') {
    fmt_error("Unknown format code 'd' for object of type 'float'");
  } else {
    fmt_error(std::string("Unknown format code '") + type + "' for object of type '" + type_name(v) + "'");
  }
  if (s.grouping) {
    // Separators go into the leading digits alone, so 1234567.5 keeps its ".5" untouched. For inf
    // and nan the digit part is empty and the text stays as it is.
    std::size_t end = body.find_first_not_of("0123456789");
    if (end == std::string::npos) end = body.size();
    body = group_digits(body.substr(0, end), s.grouping) + body.substr(end);
  }
  sign = neg ? "-" : s.sign == '+' ? "+" : s.sign == ' ' ? " " : "";
  return pad(body, sign, s, '>');
}

Spec parse_spec(std::string_view spec) {
  Spec s;
  std::size_t i = 0;
  auto is_align = [](char c) { return c == '<' || c == '>' || c == '^' || c == '='; };
  // The second character is tested first, so an alignment character can itself be the fill, as in
  // "<<5". The parts then follow in fixed order: "*^+10.2f" yields fill '*', align '^', sign '+',
  // width 10, precision 2 and type 'f'.
  if (spec.size() >= 2 && is_align(spec[1])) {
    s.fill = spec[0];
    s.align = spec[1];
    i = 2;
  } else if (!spec.empty() && is_align(spec[0])) {
    s.align = spec[0];
    i = 1;
  }
  if (i < spec.size() && (spec[i] == '+' || spec[i] == '-' || spec[i] == ' ')) s.sign = spec[i++];
  if (i < spec.size() && spec[i] == '#') s.alt = true, ++i;
  // A zero ahead of the width is a flag, not a digit: "08" sets zero and then reads width 8.
  if (i < spec.size() && spec[i] == '0') s.zero = true, ++i;
  if (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i]))) {
    s.width = 0;
    while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i]))) {
      s.width = s.width * 10 + (spec[i++] - '0');
      // Checked after each digit, so the value can neither overflow nor ask for a huge padding.
      if (s.width > 100000) fmt_error("Too many decimal digits in format string");
    }
  }
  if (i < spec.size() && (spec[i] == ',' || spec[i] == '_')) s.grouping = spec[i++];
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    if (i >= spec.size() || !std::isdigit(static_cast<unsigned char>(spec[i])))
      fmt_error("Format specifier missing precision");
    s.precision = 0;
    while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i]))) {
      s.precision = s.precision * 10 + (spec[i++] - '0');
      if (s.precision > 1000) fmt_error("precision too big");
    }
  }
  if (i < spec.size()) s.type = spec[i++];
  if (i < spec.size()) fmt_error("Invalid format specifier");
  return s;
}

std::string format_value(const Value& v, std::string_view spec_text) {
  if (spec_text.empty()) return to_str(v);
  Spec s = parse_spec(spec_text);
  if (v.is_string() || v.is_none() || v.is_list() || v.is_dict() || v.is_undefined() || v.is_object()) {
    // Among the kinds tested above, strings alone accept a non-empty spec; the others can be
    // formatted only with an empty one.
    if (!v.is_string()) fmt_error("unsupported format string passed to " + type_name(v) + ".__format__");
    if (s.type && s.type != 's')
      fmt_error(std::string("Unknown format code '") + s.type + "' for object of type 'str'");
    std::string body = v.as_string();
    // For text, precision is a maximum length in characters, so a multi-byte character is not
    // split.
    if (s.precision >= 0) {
      ValueList chars = chars_of(body);
      if (chars.size() > static_cast<std::size_t>(s.precision)) {
        body.clear();
        for (int k = 0; k < s.precision; ++k) body += chars[static_cast<std::size_t>(k)].as_string();
      }
    }
    // Zeros go after the text unless an alignment was given: "ab" with "05" becomes "ab000".
    if (s.zero && !s.align) {
      s.fill = '0';
      s.align = '<';
    }
    return pad(body, "", s, '<');
  }
  if (v.is_bool() && !s.type) return pad(to_str(v), "", s, '<');
  return format_number(v, s);
}

void append_json_string(std::string& out, std::string_view s, bool ensure_ascii) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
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
        if (c < 0x20 || (ensure_ascii && c == 0x7f)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c >= 0x80 && ensure_ascii) {
          std::size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
          std::uint32_t cp = c & (0x7f >> n);
          // The bound on i + k stops a sequence cut off at the end of the text from reading past
          // it.
          for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
          i += n - 1;
          char buf[16];
          if (cp >= 0x10000) {
            cp -= 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xd800 + (cp >> 10), 0xdc00 + (cp & 0x3ff));
          } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
          }
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// These three names follow Python's JSON output, not strict JSON. Float keys of dicts use them
// too.
std::string json_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  return float_repr(d);
}

void write_json(std::string& out, const Value& v, std::optional<int> indent, bool sort_keys, bool ensure_ascii,
                int level) {
  // Nesting is bounded to spare the call stack, which also ends the walk over a container that
  // holds itself.
  if (level > 500) fmt_error("maximum recursion depth exceeded while encoding a JSON object");
  // Reads `indent` without a check, so it may be called only when an indent is set.
  auto newline = [&](int lvl) {
    out += '\n';
    out.append(static_cast<std::size_t>(*indent * lvl), ' ');
  };
  switch (v.kind()) {
    case Kind::None:
      out += "null";
      return;
    case Kind::Bool:
      out += v.as_bool() ? "true" : "false";
      return;
    case Kind::Int:
      out += to_str(v);
      return;
    case Kind::Float:
      out += json_float(v.as_float());
      return;
    case Kind::String:
      append_json_string(out, v.as_string(), ensure_ascii);
      return;
    case Kind::List: {
      const ValueList& items = v.items();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += indent ? "," : ", ";
        if (indent) newline(level + 1);
        write_json(out, items[i], indent, sort_keys, ensure_ascii, level + 1);
      }
      if (indent) newline(level);
      out += ']';
      return;
    }
    case Kind::Dict: {
      // Sorting works on this copy, so the dict being written keeps its own order.
      std::vector<std::pair<Value, Value>> entries = v.dict_obj().entries;
      if (entries.empty()) {
        out += "{}";
        return;
      }
      // Keys are compared as values before they become text, so the numbers 2 and 10 stay in
      // numeric order.
      if (sort_keys)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
      out += '{';
      bool first = true;
      for (const auto& [k, val] : entries) {
        if (!first) out += indent ? "," : ", ";
        first = false;
        if (indent) newline(level + 1);
        // JSON keys must be strings, so scalar keys are converted. Keys that differ only in type,
        // such as 1 and "1", are both written.
        std::string key;
        if (k.is_string())
          key = k.as_string();
        else if (k.is_float())
          key = json_float(k.as_float());
        else if (k.is_bool())
          key = k.as_bool() ? "true" : "false";
        else if (k.is_none())
          key = "null";
        else if (k.is_int())
          key = to_str(k);
        else
          fmt_error("keys must be str, int, float, bool or None, not " + type_name(k));
        append_json_string(out, key, ensure_ascii);
        out += ": ";
        write_json(out, val, indent, sort_keys, ensure_ascii, level + 1);
      }
      if (indent) newline(level);
      out += '}';
      return;
    }
    default:
      fmt_error("Object of type " + type_name(v) + " is not JSON serializable");
  }
}

}  // namespace

std::string to_json(const Value& v, std::optional<int> indent, bool sort_keys, bool ensure_ascii) {
  std::string out;
  // A negative indent would wrap to a huge unsigned count in the padding; 0 still breaks lines but
  // adds no blanks.
  if (indent && *indent < 0) indent = 0;
  write_json(out, v, indent, sort_keys, ensure_ascii, 0);
  return out;
}

// Malformed text and an unusable base give an empty optional, whereas a number outside the signed
// 64-bit range throws.
std::optional<std::int64_t> parse_int(std::string_view text, int base) {
  std::string s = py_strip(text, nullptr, true, true);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') neg = s[i++] == '-';
  if (base == 0 || base == 16 || base == 8 || base == 2) {
    if (i + 1 < s.size() && s[i] == '0') {
      char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
      int pb = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
      // A prefix counts only when it agrees with the base. "0x1f" is read as 31 for base 0 or 16,
      // but "0b1" in base 16 has no prefix and is the hex number 177.
      if (pb && (base == 0 || base == pb)) {
        base = pb;
        i += 2;
        if (i < s.size() && s[i] == '_') ++i;
      }
    }
    if (base == 0) base = 10;
  }
  if (base < 2 || base > 36) return std::nullopt;
  unsigned long long acc = 0;
  bool any = false;
  // Starting as true rejects a leading underscore with the same test that rejects a double one;
  // the check after the loop rejects a trailing one. "1_000" gives 1000 and "1__0" gives nothing.
  bool prev_us = true;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      if (prev_us) return std::nullopt;
      prev_us = true;
      continue;
    }
    int d = std::isdigit(static_cast<unsigned char>(c))   ? c - '0'
            : std::isalpha(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                          : 99;
    if (d >= base) return std::nullopt;
    if (__builtin_mul_overflow(acc, static_cast<unsigned long long>(base), &acc) ||
        __builtin_add_overflow(acc, static_cast<unsigned long long>(d), &acc))
      throw TemplateRuntimeError("integer result too large");
    any = true;
    prev_us = false;
  }
  if (!any || prev_us) return std::nullopt;
  // A negative number may be one larger in magnitude, so the lowest 64-bit value can still be
  // read.
  if (acc > (neg ? 9223372036854775808ull : 9223372036854775807ull))
    throw TemplateRuntimeError("integer result too large");
  return neg ? static_cast<std::int64_t>(0ull - acc) : static_cast<std::int64_t>(acc);
}

std::optional<double> parse_float(std::string_view text) {
  std::string s = py_strip(text, nullptr, true, true);
  if (s.empty()) return std::nullopt;
  std::string lower = text_lower(s);
  std::string body = lower;
  double sign = 1;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    if (body[0] == '-') sign = -1;
    body.erase(0, 1);
  }
  if (body == "inf" || body == "infinity") return sign * HUGE_VAL;
  if (body == "nan") return std::nan("");
  std::string clean;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      if (i == 0 || i + 1 >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i - 1])) ||
          !std::isdigit(static_cast<unsigned char>(s[i + 1])))
        return std::nullopt;
      continue;
    }
    // strtod also reads hexadecimal floats and words, so characters outside plain decimal notation
    // are turned away first.
    if (!std::isdigit(static_cast<unsigned char>(c)) && !std::strchr("+-.eE", c)) return std::nullopt;
    clean += c;
  }
  char* end = nullptr;
  double d = std::strtod(clean.c_str(), &end);
  // strtod stops quietly at the first part it cannot use, so "1.2.3" is caught by the unread
  // remainder.
  if (end != clean.c_str() + clean.size() || clean.empty()) return std::nullopt;
  return d;
}

namespace {

/// int() or float() of a value formatted into safe text.
Value markup_number(const Value& v, bool integer) {
  if (v.is_number()) {
    if (!integer || !v.is_float()) return v;
    double d = v.as_float();
    if (std::isnan(d) || std::isinf(d)) fmt_error("cannot convert float to integer");
    // The limit lies just under 2^63, about 9.22e18, so the cast below stays in range; trunc then
    // turns -3.7 into -3.
    if (std::fabs(d) >= 9.2e18) fmt_error("integer result too large");
    return Value::integer(static_cast<std::int64_t>(std::trunc(d)));
  }
  if (v.is_string()) {
    if (integer) {
      // Text is parsed strictly in the wanted type: "42" works for an integer code, while "3.5" is
      // refused there and accepted for a float code.
      if (auto i = parse_int(v.as_string(), 10)) return Value::integer(*i);
      fmt_error("invalid literal for int() with base 10: " + to_repr(v));
    }
    if (auto d = parse_float(v.as_string())) return Value::real(*d);
    fmt_error("could not convert string to float: " + to_repr(v));
  }
  fmt_error(std::string(integer ? "int()" : "float()") + " argument must be a string or a real number, not '" +
            type_name(v) + "'");
}

}  // namespace

std::string percent_format(std::string_view fmt, const Value& args, bool escape) {
  // Wraps a lone argument so that `list` below can treat both cases alike; it must outlive that
  // reference.
  ValueList single;
  const DictObj* mapping = nullptr;
  // Like Python, any single argument that supports item access (not a text)
  // may go unused without an error.
  const bool mapping_like = !args.is_tuple() && (args.is_list() || args.is_dict());
  if (!args.is_tuple()) {
    single.push_back(args);
    if (args.is_dict()) mapping = &args.dict_obj();
  }
  const ValueList& list = args.is_tuple() ? args.items() : single;
  std::size_t next = 0;
  bool used_mapping = false;
  std::string out;
  // Hands out positional arguments in order. A `*` width or precision draws from the same
  // sequence, ahead of the value it applies to.
  auto take = [&]() -> const Value& {
    if (next >= list.size()) fmt_error("not enough arguments for format string");
    return list[next++];
  };
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) fmt_error("incomplete format");
    const Value* value = nullptr;
    Value keyed;
    if (fmt[i] == '(') {
      if (!mapping) fmt_error("format requires a mapping");
      int depth = 1;
      std::size_t start = ++i;
      // Nested parentheses belong to the key, so "%(a(b))s" looks up "a(b)". The loop leaves i on
      // the closing one.
      while (i < fmt.size() && depth) {
        if (fmt[i] == '(') ++depth;
        if (fmt[i] == ')') --depth;
        if (depth) ++i;
      }
      if (i >= fmt.size()) fmt_error("incomplete format key");
      std::string key(fmt.substr(start, i - start));
      const Value* found = mapping->find(std::string_view(key));
      if (!found) fmt_error("'" + key + "'");
      keyed = *found;
      value = &keyed;
      used_mapping = true;
      ++i;
    }
    Spec s;
    // 0 means that no sign flag was seen, so one can be added later only if '+' or a blank asked
    // for it.
    s.sign = 0;
    bool left = false;
    for (; i < fmt.size() && std::strchr("-+ #0", fmt[i]); ++i) {
      if (fmt[i] == '-')
        left = true;
      else if (fmt[i] == '+')
        s.sign = '+';
      else if (fmt[i] == ' ') {
        // '+' wins over a blank in either order.
        if (s.sign != '+') s.sign = ' ';
      } else if (fmt[i] == '#')
        s.alt = true;
      else
        s.zero = true;
    }
    if (i < fmt.size() && fmt[i] == '*') {
      const Value& w = take();
      if (!w.is_integral() || escape) fmt_error("* wants int");
      s.width = static_cast<long>(w.as_int());
      // A negative `*` width means left alignment with its absolute value, so -6 acts like "-6"
      // written in the format.
      if (s.width < 0) left = true, s.width = -s.width;
      ++i;
    } else {
      while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
        // Raising the unset -1 to 0 lets the first digit start from zero.
        s.width = std::max(0L, s.width) * 10 + (fmt[i++] - '0');
        if (s.width > 100000) fmt_error("width too big");
      }
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      s.precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        const Value& p = take();
        if (!p.is_integral() || escape) fmt_error("* wants int");
        // Clamping in 64 bits comes before the narrowing to int, so a large argument cannot turn
        // into another number.
        s.precision = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(p.as_int(), 1000)));
        ++i;
      } else {
        while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
          s.precision = s.precision * 10 + (fmt[i++] - '0');
          if (s.precision > 1000) fmt_error("precision too big");
        }
      }
    }
    while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'L')) ++i;
    if (i >= fmt.size()) fmt_error("incomplete format");
    char type = fmt[i];
    // A literal percent sign takes no argument, so this must precede the call to take.
    if (type == '%') {
      out += '%';
      continue;
    }
    if (!value) value = &take();
    Value converted;
    if (escape && std::strchr("diuxXoeEfFgGc", type)) {
      // Safe-text formatting hands each value over wrapped: numbers are read
      // with int() or float(), which also parse texts; other codes refuse it.
      if (std::strchr("xXoc", type))
        fmt_error(type == 'c' ? std::string("%c requires int or char")
                              : std::string("%") + type + " format: an integer is required, not _MarkupEscapeHelper");
      converted = markup_number(*value, std::strchr("diu", type) != nullptr);
      value = &converted;
    }
    const Value& v = *value;
    std::string body, sign;
    if (type == 's' || type == 'r' || type == 'a') {
      body = type == 's' ? to_str(v) : to_repr(v);
      // Text already marked as markup is kept for %s, but its repr is new text and is escaped.
      // Escaping precedes the cut, so precision counts characters of the escaped form.
      if (escape && (type != 's' || !v.is_markup())) body = html_escape(body);
      if (s.precision >= 0) {
        ValueList chars = chars_of(body);
        if (chars.size() > static_cast<std::size_t>(s.precision)) {
          body.clear();
          for (int k = 0; k < s.precision; ++k) body += chars[static_cast<std::size_t>(k)].as_string();
        }
      }
    } else if (std::strchr("diuxXoeEfFgGc", type)) {
      if (type == 'c') {
        if (v.is_string() && utf8_length(v.as_string()) == 1)
          body = v.as_string();
        else if (v.is_integral() && v.as_int() >= 0 && v.as_int() < 128)
          body = std::string(1, static_cast<char>(v.as_int()));
        else
          fmt_error("%c requires int or char");
      } else {
        if (!v.is_number())
          fmt_error(std::string("%") + type + " format: a " + (std::strchr("xXo", type) ? "integer" : "real number") +
                    " is required, not " + type_name(v));
        if (std::strchr("diuxXo", type)) {
          if (v.is_float() && std::strchr("xXo", type))
            fmt_error(std::string("%") + type + " format: an integer is required, not float");
          std::int64_t n;
          if (v.is_float()) {
            double d = v.as_float();
            if (std::isnan(d) || std::isinf(d)) fmt_error("cannot convert float to integer");
            n = static_cast<std::int64_t>(std::trunc(d));
          } else {
            n = v.as_int();
          }
          int base = type == 'x' || type == 'X' ? 16 : type == 'o' ? 8 : 10;
          body = int_to_base(n, base, type == 'X');
          // The minus moves to `sign`, so precision counts digits alone and zero padding falls
          // behind it.
          if (n < 0) {
            body.erase(0, 1);
            sign = "-";
          }
          // For integers, precision is a minimum number of digits: 42 with "%.5d" gives "00042".
          if (s.precision > 0 && static_cast<int>(body.size()) < s.precision)
            body = std::string(static_cast<std::size_t>(s.precision) - body.size(), '0') + body;
          if (s.alt && base != 10) body = (base == 16 ? (type == 'X' ? "0X" : "0x") : "0o") + body;
        } else {
          double d = v.as_float();
          body = float_text(std::fabs(d), type, s.precision < 0 ? 6 : s.precision, s.alt);
          if (std::signbit(d) && !std::isnan(d)) sign = "-";
        }
        if (sign.empty() && s.sign) sign = std::string(1, s.sign);
      }
    } else {
      fmt_error(std::string("unsupported format character '") + type + "'");
    }
    long len = static_cast<long>(utf8_length(body) + sign.size());
    // Left alignment overrides the zero flag, and text codes and %c ignore it: -42 gives "-0042"
    // for "%05d" and "-42  " for "%-05d".
    if (s.width > len) {
      std::size_t n = static_cast<std::size_t>(s.width - len);
      if (left)
        body = sign + body + std::string(n, ' ');
      else if (s.zero && type != 's' && type != 'r' && type != 'a' && type != 'c')
        body = sign + std::string(n, '0') + body;
      else
        body = std::string(n, ' ') + sign + body;
      out += body;
    } else {
      out += sign + body;
    }
  }
  // Left-over positional values are an error, except when a key was used or the argument supports
  // item access.
  if (!used_mapping && !mapping_like && next < list.size())
    fmt_error("not all arguments converted during string formatting");
  return out;
}

std::string str_format(Interp& interp, std::string_view fmt, const Args& args) {
  std::string out;
  std::size_t auto_index = 0;
  bool used_auto = false, used_manual = false;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '}') {
      if (i + 1 < fmt.size() && fmt[i + 1] == '}') {
        out += '}';
        ++i;
        continue;
      }
      fmt_error("Single '}' encountered in format string");
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    // Braces are counted so that a field inside the spec, as in "{0:{1}}", does not end the outer
    // one.
    std::size_t end = i + 1;
    int depth = 1;
    while (end < fmt.size()) {
      if (fmt[end] == '{') ++depth;
      if (fmt[end] == '}' && --depth == 0) break;
      ++end;
    }
    if (end >= fmt.size()) fmt_error("expected '}' before end of string");
    std::string field(fmt.substr(i + 1, end - i - 1));
    i = end;
    std::string spec;
    char conv = 0;
    // The spec is cut off before '!' is searched, so an exclamation mark inside it is not taken
    // for a conversion. "{0!r:>10}" splits into "0", 'r' and ">10".
    std::size_t colon = field.find(':');
    if (colon != std::string::npos) {
      spec = field.substr(colon + 1);
      field.resize(colon);
    }
    std::size_t bang = field.find('!');
    if (bang != std::string::npos) {
      if (bang + 2 != field.size()) fmt_error("expected ':' after conversion specifier");
      conv = field[bang + 1];
      field.resize(bang);
    }
    // The nested spec is formatted first with the same arguments: "{0:{1}}" with 5 and "04"
    // becomes the spec "04" and prints "0005".
    if (spec.find('{') != std::string::npos) spec = str_format(interp, spec, args);
    std::size_t name_end = field.find_first_of(".[");
    std::string head = field.substr(0, name_end == std::string::npos ? field.size() : name_end);
    Value v;
    if (head.empty()) {
      if (used_manual) fmt_error("cannot switch from manual field specification to automatic field numbering");
      used_auto = true;
      if (auto_index >= args.pos.size())
        fmt_error("Replacement index " + std::to_string(auto_index) + " out of range for positional args tuple");
      v = args.pos[auto_index++];
    } else if (std::all_of(head.begin(), head.end(),
                           [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })) {
      if (used_auto) fmt_error("cannot switch from automatic field numbering to manual field specification");
      used_manual = true;
      // strtoul returns its maximum on overflow, so an absurdly long index still fails the range
      // check.
      std::size_t idx = static_cast<std::size_t>(std::strtoul(head.c_str(), nullptr, 10));
      if (idx >= args.pos.size()) fmt_error("Replacement index " + head + " out of range for positional args tuple");
      v = args.pos[idx];
    } else {
      bool found = false;
      for (const auto& [k, val] : args.kw)
        if (k == head) {
          v = val;
          found = true;
        }
      if (!found) fmt_error("'" + head + "'");
    }
    std::size_t p = name_end;
    while (p != std::string::npos && p < field.size()) {
      if (field[p] == '.') {
        std::size_t q = field.find_first_of(".[", p + 1);
        std::string attr = field.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
        v = interp.getattr(v, attr);
        // An undefined result stops the walk at once, so the error names the step that failed.
        if (v.is_undefined()) fmt_error("object has no attribute '" + attr + "'");
        p = q;
      } else {
        std::size_t q = field.find(']', p);
        if (q == std::string::npos) fmt_error("Missing ']' in format string");
        std::string key = field.substr(p + 1, q - p - 1);
        // An all-digit key becomes an integer, so "{0[1]}" indexes a list; any other key, even
        // "-1", is looked up as a string.
        Value k = !key.empty() && std::all_of(key.begin(), key.end(),
                                              [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); })
                      ? Value::integer(std::strtoll(key.c_str(), nullptr, 10))
                      : Value::string(key);
        Value got = interp.getitem(v, k);
        if (got.is_undefined()) fmt_error(to_repr(k));
        v = got;
        p = q + 1;
      }
    }
    // Conversion comes before the spec, which then applies to text: 42 with "{0!s:>5}" is padded
    // as a string.
    if (conv == 'r' || conv == 'a')
      v = Value::string(to_repr(v));
    else if (conv == 's')
      v = Value::string(to_str(v));
    else if (conv)
      fmt_error(std::string("Unknown conversion specifier ") + conv);
    out += format_value(v, spec);
  }
  return out;
}

}  // namespace jinja
