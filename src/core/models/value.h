#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tembro {

/// The kinds of parsed contract data, as a YAML 1.1 safe loader produces them.
enum class ValueKind : std::uint8_t { Null, Bool, Int, Float, Text, Date, Timestamp, Bytes, List, Set, Map };

/// A calendar date.
struct Date {
  std::int32_t year = 1;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  friend bool operator==(const Date&, const Date&) = default;
};

/// A date and time of day; with an offset it is a fixed-offset ("aware") time,
/// without one a naive local time.
struct Timestamp {
  Date date;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t microsecond = 0;
  std::optional<std::int32_t> utc_offset_seconds;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

class Value;
using ValueList = std::vector<Value>;
using ValueEntry = std::pair<Value, Value>;
using ValueEntries = std::vector<ValueEntry>;
/// The elements or entries of a container, held in its node.
using ValueItems = std::span<const Value>;
using ValueEntryItems = std::span<const ValueEntry>;

/// One immutable node of the generic value tree. Copies share structure, so a
/// value reached through an alias a million times is stored once. A list or a
/// mapping is one allocation: its elements follow its node.
///
/// Integers have any size: those that fit in 64 bits are held inline, larger
/// ones as canonical decimal text. Mappings keep document order and accept keys
/// of any kind; a lookup by text key is O(1) on large mappings.
class Value {
 public:
  Value() = default;  // null
  Value(const Value& other) noexcept : kind_(other.kind_), big_(other.big_), scalar_(other.scalar_) { retain(); }
  Value(Value&& other) noexcept : kind_(other.kind_), big_(other.big_), scalar_(other.scalar_) {
    other.kind_ = ValueKind::Null;
    other.big_ = false;
  }
  Value& operator=(const Value& other) noexcept {
    Value copy(other);
    swap(copy);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    Value taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~Value() { release(); }

  static Value null_value() { return Value(); }
  static Value boolean(bool value);
  static Value integer(std::int64_t value);
  /// Canonical decimal text: optional '-', no leading zeros. Stored inline when it fits 64 bits.
  static Value integer_from_decimal(std::string_view decimal);
  static Value real(double value);
  static Value text(std::string value);
  static Value date(Date value);
  static Value timestamp(Timestamp value);
  static Value bytes(std::string value);
  static Value list(ValueList items);
  /// Elements of a set in the order given; the caller has removed duplicates.
  static Value set(ValueList items);
  /// Entries in the order given; the caller has resolved repeated keys.
  static Value map(ValueEntries entries);

  ValueKind kind() const { return kind_; }
  bool is_null() const { return kind_ == ValueKind::Null; }
  bool is_bool() const { return kind_ == ValueKind::Bool; }
  bool is_int() const { return kind_ == ValueKind::Int; }
  bool is_float() const { return kind_ == ValueKind::Float; }
  bool is_text() const { return kind_ == ValueKind::Text; }
  bool is_list() const { return kind_ == ValueKind::List; }
  bool is_set() const { return kind_ == ValueKind::Set; }
  bool is_map() const { return kind_ == ValueKind::Map; }

  bool as_bool() const { return scalar_.b; }
  /// True when the integer fits in 64 bits (then `as_int` is exact).
  bool int_fits_64() const;
  std::int64_t as_int() const { return scalar_.i; }
  /// Decimal text of an integer of any size.
  std::string int_decimal() const;
  /// The integer as the nearest double.
  double int_as_double() const;
  double as_float() const { return scalar_.f; }
  const std::string& as_text() const;
  const Date& as_date() const;
  const Timestamp& as_timestamp() const;
  const std::string& as_bytes() const;

  /// Elements of a list or a set; empty for other kinds.
  ValueItems items() const;
  /// Entries of a mapping in order; empty for other kinds.
  ValueEntryItems entries() const;
  /// The value stored under a text key, or nullptr (also when this is not a mapping).
  const Value* find(std::string_view key) const;
  /// Number of elements or entries of a container, 0 otherwise.
  std::size_t size() const;

  /// Equality as Python compares the same data: True == 1 == 1.0, mappings and
  /// sets equal regardless of order, a date never equals a timestamp, naive and
  /// aware timestamps never equal, NaN never equals itself.
  friend bool operator==(const Value& a, const Value& b);
  /// Hash consistent with ==, for use as a key.
  std::size_t hash() const;
  /// True for lists, sets and mappings, which cannot serve as mapping keys or set elements.
  bool is_unhashable() const { return kind_ == ValueKind::List || kind_ == ValueKind::Set || kind_ == ValueKind::Map; }

  struct Node;

 private:
  // A value is two words: its kind and either its scalar or a pointer to its
  // reference-counted node (texts, integers beyond 64 bits, dates,
  // timestamps, bytes and containers).
  bool has_node() const { return kind_ >= ValueKind::Text || big_; }
  const Node* node() const { return has_node() ? scalar_.node : nullptr; }
  void retain() const noexcept;
  void release() noexcept;
  void swap(Value& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(big_, other.big_);
    std::swap(scalar_, other.scalar_);
  }
  static Value with_node(ValueKind kind, const Node* node);

  ValueKind kind_ = ValueKind::Null;
  bool big_ = false;  // an integer held as decimal text
  union Scalar {
    bool b;
    std::int64_t i;
    double f;
    const Node* node;
  } scalar_{.i = 0};
};

/// Name of a kind as Python names the type of such a value ("NoneType", "bool",
/// "int", "str", "dict", ...), for messages.
std::string_view value_kind_name(ValueKind kind);

/// Compares two integer values of any size: negative, zero or positive.
int compare_integers(const Value& a, const Value& b);

struct ValueHash {
  std::size_t operator()(const Value& v) const { return v.hash(); }
};

}  // namespace tembro
