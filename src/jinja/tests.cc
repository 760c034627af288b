// The built-in tests (`x is defined`, `n is divisibleby 3`, ...).
#include <cctype>
#include <cmath>
#include <cstring>

#include "jinja/builtins.h"
#include "jinja/errors.h"
#include "jinja/renderer.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

// Returns the operand of a test: the first positional argument or, failing that, the first keyword
// argument whatever its name. The result refers into `a`, so it must not outlive it; `test` serves
// only the error text.
const Value& arg(const Args& a, const char* test) {
  if (a.pos.empty()) {
    if (!a.kw.empty()) return a.kw[0].second;
    throw TemplateRuntimeError(std::string("test '") + test + "' requires an argument");
  }
  return a.pos[0];
}

bool t_defined(Interp&, const Value& v, Args&) { return !v.is_undefined(); }
bool t_undefined(Interp&, const Value& v, Args&) { return v.is_undefined(); }
bool t_none(Interp&, const Value& v, Args&) { return v.is_none(); }
bool t_boolean(Interp&, const Value& v, Args&) { return v.is_bool(); }
bool t_true(Interp&, const Value& v, Args&) { return v.is_bool() && v.as_bool(); }
bool t_false(Interp&, const Value& v, Args&) { return v.is_bool() && !v.as_bool(); }
bool t_string(Interp&, const Value& v, Args&) { return v.is_string(); }
bool t_number(Interp&, const Value& v, Args&) { return v.is_number(); }
bool t_integer(Interp&, const Value& v, Args&) { return v.is_int(); }
bool t_float(Interp&, const Value& v, Args&) { return v.is_float(); }
bool t_mapping(Interp&, const Value& v, Args&) { return v.is_dict(); }
// Strings, mappings and undefined values pass here, but a callable or other object does not, even
// one that `iterable` accepts.
bool t_sequence(Interp&, const Value& v, Args&) {
  return v.is_string() || v.is_list() || v.is_dict() || v.is_undefined();
}
bool t_iterable(Interp&, const Value& v, Args&) {
  return v.is_string() || v.is_list() || v.is_dict() || v.is_undefined() ||
         (v.is_object() && v.object_ref().iterable());
}
// Undefined counts as callable: calling it raises the undefined error.
bool t_callable(Interp&, const Value& v, Args&) {
  return v.is_undefined() || (v.is_object() && v.object_ref().callable());
}
bool t_escaped(Interp&, const Value& v, Args&) { return v.is_markup(); }

// The remainder by 2, shared by `even` and `odd`. Undefined is caught first so that the error
// carries the value's own hint. A remainder other than 0 or 1 makes a value neither even nor odd.
Value mod2(const Value& v) {
  if (v.is_undefined()) throw UndefinedError(v.undefined_hint());
  return binary_op(BinOp::Mod, v, Value::integer(2));
}
bool t_even(Interp&, const Value& v, Args&) { return mod2(v) == Value::integer(0); }
bool t_odd(Interp&, const Value& v, Args&) { return mod2(v) == Value::integer(1); }
// Divides by the argument through the same operator that templates use, so a zero or non-numeric
// divisor is handled however binary_op handles it.
bool t_divisibleby(Interp&, const Value& v, Args& a) {
  return binary_op(BinOp::Mod, v, arg(a, "divisibleby")) == Value::integer(0);
}
bool t_eq(Interp&, const Value& v, Args& a) { return v == arg(a, "eq"); }
bool t_ne(Interp&, const Value& v, Args& a) { return !(v == arg(a, "ne")); }
// The four ordering tests read the sign of one three-way comparison, with the tested value on the
// left.
bool t_lt(Interp&, const Value& v, Args& a) { return compare(v, arg(a, "lt")) < 0; }
bool t_le(Interp&, const Value& v, Args& a) { return compare(v, arg(a, "le")) <= 0; }
bool t_gt(Interp&, const Value& v, Args& a) { return compare(v, arg(a, "gt")) > 0; }
bool t_ge(Interp&, const Value& v, Args& a) { return compare(v, arg(a, "ge")) >= 0; }
// The operands swap places: the tested value is the item and the argument is the container.
bool t_in(Interp&, const Value& v, Args& a) { return contains(arg(a, "in"), v); }
// Imitates Python's `is`. Differing kinds are settled first, so an integer is never the same as a
// boolean, even for 1 and true.
bool t_sameas(Interp&, const Value& v, Args& a) {
  const Value& o = arg(a, "sameas");
  if (v.kind() != o.kind()) return false;
  switch (v.kind()) {
    case Kind::None:
    case Kind::Undefined:
      return true;
    case Kind::Bool:
      return v.as_bool() == o.as_bool();
    case Kind::Int:
      // CPython shares one object for each integer from -5 to 256, so 256 is the same as 256 while
      // 257 is not the same as 257.
      return v.as_int() == o.as_int() && v.as_int() >= -5 && v.as_int() <= 256;
    case Kind::String:  // equal constant texts are one object in the reference engine
      return v.heap() == o.heap() || v.as_string() == o.as_string();
    default:
      // Other kinds are the same only when they share one heap object. The first check keeps two
      // values without a heap object from matching on a pair of nulls.
      return v.heap() && v.heap() == o.heap();
  }
}
// Tests the text form of the value, so the number 12 is examined as "12" and, having no cased
// letter, is neither lower nor upper.
bool t_lower(Interp&, const Value& v, Args&) { return has_case(to_str(v), false); }
bool t_upper(Interp&, const Value& v, Args&) { return has_case(to_str(v), true); }
// The string check must come first, since as_string is meant for strings; other kinds simply
// answer false.
bool t_filter(Interp&, const Value& v, Args&) { return v.is_string() && find_filter(v.as_string()) != nullptr; }
bool t_test(Interp&, const Value& v, Args&) { return v.is_string() && find_test(v.as_string()) != nullptr; }

struct Entry {
  const char* name;
  TestFn fn;
};

// Several spellings may share one function, as `eq`, `==` and `equalto` do. A test is found only
// if it is listed here, and the first entry with a given name wins.
const Entry kTests[] = {
    {"defined", t_defined},
    {"undefined", t_undefined},
    {"none", t_none},
    {"boolean", t_boolean},
    {"true", t_true},
    {"false", t_false},
    {"string", t_string},
    {"number", t_number},
    {"integer", t_integer},
    {"float", t_float},
    {"mapping", t_mapping},
    {"sequence", t_sequence},
    {"iterable", t_iterable},
    {"callable", t_callable},
    {"escaped", t_escaped},
    {"even", t_even},
    {"odd", t_odd},
    {"divisibleby", t_divisibleby},
    {"equalto", t_eq},
    {"eq", t_eq},
    {"==", t_eq},
    {"ne", t_ne},
    {"!=", t_ne},
    {"lt", t_lt},
    {"<", t_lt},
    {"lessthan", t_lt},
    {"le", t_le},
    {"<=", t_le},
    {"gt", t_gt},
    {">", t_gt},
    {"greaterthan", t_gt},
    {"ge", t_ge},
    {">=", t_ge},
    {"in", t_in},
    {"sameas", t_sameas},
    {"lower", t_lower},
    {"upper", t_upper},
    {"filter", t_filter},
    {"test", t_test},
};

}  // namespace

// Compares names by content, with case significant. An unknown name gives null, which the `test`
// test relies on.
TestFn find_test(std::string_view name) {
  for (const Entry& e : kTests)
    if (name == e.name) return e.fn;
  return nullptr;
}

}  // namespace jinja
