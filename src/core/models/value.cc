/*
 * Stores dynamically typed data as small tagged values: booleans, floats and 64-bit integers sit
 * in the value itself, while text, dates and containers live in reference-counted heap nodes.
 * Factories create a node with one reference, retain and release adjust the count, and the kind
 * tells release how to destroy it. The text, date and container accessors check the kind and give
 * a neutral result when it does not match. Equality and hashing follow Python for numbers, so
 * True, 1 and 1.0 are equal and hash alike.
 */
#include "core/models/value.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <new>

namespace tembro {

// Nodes carry no virtual destructor: a value knows its node's type from its
// kind, and releasing the last reference deletes it as that type.
struct Value::Node {
  // Starts at one for the value the factory returns. It is mutable because values hold their nodes
  // through const pointers.
  mutable std::atomic<std::uint32_t> refs{1};
};

namespace {

// Serves three kinds: text, bytes, and the decimal digits of integers that do not fit 64 bits.
struct TextNode : Value::Node {
  explicit TextNode(std::string s) : text(std::move(s)) {}
  std::string text;
};

struct DateNode : Value::Node {
  explicit DateNode(Date d) : date(d) {}
  Date date;
};

struct TimestampNode : Value::Node {
  explicit TimestampNode(Timestamp t) : timestamp(t) {}
  Timestamp timestamp;
};

// Containers hold their elements right after the node, so a list or a
// mapping costs one allocation. `Trailing` gives the element type.
template <typename Header, typename Element>
struct Trailing {
  // The first element sits exactly sizeof(Header) bytes in, so that size has to be a multiple of
  // the element's alignment.
  static_assert(sizeof(Header) % alignof(Element) == 0);
  static Header* make(std::vector<Element>&& elements) {
    // This is raw memory: header and elements are constructed in place, so the node must be freed
    // through destroy and not with a plain delete.
    void* memory = ::operator new(sizeof(Header) + elements.size() * sizeof(Element));
    auto* header = new (memory) Header(static_cast<std::uint32_t>(elements.size()));
    Element* out = data(header);
    for (std::size_t i = 0; i < elements.size(); ++i) new (out + i) Element(std::move(elements[i]));
    return header;
  }
  static Element* data(const Header* header) {
    // The elements are found by address alone, just past the header; no pointer to them is stored.
    return reinterpret_cast<Element*>(reinterpret_cast<char*>(const_cast<Header*>(header)) + sizeof(Header));
  }
  static void destroy(const Header* header) {
    // The elements go first, because the loop still reads the size from the header; then the
    // header ends, and the memory is freed last.
    Element* elements = data(header);
    for (std::uint32_t i = 0; i < header->size; ++i) elements[i].~Element();
    header->~Header();
    ::operator delete(const_cast<Header*>(header));
  }
};

struct ListNode : Value::Node {
  explicit ListNode(std::uint32_t n) : size(n) {}
  std::uint32_t size;
};
using ListLayout = Trailing<ListNode, Value>;

// Mappings above this size get a hash index on their text keys; below it a
// linear scan is faster than building the index.
constexpr std::size_t kIndexThreshold = 32;

// Open addressing over entry positions (position + 1; 0 marks a free slot),
// at most half full: four bytes a slot keep the index of a mapping with
// millions of keys a fraction of the size of its entries.
class TextIndex {
 public:
  explicit TextIndex(ValueEntryItems entries) {
    // The capacity is a power of two, so masking can replace a remainder. For 100 entries it
    // doubles from 64 to 256, the first size of at least 200. The spare slots also guarantee that
    // a search for an absent key reaches a free one and stops.
    std::size_t capacity = 64;
    while (capacity < 2 * entries.size()) capacity <<= 1;
    mask_ = capacity - 1;
    // make_unique zeroes the array, which marks each slot as free.
    slots_ = std::make_unique<std::uint32_t[]>(capacity);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Lookups are by text only, and slot compares through as_text, so other keys stay out of the
      // index.
      if (!entries[i].first.is_text()) continue;
      // An equal text key given twice resolves to the later entry.
      slot(entries, entries[i].first.as_text()) = static_cast<std::uint32_t>(i + 1);
    }
  }

  // The index keeps positions and no keys, so the entries passed here must be the ones it was
  // built from.
  const Value* find(ValueEntryItems entries, std::string_view key) const {
    std::uint32_t position = slot(entries, key);
    return position == 0 ? nullptr : &entries[position - 1].second;
  }

 private:
  std::uint32_t& slot(ValueEntryItems entries, std::string_view key) const {
    // Probing starts at the key's hash and moves one slot at a time, wrapping at the end, until it
    // meets the key or a free slot. The constructor writes through the returned reference; find
    // only reads it.
    for (std::size_t h = std::hash<std::string_view>{}(key)&mask_;; h = (h + 1) & mask_) {
      std::uint32_t& at = slots_[h];
      if (at == 0 || entries[at - 1].first.as_text() == key) return at;
    }
  }

  std::size_t mask_ = 0;
  std::unique_ptr<std::uint32_t[]> slots_;
};

struct MapNode : Value::Node {
  explicit MapNode(std::uint32_t n) : size(n) {}
  // Runs when MapLayout::destroy ends the header; for a small mapping the pointer is null and the
  // delete does nothing.
  ~MapNode() { delete index; }
  std::uint32_t size;
  // Only large mappings have one; most mappings are small.
  TextIndex* index = nullptr;
};
using MapLayout = Trailing<MapNode, ValueEntry>;

ValueEntryItems entries_of(const MapNode* node) { return {MapLayout::data(node), node->size}; }

// The accessors return references, so a kind mismatch needs long-lived objects to refer to.
const std::string kEmptyString;
const Date kEpochDate;
const Timestamp kEpochTimestamp;

template <typename N>
const N* node_as(const Value::Node* node) {
  // The cast is unchecked: callers must have established the kind first, since the node itself
  // does not record its type.
  return static_cast<const N*>(node);
}

bool is_numeric(ValueKind k) { return k == ValueKind::Bool || k == ValueKind::Int || k == ValueKind::Float; }

// Exact decimal text of an integral double.
std::string integral_double_decimal(double d) {
  // The largest finite double has 309 integer digits, so the buffer has room for it and a sign.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
  return std::string(buf, res.ptr);
}

constexpr double kTwo63 = 9223372036854775808.0;

// Compares two numeric values (bool, int or float) exactly, as Python does.
// Returns nullopt when either is NaN.
std::optional<int> compare_numbers(const Value& a, const Value& b) {
  auto int_like = [](const Value& v) { return v.kind() != ValueKind::Float; };
  auto int_value = [](const Value& v) { return v.is_bool() ? Value::integer(v.as_bool() ? 1 : 0) : v; };
  if (int_like(a) && int_like(b)) return compare_integers(int_value(a), int_value(b));
  if (!int_like(a) && !int_like(b)) {
    double x = a.as_float(), y = b.as_float();
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  // One side is a float here and the other an integer. Turning the integer into a double could
  // round it, so the float's floor is made an exact integer instead.
  bool flipped = int_like(a);
  const Value iv = int_value(flipped ? a : b);
  double f = (flipped ? b : a).as_float();
  int result;
  if (std::isnan(f)) return std::nullopt;
  if (std::isinf(f)) {
    result = f > 0 ? 1 : -1;
  } else {
    double fl = std::floor(f);
    // A floor below 2^63 in magnitude converts directly; a larger one, such as 1e20, goes through
    // its exact decimal digits.
    Value fi = (std::fabs(fl) < kTwo63) ? Value::integer(static_cast<std::int64_t>(fl))
                                        : Value::integer_from_decimal(integral_double_decimal(fl));
    int c = compare_integers(fi, iv);
    if (c != 0) {
      result = c;
    } else {
      // When the floor equals the integer, any fraction puts the float above it: 2.5 floors to 2
      // and ranks above 2, and -2.5 floors to -3 and ranks above -3.
      result = (f > fl) ? 1 : 0;
    }
  }
  return flipped ? -result : result;  // result compares float against int
}

std::int64_t utc_seconds(const Timestamp& t) {
  // Days from civil (proleptic Gregorian), after Howard Hinnant.
  std::int64_t y = t.date.year;
  unsigned m = t.date.month, d = t.date.day;
  // Years are counted from March, which puts the leap day last. 1970-01-01 thus becomes day 306,
  // counted from zero, of year 1969, and the day total comes out as 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
  // Subtracting the offset turns local time into UTC; a timestamp without one is taken as it
  // stands.
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - t.utc_offset_seconds.value_or(0);
}

// Folds one more part into a running hash; the order in which parts are folded matters.
std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

Value Value::boolean(bool value) {
  Value v;
  v.kind_ = ValueKind::Bool;
  v.scalar_.b = value;
  return v;
}

Value Value::integer(std::int64_t value) {
  Value v;
  v.kind_ = ValueKind::Int;
  v.scalar_.i = value;
  return v;
}

Value Value::integer_from_decimal(std::string_view decimal) {
  std::int64_t parsed = 0;
  auto res = std::from_chars(decimal.data(), decimal.data() + decimal.size(), parsed);
  if (res.ec == std::errc() && res.ptr == decimal.data() + decimal.size()) return integer(parsed);
  // Digits beyond 64 bits are kept exactly as given: 9223372036854775807 is stored inline, the
  // next integer as text. compare_integers goes by digit count, so the text must have no leading
  // zeros or plus sign.
  Value v = with_node(ValueKind::Int, new TextNode(std::string(decimal)));
  v.big_ = true;
  return v;
}

Value Value::real(double value) {
  Value v;
  v.kind_ = ValueKind::Float;
  v.scalar_.f = value;
  return v;
}

Value Value::text(std::string value) { return with_node(ValueKind::Text, new TextNode(std::move(value))); }

Value Value::date(Date value) { return with_node(ValueKind::Date, new DateNode(value)); }

Value Value::timestamp(Timestamp value) { return with_node(ValueKind::Timestamp, new TimestampNode(value)); }

Value Value::bytes(std::string value) { return with_node(ValueKind::Bytes, new TextNode(std::move(value))); }

Value Value::list(ValueList items) { return with_node(ValueKind::List, ListLayout::make(std::move(items))); }

Value Value::set(ValueList items) { return with_node(ValueKind::Set, ListLayout::make(std::move(items))); }

Value Value::map(ValueEntries entries) {
  if (entries.empty()) {
    // Empty mappings are the default of many fields; they all share one node,
    // which holds a reference of its own and so is never freed.
    static const Node* const empty = MapLayout::make(ValueEntries{});
    // This extra reference belongs to the value being returned; the first one stays with the
    // static pointer.
    empty->refs.fetch_add(1, std::memory_order_relaxed);
    return with_node(ValueKind::Map, empty);
  }
  MapNode* node = MapLayout::make(std::move(entries));
  // The index reads its keys from the node, so the entries must be in place first. A mapping of 33
  // entries gets an index, one of 32 does not.
  if (node->size > kIndexThreshold) node->index = new TextIndex(entries_of(node));
  return with_node(ValueKind::Map, node);
}

// Takes over one reference without counting it. The caller passes a fresh node or, as with the
// shared empty mapping, raises the count beforehand.
Value Value::with_node(ValueKind kind, const Node* node) {
  Value v;
  v.kind_ = kind;
  v.scalar_.node = node;
  return v;
}

void Value::retain() const noexcept {
  // Relaxed order is enough, because the value being copied already holds a reference and keeps
  // the node alive.
  if (has_node()) scalar_.node->refs.fetch_add(1, std::memory_order_relaxed);
}

void Value::release() noexcept {
  if (!has_node()) return;
  const Node* node = scalar_.node;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  // Acquire-release order makes other threads' earlier use of the node finish before it is
  // destroyed.
  if (node->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  switch (kind_) {
    // An integer has a node only when it exceeds 64 bits, and that node is a TextNode.
    case ValueKind::Int:
    case ValueKind::Text:
    case ValueKind::Bytes:
      delete node_as<TextNode>(node);
      break;
    case ValueKind::Date:
      delete node_as<DateNode>(node);
      break;
    case ValueKind::Timestamp:
      delete node_as<TimestampNode>(node);
      break;
    case ValueKind::List:
    case ValueKind::Set:
      ListLayout::destroy(node_as<ListNode>(node));
      break;
    case ValueKind::Map:
      MapLayout::destroy(node_as<MapNode>(node));
      break;
    default:
      break;
  }
}

bool Value::int_fits_64() const { return kind_ == ValueKind::Int && !big_; }

std::string Value::int_decimal() const {
  if (kind_ != ValueKind::Int) return {};
  if (big_) return node_as<TextNode>(node())->text;
  return std::to_string(scalar_.i);
}

double Value::int_as_double() const {
  if (kind_ != ValueKind::Int) return 0.0;
  if (!big_) return static_cast<double>(scalar_.i);
  const std::string& s = node_as<TextNode>(node())->text;
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  // from_chars leaves d at 0 when the digits exceed the range of a double, so 0 here means
  // overflow, not zero: a real zero fits 64 bits and was handled above. The sign picks the
  // infinity.
  if (std::isinf(d) || d == 0) {
    return (s.size() > 0 && s[0] == '-') ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity();
  }
  return d;
}

const std::string& Value::as_text() const {
  return kind_ == ValueKind::Text ? node_as<TextNode>(node())->text : kEmptyString;
}

const Date& Value::as_date() const { return kind_ == ValueKind::Date ? node_as<DateNode>(node())->date : kEpochDate; }

const Timestamp& Value::as_timestamp() const {
  return kind_ == ValueKind::Timestamp ? node_as<TimestampNode>(node())->timestamp : kEpochTimestamp;
}

const std::string& Value::as_bytes() const {
  return kind_ == ValueKind::Bytes ? node_as<TextNode>(node())->text : kEmptyString;
}

// The view points into the node, so it is valid only while some value still holds that node. Other
// kinds give an empty view.
ValueItems Value::items() const {
  if (kind_ != ValueKind::List && kind_ != ValueKind::Set) return {};
  const ListNode* list = node_as<ListNode>(node());
  return {ListLayout::data(list), list->size};
}

ValueEntryItems Value::entries() const {
  return kind_ == ValueKind::Map ? entries_of(node_as<MapNode>(node())) : ValueEntryItems{};
}

const Value* Value::find(std::string_view key) const {
  // A value that is no mapping gives null, just as a missing key does. A pointer that is found
  // refers into the node and lives no longer than it.
  if (kind_ != ValueKind::Map) return nullptr;
  const MapNode* m = node_as<MapNode>(node());
  const ValueEntryItems entries = entries_of(m);
  if (m->index) return m->index->find(entries, key);
  for (const auto& [k, v] : entries) {
    if (k.is_text() && k.as_text() == key) return &v;
  }
  return nullptr;
}

// Counts container elements only; text and bytes report 0, whatever their length.
std::size_t Value::size() const {
  switch (kind_) {
    case ValueKind::List:
    case ValueKind::Set:
      return items().size();
    case ValueKind::Map:
      return entries().size();
    default:
      return 0;
  }
}

int compare_integers(const Value& a, const Value& b) {
  // Comparing instead of subtracting avoids overflow at the ends of the 64-bit range.
  if (a.int_fits_64() && b.int_fits_64()) return a.as_int() < b.as_int() ? -1 : (a.as_int() > b.as_int() ? 1 : 0);
  std::string x = a.int_decimal(), y = b.int_decimal();
  bool nx = !x.empty() && x[0] == '-', ny = !y.empty() && y[0] == '-';
  if (nx != ny) return nx ? -1 : 1;
  int mag;
  std::string_view mx = std::string_view(x).substr(nx ? 1 : 0), my = std::string_view(y).substr(ny ? 1 : 0);
  // Without leading zeros, more digits mean a larger magnitude, and at equal length text order is
  // numeric order. Negative numbers reverse the outcome: -200 has the larger magnitude than -30
  // and is therefore the smaller number.
  if (mx.size() != my.size()) {
    mag = mx.size() < my.size() ? -1 : 1;
  } else {
    int c = mx.compare(my);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return nx ? -mag : mag;
}

bool operator==(const Value& a, const Value& b) {
  // Numbers are compared before the kinds are, which lets True equal 1 and 1.0. NaN yields no
  // ordering and so equals nothing, not even itself.
  if (is_numeric(a.kind_) && is_numeric(b.kind_)) {
    auto c = compare_numbers(a, b);
    return c && *c == 0;
  }
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case ValueKind::Null:
      return true;
    case ValueKind::Text:
    case ValueKind::Bytes:
      return a.node() == b.node() || node_as<TextNode>(a.node())->text == node_as<TextNode>(b.node())->text;
    case ValueKind::Date:
      return a.as_date() == b.as_date();
    case ValueKind::Timestamp: {
      const Timestamp &x = a.as_timestamp(), &y = b.as_timestamp();
      // A timestamp with an offset never equals one without. Two with offsets are compared as
      // instants, so 10:00+02:00 equals 08:00+00:00 on the same day; two without are compared
      // field by field.
      if (x.utc_offset_seconds.has_value() != y.utc_offset_seconds.has_value()) return false;
      if (!x.utc_offset_seconds) return x == y;
      return utc_seconds(x) == utc_seconds(y) && x.microsecond == y.microsecond;
    }
    case ValueKind::List: {
      // A shared node counts as equal without a look at its elements, so a list holding NaN still
      // equals itself.
      if (a.node() == b.node()) return true;
      const ValueItems x = a.items(), y = b.items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i])) return false;
      return true;
    }
    case ValueKind::Set: {
      const ValueItems x = a.items(), y = b.items();
      if (x.size() != y.size()) return false;
      // Order does not count. With equal sizes and distinct items, finding each left item on the
      // right is sufficient; the nested scan takes quadratic time.
      for (const Value& e : x) {
        bool found = false;
        for (const Value& f : y)
          if (e == f) {
            found = true;
            break;
          }
        if (!found) return false;
      }
      return true;
    }
    case ValueKind::Map: {
      if (a.node() == b.node()) return true;
      const ValueEntryItems x = a.entries(), y = b.entries();
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        const Value* other = nullptr;
        // Entry order does not matter. Text keys use find and its index, while other keys need a
        // scan with ==, under which key 1 matches key 1.0.
        if (k.is_text()) {
          other = b.find(k.as_text());
        } else {
          for (const auto& [k2, v2] : y)
            if (k == k2) {
              other = &v2;
              break;
            }
        }
        if (!other || !(v == *other)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

std::size_t Value::hash() const {
  switch (kind_) {
    case ValueKind::Null:
      return 0x6e756c6cULL;
    case ValueKind::Bool:
      return std::hash<std::int64_t>{}(scalar_.b ? 1 : 0);
    case ValueKind::Int:
      if (!big_) return std::hash<std::int64_t>{}(scalar_.i);
      return std::hash<std::string>{}(node_as<TextNode>(node())->text);
    case ValueKind::Float: {
      double f = scalar_.f;
      // Whole floats hash as the integer they equal: 3.0 hashes like 3, and 1e20 hashes its
      // decimal digits like the big integer. Fractions, infinities and NaN use the plain double
      // hash.
      if (std::isfinite(f) && std::floor(f) == f) {
        if (std::fabs(f) < kTwo63) return std::hash<std::int64_t>{}(static_cast<std::int64_t>(f));
        return std::hash<std::string>{}(integral_double_decimal(f));
      }
      return std::hash<double>{}(f);
    }
    case ValueKind::Text:
    case ValueKind::Bytes:
      return std::hash<std::string>{}(node_as<TextNode>(node())->text);
    case ValueKind::Date: {
      const Date& d = as_date();
      return mix(mix(std::hash<int>{}(d.year), d.month), d.day);
    }
    case ValueKind::Timestamp: {
      const Timestamp& t = as_timestamp();
      // With an offset the instant is hashed, so equal moments written in different zones agree,
      // as == requires. Without one, the local fields are hashed.
      std::size_t h = t.utc_offset_seconds ? std::hash<std::int64_t>{}(utc_seconds(t))
                                           : mix(mix(mix(mix(std::hash<int>{}(t.date.year), t.date.month), t.date.day),
                                                     t.hour * 3600 + t.minute * 60),
                                                 t.second);
      return mix(h, t.microsecond);
    }
    default:
      // Containers share one hash, which stays consistent with equality that ignores order but
      // puts them all in one bucket of a hash table.
      return 0;
  }
}

// These are Python's type names, so a timestamp is a datetime and a mapping a dict.
std::string_view value_kind_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Null:
      return "NoneType";
    case ValueKind::Bool:
      return "bool";
    case ValueKind::Int:
      return "int";
    case ValueKind::Float:
      return "float";
    case ValueKind::Text:
      return "str";
    case ValueKind::Date:
      return "date";
    case ValueKind::Timestamp:
      return "datetime";
    case ValueKind::Bytes:
      return "bytes";
    case ValueKind::List:
      return "list";
    case ValueKind::Set:
      return "set";
    case ValueKind::Map:
      return "dict";
  }
  return "unknown";
}

}  // namespace tembro
