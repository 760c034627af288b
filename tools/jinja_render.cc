// jinja-render TEMPLATES_DIR TEMPLATE_NAME CONTEXT_JSON_FILE
// Prints what the template renderer produces for the template, with the JSON
// object in the file as context (objects keep their key order; integers stay
// integers, other numbers become floats).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "infrastructure/templates/jinja_template_renderer.h"

namespace {

/// Builds template values straight from the JSON events, without a JSON tree.
class ContextBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(jinja::Value::none()); }
  bool boolean(bool v) override { return add(jinja::Value::boolean(v)); }
  bool number_integer(number_integer_t v) override { return add(jinja::Value::integer(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(INT64_MAX)) return add(jinja::Value::real(static_cast<double>(v)));
    return add(jinja::Value::integer(static_cast<std::int64_t>(v)));
  }
  bool number_float(number_float_t v, const string_t&) override { return add(jinja::Value::real(v)); }
  bool string(string_t& v) override { return add(jinja::Value::string(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    stack_.push_back({true, {}, {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    // Keys repeat across records: one shared text per distinct key keeps lookups in cache.
    auto it = keys_.find(k);
    if (it == keys_.end()) it = keys_.emplace(k, jinja::Value::string(k)).first;
    stack_.back().key = it->second;
    return true;
  }
  bool end_object() override {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    // Built at the end, sized exactly: the mapping and its entries sit together in memory.
    auto dict = jinja::make_ref<jinja::DictObj>();
    dict->entries.reserve(f.entries.size());
    for (auto& [k, v] : f.entries) dict->set(std::move(k), std::move(v));
    return add(jinja::Value::dict(std::move(dict)));
  }
  bool start_array(std::size_t) override {
    stack_.push_back({false, {}, {}, {}});
    return true;
  }
  bool end_array() override {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return add(jinja::Value::list(std::move(f.items)));
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    throw std::runtime_error("invalid JSON at byte " + std::to_string(position) + ": " + e.what());
  }

  const jinja::Value& result() const { return result_; }

 private:
  struct Frame {
    bool is_object;
    std::vector<std::pair<jinja::Value, jinja::Value>> entries;
    jinja::ValueList items;
    jinja::Value key;
  };
  bool add(jinja::Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
    } else if (stack_.back().is_object) {
      stack_.back().entries.emplace_back(std::move(stack_.back().key), std::move(v));
    } else {
      stack_.back().items.push_back(std::move(v));
    }
    return true;
  }
  std::vector<Frame> stack_;
  std::unordered_map<std::string, jinja::Value> keys_;
  jinja::Value result_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: jinja-render TEMPLATES_DIR TEMPLATE_NAME CONTEXT_JSON_FILE\n";
    return 2;
  }
  try {
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[3]);
    std::stringstream buf;
    buf << in.rdbuf();
    ContextBuilder builder;
    nlohmann::json::sax_parse(buf.str(), &builder);
    if (!builder.result().is_dict()) throw std::runtime_error("the context must be a JSON object");
    std::vector<std::pair<std::string, jinja::Value>> context;
    for (const auto& [k, v] : builder.result().dict_obj().entries) context.emplace_back(k.as_string(), v);
    tembro::JinjaTemplateRenderer renderer{std::filesystem::path(argv[1])};
    std::cout << renderer.render_engine_values(argv[2], context) << std::flush;
#if !defined(__SANITIZE_ADDRESS__) && !defined(TEMBRO_SANITIZED)
    // Nothing is left to do: skip freeing the context and the parsed templates.
    std::_Exit(std::cout ? 0 : 1);
#endif
    return std::cout ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
