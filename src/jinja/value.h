#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jinja {

// Shared ownership of runtime values. An environment and everything it renders
// belong to one thread, so reference counts need not be atomic where the
// standard library offers that choice.
#if defined(__GLIBCXX__)
template <class T>
using Ref = std::__shared_ptr<T, __gnu_cxx::_S_single>;
template <class T>
using WeakRef = std::__weak_ptr<T, __gnu_cxx::_S_single>;
template <class T>
using EnableRefFromThis = std::__enable_shared_from_this<T, __gnu_cxx::_S_single>;
template <class T, class... A>
Ref<T> make_ref(A&&... args) {
  return std::__make_shared<T, __gnu_cxx::_S_single>(std::forward<A>(args)...);
}
#else
template <class T>
using Ref = std::shared_ptr<T>;
template <class T>
using WeakRef = std::weak_ptr<T>;
template <class T>
using EnableRefFromThis = std::enable_shared_from_this<T>;
template <class T, class... A>
Ref<T> make_ref(A&&... args) {
  return std::make_shared<T>(std::forward<A>(args)...);
}
#endif

class Interp;
class Value;
using ValueList = std::vector<Value>;

/// Runtime kinds. Everything that is neither plain data nor undefined (macros,
/// functions, bound methods, namespaces, records of the host) is an Object.
enum class Kind : std::uint8_t { Undefined, None, Bool, Int, Float, String, List, Dict, Object };

struct HeapObj {
  virtual ~HeapObj() = default;
};

struct StringObj final : HeapObj {
  explicit StringObj(std::string text) : s(std::move(text)) {}
  std::string s;
};

/// A list or a tuple. A tuple may carry field names (named tuples such as the
/// groups of `groupby`), readable as attributes.
struct ListObj final : HeapObj {
  ListObj() = default;
  ListObj(const ListObj&) = delete;
  ListObj& operator=(const ListObj&) = delete;
  /// Frees nested containers without recursion, however deep they are.
  ~ListObj() override;
  ValueList items;
  bool tuple = false;
  std::shared_ptr<const std::vector<std::string>> field_names;
};

struct DictObj;
class Object;

/// Arguments of a call: positional, then keyword in the order written.
struct Args {
  ValueList pos;
  std::vector<std::pair<std::string, Value>> kw;
};

/// One runtime value. Copies are cheap: texts and containers are shared.
/// Lists and dicts are mutable through their shared storage, as in Python.
class Value {
 public:
  Value() = default;  // undefined, without a hint

  static Value undefined(std::string hint);
  /// Undefined for a missing variable; `name` must outlive the value (interned names do).
  static Value undefined_name(const std::string* name) {
    Value v;
    v.u_.name = name;
    return v;
  }
  static Value none() { return Value(Kind::None); }
  static Value boolean(bool b) {
    Value v(Kind::Bool);
    v.u_.b = b;
    return v;
  }
  static Value integer(std::int64_t i) {
    Value v(Kind::Int);
    v.u_.i = i;
    return v;
  }
  static Value real(double f) {
    Value v(Kind::Float);
    v.u_.f = f;
    return v;
  }
  static Value string(std::string s, bool markup = false);
  static Value list(ValueList items);
  static Value tuple(ValueList items);
  /// A value sharing an existing list or tuple.
  static Value shared_list(Ref<ListObj> list);
  static Value dict();
  static Value dict(Ref<DictObj> d);
  static Value object(Ref<Object> o);

  Kind kind() const { return kind_; }
  bool is_undefined() const { return kind_ == Kind::Undefined; }
  bool is_none() const { return kind_ == Kind::None; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_float() const { return kind_ == Kind::Float; }
  /// Int or Bool (Python's bool is an int).
  bool is_integral() const { return kind_ == Kind::Int || kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::Float || kind_ == Kind::Bool; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_list() const { return kind_ == Kind::List; }
  bool is_tuple() const { return kind_ == Kind::List && list_obj().tuple; }
  bool is_dict() const { return kind_ == Kind::Dict; }
  bool is_object() const { return kind_ == Kind::Object; }
  /// A text marked safe for HTML output.
  bool is_markup() const { return kind_ == Kind::String && markup_; }

  bool as_bool() const { return u_.b; }
  std::int64_t as_int() const { return kind_ == Kind::Bool ? (u_.b ? 1 : 0) : u_.i; }
  double as_float() const { return kind_ == Kind::Float ? u_.f : static_cast<double>(as_int()); }
  const std::string& as_string() const { return static_cast<const StringObj&>(*p_).s; }
  const ListObj& list_obj() const { return static_cast<const ListObj&>(*p_); }
  ListObj& list_mut() const { return static_cast<ListObj&>(*p_); }
  const ValueList& items() const { return list_obj().items; }
  inline DictObj& dict_obj() const;
  inline Object& object_ref() const;
  const Ref<HeapObj>& heap() const { return p_; }
  /// Hint of an undefined value ("'x' is undefined"), empty when none.
  std::string undefined_hint() const;

  /// Python truthiness.
  bool truthy() const;

  friend bool operator==(const Value& a, const Value& b);
  std::size_t hash() const;

 private:
  explicit Value(Kind k) : kind_(k) {}
  Kind kind_ = Kind::Undefined;
  bool markup_ = false;
  union {
    bool b;
    std::int64_t i;
    double f;
    const std::string* name;
  } u_{.i = 0};
  Ref<HeapObj> p_;
};

struct ValueHash {
  std::size_t operator()(const Value& v) const { return v.hash(); }
};

/// An ordered mapping; string keys are indexed once the mapping grows.
///
/// `entries` may be filled directly only while the mapping is new (before any
/// lookup); afterwards use `set` and `erase`, which keep the lookup tables.
struct DictObj final : HeapObj {
  DictObj() = default;
  DictObj(const DictObj&) = delete;
  DictObj& operator=(const DictObj&) = delete;
  /// Frees nested containers without recursion, however deep they are.
  ~DictObj() override;

 private:
  // First, so that they share a cache line with the reference count: the
  // 32-bit hashes of the first text keys (0 for other keys).
  static constexpr std::size_t kSmall = 8;
  mutable std::uint32_t small_hashes_[kSmall] = {};
  mutable std::uint32_t hashed_ = 0;  // entries covered by the tables; lookups rebuild when short

 public:
  std::vector<std::pair<Value, Value>> entries;
  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const { return find(key, key_hash(key)); }
  /// Lookup with the key's hash computed once by the caller (`key_hash`).
  const Value* find(std::string_view key, std::size_t hash) const;
  void set(Value key, Value value);
  bool erase(const Value& key);
  static std::size_t key_hash(std::string_view key) { return std::hash<std::string_view>()(key); }

 private:
  void build_index() const;
  void index_entry(std::size_t i) const;
  // Mappings beyond kSmall entries get a table of their text keys: the 32-bit
  // hash and position of each, ordered by hash, then position. Thousands of
  // mid-sized mappings (one per operation) are common; a node per key is not.
  mutable std::unique_ptr<std::vector<std::pair<std::uint32_t, std::uint32_t>>> index_;
};

/// Anything the host or the engine exposes beyond plain data: records whose
/// fields read as attributes, callables, namespaces. A record need not copy
/// its data: `attr` is asked on each access.
class Object : public HeapObj {
 public:
  /// The attribute, or undefined when the object has none.
  virtual Value attr(std::string_view name) const;
  /// Item access (`obj[key]`); by default the same as attribute access for text keys.
  virtual Value item(const Value& key) const;
  /// Whether `attr_set` accepts assignments (namespaces).
  virtual bool set_attr(std::string_view name, const Value& value);
  virtual bool callable() const { return false; }
  virtual Value call(Interp& interp, Args& args);
  /// Python type name, used in messages ("'Operation object' has no attribute 'x'").
  virtual std::string type_name() const { return "object"; }
  /// Text of `{{ obj }}`.
  virtual std::string str() const { return repr(); }
  virtual std::string repr() const { return "<" + type_name() + " object>"; }
  /// Items when the object is iterable (e.g. cyclers are not); nullptr otherwise.
  virtual const ValueList* iterable() const { return nullptr; }
  /// Values the object holds that templates can change (namespaces), so that
  /// reference cycles made by a template can be found and broken after rendering.
  virtual void for_each_child(const std::function<void(const Value&)>&) const {}
  virtual void clear_children() {}
};

inline DictObj& Value::dict_obj() const { return static_cast<DictObj&>(*p_); }
inline Object& Value::object_ref() const { return static_cast<Object&>(*p_); }

/// The elements a `for` loop visits: list items, mapping keys, characters of a
/// text, nothing for undefined. Throws TemplateRuntimeError for other kinds.
ValueList iterate(const Value& v);
/// Code points of a text, each as a text.
ValueList chars_of(std::string_view s);
/// HTML escape of a text (& < > " ').
std::string html_escape(std::string_view s);

/// Python `str()` of a value (undefined prints as the empty text).
std::string to_str(const Value& v);
/// Appends `str(v)` to out.
void append_str(std::string& out, const Value& v);
/// Python `repr()` of a value.
std::string to_repr(const Value& v);
void append_repr(std::string& out, const Value& v);
/// Shortest round-trip float text as Python prints it ("1.0", "1e+16", "nan").
std::string float_repr(double d);
/// Python type name ("int", "str", "dict", ...).
std::string type_name(const Value& v);
/// Python's `<`: -1, 0, 1; throws a TemplateRuntimeError for unorderable kinds.
int compare(const Value& a, const Value& b);
/// Number of code points of a UTF-8 text.
std::size_t utf8_length(std::string_view s);

}  // namespace jinja
