/*
 * Turns the program's data into values that templates can read. template_variable_value() chooses
 * the way by what the variable holds: plain data is rebuilt recursively by a Converter, an
 * operation is wrapped in an object that holds a shared pointer and makes each attribute when
 * asked, and a sequence is converted once and keeps the result in its engine_form. Both
 * to_template_list() overloads convert with a table of shared short texts, while
 * to_template_value() does without one.
 */
#include "infrastructure/templates/template_values.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/models/python_text.h"

namespace tembro {
namespace {

// A named set of fields whose values are made in advance. Lookup is linear and the first match
// wins if a name occurs twice; an unknown name gives a default-constructed value rather than an
// exception.
class RecordObj final : public jinja::Object {
 public:
  RecordObj(std::string type, std::vector<std::pair<std::string, jinja::Value>> fields)
      : type_(std::move(type)), fields_(std::move(fields)) {}
  jinja::Value attr(std::string_view name) const override {
    for (const auto& [k, v] : fields_)
      if (k == name) return v;
    return jinja::Value();
  }
  std::string type_name() const override { return type_; }
  // A type "Point" with fields x and y holding 1 and 2 reads "Point(x=1, y=2)".
  std::string repr() const override {
    std::string out = type_ + "(";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i) out += ", ";
      out += fields_[i].first + "=" + jinja::to_repr(fields_[i].second);
    }
    return out + ")";
  }

 private:
  std::string type_;
  std::vector<std::pair<std::string, jinja::Value>> fields_;
};

// Absent becomes none, so a template can tell it from a text that is present but empty.
jinja::Value opt_text(const std::optional<std::string>& s) {
  return s ? jinja::Value::string(*s) : jinja::Value::none();
}

// Exposes a contract without converting it up front. Each access to an attribute builds its value
// anew, so a template that reads response_body in a loop repeats the whole conversion each time.
class EndpointContractObj final : public jinja::Object {
 public:
  explicit EndpointContractObj(std::shared_ptr<const EndpointContract> c) : c_(std::move(c)) {}
  jinja::Value attr(std::string_view n) const override {
    const EndpointContract& c = *c_;
    using jinja::Value;
    if (n == "method") return Value::string(c.method);
    if (n == "path") return Value::string(c.path);
    if (n == "auth") return Value::string(c.auth);
    if (n == "description") return Value::string(c.description);
    if (n == "response_status") return Value::integer(c.response_status);
    if (n == "response_body") return to_template_value(c.response_body);
    if (n == "errors") {
      jinja::ValueList items;
      for (const auto& e : c.errors) items.push_back(to_template_value(e));
      return Value::list(std::move(items));
    }
    if (n == "response_media_type") return Value::string(c.response_media_type);
    if (n == "response_declares_body") return Value::boolean(c.response_declares_body);
    if (n == "response_declares_content") return Value::boolean(c.response_declares_content);
    if (n == "intent") return opt_text(c.intent);
    if (n == "access_pattern") return opt_text(c.access_pattern);
    if (n == "request_path") return to_template_value(c.request_path);
    if (n == "request_query") return to_template_value(c.request_query);
    if (n == "request_body") return to_template_value(c.request_body);
    if (n == "local_models") return to_template_value(c.local_models);
    if (n == "source_path") return Value::string(c.source_path);
    if (n == "response_content") {
      // response_content is a method, so the attribute is a callable and the work waits until the
      // template calls it. The callable gets its own shared pointer because it may outlive this
      // wrapper.
      auto keep = c_;
      return jinja::Value::object(jinja::make_ref<ContentFn>(keep));
    }
    return Value();
  }
  std::string type_name() const override { return "EndpointContract"; }

 private:
  class ContentFn final : public jinja::Object {
   public:
    explicit ContentFn(std::shared_ptr<const EndpointContract> c) : c_(std::move(c)) {}
    bool callable() const override { return true; }
    // Arguments given in the template are ignored.
    jinja::Value call(jinja::Interp&, jinja::Args&) override { return to_template_value(c_->response_content()); }
    std::string type_name() const override { return "method"; }

   private:
    std::shared_ptr<const EndpointContract> c_;
  };
  std::shared_ptr<const EndpointContract> c_;
};

// The wrapper for one operation; like the contract wrapper, it shares ownership and makes
// attributes on request.
class OperationObj final : public jinja::Object {
 public:
  explicit OperationObj(std::shared_ptr<const Operation> op) : op_(std::move(op)) {}
  jinja::Value attr(std::string_view n) const override {
    if (n == "operation_id") return jinja::Value::string(op_->operation_id);
    // This shared_ptr points at the contract inside the operation but shares ownership of the
    // operation. Nothing is copied, and the operation stays alive as long as a template holds its
    // contract.
    if (n == "contract") return endpoint_contract_value(std::shared_ptr<const EndpointContract>(op_, &op_->contract));
    // Written with forward slashes on every platform.
    if (n == "contract_relpath") return jinja::Value::string(op_->contract_relpath.generic_string());
    return jinja::Value();
  }
  std::string type_name() const override { return "Operation"; }

 private:
  std::shared_ptr<const Operation> op_;
};

/// Texts this long or shorter are shared between the values one sharing
/// converter makes: mapping keys, type names, formats and the like repeat in
/// every item of a long list.
constexpr std::size_t SHARED_TEXT_LIMIT = 48;

/// Converts data to its template form. A sharing converter keeps one table of
/// short texts for all it converts; template texts never change once made, so
/// sharing is invisible.
class Converter {
 public:
  explicit Converter(bool share_texts) : share_texts_(share_texts) {}

  jinja::Value convert(const Value& value) {
    using jinja::Value;
    switch (value.kind()) {
      case ValueKind::Null:
        return Value::none();
      case ValueKind::Bool:
        return Value::boolean(value.as_bool());
      case ValueKind::Int:
        // An integer too wide for 64 bits becomes a floating-point number and may lose digits:
        // 2^64 + 1, for instance, has no exact double.
        return value.int_fits_64() ? Value::integer(value.as_int()) : Value::real(value.int_as_double());
      case ValueKind::Float:
        return Value::real(value.as_float());
      case ValueKind::Text:
        return text(value.as_text());
      case ValueKind::Date:
        return Value::string(iso_date_text(value.as_date()));
      case ValueKind::Timestamp:
        // A space between date and time, as in Python's str() of a datetime.
        return Value::string(iso_timestamp_text(value.as_timestamp(), ' '));
      case ValueKind::Bytes:
        return Value::string(value.as_bytes());
      case ValueKind::List:
      // A set becomes a list too, in the order items() gives.
      case ValueKind::Set: {
        jinja::ValueList items;
        items.reserve(value.items().size());
        for (const auto& item : value.items()) items.push_back(convert(item));
        return Value::list(std::move(items));
      }
      case ValueKind::Map: {
        auto d = jinja::make_ref<jinja::DictObj>();
        const ValueEntryItems entries = value.entries();
        d->entries.reserve(entries.size());
        // Distinct texts stay distinct keys, so a mapping keyed by texts alone
        // (nearly all of them) is filled without a lookup per key. Other keys
        // can meet (a date and its text), and go through `set`.
        if (std::all_of(entries.begin(), entries.end(), [](const ValueEntry& e) { return e.first.is_text(); })) {
          for (const auto& [k, v] : entries) d->entries.emplace_back(text(k.as_text()), convert(v));
        } else {
          for (const auto& [k, v] : entries) d->set(convert(k), convert(v));
        }
        return Value::dict(std::move(d));
      }
    }
    // Reached just for a kind that has no case above; a new ValueKind would turn into none here
    // until it gets one.
    return Value::none();
  }

 private:
  jinja::Value text(std::string_view s) {
    // The limit counts bytes, not characters. Longer texts skip the table, so it does not hash or
    // hold large strings.
    if (!share_texts_ || s.size() > SHARED_TEXT_LIMIT) return jinja::Value::string(std::string(s));
    if (const auto found = texts_.find(s); found != texts_.end()) return found->second;
    jinja::Value made = jinja::Value::string(std::string(s));
    // The key views the text of the value made here, not `s`, which is merely borrowed from the
    // caller. The copy stored beside the key has to keep that text alive for as long as the table
    // exists.
    texts_.emplace(std::string_view(made.as_string()), made);
    return made;
  }

  bool share_texts_;
  std::unordered_map<std::string_view, jinja::Value> texts_;
};

}  // namespace

// The table goes away with the temporary converter; the values it made live on in the returned
// list.
jinja::Value to_template_list(const Value& list) { return Converter(true).convert(list); }

jinja::Value to_template_list(const ValueSequence& sequence) {
  // Filled on first use and returned from then on, so later renders of the same sequence skip the
  // conversion.
  if (!sequence.engine_form) {
    // One converter serves the whole sequence, so a key repeated in 1,000 items is made once; a
    // converter per item would make it 1,000 times.
    Converter converter(true);
    jinja::ValueList items;
    items.reserve(sequence.size);
    for (std::size_t i = 0; i < sequence.size; ++i) items.push_back(converter.convert(sequence.item(i)));
    sequence.engine_form = std::make_shared<const jinja::Value>(jinja::Value::list(std::move(items)));
  }
  // engine_form does not carry its type, so this cast must name exactly the type stored above.
  return *std::static_pointer_cast<const jinja::Value>(sequence.engine_form);
}

// Builds no table: each text becomes a value of its own.
jinja::Value to_template_value(const Value& value) { return Converter(false).convert(value); }

jinja::Value make_record(std::string type_name, std::vector<std::pair<std::string, jinja::Value>> fields) {
  return jinja::Value::object(jinja::make_ref<RecordObj>(std::move(type_name), std::move(fields)));
}

jinja::Value operation_value(std::shared_ptr<const Operation> operation) {
  return jinja::Value::object(jinja::make_ref<OperationObj>(std::move(operation)));
}

jinja::Value endpoint_contract_value(std::shared_ptr<const EndpointContract> contract) {
  return jinja::Value::object(jinja::make_ref<EndpointContractObj>(std::move(contract)));
}

jinja::Value template_variable_value(const TemplateVariable& variable) {
  if (const auto* value = std::get_if<Value>(&variable)) return to_template_value(*value);
  if (const auto* operation = std::get_if<std::shared_ptr<const Operation>>(&variable)) {
    return operation_value(*operation);
  }
  if (const auto* sequence = std::get_if<std::shared_ptr<const ValueSequence>>(&variable)) {
    return to_template_list(**sequence);
  }
  // Whatever matched nothing above has to be OperationRecords. Another alternative in
  // TemplateVariable needs a branch before this line, or std::get throws.
  const auto& operations = std::get<OperationRecords>(variable);
  jinja::ValueList items;
  items.reserve(operations.size());
  // Each operation is wrapped, not converted, so a long list costs one small object per entry
  // until a template reads its attributes.
  for (const auto& operation : operations) items.push_back(operation_value(operation));
  return jinja::Value::list(std::move(items));
}

}  // namespace tembro
