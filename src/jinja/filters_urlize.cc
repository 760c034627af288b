// The `urlize` filter: links for web addresses and e-mail addresses in a text.
//
// Words are recognised exactly as the patterns of the reference engine do,
// written out as scans (each linear in the word) instead of a regex engine.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "jinja/extra_filters.h"
#include "jinja/filter_args.h"
#include "jinja/renderer.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

using filter_args::check_size;
using filter_args::escape_text;
using filter_args::fail;
using filter_args::Params;

using Cps = std::vector<int>;

// Escapes a text, cuts it into runs of blanks and words, and rewrites words that look like
// addresses into HTML anchors. filter_urlize reads the options once, then hands each word to
// link_word, which peels opening and closing marks off the word, balances brackets and picks the
// form of the link. Recognition works on code points, while cutting and joining work on UTF-8
// bytes, so a word is decoded before the host and e-mail scans see it. The options, including the
// check of scheme prefixes by valid_scheme, must be complete before the first word is handled.
Cps code_points(std::string_view s) {
  Cps out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    int cp;
    i += decode_cp(s, i, cp);
    out.push_back(cp);
  }
  return out;
}

/// A letter of a case-insensitive pattern: ASCII either case, and the few
/// other characters whose simple case mapping lands on it.
bool ci_letter(int cp, char lower) {
  if (cp < 0x80) return cp == lower || cp == lower - 32;
  if (lower == 'i') return cp == 0x130 || cp == 0x131;
  if (lower == 's') return cp == 0x17f;
  if (lower == 'k') return cp == 0x212a;
  return false;
}
bool ci_az(int cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return cp == 0x130 || cp == 0x131 || cp == 0x17f || cp == 0x212a;
}
bool ci_literal(const Cps& c, std::size_t at, std::string_view lit) {
  // Clamping `at` keeps the unsigned subtraction from wrapping past the end, and a word too short
  // for the literal fails before c[at + k] is read.
  if (c.size() - std::min(at, c.size()) < lit.size()) return false;
  for (std::size_t k = 0; k < lit.size(); ++k) {
    char ch = lit[k];
    bool ok = ch >= 'a' && ch <= 'z' ? ci_letter(c[at + k], ch) : c[at + k] == ch;
    if (!ok) return false;
  }
  return true;
}
// ':', '/', '?' and '#' are not host characters, so a greedy scan stops exactly where rest_ok
// takes over and no backtracking is needed.
bool host_char(int cp) { return is_py_word_cp(cp) || cp == '%' || cp == '-' || cp == '.'; }
bool hex_char(int cp) { return is_py_decimal_cp(cp) || (cp >= 'a' && cp <= 'f') || (cp >= 'A' && cp <= 'F'); }

/// What may follow the host: an optional port of one to five digits, then
/// nothing or a path, query or fragment.
bool rest_ok(const Cps& c, std::size_t k) {
  if (k < c.size() && c[k] == ':') {
    std::size_t digits = 0;
    while (k + 1 + digits < c.size() && is_py_decimal_cp(c[k + 1 + digits])) ++digits;
    // The whole digit run is counted, so six digits fail instead of five of them matching.
    // ":8080/x" counts 4 and moves k to the '/'.
    if (digits < 1 || digits > 5) return false;
    k += 1 + digits;
  }
  if (k == c.size()) return true;
  if (c[k] != '/' && c[k] != '?' && c[k] != '#') return false;
  for (; k < c.size(); ++k)
    if (is_py_space_cp(c[k])) return false;
  return true;
}

std::size_t host_end(const Cps& c, std::size_t from) {
  while (from < c.size() && host_char(c[from])) ++from;
  return from;
}

/// Labels of a host name: the pieces between dots, each of `min`..`max` characters.
bool labels_ok(const Cps& c, std::size_t from, std::size_t to, std::size_t min, std::size_t max) {
  std::size_t len = 0;
  for (std::size_t k = from; k < to; ++k) {
    if (c[k] == '.') {
      if (len < min || len > max) return false;
      len = 0;
    } else {
      ++len;
    }
  }
  // The last label has no dot behind it and is checked here. An empty range counts as one label of
  // length 0.
  return len >= min && len <= max;
}

// "(https?://|www\.)(([\w%-]+\.)+)?([a-z]{2,63}|xn--[\w%]{2,59})" then the rest.
bool named_host(const Cps& c, std::size_t from) {
  std::size_t end = host_end(c, from);
  if (!rest_ok(c, end)) return false;
  std::size_t dot = end;
  while (dot > from && c[dot - 1] != '.') --dot;
  const std::size_t tld = dot;  // first character of the last label
  if (tld > from && !labels_ok(c, from, tld - 1, 1, SIZE_MAX)) return false;
  const std::size_t len = end - tld;
  if (len >= 2 && len <= 63 &&
      std::all_of(c.begin() + static_cast<std::ptrdiff_t>(tld), c.begin() + static_cast<std::ptrdiff_t>(end), ci_az))
    return true;
  // The bounds include the four characters of "xn--": 4 + 2 gives 6 and 4 + 59 gives 63.
  if (!ci_literal(c, tld, "xn--") || len < 6 || len > 63) return false;
  return std::all_of(c.begin() + static_cast<std::ptrdiff_t>(tld + 4), c.begin() + static_cast<std::ptrdiff_t>(end),
                     [](int cp) { return is_py_word_cp(cp) || cp == '%'; });
}

// "([\w%-]{2,63}\.)+(com|net|int|edu|gov|org|info|mil)" then the rest.
bool bare_domain(const Cps& c) {
  std::size_t end = host_end(c, 0);
  if (!rest_ok(c, end)) return false;
  std::size_t tld = end;
  while (tld > 0 && c[tld - 1] != '.') --tld;
  // A host without a dot leaves tld at 0 and is refused. "ab.com" passes, while "a.com" fails
  // because its label has one character.
  if (tld == 0 || !labels_ok(c, 0, tld - 1, 2, 63)) return false;
  static constexpr std::string_view kTlds[] = {"com", "net", "int", "edu", "gov", "org", "info", "mil"};
  for (std::string_view t : kTlds)
    if (end - tld == t.size() && ci_literal(c, tld, t)) return true;
  return false;
}

// "\d{1,3}(\.\d{1,3}){3}" then the rest.
bool ipv4_host(const Cps& c, std::size_t from) {
  std::size_t k = from;
  for (int group = 0; group < 4; ++group) {
    if (group > 0) {
      if (k >= c.size() || c[k] != '.') return false;
      ++k;
    }
    std::size_t digits = 0;
    while (k < c.size() && is_py_decimal_cp(c[k])) ++k, ++digits;
    if (digits < 1 || digits > 3) return false;
  }
  return rest_ok(c, k);
}

// "\[([\da-f]{0,4}:){2}([\da-f]{0,4}:?){1,6}]" then the rest.
bool ipv6_host(const Cps& c, std::size_t from) {
  if (from >= c.size() || c[from] != '[') return false;
  std::size_t close = from + 1;
  while (close < c.size() && (hex_char(c[close]) || c[close] == ':')) ++close;
  if (close >= c.size() || c[close] != ']' || !rest_ok(c, close + 1)) return false;
  const std::size_t begin = from + 1, len = close - begin;
  // Two groups of up to 4 + 1 characters and six more of the same size make 40, which also bounds
  // the table and the recursion below.
  if (len > 40) return false;  // the longest form the pattern allows
  auto hex_run = [&](std::size_t pos, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
      if (pos + k >= len || !hex_char(c[begin + pos + k])) return false;
    return true;
  };
  // tail[pos][groups]: whether content[pos:] is `groups`..6 more groups of "h{0,4}:?"; -1 unknown.
  std::vector<signed char> memo((len + 1) * 7, -1);
  std::function<bool(std::size_t, int)> tail = [&](std::size_t pos, int groups) -> bool {
    // At least one group must be used, though it may be empty: for "[::]" the search starts at the
    // end and succeeds once groups is 1.
    if (groups >= 1 && pos == len) return true;
    if (groups == 6) return false;
    signed char& m = memo[pos * 7 + static_cast<std::size_t>(groups)];
    if (m >= 0) return m;
    bool ok = false;
    // Each run length is tried with the optional colon and without it; the table lets a pair of
    // position and group count be worked out once.
    for (std::size_t n = 0; n <= 4 && !ok && hex_run(pos, n); ++n) {
      if (pos + n < len && c[begin + pos + n] == ':' && tail(pos + n + 1, groups + 1)) ok = true;
      if (!ok && tail(pos + n, groups + 1)) ok = true;
    }
    m = ok ? 1 : 0;
    return ok;
  };
  for (std::size_t a = 0; a <= 4 && hex_run(0, a); ++a) {
    if (a >= len || c[begin + a] != ':') continue;
    for (std::size_t b = 0; b <= 4 && hex_run(a + 1, b); ++b) {
      std::size_t at = a + 1 + b;
      if (at < len && c[begin + at] == ':' && tail(at + 1, 0)) return true;
    }
  }
  return false;
}

bool is_web_address(const Cps& c) {
  // The value is the length of the scheme, 8 or 7, and doubles as the index where the host starts;
  // 0 means no scheme.
  std::size_t scheme = ci_literal(c, 0, "https://") ? 8 : ci_literal(c, 0, "http://") ? 7 : 0;
  if (scheme && (named_host(c, scheme) || ipv4_host(c, scheme) || ipv6_host(c, scheme))) return true;
  if (ci_literal(c, 0, "www.") && named_host(c, 4)) return true;
  // A word whose scheme branch failed cannot pass here, since "http" is followed by a ':' without
  // digits, which rest_ok refuses.
  return bare_domain(c);
}

// "^\S+@\w[\w.-]*\.\w+$" on c[from:].
bool is_email(const Cps& c, std::size_t from) {
  // The pattern allows no '@' after the one it matches, so the last one counts; `at` ends just
  // past it.
  std::size_t at = c.size();
  while (at > from && c[at - 1] != '@') --at;
  if (at <= from + 1) return false;  // no "@", or nothing before it
  for (std::size_t k = from; k < at; ++k)
    if (is_py_space_cp(c[k])) return false;
  std::size_t dot = c.size();
  while (dot > at && c[dot - 1] != '.') --dot;
  if (dot <= at + 1 || dot == c.size()) return false;  // the last "." needs a word before and after it
  if (!is_py_word_cp(c[at])) return false;
  for (std::size_t k = at + 1; k + 1 < dot; ++k)
    if (!is_py_word_cp(c[k]) && c[k] != '.' && c[k] != '-') return false;
  for (std::size_t k = dot; k < c.size(); ++k)
    if (!is_py_word_cp(c[k])) return false;
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

/// Moves closing marks from the tail back into the word while the word opens
/// more than it closes (a link ending in ")" keeps it).
void balance(std::string& middle, std::string& tail, std::string_view open, std::string_view close) {
  long opens = py_count(middle, open), closes = py_count(middle, close);
  if (opens <= closes) return;
  // The count in the tail caps the moves, so each find below succeeds. The word "x_(b" with the
  // tail ")." becomes "x_(b)" and ".".
  long moves = std::min(opens, py_count(tail, close));
  std::size_t end = 0;
  for (long k = 0; k < moves; ++k) end = tail.find(close, end) + close.size();
  middle.append(tail, 0, end);
  tail.erase(0, end);
}

// Settings shared by the words of one call. The attribute strings carry their own leading space
// and escaped values, so they are appended after the href as they are, and an empty target_attr
// adds nothing.
struct LinkOptions {
  std::optional<Value> trim_limit;
  std::string rel_attr, target_attr;
  std::vector<std::string> extra_schemes;
};

std::string trim_url(const std::string& url, const LinkOptions& o) {
  if (!o.trim_limit) return url;
  const Value& limit = *o.trim_limit;
  const std::int64_t len = static_cast<std::int64_t>(utf8_length(url));
  // A float can be compared with the length but cannot slice, so it fails only when shortening
  // would be needed.
  if (limit.is_float()) {
    if (static_cast<double>(len) > limit.as_float()) fail("slice indices must be integers or None");
    return url;
  }
  if (!limit.is_integral()) fail("'>' not supported between instances of 'int' and '" + type_name(limit) + "'");
  std::int64_t n = limit.as_int();
  if (len <= n) return url;
  // A negative limit counts from the end: 20 characters with -5 keep 15, and a limit below -20
  // keeps none. The "..." comes on top of that.
  std::int64_t keep = n >= 0 ? n : std::max<std::int64_t>(0, len + n);
  ValueList chars = chars_of(url);
  std::string out;
  for (std::int64_t k = 0; k < keep; ++k) out += chars[static_cast<std::size_t>(k)].as_string();
  return out + "...";
}

void link_word(std::string& out, std::string_view word, const LinkOptions& o) {
  std::size_t h = 0;
  // Marks may be mixed and repeated, so the loop runs until neither a raw mark nor "&lt;" comes
  // next. h never exceeds the word's size, which keeps substr valid.
  for (;;) {
    if (h < word.size() && (word[h] == '(' || word[h] == '<'))
      ++h;
    else if (word.substr(h, 4) == "&lt;")
      h += 4;
    else
      break;
  }
  std::string head(word.substr(0, h)), middle(word.substr(h)), tail;
  static constexpr std::string_view kEnds[] = {")", ">", ".", ",", "\n", "&gt;"};
  if (std::any_of(std::begin(kEnds), std::end(kEnds), [&](std::string_view e) {
        return middle.size() >= e.size() && middle.compare(middle.size() - e.size(), e.size(), e) == 0;
      })) {
    // The leftmost start from which the word ends in closing marks only.
    const std::size_t n = middle.size();
    std::vector<char> ends(n + 1, 0);
    ends[n] = 1;
    std::size_t start = n;
    // ends[i] says that everything from i on is closing marks. The scan cannot stop at the first
    // 0, because the inside of "&gt;" is 0 too: for "a&gt;." positions 5 and 1 are set, and start
    // becomes 1.
    for (std::size_t i = n; i-- > 0;) {
      char ch = middle[i];
      bool single = (ch == ')' || ch == '>' || ch == '.' || ch == ',' || ch == '\n') && ends[i + 1];
      bool entity = i + 4 <= n && middle.compare(i, 4, "&gt;") == 0 && ends[i + 4];
      ends[i] = single || entity;
      if (ends[i]) start = i;
    }
    tail = middle.substr(start);
    middle.resize(start);
  }
  balance(middle, tail, "(", ")");
  balance(middle, tail, "<", ">");
  balance(middle, tail, "&lt;", "&gt;");

  Cps cps = code_points(middle);
  std::string linked;
  if (is_web_address(cps)) {
    const bool has_scheme = starts_with(middle, "https://") || starts_with(middle, "http://");
    linked = "<a href=\"" + std::string(has_scheme ? "" : "https://") + middle + "\"" + o.rel_attr + o.target_attr +
             ">" + trim_url(middle, o) + "</a>";
  } else if (starts_with(middle, "mailto:") && is_email(cps, 7)) {
    linked = "<a href=\"" + middle + "\">" + middle.substr(7) + "</a>";
  } else if (middle.find('@') != std::string::npos && !starts_with(middle, "www.") && !starts_with(middle, "@") &&
             middle.find(':') == std::string::npos && is_email(cps, 0)) {
    linked = "<a href=\"mailto:" + middle + "\">" + middle + "</a>";
  } else {
    linked = middle;
    // At most one prefix wraps the word, because afterwards it starts with '<', which valid_scheme
    // lets no prefix contain. A word equal to the prefix stays plain.
    for (const std::string& scheme : o.extra_schemes)
      if (linked != scheme && starts_with(linked, scheme))
        linked = "<a href=\"" + linked + "\"" + o.rel_attr + o.target_attr + ">" + linked + "</a>";
  }
  out += head;
  out += linked;
  out += tail;
}

/// "^([\w.+-]{2,}:(/){0,2})$"
bool valid_scheme(std::string_view s) {
  Cps c = code_points(s);
  std::size_t k = 0;
  while (k < c.size() && (is_py_word_cp(c[k]) || c[k] == '.' || c[k] == '+' || c[k] == '-')) ++k;
  // Two characters are needed before the colon, so "tel:" passes and "a:" does not. The check also
  // ensures that k is in range for the subtraction below.
  if (k < 2 || k >= c.size() || c[k] != ':') return false;
  std::size_t slashes = c.size() - k - 1;
  return slashes <= 2 &&
         std::all_of(c.begin() + static_cast<std::ptrdiff_t>(k + 1), c.end(), [](int cp) { return cp == '/'; });
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::string word;
    while (i < s.size()) {
      int cp;
      std::size_t n = decode_cp(s, i, cp);
      i += n;
      if (is_py_space_cp(cp)) break;
      word.append(s.substr(i - n, n));
    }
    if (!word.empty()) out.push_back(std::move(word));
  }
  return out;
}

}  // namespace

Value filter_urlize(Interp& in, const Value& v, Args& a) {
  Params p(a, "urlize", {"trim_url_limit", "nofollow", "target", "rel", "extra_schemes"});
  LinkOptions o;
  if (p.get(0) && !p.get(0)->is_none()) o.trim_limit = *p.get(0);
  // A sorted set drops duplicates and fixes the order: rel "me" with nofollow gives "me nofollow
  // noopener".
  std::set<std::string> rel_parts{"noopener"};
  if (const Value* rel = p.get(3); rel && rel->truthy()) {
    if (!rel->is_string()) fail("'" + type_name(*rel) + "' object has no attribute 'split'");
    for (std::string& part : split_words(rel->as_string())) rel_parts.insert(std::move(part));
  }
  if (p.flag(1)) rel_parts.insert("nofollow");
  std::string rel;
  for (const std::string& part : rel_parts) rel += (rel.empty() ? "" : " ") + part;
  o.rel_attr = " rel=\"" + html_escape(rel) + "\"";
  if (const Value* target = p.get(2); target && target->truthy())
    o.target_attr = " target=\"" + escape_text(*target) + "\"";
  if (const Value* schemes = p.get(4); schemes && !schemes->is_none()) {
    for (const Value& scheme : iterate(*schemes)) {
      if (!scheme.is_string()) fail("expected string or bytes-like object, got '" + type_name(scheme) + "'");
      if (!valid_scheme(scheme.as_string())) fail(to_repr(scheme) + " is not a valid URI scheme prefix.");
      o.extra_schemes.push_back(scheme.as_string());
    }
  }
  // Escaping comes before the search, so link_word can join pieces without escaping them again,
  // and for that reason it treats "&lt;" and "&gt;" as marks.
  const std::string text = escape_text(v);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A run of blanks is copied as it is; a word in between may become a link.
    std::size_t j = i;
    bool blank = false;
    while (j < text.size()) {
      int cp;
      std::size_t n = decode_cp(text, j, cp);
      bool is_blank = is_py_space_cp(cp);
      // The first character settles the kind of the run, which ends where the kind changes, so a
      // run is never empty.
      if (j == i) blank = is_blank;
      if (is_blank != blank) break;
      j += n;
    }
    if (blank)
      out.append(text, i, j - i);
    else
      link_word(out, std::string_view(text).substr(i, j - i), o);
    check_size(out.size(), "urlize");
    i = j;
  }
  return Value::string(std::move(out), in.autoescape());
}

}  // namespace jinja
