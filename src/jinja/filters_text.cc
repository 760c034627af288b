// Built-in filters that lay out text: filesizeformat, random, wordwrap.
#include <cmath>
#include <cstdio>
#include <vector>

#include "jinja/extra_filters.h"
#include "jinja/filter_args.h"
#include "jinja/format.h"
#include "jinja/renderer.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

using filter_args::check_size;
using filter_args::fail;
using filter_args::Params;

// Formats one double through a bounded buffer: snprintf never writes past it and always ends the
// text with a null. The format must hold exactly one conversion that takes a double.
std::string printf_text(const char* format, double d) {
  char buf[512];  // "%.1f" of the largest double needs 311 characters
  std::snprintf(buf, sizeof buf, format, d);
  return buf;
}

// ---- wordwrap ----

using Cps = std::vector<int>;

// The blanks the wrapper breaks lines at (ASCII only).
bool wrap_space(int cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r'; }
// A letter: a word character that is no decimal digit.
bool letter(int cp) { return is_py_word_cp(cp) && !is_py_decimal_cp(cp); }
// What may precede an em-dash ("--") between words.
bool word_punct(int cp) {
  return is_py_word_cp(cp) || cp == '!' || cp == '"' || cp == '\'' || cp == '&' || cp == '.' || cp == ',' || cp == '?';
}

// A half-open range [begin, end) of code point positions in the wrapped text. The splitters emit
// ranges that follow each other without gaps, so wrapping moves positions around and copies no
// text.
struct Chunk {
  std::size_t begin, end;
  std::size_t size() const { return end - begin; }
};

// Wraps one paragraph in two stages: a splitter cuts the text into unbreakable chunks, then wrap()
// packs them greedily into lines. Chunks refer to the caller's code points, so those must outlive
// both the wrapper and the lines it fills.
class Wrapper {
 public:
  Wrapper(const Cps& text, double width, bool width_is_int, bool break_long_words, bool break_on_hyphens)
      : c_(text),
        width_(width),
        width_is_int_(width_is_int),
        break_long_words_(break_long_words),
        break_on_hyphens_(break_on_hyphens) {}

  /// The wrapped lines, as `textwrap.wrap` without indents, tab expansion or blank replacement.
  void wrap(std::vector<std::vector<Chunk>>& lines) const {
    std::vector<Chunk> chunks = break_on_hyphens_ ? split_words() : split_blanks();
    if (width_ <= 0)
      fail("invalid width " + (width_is_int_ ? std::to_string(static_cast<long long>(width_)) : float_repr(width_)) +
           " (must be > 0)");
    // Reversed, so that the next chunk is at the back and can be popped, or shortened in place by
    // long_word(), cheaply.
    std::vector<Chunk> stack(chunks.rbegin(), chunks.rend());
    while (!stack.empty()) {
      std::vector<Chunk> line;
      double line_len = 0;
      // A blank left over from the previous break must not start a line. The first line keeps its
      // leading blanks, since `lines` is still empty then.
      if (!lines.empty() && all_blank(stack.back())) stack.pop_back();
      // Takes chunks while they fit. With width 5, "aaa bbb" takes "aaa" and the blank (4), then
      // stops because 4 + 3 > 5.
      while (!stack.empty() && line_len + static_cast<double>(stack.back().size()) <= width_) {
        line_len += static_cast<double>(stack.back().size());
        line.push_back(stack.back());
        stack.pop_back();
      }
      // Only a chunk wider than a whole line is handled here; one that merely missed the remaining
      // room waits for the next line. Without this step such a chunk would never fit and the loop
      // would not end.
      if (!stack.empty() && static_cast<double>(stack.back().size()) > width_) long_word(stack, line, line_len);
      // Drops the trailing blank, and also the empty piece long_word() adds when the line is
      // already full, because an empty range counts as blank.
      if (!line.empty() && all_blank(line.back())) line.pop_back();
      if (!line.empty()) lines.push_back(std::move(line));
    }
  }

 private:
  // Uses the wider Unicode notion of blank, unlike the ASCII-only splitters, so a word made only
  // of other Unicode spaces can also be dropped at a line edge. True for an empty range.
  bool all_blank(const Chunk& ch) const {
    for (std::size_t k = ch.begin; k < ch.end; ++k)
      if (!is_py_space_cp(c_[k])) return false;
    return true;
  }

  std::size_t dash_run(std::size_t at) const {
    std::size_t k = at;
    while (k < c_.size() && c_[k] == '-') ++k;
    return k - at;
  }
  // "-{2,}" followed by a word character, at `at`.
  bool em_dash_at(std::size_t at) const {
    std::size_t run = dash_run(at);
    return run >= 2 && at + run < c_.size() && is_py_word_cp(c_[at + run]);
  }
  // Positions past the end count as no letter, so callers may look ahead freely. Looking back
  // needs their own check, as `k` is unsigned.
  bool is_letter(std::size_t k) const { return k < c_.size() && letter(c_[k]); }

  // Alternates runs of blanks and runs of non-blanks; hyphens have no effect here.
  std::vector<Chunk> split_blanks() const {
    std::vector<Chunk> out;
    std::size_t i = 0;
    while (i < c_.size()) {
      std::size_t j = i;
      bool blank = wrap_space(c_[i]);
      while (j < c_.size() && wrap_space(c_[j]) == blank) ++j;
      out.push_back({i, j});
      i = j;
    }
    return out;
  }

  // Blank runs, em-dashes between words, and words that may break after a
  // hyphen between letters ("long-term" -> "long-", "term").
  std::vector<Chunk> split_words() const {
    std::vector<Chunk> out;
    const std::size_t n = c_.size();
    std::size_t p = 0;
    while (p < n) {
      if (wrap_space(c_[p])) {
        std::size_t q = p;
        while (q < n && wrap_space(c_[q])) ++q;
        out.push_back({p, q});
        p = q;
        continue;
      }
      if (p > 0 && word_punct(c_[p - 1]) && em_dash_at(p)) {
        std::size_t q = p + dash_run(p);
        out.push_back({p, q});
        p = q;
        continue;
      }
      // Starting at p + 1 gives every chunk at least one character, so the outer loop always
      // advances.
      std::size_t q = p + 1;
      for (;; ++q) {
        // Both sides of the hyphen need two letters, or a letter, a hyphen and a letter. So
        // "e-mail" stays whole, while "x-y-zed" splits into "x-y-" and "zed".
        if (q < n && c_[q] == '-' &&
            ((q >= 2 && is_letter(q - 2) && is_letter(q - 1)) ||
             (q >= 3 && is_letter(q - 3) && c_[q - 2] == '-' && is_letter(q - 1))) &&
            is_letter(q + 1) && (is_letter(q + 2) || (q + 2 < n && c_[q + 2] == '-' && is_letter(q + 3)))) {
          ++q;  // the hyphen stays with the first part
          break;
        }
        if (q == n || wrap_space(c_[q])) break;
        // Stops before an em-dash so that the next pass emits it as its own chunk: "foo--bar"
        // gives "foo", "--", "bar".
        if (word_punct(c_[q - 1]) && em_dash_at(q)) break;
      }
      out.push_back({p, q});
      p = q;
    }
    return out;
  }

  // Places a chunk wider than the line: cuts off a piece that fits, or, when breaking is off, lets
  // it overflow on a line of its own. If breaking is off and the line has content, nothing moves
  // and the chunk is met again on the next line.
  void long_word(std::vector<Chunk>& stack, std::vector<Chunk>& line, double line_len) const {
    double space_left = width_ < 1 ? 1 : width_ - line_len;
    if (break_long_words_) {
      if (!width_is_int_) fail("slice indices must be integers or None or have an __index__ method");
      // May be 0 when the line is exactly full. It stays below the chunk's size, because the chunk
      // is wider than the width, so the cut leaves a remainder.
      std::size_t end = static_cast<std::size_t>(space_left);
      Chunk& chunk = stack.back();
      if (break_on_hyphens_ && static_cast<double>(chunk.size()) > space_left) {
        // Break after the last hyphen that has something other than hyphens before it.
        std::size_t k = std::min(end, chunk.size());
        while (k > 0 && c_[chunk.begin + k - 1] != '-') --k;
        // A hyphen in first place has nothing before it and is no break point. With width 6 and an
        // empty line, "123-456-789" finds k = 4, so "123-" is cut off and "456-789" remains.
        if (k > 1) {
          std::size_t hyphen = k - 1;
          for (std::size_t m = 0; m < hyphen; ++m)
            if (c_[chunk.begin + m] != '-') {
              end = hyphen + 1;
              break;
            }
        }
      }
      line.push_back({chunk.begin, chunk.begin + end});
      // Shortens the chunk on the stack in place; the rest is considered again for the next line.
      chunk.begin += end;
    } else if (line.empty()) {
      line.push_back(stack.back());
      stack.pop_back();
    }
  }

  const Cps& c_;
  double width_;
  bool width_is_int_;
  bool break_long_words_;
  bool break_on_hyphens_;
};

void append_cps(std::string& out, const Cps& c, std::size_t begin, std::size_t end) {
  for (std::size_t k = begin; k < end; ++k) append_cp(out, c[k]);
}

}  // namespace

// Wraps each paragraph on its own, so existing line breaks survive. A blank paragraph yields no
// lines but still gets its separator, which keeps empty lines in the output.
Value filter_wordwrap(Interp&, const Value& v, Args& a) {
  Params p(a, "wordwrap", {"width", "break_long_words", "wrapstring", "break_on_hyphens"});
  if (v.is_undefined()) throw UndefinedError(v.undefined_hint().empty() ? "value is undefined" : v.undefined_hint());
  if (!v.is_string()) fail("'" + type_name(v) + "' object has no attribute 'splitlines'");
  Value width = p.value(0, Value::integer(79));
  if (!width.is_number()) fail("'<=' not supported between instances of '" + type_name(width) + "' and 'int'");
  const bool break_long_words = p.flag(1, true), break_on_hyphens = p.flag(3, true);
  Value wrapstring = p.value(2, Value::none());
  if (wrapstring.is_none()) wrapstring = Value::string("\n");
  if (!wrapstring.is_string()) fail("'" + type_name(wrapstring) + "' object has no attribute 'join'");
  // Refers into `wrapstring`, which must therefore stay unchanged until the output is built.
  const std::string& sep = wrapstring.as_string();
  // A safe wrap string escapes the plain lines it joins.
  const bool markup = wrapstring.is_markup();
  std::string out;
  bool first_paragraph = true;
  for (const std::string& paragraph : py_splitlines(v.as_string())) {
    if (!first_paragraph) out += sep;
    first_paragraph = false;
    // Decoded to code points so that the width counts characters, not UTF-8 bytes.
    Cps cps;
    for (std::size_t i = 0; i < paragraph.size();) {
      int cp;
      std::size_t n = decode_cp(paragraph, i, cp);
      if (cp < 0) cp = static_cast<unsigned char>(paragraph[i]);  // a stray byte stays one character
      cps.push_back(cp);
      i += n;
    }
    Wrapper wrapper(cps, width.as_float(), width.is_integral(), break_long_words, break_on_hyphens);
    std::vector<std::vector<Chunk>> lines;
    wrapper.wrap(lines);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      if (l) out += sep;
      std::string text;
      for (const Chunk& ch : lines[l]) append_cps(text, cps, ch.begin, ch.end);
      // Escaping comes after wrapping, so "&" counts as one column rather than the five of its
      // entity.
      out += markup ? html_escape(text) : text;
      check_size(out.size(), "wordwrap");
    }
  }
  return Value::string(std::move(out), markup);
}

// Accepts numbers and numeric strings. Values below one unit step are shown as whole bytes, larger
// ones with one decimal in the largest fitting unit.
Value filter_filesizeformat(Interp&, const Value& v, Args& a) {
  Params p(a, "filesizeformat", {"binary"});
  double bytes;
  if (v.is_number()) {
    bytes = v.as_float();
  } else if (v.is_string()) {
    auto parsed = parse_float(v.as_string());
    if (!parsed) fail("could not convert string to float: " + to_repr(v));
    bytes = *parsed;
  } else {
    fail("float() argument must be a string or a real number, not '" + type_name(v) + "'");
  }
  const bool binary = p.flag(0);
  const double base = binary ? 1024 : 1000;
  if (bytes == 1) return Value::string("1 Byte");
  // Negative values of whatever size also land here, so -5000 gives "-5000 Bytes".
  if (bytes < base) {
    if (std::isinf(bytes)) fail("cannot convert float infinity to integer");
    double whole = std::trunc(bytes);
    // The zero test also catches negative zero: -0.5 truncates to -0.0, which would otherwise
    // print as "-0".
    return Value::string((whole == 0 ? std::string("0") : printf_text("%.0f", whole)) + " Bytes");
  }
  static const char* const kDecimal[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  static const char* const kBinary[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  // Decimal units from 1e6: 1e24 and 1e27 are not exact doubles, so the
  // comparison with the exact power of ten is `<=` for the rounded-down 1e24.
  static const double kDecimalUnits[] = {1e6, 1e9, 1e12, 1e15, 1e18, 1e21, 1e24, 1e27};
  // `unit` is the upper bound of the chosen step, one factor above the unit named, which is why
  // the result multiplies by `base`. For 1500000 the loop stops at 1e9 with i = 1, and 1000 *
  // 1500000 / 1e9 gives "1.5 MB".
  double unit = 0;
  std::size_t i = 0;
  for (; i < 8; ++i) {
    unit = binary ? std::ldexp(1.0, 10 * static_cast<int>(i + 2)) : kDecimalUnits[i];
    bool below = !binary && i == 6 ? bytes <= unit : bytes < unit;
    if (below) break;
  }
  // Past the last bound `unit` still holds its final value, so huge sizes stay in the largest
  // unit: 5e27 gives "5000.0 YB".
  if (i == 8) i = 7;
  return Value::string(printf_text("%.1f", base * bytes / unit) + " " + (binary ? kBinary[i] : kDecimal[i]));
}

// Picks one character, list item or mapping value with the interpreter's own random source. Empty
// and undefined input give an undefined value with a hint instead of an error.
Value filter_random(Interp& in, const Value& v, Args& a) {
  Params p(a, "random", {});
  const Value empty = Value::undefined("No random item, sequence was empty.");
  switch (v.kind()) {
    case Kind::Undefined:
      return empty;
    case Kind::String: {
      std::size_t count = utf8_length(v.as_string());
      if (count == 0) return empty;
      std::size_t pick = static_cast<std::size_t>(in.random_below(count));
      const std::string& s = v.as_string();
      std::size_t i = 0;
      // Characters vary in byte length, so the chosen one is reached by decoding from the start.
      for (std::size_t k = 0; k < pick; ++k) {
        int cp;
        i += decode_cp(s, i, cp);
      }
      int cp;
      return Value::string(s.substr(i, decode_cp(s, i, cp)), v.is_markup());  // read by index: stays safe
    }
    case Kind::List: {
      const ValueList& items = v.items();
      if (items.empty()) return empty;
      return items[static_cast<std::size_t>(in.random_below(items.size()))];
    }
    case Kind::Dict: {
      // A mapping is read by position as a key, like any sequence.
      const auto& entries = v.dict_obj().entries;
      if (entries.empty()) return empty;
      Value key = Value::integer(static_cast<std::int64_t>(in.random_below(entries.size())));
      // The lookup succeeds only if the drawn position is itself a key: {0: "a", 1: "b"} works,
      // while a mapping with only string keys fails with a KeyError.
      if (const Value* found = v.dict_obj().find(key)) return *found;
      fail("KeyError: " + to_repr(key));
    }
    default:
      fail("object of type '" + type_name(v) + "' has no len()");
  }
}

}  // namespace jinja
