#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "jinja/errors.h"
#include "jinja/value.h"

// Argument handling shared by the files that implement built-in filters.
namespace jinja::filter_args {

[[noreturn]] inline void fail(const std::string& msg) { throw TemplateRuntimeError(msg); }

/// Binds call arguments to a filter's named parameters.
class Params {
 public:
  Params(const Args& a, const char* filter, std::initializer_list<const char*> names) {
    const std::size_t count = names.size();
    if (a.pos.size() > count)
      fail(std::string("filter '") + filter + "' takes at most " + std::to_string(count) + " argument(s)");
    for (std::size_t i = 0; i < a.pos.size(); ++i) values_[i] = &a.pos[i];
    for (const auto& [k, v] : a.kw) {
      std::size_t i = 0;
      while (i < count && k != names.begin()[i]) ++i;
      if (i == count) fail(std::string("filter '") + filter + "' got an unexpected keyword argument '" + k + "'");
      if (values_[i]) fail(std::string("filter '") + filter + "' got multiple values for argument '" + k + "'");
      values_[i] = &v;
    }
  }
  const Value* get(std::size_t i) const { return values_[i]; }
  Value value(std::size_t i, Value dflt) const { return values_[i] ? *values_[i] : std::move(dflt); }
  bool flag(std::size_t i, bool dflt = false) const { return values_[i] ? values_[i]->truthy() : dflt; }
  std::int64_t integer(std::size_t i, std::int64_t dflt) const {
    if (!values_[i]) return dflt;
    if (!values_[i]->is_integral()) fail("'" + type_name(*values_[i]) + "' object cannot be interpreted as an integer");
    return values_[i]->as_int();
  }

 private:
  std::array<const Value*, 6> values_{};  // room for the longest parameter list (urlize)
};

/// The text of a value without copying it when it already is a text.
class TextArg {
 public:
  explicit TextArg(const Value& v) {
    if (v.is_string()) {
      view_ = v.as_string();
    } else {
      buf_ = to_str(v);
      view_ = buf_;
    }
  }
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  operator std::string_view() const { return view_; }
  std::string_view view() const { return view_; }

 private:
  std::string buf_;
  std::string_view view_;
};

}  // namespace jinja::filter_args

namespace jinja::filter_args {

/// Texts a filter builds may not grow beyond this (hostile arguments such as a
/// huge wrap string or link target would otherwise exhaust memory).
inline constexpr std::size_t kMaxFilterText = std::size_t(1) << 26;

inline void check_size(std::size_t size, const char* filter) {
  if (size > kMaxFilterText) fail(std::string("result of filter '") + filter + "' too large");
}

/// `markupsafe.escape`: safe text as it is, anything else as escaped text.
inline std::string escape_text(const Value& v) { return v.is_markup() ? v.as_string() : html_escape(to_str(v)); }

}  // namespace jinja::filter_args
