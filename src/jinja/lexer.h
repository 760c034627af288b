#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jinja {

enum class Tok : std::uint8_t { Data, VarBegin, VarEnd, BlockBegin, BlockEnd, Name, String, Integer, Float, Op, Eof };

struct Token {
  Tok type = Tok::Eof;
  int line = 1;
  std::string value;  // data, name, unescaped string or operator text
  std::int64_t ival = 0;
  double fval = 0;
};

struct LexerOptions {
  bool trim_blocks = true;
  bool lstrip_blocks = true;
  bool keep_trailing_newline = false;
};

/// Splits a template source into tokens. Raw blocks come out as data and
/// comments vanish. Throws TemplateSyntaxError naming `name` and the line.
std::vector<Token> tokenize(std::string_view source, const std::string& name, const LexerOptions& options = {});

}  // namespace jinja
