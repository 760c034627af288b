// jinja-render TEMPLATES_DIR TEMPLATE_NAME CONTEXT_JSON_FILE
// Prints what the template renderer produces for the template, with the JSON
// object in the file as context (objects keep their key order).
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "infrastructure/templates/jinja_template_renderer.h"

namespace {

jinja::Value from_json(const nlohmann::ordered_json& j) {
  using jinja::Value;
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::null:
      return Value::none();
    case nlohmann::ordered_json::value_t::boolean:
      return Value::boolean(j.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
      return Value::integer(j.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value::real(static_cast<double>(u));
      return Value::integer(static_cast<std::int64_t>(u));
    }
    case nlohmann::ordered_json::value_t::number_float:
      return Value::real(j.get<double>());
    case nlohmann::ordered_json::value_t::string:
      return Value::string(j.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
      jinja::ValueList items;
      for (const auto& item : j) items.push_back(from_json(item));
      return Value::list(std::move(items));
    }
    case nlohmann::ordered_json::value_t::object: {
      auto d = std::make_shared<jinja::DictObj>();
      for (const auto& [k, v] : j.items()) d->set(Value::string(k), from_json(v));
      return Value::dict(std::move(d));
    }
    default:
      return Value::none();
  }
}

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
    auto json = nlohmann::ordered_json::parse(buf.str());
    if (!json.is_object()) throw std::runtime_error("the context must be a JSON object");
    tembro::TemplateContext context;
    for (const auto& [k, v] : json.items()) context.emplace_back(k, from_json(v));
    tembro::JinjaTemplateRenderer renderer{std::filesystem::path(argv[1])};
    std::cout << renderer.render(argv[2], context);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
}
