/*
 * Turns template source into a flat token list that ends with Eof. The constructor normalises
 * newlines, then run calls root until the source is used up; each call emits the text before the
 * next tag, if there is some, and handles that tag. Comments are skipped, raw sections become
 * plain data, and other tags go to inside, which splits the expression into names, numbers,
 * strings and operators. The methods share pos_, line_ and line_starting_, so code that moves pos_
 * past a newline or a tag end has to update the other two as well. The first error throws
 * TemplateSyntaxError.
 */
#include "jinja/lexer.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "jinja/errors.h"

namespace jinja {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Writes one code point in one to four bytes, with six bits in each continuation byte: 0x20ac
// becomes e2 82 ac. It does no range check; string_literal first rejects surrogates and values
// above 0x10ffff, and its octal escapes reach at most 0777.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

class Lexer {
 public:
  // Both "\r\n" and a lone "\r" become "\n", so the rest of the lexer has one newline character to
  // count. At most one trailing newline is dropped, after this conversion: "a\r\n\r\n" ends up as
  // "a\n".
  Lexer(std::string_view src, const std::string& name, const LexerOptions& opt) : name_(name), opt_(opt) {
    src_.reserve(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
      if (src[i] == '\r') {
        src_ += '\n';
        if (i + 1 < src.size() && src[i + 1] == '\n') ++i;
      } else {
        src_ += src[i];
      }
    }
    if (!opt_.keep_trailing_newline && !src_.empty() && src_.back() == '\n') src_.pop_back();
  }

  // Call it once per Lexer, because the token list is moved out at the end.
  std::vector<Token> run() {
    while (pos_ < src_.size()) root();
    push(Tok::Eof, "");
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& msg) { throw TemplateSyntaxError(msg, name_, line_); }

  void push(Tok t, std::string v) {
    Token tok;
    tok.type = t;
    tok.line = line_;
    tok.value = std::move(v);
    out_.push_back(std::move(tok));
  }

  void count_lines(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (src_[i] == '\n') ++line_;
  }

  // Text before a tag, with the tag's whitespace control applied.
  std::string strip_text(std::string text, char sign, bool lstrip_allowed) {
    if (sign == '-') {
      std::size_t end = text.size();
      while (end > 0 && is_space(text[end - 1])) --end;
      text.resize(end);
    } else if (sign != '+' && opt_.lstrip_blocks && lstrip_allowed) {
      // Removes only the indentation between the last newline and the tag: "a\n  " becomes "a\n",
      // while "a\n b " stays whole.
      std::size_t nl = text.rfind('\n');
      std::size_t l_pos = nl == std::string::npos ? 0 : nl + 1;
      // Text without a newline begins a line only if the previous tag ended at one, which
      // line_starting_ records. Without this test, the blank between two tags on one line would be
      // lost.
      if (l_pos > 0 || line_starting_) {
        bool ws = l_pos < text.size();
        for (std::size_t i = l_pos; i < text.size(); ++i)
          if (!is_space(text[i])) ws = false;
        if (ws) text.resize(l_pos);
      }
    }
    return text;
  }

  // The token is pushed before the lines are counted, so it carries line_ as it was before this
  // text. Counting uses the raw range, because the text may already be stripped.
  void emit_data(std::string text, std::size_t raw_from, std::size_t raw_to) {
    if (!text.empty()) push(Tok::Data, std::move(text));
    count_lines(raw_from, raw_to);
  }

  // Consumes the end of a block-like tag at pos_ ("+%}", "-%}\s*", "%}\n?").
  bool match_block_end(char close) {
    // Works on a copy of pos_, so a failed match leaves the lexer state unchanged and inside can
    // read the same "+" or "-" as an operator.
    std::size_t p = pos_;
    char sign = 0;
    if (p < src_.size() && (src_[p] == '+' || src_[p] == '-')) sign = src_[p++];
    if (p + 1 < src_.size() + 0 && src_.compare(p, 2, std::string{close, '}'}) == 0) {
      p += 2;
      if (sign == '-') {
        while (p < src_.size() && is_space(src_[p])) ++p;
      } else if (sign == 0 && opt_.trim_blocks && p < src_.size() && src_[p] == '\n') {
        ++p;
      }
      count_lines(pos_, p);
      line_starting_ = p > 0 && src_[p - 1] == '\n';
      pos_ = p;
      return true;
    }
    return false;
  }

  bool starts_raw(std::size_t p, std::size_t& after) {
    // p is just after "{%" and an optional sign.
    std::size_t q = p;
    while (q < src_.size() && is_space(src_[q])) ++q;
    if (src_.compare(q, 3, "raw") != 0) return false;
    q += 3;
    if (q < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[q])) || src_[q] == '_')) return false;
    while (q < src_.size() && is_space(src_[q])) ++q;
    if (src_.compare(q, 3, "-%}") == 0) {
      q += 3;
      while (q < src_.size() && is_space(src_[q])) ++q;
    } else if (src_.compare(q, 2, "%}") == 0) {
      // No newline is trimmed here, even with trim_blocks set, so it stays in the raw text.
      q += 2;
    } else {
      return false;
    }
    after = q;
    return true;
  }

  void root() {
    std::size_t start = pos_;
    std::size_t p = pos_;
    // A "{" opens a tag only when "{", "%" or "#" follows; otherwise, also as the last character,
    // it stays in the text.
    for (;;) {
      p = src_.find('{', p);
      if (p == std::string::npos || p + 1 >= src_.size()) {
        std::string text = src_.substr(start);
        emit_data(std::move(text), start, src_.size());
        pos_ = src_.size();
        return;
      }
      char c = src_[p + 1];
      if (c == '{' || c == '%' || c == '#') break;
      ++p;
    }
    char kind = src_[p + 1];
    std::size_t q = p + 2;
    char sign = 0;
    if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) sign = src_[q++];
    // Variable tags take no part in lstrip_blocks, so indentation before "{{" is kept unless a "-"
    // removes it.
    std::string text = strip_text(src_.substr(start, p - start), sign, kind != '{');
    emit_data(std::move(text), start, p);
    if (kind == '#') {
      std::size_t end = src_.find("#}", q);
      if (end == std::string::npos) fail("Missing end of comment tag");
      std::size_t tag_end = end;
      char esign = 0;
      // The test end > q keeps one sign from serving both ends: in "{#-#}" the "-" belongs to the
      // opening, and esign stays 0.
      if (end > q && (src_[end - 1] == '-' || src_[end - 1] == '+')) esign = src_[end - 1], tag_end = end - 1;
      (void)tag_end;
      pos_ = end + 2;
      if (esign == '-') {
        while (pos_ < src_.size() && is_space(src_[pos_])) ++pos_;
      } else if (esign == 0 && opt_.trim_blocks && pos_ < src_.size() && src_[pos_] == '\n') {
        ++pos_;
      }
      count_lines(p, pos_);
      line_starting_ = src_[pos_ - 1] == '\n';
      return;
    }
    std::size_t after = 0;
    // Has to come before the BlockBegin push, since a raw tag leaves no tokens of its own, only
    // its body as Data.
    if (kind == '%' && starts_raw(q, after)) {
      count_lines(p, after);
      line_starting_ = src_[after - 1] == '\n';
      raw(after);
      return;
    }
    pos_ = q;
    push(kind == '{' ? Tok::VarBegin : Tok::BlockBegin, "");
    inside(kind == '{' ? '}' : '%');
  }

  // Tries each "{%" in turn and takes the first that forms a complete endraw tag. Other tags stay
  // in the text, since nothing here tokenizes them.
  void raw(std::size_t from) {
    std::size_t p = from;
    for (;;) {
      p = src_.find("{%", p);
      if (p == std::string::npos) fail("Missing end of raw directive");
      std::size_t q = p + 2;
      char sign = 0;
      if (q < src_.size() && (src_[q] == '-' || src_[q] == '+')) sign = src_[q++];
      while (q < src_.size() && is_space(src_[q])) ++q;
      if (src_.compare(q, 6, "endraw") == 0) {
        std::size_t r = q + 6;
        while (r < src_.size() && is_space(src_[r])) ++r;
        std::size_t save_pos = pos_;
        pos_ = r;
        if (match_block_end('%')) {
          std::size_t end = pos_;
          pos_ = save_pos;
          std::string text = strip_text(src_.substr(from, p - from), sign, true);
          std::size_t lines_before = static_cast<std::size_t>(line_);
          (void)lines_before;
          emit_data(std::move(text), from, p);
          count_lines(p, end);
          line_starting_ = src_[end - 1] == '\n';
          pos_ = end;
          return;
        }
        pos_ = save_pos;
      }
      p += 2;
    }
  }

  // Reads up to the closing delimiter, which counts only while balance, the stack of expected
  // closers, is empty. In "{{ {'a': {}} }}" the first "}}" meets two open braces and becomes two
  // operators; the second one ends the tag.
  void inside(char close) {
    std::vector<char> balance;
    for (;;) {
      if (pos_ >= src_.size()) fail("unexpected end of template");
      char c = src_[pos_];
      if (is_space(c)) {
        if (c == '\n') ++line_;
        ++pos_;
        continue;
      }
      if (balance.empty()) {
        // Tried before the operators, or the "-" of "-%}" would be read as a minus.
        if (close == '%' && match_block_end('%')) {
          push(Tok::BlockEnd, "");
          return;
        }
        if (close == '}') {
          if (src_.compare(pos_, 3, "-}}") == 0) {
            std::size_t p = pos_ + 3;
            while (p < src_.size() && is_space(src_[p])) ++p;
            count_lines(pos_, p);
            line_starting_ = src_[p - 1] == '\n';
            pos_ = p;
            push(Tok::VarEnd, "");
            return;
          }
          if (src_.compare(pos_, 2, "}}") == 0) {
            pos_ += 2;
            line_starting_ = false;
            push(Tok::VarEnd, "");
            return;
          }
        }
      }
      if (std::isdigit(static_cast<unsigned char>(c))) {
        number();
        continue;
      }
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t p = pos_;
        while (p < src_.size() && (std::isalnum(static_cast<unsigned char>(src_[p])) || src_[p] == '_')) ++p;
        push(Tok::Name, src_.substr(pos_, p - pos_));
        pos_ = p;
        continue;
      }
      if (c == '\'' || c == '"') {
        string_literal(c);
        continue;
      }
      // Two-character operators come first because the first match wins; otherwise "//" would be
      // read as two "/".
      static const char* const ops[] = {"//", "**", "==", "!=", ">=", "<=", "+", "-", "/", "*", "%", "~", "[",
                                        "]",  "(",  ")",  "{",  "}",  ">",  "<", "=", ".", ":", "|", ",", ";"};
      bool matched = false;
      for (const char* op : ops) {
        std::size_t n = std::char_traits<char>::length(op);
        if (src_.compare(pos_, n, op) == 0) {
          std::string o(op);
          if (o == "(" || o == "[" || o == "{") {
            balance.push_back(o == "(" ? ')' : o == "[" ? ']' : '}');
          } else if (o == ")" || o == "]" || o == "}") {
            if (balance.empty()) fail("unexpected '" + o + "'");
            if (balance.back() != o[0])
              fail("unexpected '" + o + "', expected '" + std::string(1, balance.back()) + "'");
            balance.pop_back();
          }
          push(Tok::Op, o);
          pos_ += n;
          matched = true;
          break;
        }
      }
      if (!matched) fail(std::string("unexpected char '") + c + "' at " + std::to_string(pos_));
    }
  }

  static std::string digits_of(std::string_view s) {
    std::string d;
    for (char ch : s)
      if (ch != '_') d += ch;
    return d;
  }

  void number() {
    std::size_t p = pos_;
    auto digit_run = [&](std::size_t& i) {
      std::size_t begin = i;
      // An underscore is taken only between digits: "1_000" is read whole, while "1__0" stops
      // after the "1".
      while (i < src_.size() && (std::isdigit(static_cast<unsigned char>(src_[i])) ||
                                 (src_[i] == '_' && i > begin && i + 1 < src_.size() &&
                                  std::isdigit(static_cast<unsigned char>(src_[i + 1])))))
        ++i;
      return i > begin;
    };
    // Digits right after a dot form a bare integer, so "x.0.1" gives x, ".", 0, ".", 1 and not the
    // float 0.1.
    bool after_dot = pos_ > 0 && src_[pos_ - 1] == '.';
    // Prefixed integers.
    if (src_[p] == '0' && p + 1 < src_.size() && std::strchr("bBoOxX", src_[p + 1]) && src_[p + 1] != 0) {
      char k = static_cast<char>(std::tolower(static_cast<unsigned char>(src_[p + 1])));
      int base = k == 'b' ? 2 : k == 'o' ? 8 : 16;
      std::size_t i = p + 2;
      std::string d;
      while (i < src_.size()) {
        char ch = src_[i];
        if (ch == '_') {
          ++i;
          continue;
        }
        int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                : std::isxdigit(static_cast<unsigned char>(ch))
                    ? std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10
                    : 99;
        if (v >= base) break;
        d += ch;
        ++i;
      }
      // With no digit after the prefix, control falls through to the decimal path: "0x" gives the
      // integer 0, then the name x.
      if (!d.empty()) {
        Token t;
        t.type = Tok::Integer;
        t.line = line_;
        errno = 0;
        t.ival = static_cast<std::int64_t>(std::strtoull(d.c_str(), nullptr, base));
        // strtoull accepts values up to 2^64 - 1, so the upper half, which does not fit in
        // int64_t, is refused here.
        if (errno != 0 || std::strtoull(d.c_str(), nullptr, base) > 9223372036854775807ull)
          fail("integer literal too large");
        t.value = src_.substr(pos_, i - pos_);
        out_.push_back(t);
        pos_ = i;
        return;
      }
    }
    std::size_t i = p;
    digit_run(i);
    bool is_float = false;
    std::size_t j = i;
    // The dot needs a digit behind it, so in "1.real" it stays an operator.
    if (!after_dot && j < src_.size() && src_[j] == '.' && j + 1 < src_.size() &&
        std::isdigit(static_cast<unsigned char>(src_[j + 1]))) {
      ++j;
      digit_run(j);
      is_float = true;
      i = j;
    }
    if (!after_dot && i < src_.size() && (src_[i] == 'e' || src_[i] == 'E')) {
      // k is a trial position: in "1e+" no digit follows, so i stays put and the token is the
      // integer 1.
      std::size_t k = i + 1;
      if (k < src_.size() && (src_[k] == '+' || src_[k] == '-')) ++k;
      if (digit_run(k)) {
        is_float = true;
        i = k;
      }
    }
    // The conversions would stop at an underscore, so they get the bare digits, while value keeps
    // the spelling of the source.
    std::string text = digits_of(src_.substr(pos_, i - pos_));
    Token t;
    t.line = line_;
    t.value = src_.substr(pos_, i - pos_);
    if (is_float) {
      t.type = Tok::Float;
      t.fval = std::strtod(text.c_str(), nullptr);
    } else {
      t.type = Tok::Integer;
      errno = 0;
      unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
      if (errno != 0 || v > 9223372036854775807ull) fail("integer literal too large");
      t.ival = static_cast<std::int64_t>(v);
    }
    out_.push_back(t);
    pos_ = i;
  }

  void string_literal(char quote) {
    std::size_t i = pos_ + 1;
    std::string v;
    // A literal may span lines, and its token reports the line of the opening quote.
    int start_line = line_;
    while (true) {
      if (i >= src_.size()) fail("unexpected end of string");
      char c = src_[i];
      if (c == quote) break;
      if (c == '\n') ++line_;
      if (c != '\\') {
        v += c;
        ++i;
        continue;
      }
      if (i + 1 >= src_.size()) fail("unexpected end of string");
      char e = src_[i + 1];
      i += 2;
      switch (e) {
        case '\n':
          ++line_;
          break;
        case '\\':
          v += '\\';
          break;
        case '\'':
          v += '\'';
          break;
        case '"':
          v += '"';
          break;
        case 'a':
          v += '\a';
          break;
        case 'b':
          v += '\b';
          break;
        case 'f':
          v += '\f';
          break;
        case 'n':
          v += '\n';
          break;
        case 'r':
          v += '\r';
          break;
        case 't':
          v += '\t';
          break;
        case 'v':
          v += '\v';
          break;
        case 'x':
        case 'u':
        case 'U': {
          // Even eight hexadecimal digits fit in 32 bits, so the range check after the loop sees
          // the true value.
          std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          std::uint32_t cp = 0;
          for (std::size_t k = 0; k < n; ++k) {
            if (i + k >= src_.size() || !std::isxdigit(static_cast<unsigned char>(src_[i + k])))
              fail("invalid escape in string literal");
            char h = src_[i + k];
            cp = cp * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h))
                                                          ? h - '0'
                                                          : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
          }
          if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) fail("invalid escape in string literal");
          append_utf8(v, cp);
          i += n;
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Takes up to three octal digits in all: "\101" gives 1, 8, then 65, the letter A.
            std::uint32_t cp = static_cast<std::uint32_t>(e - '0');
            for (int k = 0; k < 2 && i < src_.size() && src_[i] >= '0' && src_[i] <= '7'; ++k, ++i)
              cp = cp * 8 + static_cast<std::uint32_t>(src_[i] - '0');
            append_utf8(v, cp);
          } else {
            // An unknown escape keeps its backslash, as in Python, so "\d" stays two characters.
            v += '\\';
            v += e;
          }
      }
    }
    Token t;
    t.type = Tok::String;
    t.line = start_line;
    t.value = std::move(v);
    out_.push_back(std::move(t));
    pos_ = i + 1;
  }

  std::string src_;
  // Held by reference, so the string must outlive the Lexer; tokenize ensures this by using the
  // Lexer only within its own call.
  const std::string& name_;
  LexerOptions opt_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // Whether the last tag ended at a newline; true at first, because the source begins a line.
  bool line_starting_ = true;
  std::vector<Token> out_;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source, const std::string& name, const LexerOptions& options) {
  return Lexer(source, name, options).run();
}

}  // namespace jinja
