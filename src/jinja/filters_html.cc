// Built-in filters for markup and URLs: forceescape, striptags, urlencode, xmlattr.
// (urlize has a file of its own.)
#include <cstring>

#include "jinja/extra_filters.h"
#include "jinja/filter_args.h"
#include "jinja/html_entities.h"
#include "jinja/renderer.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

using filter_args::check_size;
using filter_args::escape_text;
using filter_args::fail;
using filter_args::Params;

/// Removes "<!-- ... -->" comments as repeated searches from the start would:
/// removing one may join the text around it into a new "<!--". Linear: what
/// is kept holds no "<!--", so a new one can only begin in its last three bytes.
std::string strip_comments(std::string_view s) {
  static constexpr std::string_view kOpen = "<!--";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;  // s[i:] is still to be read
  for (;;) {
    // A "<!--" that begins in the kept text and ends in s[i:].
    std::size_t start = std::string::npos;
    for (std::size_t back = std::min<std::size_t>(3, out.size()); back >= 1; --back) {
      if (std::string_view(out).substr(out.size() - back) == kOpen.substr(0, back) &&
          s.substr(i, 4 - back) == kOpen.substr(back)) {
        start = out.size() - back;
        break;
      }
    }
    if (start == std::string::npos) {
      std::size_t p = s.find(kOpen, i);
      if (p == std::string_view::npos) break;
      out.append(s.substr(i, p - i));
      i = p;
      start = out.size();
    }
    // The end mark, searched from the start of the comment (it may overlap it, as in "<!-->").
    const std::size_t kept = out.size() - start;  // bytes of the mark that sit in `out`
    std::string joint = out.substr(start) + std::string(s.substr(i, 3));
    std::size_t end_in_s = std::string::npos;
    std::size_t q = joint.find("-->");
    if (q != std::string::npos && q < kept) {
      end_in_s = i + (q + 3 - kept);
    } else {
      std::size_t p = s.find("-->", i);
      if (p != std::string_view::npos) end_in_s = p + 3;
    }
    if (end_in_s == std::string::npos) break;  // an open comment: kept as it is
    out.resize(start);
    i = end_in_s;
  }
  out.append(s.substr(i));
  return out;
}

/// Removes "<...>" tags; a "<" without a closing ">" ends the search.
std::string strip_tag_marks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (;;) {
    std::size_t p = s.find('<', i);
    std::size_t q = p == std::string_view::npos ? p : s.find('>', p);
    if (q == std::string_view::npos) break;
    out.append(s.substr(i, p - i));
    i = q + 1;
  }
  out.append(s.substr(i));
  return out;
}

/// Words separated by single spaces, as `" ".join(s.split())`.
std::string collapse_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    std::size_t n = decode_cp(s, i, cp);
    if (is_py_space_cp(cp)) {
      pending = !out.empty();
    } else {
      if (pending) out += ' ';
      pending = false;
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

bool url_safe(unsigned char c, bool keep_slash) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '~' || (keep_slash && c == '/');
}

/// Percent-encodes the UTF-8 bytes of a value's text. In a query string "/" is
/// encoded too and blanks become "+".
std::string url_quote(const Value& v, bool for_query) {
  static const char* kHex = "0123456789ABCDEF";
  std::string text = to_str(v);
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (url_safe(c, !for_query)) {
      out += static_cast<char>(c);
    } else if (for_query && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool iterable(const Value& v) {
  return v.is_string() || v.is_list() || v.is_dict() || v.is_undefined() ||
         (v.is_object() && v.object_ref().iterable());
}

}  // namespace

Value filter_forceescape(Interp&, const Value& v, Args& a) {
  Params p(a, "forceescape", {});
  return Value::string(html_escape(to_str(v)), true);
}

Value filter_striptags(Interp&, const Value& v, Args& a) {
  Params p(a, "striptags", {});
  return Value::string(html_unescape(collapse_spaces(strip_tag_marks(strip_comments(to_str(v))))));
}

Value filter_urlencode(Interp&, const Value& v, Args& a) {
  Params p(a, "urlencode", {});
  if (v.is_string() || !iterable(v)) return Value::string(url_quote(v, false));
  ValueList pairs;
  if (v.is_dict()) {
    for (const auto& [key, value] : v.dict_obj().entries) pairs.push_back(Value::tuple({key, value}));
  } else {
    pairs = iterate(v);
  }
  std::string out;
  for (const Value& pair : pairs) {
    if (!iterable(pair)) fail("cannot unpack non-iterable " + type_name(pair) + " object");
    ValueList kv = iterate(pair);
    if (kv.size() != 2)
      fail(kv.size() < 2 ? "not enough values to unpack (expected 2, got " + std::to_string(kv.size()) + ")"
                         : std::string("too many values to unpack (expected 2)"));
    if (!out.empty()) out += '&';  // every pair writes at least "="
    out += url_quote(kv[0], true);
    out += '=';
    out += url_quote(kv[1], true);
    check_size(out.size(), "urlencode");
  }
  return Value::string(std::move(out));
}

Value filter_xmlattr(Interp& in, const Value& v, Args& a) {
  Params p(a, "xmlattr", {"autospace"});
  bool autospace = p.flag(0, true);
  if (v.is_undefined()) throw UndefinedError(v.undefined_hint().empty() ? "value is undefined" : v.undefined_hint());
  if (!v.is_dict()) fail("'" + type_name(v) + "' object has no attribute 'items'");
  std::string out;
  for (const auto& [key, value] : v.dict_obj().entries) {
    if (value.is_none() || value.is_undefined()) continue;
    if (!key.is_string()) fail("expected string or bytes-like object, got '" + type_name(key) + "'");
    // Blanks, "/", ">" and "=" would let a key end the attribute early.
    if (key.as_string().find_first_of(" \t\n\r\f\v/>=") != std::string::npos)
      fail("Invalid character in attribute name: " + to_repr(key));
    if (!out.empty() || autospace) out += ' ';
    out += escape_text(key);
    out += "=\"";
    out += escape_text(value);
    out += '"';
    check_size(out.size(), "xmlattr");
  }
  return Value::string(std::move(out), in.autoescape());
}

}  // namespace jinja
