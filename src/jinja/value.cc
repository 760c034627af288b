/*
 * Builds tagged runtime values and gives them Python-like equality, hashing, ordering, truth,
 * iteration and text. Data that doesn't fit in the value itself sits behind one reference-counted
 * pointer, and the kind decides which type that pointer is cast to, so the kind is tested before
 * any accessor. Dict lookups rest on hash tables kept in step with the entries, and equality,
 * hashing and the tables must agree on which keys are the same. Printing is split between two
 * functions that hand kinds to each other. Thread-local counters and lists, shared by the
 * recursive operations and the destructors, bound depth and catch cycles.
 */
#include "jinja/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jinja/errors.h"

namespace jinja {

// An empty hint leaves the pointer null, which is how undefined_hint tells "no hint" from a stored
// text.
Value Value::undefined(std::string hint) {
  Value v;
  if (!hint.empty()) v.p_ = make_ref<StringObj>(std::move(hint));
  return v;
}

Value Value::string(std::string s, bool markup) {
  Value v(Kind::String);
  v.markup_ = markup;
  v.p_ = make_ref<StringObj>(std::move(s));
  return v;
}

Value Value::list(ValueList items) {
  Value v(Kind::List);
  auto l = make_ref<ListObj>();
  l->items = std::move(items);
  v.p_ = std::move(l);
  return v;
}

Value Value::tuple(ValueList items) {
  Value v(Kind::List);
  auto l = make_ref<ListObj>();
  l->items = std::move(items);
  l->tuple = true;
  v.p_ = std::move(l);
  return v;
}

// Takes over the reference without copying, so changes made through any other holder show in this
// value. The list must not be null, because the accessors dereference the pointer unchecked.
Value Value::shared_list(Ref<ListObj> list) {
  Value v(Kind::List);
  v.p_ = std::move(list);
  return v;
}

Value Value::dict() { return dict(make_ref<DictObj>()); }

Value Value::dict(Ref<DictObj> d) {
  Value v(Kind::Dict);
  v.p_ = std::move(d);
  return v;
}

Value Value::object(Ref<Object> o) {
  Value v(Kind::Object);
  v.p_ = std::move(o);
  return v;
}

namespace {

// Values whose last reference is being dropped, freed one by one so that a
// container nested a million levels deep does not need a million stack frames.
thread_local std::vector<Value> graveyard;
thread_local bool draining = false;

// Only kinds that can own further values are queued. Anything else is released on the spot, since
// dropping a number or a text can't start a chain of destructors.
void bury(Value&& v) {
  if (v.is_list() || v.is_dict() || v.is_object())
    graveyard.push_back(std::move(v));
  else
    v = Value();
}

// Only the outermost call loops. Releasing a value may run another container destructor, which
// buries its children and calls drain again; that inner call returns at once and the outer loop
// picks up the children. For [[[1]]] the stack therefore never holds more than one nested
// destructor per step.
void drain() {
  if (draining) return;
  draining = true;
  while (!graveyard.empty()) {
    // Moved out and popped before it is released, because its destructor may push onto the same
    // vector.
    Value last = std::move(graveyard.back());
    graveyard.pop_back();
  }  // `last` is released here; nested containers are buried, not freed recursively
  draining = false;
}

// Nesting limit for printing and hashing, as deep as Python goes.
constexpr int kMaxNesting = 1000;
// Shared by hash and append_repr, so it counts the levels of both on this thread together.
thread_local int nesting = 0;

struct NestingGuard {
  NestingGuard() {
    if (++nesting > kMaxNesting) {
      // A constructor that throws gets no destructor call, so the increment is undone here;
      // otherwise each failure would lower the limit for later calls.
      --nesting;
      throw TemplateRuntimeError("maximum recursion depth exceeded");
    }
  }
  ~NestingGuard() { --nesting; }
};

}  // namespace

// The children are moved to the graveyard first, so clearing the vector only destroys emptied
// values and can't recurse.
ListObj::~ListObj() {
  for (Value& v : items) bury(std::move(v));
  items.clear();
  drain();
}

DictObj::~DictObj() {
  for (auto& [k, v] : entries) {
    bury(std::move(k));
    bury(std::move(v));
  }
  entries.clear();
  drain();
}

// A stored hint comes before a name. The message for a name is built only on request, so making an
// undefined value for a missing variable allocates no text: the name x gives "'x' is undefined".
std::string Value::undefined_hint() const {
  if (kind_ != Kind::Undefined) return "";
  if (p_) return static_cast<const StringObj&>(*p_).s;
  if (u_.name) return "'" + *u_.name + "' is undefined";
  return "";
}

// Splits before each byte that isn't a UTF-8 continuation byte (10xxxxxx). "aé" is the bytes 61 c3
// a9 and yields "a" and "é". The reserve uses the byte count, an upper bound on the number of
// pieces.
ValueList chars_of(std::string_view s) {
  ValueList out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xc0) == 0x80) ++n;
    out.push_back(Value::string(std::string(s.substr(i, n))));
    i += n;
  }
  return out;
}

// Returns a copy of the elements, so a caller can change the container while it walks the result.
// For a dict these are the keys in entry order.
ValueList iterate(const Value& v) {
  switch (v.kind()) {
    case Kind::Undefined:
      return {};
    case Kind::List:
      return v.items();
    case Kind::Dict: {
      ValueList keys;
      keys.reserve(v.dict_obj().entries.size());
      for (const auto& e : v.dict_obj().entries) keys.push_back(e.first);
      return keys;
    }
    case Kind::String:
      return chars_of(v.as_string());
    case Kind::Object:
      if (const ValueList* items = v.object_ref().iterable()) return *items;
      break;
    default:
      break;
  }
  throw TemplateRuntimeError("'" + type_name(v) + "' object is not iterable");
}

// Works in one pass, so the "&" of an inserted entity isn't escaped again. Text that is already
// escaped is not recognised: "&lt;" becomes "&amp;lt;", so callers must escape once.
std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool Value::truthy() const {
  switch (kind_) {
    case Kind::Undefined:
    case Kind::None:
      return false;
    case Kind::Bool:
      return u_.b;
    case Kind::Int:
      return u_.i != 0;
    case Kind::Float:
      return u_.f != 0.0;
    case Kind::String:
      return !as_string().empty();
    case Kind::List:
      return !items().empty();
    case Kind::Dict:
      return !dict_obj().entries.empty();
    // An object that isn't iterable counts as true; an iterable one follows its item count, as a
    // list does.
    case Kind::Object: {
      const ValueList* items = object_ref().iterable();
      return items ? !items->empty() : true;
    }
  }
  return false;
}

namespace {

// Converts the float to an integer rather than the reverse, because a double can't hold every
// 64-bit integer. 9007199254740993 would round to 9007199254740992.0 and wrongly compare equal to
// it.
bool int_equals_float(std::int64_t i, double f) {
  if (std::isnan(f) || std::isinf(f)) return false;
  if (f != std::trunc(f)) return false;
  // The bounds are -2^63 and 2^63. The lower one fits in an int64 and is allowed, the upper one
  // doesn't; casting a double outside this range is undefined behaviour.
  if (f < -9.2233720368547758e18 || f >= 9.2233720368547758e18) return false;
  return static_cast<std::int64_t>(f) == i;
}

}  // namespace

namespace {

// Containers can hold themselves (`l.append(l)`): comparisons stop at a depth
// instead of recursing forever, and printing shows "[...]" as Python does.
thread_local int compare_depth = 0;
thread_local std::vector<const HeapObj*> repr_active;

struct CompareDepth {
  CompareDepth() {
    if (++compare_depth > 1000) {
      // Resetting to zero works with the destructor's test: the outer guards unwound by this
      // exception find zero and leave it alone, so the next comparison starts fresh.
      compare_depth = 0;
      throw TemplateRuntimeError("maximum recursion depth exceeded in comparison");
    }
  }
  ~CompareDepth() {
    if (compare_depth > 0) --compare_depth;
  }
};

// Records the containers being printed on this thread. Finding the same address again means the
// container holds itself; such a guard pushed nothing, so its destructor must not pop the outer
// guard's entry.
struct ReprGuard {
  explicit ReprGuard(const HeapObj* p) : ptr(p) {
    for (const HeapObj* q : repr_active)
      if (q == p) {
        recursive = true;
        return;
      }
    repr_active.push_back(p);
  }
  ~ReprGuard() {
    if (!recursive) repr_active.pop_back();
  }
  const HeapObj* ptr;
  bool recursive = false;
};

}  // namespace

// Bools count as numbers, so True == 1 == 1.0. Other kinds must match exactly, and a list never
// equals a tuple.
bool operator==(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_float() && b.is_float()) return a.u_.f == b.u_.f;
    if (a.is_float()) return int_equals_float(b.as_int(), a.u_.f);
    if (b.is_float()) return int_equals_float(a.as_int(), b.u_.f);
    return a.as_int() == b.as_int();
  }
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Undefined:
    case Kind::None:
      return true;
    case Kind::String:
      return a.as_string() == b.as_string();
    case Kind::List: {
      // Shared storage is equal without a walk, which also lets a list that contains itself
      // compare equal to itself.
      if (a.p_ == b.p_) return true;
      CompareDepth depth;
      if (a.list_obj().tuple != b.list_obj().tuple) return false;
      const ValueList& x = a.items();
      const ValueList& y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i])) return false;
      return true;
    }
    case Kind::Dict: {
      if (a.p_ == b.p_) return true;
      CompareDepth depth;
      const DictObj& x = a.dict_obj();
      const DictObj& y = b.dict_obj();
      if (x.entries.size() != y.entries.size()) return false;
      // Entry order doesn't matter. Sizes are equal and keys are unique, so finding every key of x
      // in y with an equal value is enough.
      for (const auto& [k, v] : x.entries) {
        const Value* other = y.find(k);
        if (!other || !(*other == v)) return false;
      }
      return true;
    }
    case Kind::Object:
      return a.p_ == b.p_;
    default:
      return false;
  }
}

// Equal keys must hash alike, so True, 1 and 1.0 all go through the int64 hash. Lists and dicts
// throw because they can change, and a tuple throws if any of its items does.
std::size_t Value::hash() const {
  NestingGuard guard;
  switch (kind_) {
    case Kind::Undefined:
    case Kind::None:
      return 0x9e37;
    case Kind::Bool:
    case Kind::Int:
      return std::hash<std::int64_t>()(as_int());
    case Kind::Float: {
      double f = u_.f;
      // The magnitude test keeps the cast within int64. Fractions, infinities and NaN fail one of
      // the two tests and use the double hash.
      if (f == std::trunc(f) && std::fabs(f) < 9.2e18) return std::hash<std::int64_t>()(static_cast<std::int64_t>(f));
      return std::hash<double>()(f);
    }
    case Kind::String:
      return std::hash<std::string_view>()(as_string());
    case Kind::List:
      if (list_obj().tuple) {
        std::size_t h = 0x345678;
        for (const Value& item : items()) h = h * 1000003 ^ item.hash();
        return h;
      }
      break;
    case Kind::Object:
      return std::hash<const void*>()(p_.get());
    default:
      break;
  }
  throw TemplateRuntimeError("unhashable type: '" + type_name(*this) + "'");
}

// Adds entry i to the lookup tables. Entries before i must already be covered, since the last line
// marks everything up to i as done.
void DictObj::index_entry(std::size_t i) const {
  const Value& k = entries[i].first;
  if (i < kSmall) {
    small_hashes_[i] = k.is_string() ? static_cast<std::uint32_t>(key_hash(k.as_string())) : 0;
  } else {
    const auto add = [this](std::size_t j) {
      const std::pair<std::uint32_t, std::uint32_t> slot{
          static_cast<std::uint32_t>(key_hash(entries[j].first.as_string())), static_cast<std::uint32_t>(j)};
      // Inserting at the upper bound keeps the table sorted by hash, then position, which the
      // binary search in find needs.
      index_->insert(std::upper_bound(index_->begin(), index_->end(), slot), slot);
    };
    // Reached first at i = 8, the ninth entry: the eight earlier text keys are copied into the new
    // table, and from then on find uses it instead of the small array.
    if (!index_) {
      index_ = std::make_unique<std::vector<std::pair<std::uint32_t, std::uint32_t>>>();
      for (std::size_t j = 0; j < kSmall; ++j)
        if (entries[j].first.is_string()) add(j);
    }
    if (k.is_string()) add(i);
  }
  hashed_ = static_cast<std::uint32_t>(i + 1);
}

void DictObj::build_index() const {
  index_.reset();
  hashed_ = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) index_entry(i);
}

// The hash must come from key_hash; only its low 32 bits are compared, so a match is confirmed on
// the text itself.
const Value* DictObj::find(std::string_view key, std::size_t hash) const {
  // A count mismatch reveals entries that were appended directly, without set.
  if (hashed_ != entries.size()) build_index();
  const std::uint32_t h = static_cast<std::uint32_t>(hash);
  if (index_) {
    // The earliest entry with the key, as the table keeps positions in order.
    for (auto it = std::lower_bound(index_->begin(), index_->end(), std::pair<std::uint32_t, std::uint32_t>{h, 0});
         it != index_->end() && it->first == h; ++it) {
      const Value& k = entries[it->second].first;
      if (k.as_string() == key) return &entries[it->second].second;
    }
    return nullptr;
  }
  const std::size_t n = entries.size();
  for (std::size_t i = 0; i < n; ++i)
    if (small_hashes_[i] == h) {
      const Value& k = entries[i].first;
      // The kind is tested before the text is read, because a key that isn't text stores 0 here
      // and a real hash may also be 0.
      if (k.is_string() && k.as_string() == key) return &entries[i].second;
    }
  return nullptr;
}

// Text keys take the hashed path. Other keys are compared one by one with ==, so looking up 1 also
// finds an entry stored under True or 1.0.
const Value* DictObj::find(const Value& key) const {
  if (key.is_string()) return find(std::string_view(key.as_string()));
  if (!key.is_undefined() && key.kind() != Kind::Object) key.hash();  // unhashable keys raise
  for (const auto& [k, v] : entries)
    if (k == key) return &v;
  return nullptr;
}

// Overwriting keeps the existing key and its position, as Python does; only a new key goes to the
// end.
void DictObj::set(Value key, Value value) {
  if (key.is_string()) {
    if (const Value* existing = find(std::string_view(key.as_string()))) {
      const_cast<Value&>(*existing) = std::move(value);
      return;
    }
  } else {
    key.hash();
    for (auto& [k, v] : entries)
      if (k == key) {
        v = std::move(value);
        return;
      }
  }
  // The branch for keys that aren't text never calls find, so the tables may still be short here.
  // Without this, index_entry would mark older entries as covered though they had never been
  // indexed.
  if (hashed_ != entries.size()) build_index();
  entries.emplace_back(std::move(key), std::move(value));
  index_entry(entries.size() - 1);
}

bool DictObj::erase(const Value& key) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->first == key) {
      entries.erase(it);
      // Every position after the removed entry has shifted by one, so the stored positions are
      // rebuilt from scratch.
      build_index();
      return true;
    }
  return false;
}

Value Object::attr(std::string_view) const { return Value(); }

// Text keys fall through to attr, so a subclass that overrides attr alone supports obj.x and
// obj['x'] alike.
Value Object::item(const Value& key) const {
  if (key.is_string()) return attr(key.as_string());
  return Value();
}

bool Object::set_attr(std::string_view, const Value&) { return false; }

Value Object::call(Interp&, Args&) { throw TemplateRuntimeError("'" + type_name() + "' object is not callable"); }

// Takes the shortest round-trip digits in scientific form and lays them out again by Python's
// rules. 1234.5 arrives as "1.2345e+03", giving digits "12345" and exponent 3.
std::string float_repr(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  bool neg = false;
  if (!mant.empty() && mant[0] == '-') {
    neg = true;
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out = neg ? "-" : "";
  // Python switches to exponent form outside 1e-4 to below 1e16, with at least two exponent
  // digits: 1.5e-7 prints as "1.5e-07".
  if (exp < -4 || exp >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int ae = exp < 0 ? -exp : exp;
    if (ae < 10) out += '0';
    out += std::to_string(ae);
    return out;
  }
  // The exponent is -4 to -1 here. 0.00012 has digits "12" and exponent -4, so three zeros go
  // between "0." and the digits.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // Number of digits before the point. 100.0 has the single digit "1" and exponent 2, so two zeros
  // are padded and ".0" marks it as a float; 1234.5 is cut after four digits.
  std::size_t intlen = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= intlen) {
    out += digits;
    out.append(intlen - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, intlen);
    out += '.';
    out.append(digits, intlen);
  }
  return out;
}

namespace {

// Decodes one code point; returns its length (1 for an invalid byte).
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A sequence cut short by the end of the text is taken as a single byte, which keeps the loop
  // below from reading past the end.
  if (i + n > s.size()) n = 1;
  if (n == 1) {
    cp = c;
    return 1;
  }
  // The mask keeps the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three, 0x07 for
  // four. For c3 a9 that gives 3, then 3 << 6 | 0x29 = 0xe9, "é".
  cp = c & (0x7f >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return n;
}

bool printable(std::uint32_t cp) {
  if (cp < 0x20 || cp == 0x7f) return false;
  if (cp >= 0x80 && cp <= 0xa0) return false;
  if (cp == 0xad) return false;
  if (cp >= 0x2000 && cp <= 0x200f) return false;
  if (cp >= 0x2028 && cp <= 0x202f) return false;
  if (cp >= 0x2060 && cp <= 0x206f) return false;
  if (cp == 0x3000 || cp == 0xfeff || cp == 0x1680 || cp == 0x180e) return false;
  if (cp >= 0xd800 && cp <= 0xdfff) return false;
  if (cp >= 0xe000 && cp <= 0xf8ff) return false;
  return true;
}

void append_hex(std::string& out, std::uint32_t cp) {
  char buf[16];
  if (cp <= 0xff)
    std::snprintf(buf, sizeof buf, "\\x%02x", cp);
  else if (cp <= 0xffff)
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
  else
    std::snprintf(buf, sizeof buf, "\\U%08x", cp);
  out += buf;
}

void append_string_repr(std::string& out, std::string_view s) {
  char quote = '\'';
  // Double quotes are used only when that avoids escaping: it's prints as "it's", while a text
  // with both quotes stays in single quotes and has its ' escaped.
  if (s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos) quote = '"';
  out += quote;
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp;
    std::size_t n = decode_utf8(s, i, cp);
    char c = s[i];
    if (c == quote || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (!printable(cp)) {
      append_hex(out, cp);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += quote;
}

}  // namespace

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

// Numbers, bools and None go to append_str, which in turn sends lists and dicts back here. The two
// default branches must cover different kinds, or the calls would never end.
void append_repr(std::string& out, const Value& v) {
  NestingGuard guard;
  switch (v.kind()) {
    case Kind::String:
      append_string_repr(out, v.as_string());
      return;
    case Kind::List: {
      const ListObj& l = v.list_obj();
      ReprGuard guard(&l);
      if (guard.recursive) {
        out += l.tuple ? "(...)" : "[...]";
        return;
      }
      if (l.field_names) {
        out += "_GroupTuple(";
        for (std::size_t i = 0; i < l.items.size(); ++i) {
          if (i) out += ", ";
          if (i < l.field_names->size()) out += (*l.field_names)[i] + "=";
          append_repr(out, l.items[i]);
        }
        out += ')';
        return;
      }
      out += l.tuple ? '(' : '[';
      for (std::size_t i = 0; i < l.items.size(); ++i) {
        if (i) out += ", ";
        append_repr(out, l.items[i]);
      }
      // A tuple with one item needs the comma, as in (1,), to differ from a bracketed value.
      if (l.tuple && l.items.size() == 1) out += ',';
      out += l.tuple ? ')' : ']';
      return;
    }
    case Kind::Dict: {
      ReprGuard guard(v.heap().get());
      if (guard.recursive) {
        out += "{...}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [k, val] : v.dict_obj().entries) {
        if (!first) out += ", ";
        first = false;
        append_repr(out, k);
        out += ": ";
        append_repr(out, val);
      }
      out += '}';
      return;
    }
    case Kind::Object:
      out += v.object_ref().repr();
      return;
    case Kind::Undefined:
      out += "Undefined";
      return;
    default:
      append_str(out, v);
  }
}

std::string to_repr(const Value& v) {
  std::string out;
  append_repr(out, v);
  return out;
}

void append_str(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Undefined:
      return;
    case Kind::None:
      out += "None";
      return;
    case Kind::Bool:
      out += v.as_bool() ? "True" : "False";
      return;
    case Kind::Int: {
      char buf[32];
      auto res = std::to_chars(buf, buf + sizeof buf, v.as_int());
      out.append(buf, res.ptr);
      return;
    }
    case Kind::Float:
      out += float_repr(v.as_float());
      return;
    case Kind::String:
      out += v.as_string();
      return;
    case Kind::Object:
      out += v.object_ref().str();
      return;
    default:
      append_repr(out, v);
  }
}

std::string to_str(const Value& v) {
  if (v.is_string()) return v.as_string();
  std::string out;
  append_str(out, v);
  return out;
}

std::string type_name(const Value& v) {
  switch (v.kind()) {
    case Kind::Undefined:
      return "Undefined";
    case Kind::None:
      return "NoneType";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::String:
      return "str";
    case Kind::List:
      return v.list_obj().tuple ? "tuple" : "list";
    case Kind::Dict:
      return "dict";
    case Kind::Object:
      return v.object_ref().type_name();
  }
  return "object";
}

// Callers get a sign, but kinds without an order throw, and the message always names '<' whatever
// operator was used.
int compare(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_float() || b.is_float()) {
      double x = a.as_float(), y = b.as_float();
      // Equality is settled exactly before the doubles are compared, since converting a large
      // integer may round it.
      if (a.is_integral() && int_equals_float(a.as_int(), y)) return 0;
      if (b.is_integral() && int_equals_float(b.as_int(), x)) return 0;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    std::int64_t x = a.as_int(), y = b.as_int();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_string() && b.is_string()) {
    // Bytes are compared as unsigned, which for valid UTF-8 is the order of the code points.
    int c = a.as_string().compare(b.as_string());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.is_list() && b.is_list() && a.list_obj().tuple == b.list_obj().tuple) {
    CompareDepth depth;
    const ValueList& x = a.items();
    const ValueList& y = b.items();
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      // Equal items are skipped with ==, so items that have no order, such as None, are fine in a
      // shared prefix. The first difference decides; without one the shorter list is less, so [1,
      // 2] comes before [1, 2, 0].
      if (x[i] == y[i]) continue;
      return compare(x[i], y[i]);
    }
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  if (a.is_undefined() || b.is_undefined()) {
    const Value& u = a.is_undefined() ? a : b;
    std::string hint = u.undefined_hint();
    throw UndefinedError(hint.empty() ? "value is undefined" : hint);
  }
  throw TemplateRuntimeError("'<' not supported between instances of '" + type_name(a) + "' and '" + type_name(b) +
                             "'");
}

}  // namespace jinja
