// The built-in filters (`{{ x | join(", ") }}`).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <unordered_map>

#include "jinja/builtins.h"
#include "jinja/errors.h"
#include "jinja/extra_filters.h"
#include "jinja/filter_args.h"
#include "jinja/format.h"
#include "jinja/function.h"
#include "jinja/renderer.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

using filter_args::fail;
using filter_args::Params;
using filter_args::TextArg;

// Key for comparing without regard to case: "B" and "b" become equal, while values that are not
// texts pass through unchanged.
Value ignore_case(const Value& v) { return v.is_string() ? Value::string(text_lower(v.as_string())) : v; }

std::string text_of(const Value& v) { return to_str(v); }

// Carries the markup flag of the input over to the result. It suits filters that only reshape the
// text they were given, since nothing is escaped here.
Value string_result(Interp& in, std::string s, const Value& input) {
  (void)in;
  return Value::string(std::move(s), input.is_markup());
}

/// Reads "a.b.0" from an item: each part by item access, digits as indexes.
class AttrGetter {
 public:
  // An integer attribute is one index. Anything else is split at the dots: "rows.0.name" becomes
  // "rows", the index 0 and "name".
  AttrGetter(Interp& in, const Value& attribute, bool lower, const Value* dflt = nullptr)
      : in_(in), lower_(lower), dflt_(dflt) {
    if (attribute.is_integral()) {
      parts_.push_back(attribute);
      return;
    }
    std::string s = to_str(attribute);
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = s.find('.', start);
      std::string part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      // Only a non-empty run of digits becomes an index, so "-1" and an empty part stay text keys.
      bool digits = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
      parts_.push_back(digits ? Value::integer(std::strtoll(part.c_str(), nullptr, 10)) : Value::string(part));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  // Follows the parts from the item inwards, feeding each result to the next lookup. With a
  // default, the first undefined result ends the walk, since further parts would be looked up on
  // an undefined value.
  Value operator()(const Value& item) const {
    Value v = item;
    for (const Value& p : parts_) {
      v = in_.getitem(v, p);
      if (v.is_undefined() && dflt_) break;
    }
    // The default takes the place of the missing value before lower-casing, so it is compared in
    // the same form as real keys.
    if (v.is_undefined() && dflt_) v = *dflt_;
    return lower_ ? ignore_case(v) : v;
  }

 private:
  // The interpreter and the default are borrowed, so a getter must not outlive the filter call
  // whose arguments it was built from.
  Interp& in_;
  std::vector<Value> parts_;
  bool lower_;
  const Value* dflt_;
};

// ---- filters ----

Value f_abs(Interp&, const Value& v, Args& a) {
  // With an empty name list, Params rejects every argument, positional or keyword; other filters
  // without parameters rely on the same check.
  Params p(a, "abs", {});
  if (v.is_float()) return Value::real(std::fabs(v.as_float()));
  if (v.is_integral()) {
    // The lowest 64-bit integer has no positive counterpart, so negating it would overflow.
    if (v.as_int() == INT64_MIN) fail("integer result too large");
    return Value::integer(std::llabs(v.as_int()));
  }
  if (v.is_undefined()) throw UndefinedError(v.undefined_hint());
  fail("bad operand type for abs(): '" + type_name(v) + "'");
}

Value f_attr(Interp&, const Value& v, Args& a) {
  Params p(a, "attr", {"name"});
  std::string name = text_of(p.value(0, Value()));
  if (v.is_undefined()) throw UndefinedError(v.undefined_hint());
  // Methods come before attributes of the same name. After them come object attributes, then the
  // named fields of a tuple, such as those f_groupby sets; a name found nowhere gives an undefined
  // value, not an error.
  if (has_method(v, name)) return bound_method(v, name);
  if (v.is_object()) return v.object_ref().attr(name);
  if (v.is_list() && v.list_obj().field_names) {
    const auto& names = *v.list_obj().field_names;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return v.items()[i];
  }
  return Value::undefined("'" + type_name(v) + " object' has no attribute '" + name + "'");
}

Value f_batch(Interp&, const Value& v, Args& a) {
  Params p(a, "batch", {"linecount", "fill_with"});
  std::int64_t n = p.integer(0, 0);
  Value fill = p.value(1, Value::none());
  ValueList out, tmp;
  for (const Value& item : iterate(v)) {
    // A full row is stored only when another item arrives, so the last row is handled after the
    // loop. Seven items with a linecount of 3 give rows of 3, 3 and 1, and a fill value pads the
    // last row to 3.
    if (static_cast<std::int64_t>(tmp.size()) == n) {
      out.push_back(Value::list(std::move(tmp)));
      // A moved-from vector has an unspecified content, so it is cleared before it is filled
      // again.
      tmp.clear();
    }
    tmp.push_back(item);
  }
  if (!tmp.empty()) {
    if (!fill.is_none())
      while (static_cast<std::int64_t>(tmp.size()) < n) tmp.push_back(fill);
    out.push_back(Value::list(std::move(tmp)));
  }
  return Value::list(std::move(out));
}

Value f_capitalize(Interp& in, const Value& v, Args& a) {
  Params p(a, "capitalize", {});
  // The temporary TextArg lives until the end of the full expression, which keeps its view valid
  // during the call.
  return string_result(in, py_capitalize(TextArg(v)), v);
}

Value f_center(Interp& in, const Value& v, Args& a) {
  Params p(a, "center", {"width"});
  const std::int64_t width = p.integer(0, 80);
  // Bounds the size of the padded text, and also makes the cast to long below lossless where long
  // has 32 bits.
  if (width > static_cast<std::int64_t>(filter_args::kMaxFilterText)) fail("width too large");
  return string_result(in, py_center(TextArg(v), static_cast<long>(width)), v);
}

Value f_default(Interp&, const Value& v, Args& a) {
  Params p(a, "default", {"default_value", "boolean"});
  // Without the second argument only undefined values are replaced: an empty text stays empty.
  // With it set to true, every falsy value gives way to the default.
  if (v.is_undefined() || (p.flag(1) && !v.truthy())) return p.value(0, Value::string(""));
  return v;
}

Value f_dictsort(Interp&, const Value& v, Args& a) {
  Params p(a, "dictsort", {"case_sensitive", "by", "reverse"});
  bool cs = p.flag(0);
  std::string by = text_of(p.value(1, Value::string("key")));
  bool reverse = p.flag(2);
  std::size_t pos;
  // Turns the word into the index within each (key, value) pair, which the comparison below uses.
  if (by == "key")
    pos = 0;
  else if (by == "value")
    pos = 1;
  else
    fail("You can only sort by either \"key\" or \"value\"");
  if (!v.is_dict()) fail("dictsort requires a mapping");
  ValueList pairs;
  for (const auto& [k, val] : v.dict_obj().entries) pairs.push_back(Value::tuple({k, val}));
  std::stable_sort(pairs.begin(), pairs.end(), [&](const Value& x, const Value& y) {
    Value kx = x.items()[pos], ky = y.items()[pos];
    if (!cs) kx = ignore_case(kx), ky = ignore_case(ky);
    // Reversing swaps the operands and leaves the result order alone, so pairs with equal keys
    // keep their order in the mapping in both directions.
    return reverse ? compare(ky, kx) < 0 : compare(kx, ky) < 0;
  });
  return Value::list(std::move(pairs));
}

Value f_escape(Interp&, const Value& v, Args& a) {
  Params p(a, "escape", {});
  // Markup is returned as it is; escaping it again would turn "&amp;" into "&amp;amp;".
  if (v.is_markup()) return v;
  return Value::string(html_escape(TextArg(v)), true);
}

// Changes only the flag: the text is not escaped, and later steps that check for markup will leave
// it alone.
Value f_safe(Interp&, const Value& v, Args& a) {
  Params p(a, "safe", {});
  return Value::string(text_of(v), true);
}

Value f_first(Interp&, const Value& v, Args& a) {
  Params p(a, "first", {});
  ValueList items = iterate(v);
  // An empty sequence gives an undefined value, so a following `default` can still supply one.
  if (items.empty()) return Value::undefined("No first item, sequence was empty.");
  return items.front();
}

Value f_last(Interp&, const Value& v, Args& a) {
  Params p(a, "last", {});
  ValueList items = iterate(v);
  if (items.empty()) return Value::undefined("No last item, sequence was empty.");
  // Read by index from the end, so a character of safe text stays safe (`first` iterates: plain).
  if (v.is_markup()) return Value::string(items.back().as_string(), true);
  return items.back();
}

// Numbers are converted and texts parsed; whatever fails returns the default exactly as given, so
// an integer default stays an integer.
Value f_float(Interp&, const Value& v, Args& a) {
  Params p(a, "float", {"default"});
  Value dflt = p.value(0, Value::real(0.0));
  if (v.is_number()) return Value::real(v.as_float());
  if (v.is_string()) {
    if (auto d = parse_float(v.as_string())) return Value::real(*d);
  }
  return dflt;
}

// Tries the most exact reading first. A text is read as an integer in the given base, then as a
// decimal float that is cut towards zero: "3.9" gives 3. Input that fits neither returns the
// default.
Value f_int(Interp&, const Value& v, Args& a) {
  Params p(a, "int", {"default", "base"});
  Value dflt = p.value(0, Value::integer(0));
  int base = static_cast<int>(p.integer(1, 10));
  if (v.is_integral()) return Value::integer(v.as_int());
  if (v.is_float()) {
    double d = v.as_float();
    if (std::isnan(d) || std::isinf(d)) return dflt;
    // The limit lies just below 2^63, about 9.223e18. Casting a double beyond the integer range is
    // undefined behaviour, so larger values must fail before the cast.
    if (std::fabs(d) >= 9.2e18) fail("integer result too large");
    return Value::integer(static_cast<std::int64_t>(std::trunc(d)));
  }
  if (v.is_string()) {
    if (auto i = parse_int(v.as_string(), base)) return Value::integer(*i);
    if (auto d = parse_float(v.as_string())) {
      if (std::isnan(*d) || std::isinf(*d)) return dflt;
      if (std::fabs(*d) >= 9.2e18) fail("integer result too large");
      return Value::integer(static_cast<std::int64_t>(std::trunc(*d)));
    }
  }
  return dflt;
}

// Does not use Params, because the arguments belong to the format text: keywords become a mapping
// for named fields, positional ones a tuple.
Value f_format(Interp&, const Value& v, Args& a) {
  if (!a.pos.empty() && !a.kw.empty()) fail("can't handle positional and keyword arguments at the same time");
  if (!a.kw.empty()) {
    auto d = make_ref<DictObj>();
    for (const auto& [k, val] : a.kw) d->set(Value::string(k), val);
    return Value::string(percent_format(text_of(v), Value::dict(d), v.is_markup()), v.is_markup());
  }
  // Moves the positional arguments out, so the caller's Args are spent afterwards.
  return Value::string(percent_format(TextArg(v), Value::tuple(std::move(a.pos)), v.is_markup()), v.is_markup());
}

Value f_groupby(Interp& in, const Value& v, Args& a) {
  Params p(a, "groupby", {"attribute", "default", "case_sensitive"});
  if (!p.get(0)) fail("groupby requires an attribute");
  bool cs = p.flag(2);
  const Value* dflt = p.get(1) && !p.get(1)->is_none() ? p.get(1) : nullptr;
  // Two getters read the same attribute: the first folds case unless told otherwise and decides
  // the groups, the second keeps the original spelling for the group's name.
  AttrGetter key(in, *p.get(0), !cs, dflt);
  AttrGetter real_key(in, *p.get(0), false, dflt);
  ValueList items = iterate(v);
  std::vector<std::pair<Value, Value>> keyed;
  for (const Value& item : items) keyed.emplace_back(key(item), item);
  // Grouping below only joins neighbours, so equal keys must be adjacent first. The stable sort
  // keeps the items of a group in input order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return compare(x.first, y.first) < 0; });
  // One shared list of names serves the tuples of every call.
  static const auto names =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"grouper", "list"});
  ValueList out;
  std::size_t i = 0;
  while (i < keyed.size()) {
    ValueList group;
    std::size_t j = i;
    while (j < keyed.size() && keyed[j].first == keyed[i].first) group.push_back(keyed[j++].second);
    // With case ignored, the first item names the group: "Rome" followed by "rome" gives one group
    // called "Rome". This must run before the group is moved into the tuple.
    Value grouper = cs ? keyed[i].first : real_key(group.front());
    Value t = Value::tuple({grouper, Value::list(std::move(group))});
    // The field names let templates write `g.grouper` and `g.list` while the tuple still unpacks
    // as a pair.
    t.list_mut().field_names = names;
    out.push_back(t);
    i = j;
  }
  return Value::list(std::move(out));
}

Value f_indent(Interp&, const Value& v, Args& a) {
  Params p(a, "indent", {"width", "first", "blank"});
  std::string indention;
  Value width = p.value(0, Value::integer(4));
  if (width.is_string())
    indention = width.as_string();
  else if (width.is_integral())
    indention = std::string(static_cast<std::size_t>(std::clamp<std::int64_t>(width.as_int(), 0, 10000)), ' ');
  else
    fail("indent width must be an integer or a text");
  bool first = p.flag(1), blank = p.flag(2);
  // Splitting drops the final line break, so one more is added: a text ending in a break then
  // yields an empty last line, and the break survives the rebuilding.
  std::string s = text_of(v) + "\n";
  std::vector<std::string> lines = py_splitlines(s);
  std::string rv;
  if (blank) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Here every line after the first is indented, empty ones too: "a\n\nb" with width 2 becomes
      // "a\n  \n  b".
      if (i) rv += "\n" + indention;
      rv += lines[i];
    }
  } else {
    if (!lines.empty()) rv = lines[0];
    if (lines.size() > 1) {
      rv += "\n";
      for (std::size_t i = 1; i < lines.size(); ++i) {
        if (i > 1) rv += "\n";
        // Empty lines stay empty: "a\n\nb" with width 2 becomes "a\n\n  b".
        if (!lines[i].empty()) rv += indention;
        rv += lines[i];
      }
    }
  }
  if (first) rv = indention + rv;
  return Value::string(std::move(rv), v.is_markup());
}

Value f_items(Interp&, const Value& v, Args& a) {
  Params p(a, "items", {});
  // An undefined value counts as an empty mapping, so looping over its items does nothing.
  if (v.is_undefined()) return Value::list({});
  if (!v.is_dict()) fail("Can only get item pairs from a mapping.");
  ValueList out;
  for (const auto& [k, val] : v.dict_obj().entries) out.push_back(Value::tuple({k, val}));
  return Value::list(std::move(out));
}

Value f_join(Interp& in, const Value& v, Args& a) {
  Params p(a, "join", {"d", "attribute"});
  std::string sep = p.get(0) ? text_of(*p.get(0)) : std::string();
  const bool by_attribute = p.get(1) && !p.get(1)->is_none();
  ValueList copied;
  // A list is read in place; a copy is made only when the value has to be iterated or its items
  // are replaced by an attribute.
  if (!v.is_list() || by_attribute) copied = iterate(v);
  if (by_attribute) {
    AttrGetter get(in, *p.get(1), false);
    for (Value& item : copied) item = get(item);
  }
  const ValueList& items = v.is_list() && !by_attribute ? v.items() : copied;
  bool escape = in.autoescape();
  bool markup = false;
  // Under autoescaping, one safe item or a safe separator makes the whole result markup. Without
  // autoescaping the result is plain, whatever the items are.
  if (escape) {
    markup = p.get(0) && p.get(0)->is_markup();
    for (const Value& item : items)
      if (item.is_markup()) markup = true;
  }
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A plain separator must be escaped once the result counts as markup; a safe one goes in
    // unchanged.
    if (i) out += markup && !(p.get(0) && p.get(0)->is_markup()) ? html_escape(sep) : sep;
    // The same holds for items: a safe "<b>" and a plain "<" joined with ", " give "<b>, &lt;".
    if (markup && !items[i].is_markup())
      out += html_escape(to_str(items[i]));
    else
      append_str(out, items[i]);
  }
  return Value::string(std::move(out), markup);
}

Value f_length(Interp&, const Value& v, Args& a) {
  Params p(a, "length", {});
  switch (v.kind()) {
    case Kind::Undefined:
      return Value::integer(0);
    case Kind::String:
      // Counts characters, not bytes: "é" takes two bytes in UTF-8 but has length 1.
      return Value::integer(static_cast<std::int64_t>(utf8_length(v.as_string())));
    case Kind::List:
      return Value::integer(static_cast<std::int64_t>(v.items().size()));
    case Kind::Dict:
      return Value::integer(static_cast<std::int64_t>(v.dict_obj().entries.size()));
    case Kind::Object:
      if (const ValueList* items = v.object_ref().iterable())
        return Value::integer(static_cast<std::int64_t>(items->size()));
      // An object without an item list leaves the switch and ends in the error below, like the
      // kinds under default.
      break;
    default:
      break;
  }
  fail("object of type '" + type_name(v) + "' has no len()");
}

Value f_list(Interp&, const Value& v, Args& a) {
  Params p(a, "list", {});
  return Value::list(iterate(v));
}

Value f_lower(Interp& in, const Value& v, Args& a) {
  Params p(a, "lower", {});
  return string_result(in, text_lower(TextArg(v)), v);
}

Value f_upper(Interp& in, const Value& v, Args& a) {
  Params p(a, "upper", {});
  return string_result(in, text_upper(TextArg(v)), v);
}

Value f_map(Interp& in, const Value& v, Args& a) {
  ValueList copied;
  if (!v.is_list()) copied = iterate(v);
  const ValueList& input = v.is_list() ? v.items() : copied;
  ValueList items;
  items.reserve(input.size());
  // Without positional arguments the call reads an attribute from each item, as in
  // `map(attribute="name")`; otherwise the first argument names a filter.
  if (a.pos.empty()) {
    const Value* attribute = nullptr;
    const Value* dflt = nullptr;
    for (const auto& [k, val] : a.kw) {
      if (k == "attribute")
        attribute = &val;
      else if (k == "default")
        dflt = &val;
      else
        fail("Unexpected keyword argument '" + k + "'");
    }
    if (!attribute) fail("map requires a filter argument");
    AttrGetter get(in, *attribute, false, dflt);
    for (const Value& item : input) items.push_back(get(item));
    return Value::list(std::move(items));
  }
  std::string name = text_of(a.pos[0]);
  FilterFn fn = find_filter(name);
  if (!fn) fail("No filter named '" + name + "'.");
  Args rest;
  // Everything after the filter name is passed on: `map("round", 2)` calls round with 2 on each
  // item.
  rest.pos.assign(a.pos.begin() + 1, a.pos.end());
  rest.kw = a.kw;
  for (const Value& item : input) {
    // Filters take their arguments by mutable reference and may move from them, as f_format does,
    // so each item needs a fresh copy.
    Args copy = rest;
    items.push_back(fn(in, item, copy));
  }
  return Value::list(std::move(items));
}

// Shared by min and max: one pass keeps the index of the best item and its key, so the result is
// the original item and not its lower-cased or attribute key.
Value minmax(Interp& in, const Value& v, Args& a, bool want_max) {
  Params p(a, want_max ? "max" : "min", {"case_sensitive", "attribute"});
  ValueList items = iterate(v);
  if (items.empty()) return Value::undefined("No aggregated item, sequence was empty.");
  bool cs = p.flag(0);
  std::optional<AttrGetter> get;
  if (p.get(1) && !p.get(1)->is_none()) get.emplace(in, *p.get(1), !cs);
  auto key = [&](const Value& x) { return get ? (*get)(x) : (cs ? x : ignore_case(x)); };
  std::size_t best = 0;
  Value best_key = key(items[0]);
  for (std::size_t i = 1; i < items.size(); ++i) {
    Value k = key(items[i]);
    int c = compare(k, best_key);
    // The comparison is strict, so the first of several equal items wins in both directions: the
    // max of "b" and "B" is "b" when case is ignored.
    if (want_max ? c > 0 : c < 0) {
      best = i;
      best_key = k;
    }
  }
  return items[best];
}

Value f_max(Interp& in, const Value& v, Args& a) { return minmax(in, v, a, true); }
Value f_min(Interp& in, const Value& v, Args& a) { return minmax(in, v, a, false); }

// Shared by the four select and reject filters, which differ only in the two flags. In
// `selectattr("age", "gt", 18)` the first argument is the attribute, the second the test, and 18
// goes to the test.
Value select_impl(Interp& in, const Value& v, Args& a, bool select, bool by_attr) {
  ValueList items = iterate(v);
  std::size_t off = 0;
  std::optional<AttrGetter> get;
  if (by_attr) {
    if (a.pos.empty()) fail("Missing parameter for attribute name");
    get.emplace(in, a.pos[0], false);
    // The attribute name takes the first position, so the test name moves to the second.
    off = 1;
  }
  TestFn test = nullptr;
  Args rest;
  if (a.pos.size() > off) {
    std::string name = text_of(a.pos[off]);
    test = find_test(name);
    if (!test) fail("No test named '" + name + "'.");
    rest.pos.assign(a.pos.begin() + static_cast<std::ptrdiff_t>(off + 1), a.pos.end());
    rest.kw = a.kw;
  }
  ValueList out;
  for (const Value& item : items) {
    Value x = get ? (*get)(item) : item;
    bool r;
    if (test) {
      // Copied for each item, since a test receives its arguments by mutable reference.
      Args copy = rest;
      r = test(in, x, copy);
    } else {
      // Without a test, the truth of the item or of its attribute decides.
      r = x.truthy();
    }
    // Keeps the whole item, even when the decision came from an attribute.
    if (r == select) out.push_back(item);
  }
  return Value::list(std::move(out));
}

Value f_select(Interp& in, const Value& v, Args& a) { return select_impl(in, v, a, true, false); }
Value f_reject(Interp& in, const Value& v, Args& a) { return select_impl(in, v, a, false, false); }
Value f_selectattr(Interp& in, const Value& v, Args& a) { return select_impl(in, v, a, true, true); }
Value f_rejectattr(Interp& in, const Value& v, Args& a) { return select_impl(in, v, a, false, true); }

Value f_replace(Interp& in, const Value& v, Args& a) {
  Params p(a, "replace", {"old", "new", "count"});
  if (!p.get(0) || !p.get(1)) fail("replace() requires 'old' and 'new'");
  // A missing or none count becomes -1, meaning no limit.
  long count = p.get(2) && !p.get(2)->is_none() ? static_cast<long>(p.integer(2, -1)) : -1;
  // Without autoescaping the result is plain text. With it, safe text (or
  // plain text given a safe argument, escaped first) escapes the new text.
  if (!in.autoescape()) return Value::string(py_replace(TextArg(v), TextArg(*p.get(0)), TextArg(*p.get(1)), count));
  const bool markup = v.is_markup() || p.get(0)->is_markup() || p.get(1)->is_markup();
  if (!markup) return Value::string(py_replace(TextArg(v), TextArg(*p.get(0)), TextArg(*p.get(1)), count));
  // Plain input is escaped before the replacement, because the result is marked safe as a whole.
  // The old text is then matched as given against this escaped form.
  std::string text = v.is_markup() ? v.as_string() : html_escape(to_str(v));
  return Value::string(py_replace(text, TextArg(*p.get(0)), filter_args::escape_text(*p.get(1)), count), true);
}

Value f_reverse(Interp&, const Value& v, Args& a) {
  Params p(a, "reverse", {});
  if (v.is_string()) {
    // Works on characters, because reversing bytes would break multi-byte UTF-8 sequences.
    ValueList chars = chars_of(v.as_string());
    std::string out;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += it->as_string();
    return Value::string(std::move(out), v.is_markup());
  }
  ValueList items = iterate(v);
  std::reverse(items.begin(), items.end());
  return Value::list(std::move(items));
}

// Handles three cases: integers with exact integer arithmetic, floats through decimal text or
// scaling, and ceil or floor through scaling. The last always returns a float, even for an integer
// input.
Value f_round(Interp&, const Value& v, Args& a) {
  Params p(a, "round", {"precision", "method"});
  std::int64_t precision = p.integer(0, 0);
  std::string method = text_of(p.value(1, Value::string("common")));
  if (method != "common" && method != "ceil" && method != "floor") fail("method must be common, ceil or floor");
  if (!v.is_number()) fail("type " + type_name(v) + " doesn't define __round__ method");
  if (method == "common") {
    if (v.is_integral()) {
      if (precision >= 0) return Value::integer(v.as_int());
      std::int64_t m = 1;
      // A precision of -2 gives m = 100. The loop stops at 10^18, the largest power of ten that
      // fits in 64 bits.
      for (std::int64_t i = 0; i < -precision && m < 1000000000000000000; ++i) m *= 10;
      std::int64_t x = v.as_int();
      std::int64_t q = x / m, r = x % m;
      // C++ division cuts towards zero, so a negative remainder is shifted into 0 to m-1 and the
      // quotient lowered to match: -250 with m = 100 goes from -2 and -50 to -3 and 50.
      if (r < 0) r += m, q -= 1;
      // Ties go to the even quotient: 250 becomes 200 and 350 becomes 400. For -250 the odd -3 is
      // raised to -2, giving -200.
      if (2 * r > m || (2 * r == m && (q & 1))) q += 1;
      return Value::integer(q * m);
    }
    double d = v.as_float();
    if (std::isnan(d) || std::isinf(d)) return Value::real(d);
    if (precision >= 0 && precision < 300) {
      char buf[512];
      // Printing and reading back rounds the stored binary value directly, without a scaling
      // error: 2.675 lies slightly below its decimal form and gives 2.67 at precision 2.
      std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(precision), d);
      return Value::real(std::strtod(buf, nullptr));
    }
    if (precision >= 300) return Value::real(d);
    double m = std::pow(10.0, static_cast<double>(-precision));
    double q = d / m;
    // In the default rounding mode ties go to even, in line with the integer branch: 250.0 at
    // precision -2 is 2.5 here and ends as 200.0.
    double rq = std::nearbyint(q);
    return Value::real(rq * m);
  }
  double m = std::pow(10.0, static_cast<double>(precision));
  double d = v.as_float();
  // For example, 42.55 with precision 1 and floor is scaled to 425.5, cut to 425 and returned as
  // 42.5.
  return Value::real((method == "ceil" ? std::ceil(d * m) : std::floor(d * m)) / m);
}

Value f_slice(Interp&, const Value& v, Args& a) {
  Params p(a, "slice", {"slices", "fill_with"});
  std::int64_t slices = p.integer(0, 0);
  if (slices <= 0) fail("slice count must be positive");
  Value fill = p.value(1, Value::none());
  ValueList seq = iterate(v);
  std::int64_t length = static_cast<std::int64_t>(seq.size());
  // The first `extra` slices take one item more than the rest. Seven items in 3 slices give per 2
  // and extra 1, so the sizes are 3, 2 and 2.
  std::int64_t per = length / slices, extra = length % slices, offset = 0;
  ValueList out;
  for (std::int64_t n = 0; n < slices; ++n) {
    // The start must be taken before the offset grows, so that each slice begins where the
    // previous one ended: the example gives the ranges 0 to 3, 3 to 5 and 5 to 7.
    std::int64_t start = offset + n * per;
    if (n < extra) ++offset;
    std::int64_t end = offset + (n + 1) * per;
    ValueList tmp(seq.begin() + start, seq.begin() + end);
    // Slices that got no extra item receive one filler; in the example the second and third reach
    // 3 items.
    if (!fill.is_none() && n >= extra) tmp.push_back(fill);
    out.push_back(Value::list(std::move(tmp)));
  }
  return Value::list(std::move(out));
}

Value f_sort(Interp& in, const Value& v, Args& a) {
  Params p(a, "sort", {"reverse", "case_sensitive", "attribute"});
  bool reverse = p.flag(0), cs = p.flag(1);
  ValueList items = iterate(v);
  std::vector<AttrGetter> getters;
  if (p.get(2) && !p.get(2)->is_none()) {
    const Value& attr = *p.get(2);
    // A text may name several keys separated by commas, such as "city, name"; blanks around each
    // are stripped. Any other value, such as an index, is a single key.
    if (attr.is_string()) {
      std::string s = attr.as_string();
      std::size_t start = 0;
      for (;;) {
        std::size_t comma = s.find(',', start);
        // When no comma is left, comma - start is still a huge count, and substr then takes the
        // rest of the text.
        getters.emplace_back(in, Value::string(py_strip(s.substr(start, comma - start), nullptr, true, true)), !cs);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else {
      getters.emplace_back(in, attr, !cs);
    }
  }
  // Keys are computed once per item up front, not again in each comparison.
  std::vector<std::pair<Value, Value>> keyed;
  for (const Value& item : items) {
    Value key;
    if (getters.empty())
      key = cs ? item : ignore_case(item);
    else if (getters.size() == 1)
      key = getters[0](item);
    else {
      // Several attributes form one list key, which is compared as a single value.
      ValueList parts;
      for (const auto& g : getters) parts.push_back(g(item));
      key = Value::list(std::move(parts));
    }
    keyed.emplace_back(std::move(key), item);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    // Swapped operands, not a reversed result, so equal items keep their input order here too.
    return reverse ? compare(y.first, x.first) < 0 : compare(x.first, y.first) < 0;
  });
  ValueList out;
  for (auto& kv : keyed) out.push_back(std::move(kv.second));
  return Value::list(std::move(out));
}

Value f_string(Interp&, const Value& v, Args& a) {
  Params p(a, "string", {});
  // A text is returned as it is and so keeps its markup flag; other values become plain text.
  if (v.is_string()) return v;
  return Value::string(to_str(v));
}

Value f_sum(Interp& in, const Value& v, Args& a) {
  Params p(a, "sum", {"attribute", "start"});
  Value total = p.value(1, Value::integer(0));
  std::optional<AttrGetter> get;
  if (p.get(0) && !p.get(0)->is_none()) get.emplace(in, *p.get(0), false);
  // Adds from left to right with the template's own + operation, beginning with the start value,
  // which is also the result for an empty sequence.
  for (const Value& item : iterate(v)) total = binary_op(BinOp::Add, total, get ? (*get)(item) : item);
  return total;
}

Value f_title(Interp&, const Value& v, Args& a) {
  Params p(a, "title", {});
  TextArg text(v);
  std::string_view s = text.view();
  // Words begin after blanks, hyphens and opening brackets.
  std::string out;
  std::size_t i = 0;
  auto is_sep = [](char c) { return is_py_space(c) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<'; };
  // Each pass copies a run of separators unchanged and then one word with its first letter raised:
  // "hello-big (world)" becomes "Hello-Big (World)". At least one byte is consumed per pass, so
  // the loop ends.
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && is_sep(s[j])) ++j;
    out.append(s.substr(i, j - i));
    std::size_t k = j;
    while (k < s.size() && !is_sep(s[k])) ++k;
    out += upper_first_lower_rest(s.substr(j, k - j));
    i = k;
  }
  return Value::string(std::move(out));  // built from plain pieces, even for safe text
}

Value f_tojson(Interp& in, const Value& v, Args& a) {
  Params p(a, "tojson", {"indent"});
  std::optional<int> indent;
  // The indent is clamped to 0 through 1000; without one, to_json gets no value, which differs
  // from an indent of 0.
  if (p.get(0) && !p.get(0)->is_none()) indent = static_cast<int>(std::clamp<std::int64_t>(p.integer(0, 0), 0, 1000));
  const EnvironmentOptions& o = in.env().options();
  std::string json = to_json(v, indent, o.json_sort_keys, o.json_ensure_ascii);
  // Nothing to replace, so the text is used directly. The result is markup, because HTML escaping
  // would turn the JSON quotes into entities.
  if (json.find_first_of("<>&'") == std::string::npos) return Value::string(std::move(json), true);
  std::string out;
  out.reserve(json.size() + 16);
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      case '\'':
        out += "\\u0027";
        break;
      default:
        out += c;
    }
  }
  return Value::string(std::move(out), true);
}

Value f_trim(Interp& in, const Value& v, Args& a) {
  Params p(a, "trim", {"chars"});
  std::string chars;
  bool has_chars = p.get(0) && !p.get(0)->is_none();
  if (has_chars) chars = text_of(*p.get(0));
  // A null pointer asks for the default set of characters, which is not the same as passing an
  // empty text.
  return string_result(in, py_strip(TextArg(v), has_chars ? &chars : nullptr, true, true), v);
}

Value f_truncate(Interp&, const Value& v, Args& a) {
  Params p(a, "truncate", {"length", "killwords", "end", "leeway"});
  std::string s = text_of(v);
  std::int64_t length = p.integer(0, 255);
  bool killwords = p.flag(1);
  std::string end = text_of(p.value(2, Value::string("...")));
  std::int64_t leeway = p.get(3) && !p.get(3)->is_none() ? p.integer(3, 5) : 5;
  // Lengths count characters, not bytes, for the text and the ending alike.
  std::int64_t end_len = static_cast<std::int64_t>(utf8_length(end));
  // Guarantees that length - end_len below is not negative.
  if (length < end_len) fail("expected length >= " + std::to_string(end_len) + ", got " + std::to_string(length));
  if (leeway < 0) fail("expected leeway >= 0, got " + std::to_string(leeway));
  ValueList chars = chars_of(s);
  std::int64_t n = static_cast<std::int64_t>(chars.size());
  // The leeway avoids cutting a text that is barely too long: with the defaults, 260 characters
  // stay whole and 261 are cut to at most 255.
  if (n <= length + leeway) return Value::string(s, v.is_markup());
  // Safe text stays safe; the ending added to it is escaped.
  if (v.is_markup()) end = html_escape(end);
  std::string head;
  // Leaves room for the ending. "foo bar baz" with length 9 and leeway 0 keeps 6 characters, "foo
  // ba".
  for (std::int64_t i = 0; i < length - end_len; ++i) head += chars[static_cast<std::size_t>(i)].as_string();
  if (killwords) return Value::string(head + end, v.is_markup());
  // Goes back to the last blank so that no word is split: the example becomes "foo...", while
  // killwords gives "foo ba...". A head without a blank is kept as it is.
  std::size_t sp = head.rfind(' ');
  if (sp != std::string::npos) head.resize(sp);
  return Value::string(head + end, v.is_markup());
}

Value f_unique(Interp& in, const Value& v, Args& a) {
  Params p(a, "unique", {"case_sensitive", "attribute"});
  bool cs = p.flag(0);
  std::optional<AttrGetter> get;
  if (p.get(1) && !p.get(1)->is_none()) get.emplace(in, *p.get(1), !cs);
  ValueList out, seen;
  for (const Value& item : iterate(v)) {
    Value key = get ? (*get)(item) : (cs ? item : ignore_case(item));
    // The hash value itself is not used; duplicates are found by equality below.
    key.hash();
    bool dup = false;
    // A linear search, so the cost grows with the square of the number of distinct keys.
    for (const Value& s : seen)
      if (s == key) {
        dup = true;
        break;
      }
    if (dup) continue;
    seen.push_back(key);
    // The first item of each key is kept in its original form: "a", "A", "b" gives "a", "b" when
    // case is ignored.
    out.push_back(item);
  }
  return Value::list(std::move(out));
}

Value f_wordcount(Interp&, const Value& v, Args& a) {
  Params p(a, "wordcount", {});
  std::string s = text_of(v);
  std::int64_t n = 0;
  bool in_word = false;
  for (char c : s) {
    // isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as letters, so accented words are not split. An apostrophe does
    // split: "don't stop" counts as 3.
    bool w = std::isalnum(u) || c == '_' || u >= 0x80;
    // A word is counted at its first byte only, on the change from outside to inside.
    if (w && !in_word) ++n;
    in_word = w;
  }
  return Value::integer(n);
}

Value f_pprint(Interp&, const Value& v, Args& a) {
  Params p(a, "pprint", {});
  return Value::string(to_repr(v));
}

struct Entry {
  const char* name;
  FilterFn fn;
};

// Aliases such as `count` and `length` or `d` and `default` share one function. The order has no
// meaning for lookups, since find_filter copies the entries into a hash table.
const Entry kFilters[] = {
    {"abs", f_abs},
    {"attr", f_attr},
    {"batch", f_batch},
    {"capitalize", f_capitalize},
    {"center", f_center},
    {"count", f_length},
    {"d", f_default},
    {"default", f_default},
    {"dictsort", f_dictsort},
    {"e", f_escape},
    {"escape", f_escape},
    {"filesizeformat", filter_filesizeformat},
    {"first", f_first},
    {"float", f_float},
    {"forceescape", filter_forceescape},
    {"format", f_format},
    {"groupby", f_groupby},
    {"indent", f_indent},
    {"int", f_int},
    {"items", f_items},
    {"join", f_join},
    {"last", f_last},
    {"length", f_length},
    {"list", f_list},
    {"lower", f_lower},
    {"map", f_map},
    {"max", f_max},
    {"min", f_min},
    {"pprint", f_pprint},
    {"random", filter_random},
    {"reject", f_reject},
    {"rejectattr", f_rejectattr},
    {"replace", f_replace},
    {"reverse", f_reverse},
    {"round", f_round},
    {"safe", f_safe},
    {"select", f_select},
    {"selectattr", f_selectattr},
    {"slice", f_slice},
    {"sort", f_sort},
    {"string", f_string},
    {"striptags", filter_striptags},
    {"sum", f_sum},
    {"title", f_title},
    {"tojson", f_tojson},
    {"trim", f_trim},
    {"truncate", f_truncate},
    {"unique", f_unique},
    {"upper", f_upper},
    {"urlencode", filter_urlencode},
    {"urlize", filter_urlize},
    {"wordcount", f_wordcount},
    {"wordwrap", filter_wordwrap},
    {"xmlattr", filter_xmlattr},
};

}  // namespace

FilterFn find_filter(std::string_view name) {
  // Built once, on the first call; the language makes this initialisation thread-safe. The keys
  // are views of string literals, which live as long as the program.
  static const std::unordered_map<std::string_view, FilterFn> table = [] {
    std::unordered_map<std::string_view, FilterFn> t;
    for (const Entry& e : kFilters) t.emplace(e.name, e.fn);
    return t;
  }();
  auto it = table.find(name);
  // An unknown name gives a null pointer and no error, so each caller decides what to do: f_map,
  // for one, fails with the name in its message.
  return it == table.end() ? nullptr : it->second;
}

}  // namespace jinja
