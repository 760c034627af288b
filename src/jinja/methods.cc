// Global functions and the methods of texts, lists and mappings.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "jinja/builtins.h"
#include "jinja/errors.h"
#include "jinja/filter_args.h"
#include "jinja/function.h"
#include "jinja/renderer.h"
#include "jinja/text_util.h"

namespace jinja {
namespace {

// Bad arguments to a method or global end here as a TemplateRuntimeError. Since it never returns,
// a branch that calls it needs no result of its own, as with the failed search in the list `index`
// method.
[[noreturn]] void arg_error(const std::string& msg) { throw TemplateRuntimeError(msg); }

// Gives a reference into the argument list, so a caller may keep a pointer to the text for as long
// as `a` is left unchanged, as strip and split do. The index counts from zero but the message
// counts from one: a bad argument at `i` = 0 is reported as argument 1.
const std::string& text_arg(const Args& a, std::size_t i, const char* fn) {
  if (i >= a.pos.size() || !a.pos[i].is_string())
    arg_error(std::string(fn) + "() argument " + std::to_string(i + 1) + " must be str");
  return a.pos[i].as_string();
}

/// Padding to a width beyond what any template needs is an error, not a huge allocation.
void check_width(long width) {
  // The requested width is tested before any padding is built. A negative width passes, and in
  // ljust, rjust and zfill it simply adds nothing.
  if (width > static_cast<long>(filter_args::kMaxFilterText)) arg_error("width too large");
}

// A missing argument and an explicit none both give `dflt`. Any other value must be integral
// already; a text such as "3" raises and is not converted.
long int_arg(const Args& a, std::size_t i, long dflt) {
  if (i >= a.pos.size() || a.pos[i].is_none()) return dflt;
  if (!a.pos[i].is_integral()) arg_error("an integer is required, got " + type_name(a.pos[i]));
  return static_cast<long>(a.pos[i].as_int());
}

// The parts come out as plain strings without the markup flag. When the source text was markup,
// markup_method sets the flag on each part afterwards.
Value list_of_strings(const std::vector<std::string>& parts) {
  ValueList out;
  out.reserve(parts.size());
  for (const auto& p : parts) out.push_back(Value::string(p));
  return Value::list(std::move(out));
}

// Tests one affix or a tuple of them, where the first match settles it and an empty tuple gives
// false. `start` chooses between the head and the tail of `s`.
bool affix_match(const std::string& s, const Value& affix, bool start) {
  auto one = [&](const Value& a) {
    if (!a.is_string()) arg_error("startswith first arg must be str or a tuple of str");
    const std::string& x = a.as_string();
    // Must come before the comparison: with a longer affix, `s.size() - x.size()` would wrap
    // around to a huge unsigned offset.
    if (x.size() > s.size()) return false;
    return start ? s.compare(0, x.size(), x) == 0 : s.compare(s.size() - x.size(), x.size(), x) == 0;
  };
  if (affix.is_tuple()) {
    for (const Value& a : affix.items())
      if (one(a)) return true;
    return false;
  }
  return one(affix);
}

// Byte offset of a code point index (clamped), for find/startswith ranges.
std::size_t cp_offset(const std::string& s, long idx) {
  // Negative indexes count from the end, and results outside the text are clamped to 0 or the
  // length. For "aéb" and -1, n is 3 and idx becomes 2; the loop moves to byte 1, then over both
  // bytes of "é" to byte 3, where "b" starts.
  long n = static_cast<long>(utf8_length(s));
  if (idx < 0) idx += n;
  if (idx < 0) idx = 0;
  if (idx > n) idx = n;
  std::size_t off = 0;
  for (long k = 0; k < idx; ++k) {
    ++off;
    while (off < s.size() && (static_cast<unsigned char>(s[off]) & 0xc0) == 0x80) ++off;
  }
  return off;
}

// The reverse of cp_offset: counts the code points before a byte offset. The offset has to lie on
// a character boundary for the count to be meaningful.
long cp_index(const std::string& s, std::size_t byte_off) {
  return static_cast<long>(utf8_length(std::string_view(s).substr(0, byte_off)));
}

// Runs one text method by name and puts its result in `r`. An unknown name returns false and
// leaves `r` untouched, while bad arguments throw. Positions and widths are in code points on the
// template's side but in bytes inside std::string, hence the conversions in the branches below. A
// method added here also needs its name in kStrMethods, or has_method will deny it.
bool str_method(Interp& interp, const std::string& s, std::string_view name, Args& a, Value& r) {
  if (name == "upper")
    r = Value::string(text_upper(s));
  else if (name == "lower")
    r = Value::string(text_lower(s));
  else if (name == "strip" || name == "lstrip" || name == "rstrip") {
    const std::string* chars = nullptr;
    if (!a.pos.empty() && !a.pos[0].is_none()) chars = &text_arg(a, 0, "strip");
    // The two flags are "strip the left end" and "strip the right end". Each is off only for the
    // method named after the other end, so plain strip gets both.
    r = Value::string(py_strip(s, chars, name != "rstrip", name != "lstrip"));
  } else if (name == "startswith" || name == "endswith") {
    if (a.pos.empty()) arg_error(std::string(name) + "() takes at least 1 argument (0 given)");
    std::size_t b = a.pos.size() > 1 ? cp_offset(s, int_arg(a, 1, 0)) : 0;
    std::size_t e = a.pos.size() > 2 ? cp_offset(s, int_arg(a, 2, 0)) : s.size();
    // A start beyond the end gives false even for an empty affix, which would otherwise match the
    // empty part; that is why `b <= e` is tested again in the result.
    std::string part = b <= e ? s.substr(b, e - b) : std::string();
    r = Value::boolean(b <= e && affix_match(part, a.pos[0], name == "startswith"));
  } else if (name == "replace") {
    r = Value::string(py_replace(s, text_arg(a, 0, "replace"), text_arg(a, 1, "replace"), int_arg(a, 2, -1)));
  } else if (name == "split" || name == "rsplit") {
    const std::string* sep = nullptr;
    long maxsplit = -1;
    for (const auto& [k, v] : a.kw) {
      if (k == "sep" && v.is_string())
        sep = &v.as_string();
      else if (k == "maxsplit" && v.is_integral())
        maxsplit = static_cast<long>(v.as_int());
    }
    // Positional arguments are read after the keywords and so win over them. `sep` stays null when
    // no separator is given, which py_split takes as a different case from an empty one; the empty
    // one is refused below.
    if (!a.pos.empty() && !a.pos[0].is_none()) sep = &text_arg(a, 0, "split");
    if (a.pos.size() > 1) maxsplit = int_arg(a, 1, -1);
    if (sep && sep->empty()) arg_error("empty separator");
    if (name == "rsplit" && maxsplit >= 0) {
      // Split from the right: reverse, split, reverse back.
      std::string rs(s.rbegin(), s.rend());
      // The separator is reversed too, so that "->" is found as ">-". With "a.b.c", "." and a
      // limit of 1, the reversed text "c.b.a" splits into "c" and "b.a"; turning round the list
      // and then each part gives "a.b" and "c". The reversal is by bytes, and the second one
      // restores the order inside multi-byte characters.
      std::string rsep = sep ? std::string(sep->rbegin(), sep->rend()) : std::string();
      auto parts = py_split(rs, sep ? &rsep : nullptr, maxsplit);
      std::reverse(parts.begin(), parts.end());
      for (auto& p : parts) std::reverse(p.begin(), p.end());
      r = list_of_strings(parts);
    } else {
      r = list_of_strings(py_split(s, sep, maxsplit));
    }
  } else if (name == "splitlines") {
    r = list_of_strings(py_splitlines(s));
  } else if (name == "join") {
    if (a.pos.size() != 1) arg_error("join() takes exactly one argument");
    std::string out;
    bool first = true;
    for (const Value& item : iterate(a.pos[0])) {
      if (!item.is_string()) arg_error("sequence item: expected str instance, " + type_name(item) + " found");
      // The text itself is the separator and goes in front of each item but the first, so one item
      // comes out unchanged and an empty sequence gives an empty text.
      if (!first) out += s;
      first = false;
      out += item.as_string();
    }
    r = Value::string(std::move(out));
  } else if (name == "format") {
    r = Value::string(str_format(interp, s, a));
  } else if (name == "title")
    r = Value::string(py_title(s));
  else if (name == "capitalize")
    r = Value::string(py_capitalize(s));
  else if (name == "count")
    r = Value::integer(py_count(s, text_arg(a, 0, "count")));
  else if (name == "find" || name == "rfind" || name == "index" || name == "rindex") {
    const std::string& sub = text_arg(a, 0, "find");
    std::size_t b = a.pos.size() > 1 ? cp_offset(s, int_arg(a, 1, 0)) : 0;
    std::size_t e = a.pos.size() > 2 ? cp_offset(s, int_arg(a, 2, 0)) : s.size();
    std::size_t p = std::string::npos;
    // With a start beyond the end nothing is searched and `p` stays npos, so an empty `sub` is not
    // found there either.
    if (b <= e) {
      std::string_view part = std::string_view(s).substr(b, e - b);
      std::size_t q = name[0] == 'r' ? part.rfind(sub) : part.find(sub);
      // `q` counts from the start of the searched part, so `b` is added to get an offset in the
      // whole text. In "abcabc" searched for "b" from 3, q is 1 and p is 4.
      if (q != std::string_view::npos) p = q + b;
    }
    if (p == std::string::npos && (name == "index" || name == "rindex")) arg_error("substring not found");
    r = Value::integer(p == std::string::npos ? -1 : cp_index(s, p));
  } else if (name == "isdigit") {
    r = Value::boolean(all_chars(s, [](int c) {
      // Accepts decimal digits and digit-like characters such as superscripts, but not characters
      // that are merely numeric, such as fractions. isalnum below is wider and takes each numeric
      // type.
      int type = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
      return type == U_NT_DECIMAL || type == U_NT_DIGIT;
    }));
  } else if (name == "isalpha") {
    r = Value::boolean(all_chars(s, [](int c) { return u_isalpha(c) != 0; }));
  } else if (name == "isalnum") {
    r = Value::boolean(all_chars(
        s, [](int c) { return u_isalpha(c) != 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }));
  } else if (name == "isspace") {
    // The range 0x1c to 0x1f holds the four separator control characters. Python counts them as
    // space, but the Unicode White_Space property leaves them out, so they are added by hand.
    r = Value::boolean(all_chars(s, [](int c) { return u_isUWhiteSpace(c) != 0 || (c >= 0x1c && c <= 0x1f); }));
  } else if (name == "islower" || name == "isupper") {
    r = Value::boolean(has_case(s, name == "isupper"));
  } else if (name == "center" || name == "ljust" || name == "rjust") {
    long width = int_arg(a, 0, 0);
    std::string fill = a.pos.size() > 1 ? text_arg(a, 1, "center") : " ";
    if (utf8_length(fill) != 1) arg_error("The fill character must be exactly one character long");
    check_width(width);
    long len = static_cast<long>(utf8_length(s));
    if (name == "center") {
      r = Value::string(py_center(s, width, fill));
    } else {
      std::string pad;
      // The fill is one character but may be several bytes, so it is appended whole, once for each
      // missing character. Counting runs from the length in code points; a text already at or over
      // the width gets no padding.
      for (long i = len; i < width; ++i) pad += fill;
      r = Value::string(name == "ljust" ? s + pad : pad + s);
    }
  } else if (name == "zfill") {
    long width = int_arg(a, 0, 0);
    check_width(width);
    std::string body = s, sign;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
      // A leading sign is set aside so that the zeros go between it and the digits.
      sign = body.substr(0, 1);
      body.erase(0, 1);
    }
    // The length is taken from `s`, sign included, so the sign counts towards the width: "-7" with
    // width 4 has length 2, gets two zeros and becomes "-007".
    long len = static_cast<long>(utf8_length(s));
    r = Value::string(sign + std::string(static_cast<std::size_t>(std::max(0L, width - len)), '0') + body);
  } else {
    return false;
  }
  return true;
}

// Runs a list or tuple method by name. `count` and `index` come before the tuple test because both
// kinds have them; the branches after it change or copy the list, and for a tuple they are
// reported as unknown by returning false.
bool list_method(Interp& interp, const Value& self, std::string_view name, Args& a, Value& r) {
  ListObj& l = self.list_mut();
  if (name == "count") {
    if (a.pos.size() != 1) arg_error("count() takes exactly one argument");
    long n = 0;
    for (const Value& v : l.items)
      if (v == a.pos[0]) ++n;
    r = Value::integer(n);
  } else if (name == "index") {
    if (a.pos.empty()) arg_error("index() takes at least 1 argument");
    for (std::size_t i = 0; i < l.items.size(); ++i)
      if (l.items[i] == a.pos[0]) {
        r = Value::integer(static_cast<std::int64_t>(i));
        return true;
      }
    arg_error(to_repr(a.pos[0]) + " is not in list");
  } else if (l.tuple) {
    return false;
  } else if (name == "append") {
    if (a.pos.size() != 1) arg_error("append() takes exactly one argument");
    l.items.push_back(a.pos[0]);
    interp.note_mutation(self);
    r = Value::none();
  } else if (name == "extend") {
    if (a.pos.size() != 1) arg_error("extend() takes exactly one argument");
    // Collected into a separate list first, so that extending a list with itself does not insert
    // from the storage that is being grown.
    ValueList more = iterate(a.pos[0]);
    l.items.insert(l.items.end(), more.begin(), more.end());
    interp.note_mutation(self);
    r = Value::none();
  } else if (name == "pop") {
    if (l.items.empty()) arg_error("pop from empty list");
    long i = int_arg(a, 0, -1);
    long n = static_cast<long>(l.items.size());
    // A negative index counts from the end, and the default of -1 takes the last item: with three
    // items, -1 becomes 2. An index still negative after this, such as -4, is out of range.
    if (i < 0) i += n;
    if (i < 0 || i >= n) arg_error("pop index out of range");
    // Taken before the erase, which destroys or shifts the slot.
    r = l.items[static_cast<std::size_t>(i)];
    l.items.erase(l.items.begin() + i);
  } else if (name == "copy") {
    r = Value::list(l.items);
  } else {
    return false;
  }
  return true;
}

// Runs a mapping method by name, with the same contract as str_method: false for an unknown name,
// an exception for bad arguments. `items`, `keys` and `values` build new lists, so later changes
// to the mapping's entries do not alter the length of a list already handed out.
bool dict_method(Interp& interp, const Value& self, std::string_view name, Args& a, Value& r) {
  DictObj& d = self.dict_obj();
  if (name == "items") {
    ValueList out;
    out.reserve(d.entries.size());
    for (const auto& [k, v] : d.entries) out.push_back(Value::tuple({k, v}));
    r = Value::list(std::move(out));
  } else if (name == "keys") {
    ValueList out;
    for (const auto& e : d.entries) out.push_back(e.first);
    r = Value::list(std::move(out));
  } else if (name == "values") {
    ValueList out;
    for (const auto& e : d.entries) out.push_back(e.second);
    r = Value::list(std::move(out));
  } else if (name == "get") {
    if (a.pos.empty() || a.pos.size() > 2) arg_error("get expected at most 2 arguments");
    const Value* v = d.find(a.pos[0]);
    // The null pointer is what tells a missing key from a key that holds none: the given default
    // is used for the first and not for the second.
    r = v ? *v : (a.pos.size() > 1 ? a.pos[1] : Value::none());
  } else if (name == "copy") {
    auto copy = make_ref<DictObj>();
    copy->entries = d.entries;
    r = Value::dict(copy);
  } else if (name == "update") {
    for (const Value& m : a.pos) {
      if (!m.is_dict()) arg_error("update() expects a mapping");
      for (const auto& [k, v] : m.dict_obj().entries) d.set(k, v);
    }
    // Keywords are applied after the positional mappings, so for a key present in both the
    // keyword's value stays.
    for (const auto& [k, v] : a.kw) d.set(Value::string(k), v);
    interp.note_mutation(self);
    r = Value::none();
  } else if (name == "pop") {
    if (a.pos.empty()) arg_error("pop expected at least 1 argument");
    const Value* v = d.find(a.pos[0]);
    if (v) {
      // `v` points into the mapping, so the value has to be taken before erase makes the pointer
      // invalid.
      r = *v;
      d.erase(a.pos[0]);
    } else if (a.pos.size() > 1) {
      r = a.pos[1];
    } else {
      arg_error(to_repr(a.pos[0]));
    }
  } else if (name == "setdefault") {
    if (a.pos.empty()) arg_error("setdefault expected at least 1 argument");
    const Value* v = d.find(a.pos[0]);
    if (v) {
      r = *v;
    } else {
      r = a.pos.size() > 1 ? a.pos[1] : Value::none();
      // Stores the default under the missing key and returns that same value. Where the key exists
      // nothing is written, and so no mutation is noted.
      d.set(a.pos[0], r);
      interp.note_mutation(self);
    }
  } else {
    return false;
  }
  return true;
}

// These tables answer whether a method exists without running it, for has_method and
// is_method_name. They must list the same names as the branches of str_method, list_method and
// dict_method, since nothing else ties the two together.
const char* const kStrMethods[] = {
    "upper",      "lower",   "strip",   "lstrip",  "rstrip",     "startswith", "endswith", "replace", "split", "rsplit",
    "splitlines", "join",    "format",  "title",   "capitalize", "count",      "find",     "rfind",   "index", "rindex",
    "isdigit",    "isalpha", "isalnum", "isspace", "islower",    "isupper",    "center",   "ljust",   "rjust", "zfill"};
const char* const kListMethods[] = {"count", "index", "append", "extend", "pop", "copy"};
const char* const kDictMethods[] = {"items", "keys", "values", "get", "copy", "update", "pop", "setdefault"};

template <std::size_t N>
bool listed(const char* const (&names)[N], std::string_view name) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// ---- globals ----

class NamespaceObj final : public Object {
 public:
  // The attributes live in a mapping of their own, so reading a name that was never set gives a
  // default Value and setting one adds it.
  Ref<DictObj> attrs = make_ref<DictObj>();
  Value attr(std::string_view name) const override {
    if (const Value* v = attrs->find(name)) return *v;
    return Value();
  }
  bool set_attr(std::string_view name, const Value& value) override {
    attrs->set(Value::string(std::string(name)), value);
    return true;
  }
  void for_each_child(const std::function<void(const Value&)>& fn) const override {
    for (const auto& [k, v] : attrs->entries) fn(v);
  }
  // Puts a fresh empty mapping in place instead of a null reference, because attr, set_attr and
  // repr use `attrs` without a test.
  void clear_children() override { attrs = make_ref<DictObj>(); }
  std::string type_name() const override { return "Namespace"; }
  std::string repr() const override { return "<Namespace " + to_repr(Value::dict(attrs)) + ">"; }
};

// Kept apart from CyclerObj so that the `next` and `reset` functions can share it. `items` must
// not be empty: `current` indexes it and `next` takes a remainder by its size. The `cycler` global
// refuses an empty argument list for this reason.
struct CyclerState {
  ValueList items;
  std::size_t pos = 0;
};

class CyclerObj final : public Object {
 public:
  explicit CyclerObj(std::shared_ptr<CyclerState> s) : state_(std::move(s)) {}
  std::string type_name() const override { return "Cycler"; }
  Value attr(std::string_view name) const override {
    // The functions made below hold this shared pointer and not the object, so a `next` stored in
    // a variable keeps working after the cycler is gone and still moves the same position.
    auto st = state_;
    if (name == "current") return st->items[st->pos];
    if (name == "next")
      return make_function("next", [st](Interp&, Args&) {
        Value v = st->items[st->pos];
        // Returns the present item and then steps, wrapping to 0 after the last. With two items,
        // calls give the first, the second, then the first again.
        st->pos = (st->pos + 1) % st->items.size();
        return v;
      });
    if (name == "reset")
      return make_function("reset", [st](Interp&, Args&) {
        st->pos = 0;
        return Value::none();
      });
    return Value();
  }

 private:
  std::shared_ptr<CyclerState> state_;
};

// Builds the whole list at once, with the arguments in the order of Python's range: one is the
// stop, two are start and stop, three add the step. The cost is charged before the list is built.
Value range_fn(Interp& interp, Args& a) {
  if (!a.kw.empty()) arg_error("range() takes no keyword arguments");
  if (a.pos.empty() || a.pos.size() > 3) arg_error("range expected at most 3 arguments");
  for (const Value& v : a.pos)
    if (!v.is_integral()) arg_error("'" + type_name(v) + "' object cannot be interpreted as an integer");
  std::int64_t start = 0, stop, step = 1;
  if (a.pos.size() == 1) {
    stop = a.pos[0].as_int();
  } else {
    start = a.pos[0].as_int();
    stop = a.pos[1].as_int();
    if (a.pos.size() == 3) step = a.pos[2].as_int();
  }
  if (step == 0) arg_error("range() arg 3 must not be zero");
  // Items are paid for before any is made, so a range inside a loop costs its
  // size even where nothing iterates over it. Making and keeping an item costs
  // several times a loop pass, hence four steps each.
  const __int128 span = step > 0 ? static_cast<__int128>(stop) - start : static_cast<__int128>(start) - stop;
  // Done in 128 bits because `stop - start` can exceed 64 bits, and so can the negation of the
  // lowest 64-bit step.
  const __int128 stride = step > 0 ? static_cast<__int128>(step) : -static_cast<__int128>(step);
  // Rounds up, since a partial last stride still yields an item: range(0, 10, 3) has span 10, and
  // (10 + 3 - 1) / 3 is 4 for the items 0, 3, 6 and 9. A span of zero or less means an empty
  // range.
  const __int128 count = span <= 0 ? 0 : (span + stride - 1) / stride;
  // The cap at 2^40 items keeps the narrowing cast and the multiplication by four within a 64-bit
  // size. In the example above the charge is 16 steps.
  interp.charge(4 * static_cast<std::size_t>(std::min<__int128>(count, __int128(1) << 40)));
  ValueList out;
  const std::size_t limit = 10'000'000;
  for (std::int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
    // Checked before each append, so exactly `limit` items are allowed and one more raises.
    if (out.size() >= limit) arg_error("range too big");
    out.push_back(Value::integer(i));
    // Stops before `i += step` would overflow, which is undefined for signed integers. It matters
    // when the stop lies within one step of the largest or smallest 64-bit value.
    if ((step > 0 && i > INT64_MAX - step) || (step < 0 && i < INT64_MIN - step)) break;
  }
  return Value::list(std::move(out));
}

// Accepts a mapping or a sequence of two-item sequences, followed by keywords. For a key that
// occurs twice the later value stays, and the keywords come last: dict({'a': 1}, a=2) holds 2.
Value dict_fn(Interp&, Args& a) {
  auto d = make_ref<DictObj>();
  if (a.pos.size() > 1) arg_error("dict expected at most 1 argument");
  if (!a.pos.empty()) {
    const Value& src = a.pos[0];
    if (src.is_dict()) {
      d->entries = src.dict_obj().entries;
    } else {
      for (const Value& pair : iterate(src)) {
        ValueList kv = iterate(pair);
        if (kv.size() != 2) arg_error("dictionary update sequence element has wrong length");
        d->set(kv[0], kv[1]);
      }
    }
  }
  for (const auto& [k, v] : a.kw) d->set(Value::string(k), v);
  return Value::dict(d);
}

}  // namespace

// Tells whether a text, list or mapping has a method of this name. The parser asks it for each
// attribute access, when the name is known but the value's kind is not.
bool is_method_name(std::string_view name) {
  return listed(kStrMethods, name) || listed(kListMethods, name) || listed(kDictMethods, name);
}

bool has_method(const Value& self, std::string_view name) {
  switch (self.kind()) {
    case Kind::String:
      return listed(kStrMethods, name);
    case Kind::List:
      // Tuples share Kind::List but offer just the two methods that leave them unchanged, matching
      // the tuple test in list_method.
      return listed(kListMethods, name) && (!self.is_tuple() || name == "count" || name == "index");
    case Kind::Dict:
      return listed(kDictMethods, name);
    default:
      return false;
  }
}

namespace {

/// Methods of safe text that give safe text; texts they add are escaped.
bool markup_method(Interp& interp, const std::string& s, std::string_view name, Args& args, Value& result) {
  // Names whose text result keeps the markup flag. The flag is set only after str_method has
  // accepted the name, and only on results of the matching type, so counts and yes/no answers pass
  // through as they are.
  static constexpr std::string_view kSafeResult[] = {
      "capitalize", "title",    "lower",        "upper",        "replace",   "ljust",      "rjust",
      "lstrip",     "rstrip",   "center",       "strip",        "translate", "expandtabs", "swapcase",
      "zfill",      "casefold", "removeprefix", "removesuffix", "format",    "format_map", "join"};
  static constexpr std::string_view kSafeParts[] = {"split", "rsplit", "splitlines", "partition", "rpartition"};
  auto escape_arg = [](Value& v) {
    // Text that is already markup is left alone; escaping it again would turn "&lt;" into
    // "&amp;lt;".
    if (v.is_string() && !v.is_markup()) v = Value::string(html_escape(v.as_string()), true);
  };
  if (name == "replace" && args.pos.size() > 1) escape_arg(args.pos[1]);
  if ((name == "center" || name == "ljust" || name == "rjust") && args.pos.size() > 1) escape_arg(args.pos[1]);
  if (name == "join" && !args.pos.empty()) {
    ValueList items = iterate(args.pos[0]);
    // Each item becomes a markup string here, so numbers can be joined too: str_method would
    // refuse them in a plain text's join. The converted list replaces the argument in `args`.
    for (Value& item : items) item = Value::string(filter_args::escape_text(item), true);
    args.pos[0] = Value::list(std::move(items));
  }
  if (name == "format" || name == "format_map") {
    auto escape_value = [](Value& v) {
      // Numbers and none keep their own type, so that str_format sees them as such; they hold no
      // characters that need escaping. Everything else is turned into escaped text.
      if (!v.is_number() && !v.is_none()) v = Value::string(filter_args::escape_text(v), true);
    };
    for (Value& v : args.pos) escape_value(v);
    for (auto& [k, v] : args.kw) escape_value(v);
  }
  // Runs the plain method on arguments that have been escaped by now. The order matters: once the
  // result is marked below, added text can no longer be told from the original.
  if (!str_method(interp, s, name, args, result)) return false;
  const bool safe_result = std::find(std::begin(kSafeResult), std::end(kSafeResult), name) != std::end(kSafeResult);
  const bool safe_parts = std::find(std::begin(kSafeParts), std::end(kSafeParts), name) != std::end(kSafeParts);
  if (safe_result && result.is_string()) result = Value::string(result.as_string(), true);
  if (safe_parts && result.is_list()) {
    ValueList parts = result.items();
    for (Value& part : parts)
      if (part.is_string()) part = Value::string(part.as_string(), true);
    result = result.is_tuple() ? Value::tuple(std::move(parts)) : Value::list(std::move(parts));
  }
  return true;
}

}  // namespace

// Dispatches on the kind of `self`, and for texts on the markup flag as well. False means that the
// value has no such method; `result` is then not to be used.
bool call_method(Interp& interp, const Value& self, std::string_view name, Args& args, Value& result) {
  switch (self.kind()) {
    case Kind::String:
      if (self.is_markup()) return markup_method(interp, self.as_string(), name, args, result);
      return str_method(interp, self.as_string(), name, args, result);
    case Kind::List:
      return list_method(interp, self, name, args, result);
    case Kind::Dict:
      return dict_method(interp, self, name, args, result);
    default:
      return false;
  }
}

// Wraps a method as a function value that can be called later. The name is copied into a
// std::string because the view may be gone by then, and `self` is captured along with it. Whether
// the method exists is not tested here; has_method answers that.
Value bound_method(const Value& self, std::string_view name) {
  std::string n(name);
  return make_function(n, [self, n](Interp& interp, Args& args) {
    Value r;
    call_method(interp, self, n, args, r);
    return r;
  });
}

// Puts the global functions into `scope` under their interned names. Those that keep state between
// calls, cycler and joiner, create it anew on each call, so two cyclers in a template do not
// affect each other.
void install_globals(Environment& env, Scope& scope) {
  scope.set(env.intern("range"), make_function("range", range_fn));
  scope.set(env.intern("dict"), make_function("dict", dict_fn));
  scope.set(env.intern("namespace"), make_function("namespace", [](Interp&, Args& a) {
              auto ns = make_ref<NamespaceObj>();
              for (const Value& m : a.pos) {
                if (!m.is_dict()) arg_error("namespace() expects mappings");
                for (const auto& [k, v] : m.dict_obj().entries) ns->attrs->set(k, v);
              }
              // Set after the mappings, so keywords win over equal keys from them.
              for (const auto& [k, v] : a.kw) ns->attrs->set(Value::string(k), v);
              return Value::object(ns);
            }));
  scope.set(env.intern("cycler"), make_function("cycler", [](Interp&, Args& a) {
              if (a.pos.empty()) arg_error("at least one item has to be provided");
              auto st = std::make_shared<CyclerState>();
              st->items = a.pos;
              return Value::object(make_ref<CyclerObj>(st));
            }));
  scope.set(env.intern("joiner"), make_function("joiner", [](Interp&, Args& a) {
              std::string sep = ", ";
              if (!a.pos.empty()) sep = to_str(a.pos[0]);
              for (const auto& [k, v] : a.kw)
                if (k == "sep") sep = to_str(v);
              // Held through a shared pointer because a lambda's captures are constant inside its
              // call, and so that copies of the function share one flag.
              auto used = std::make_shared<bool>(false);
              return make_function("joiner", [sep, used](Interp&, Args&) {
                // The first call gives an empty text and later calls give the separator, which
                // lets a loop print it before each item without a leading one.
                if (!*used) {
                  *used = true;
                  return Value::string("");
                }
                return Value::string(sep);
              });
            }));
}

}  // namespace jinja
