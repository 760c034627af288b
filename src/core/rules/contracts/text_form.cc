#include "core/rules/contracts/text_form.h"

#include <charconv>
#include <cmath>

namespace tembro {

std::string value_text_form(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null:
      return "None";
    case ValueKind::Bool:
      return value.as_bool() ? "True" : "False";
    case ValueKind::Int:
      return value.int_decimal();
    case ValueKind::Float: {
      double d = value.as_float();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, d);
      std::string out(buf, res.ptr);
      if (out.find_first_of(".e") == std::string::npos) out += ".0";
      return out;
    }
    case ValueKind::Text:
      return value.as_text();
    default:
      return std::string(value_kind_name(value.kind()));
  }
}

}  // namespace tembro
