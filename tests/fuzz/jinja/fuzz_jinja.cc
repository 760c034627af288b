// Parses arbitrary bytes as a template and renders what parses, with a tiny
// context; any crash, leak or sanitizer report is a finding. Template errors are expected.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "jinja/environment.h"
#include "jinja/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string source(reinterpret_cast<const char*>(data), size);
  // The input can include itself and a small helper template by name.
  auto loader = std::make_shared<jinja::MapLoader>(std::map<std::string, std::string>{
      {"self.j2", source}, {"helper.j2", "{% macro m(x) %}[{{ x }}]{% endmacro %}{% block b %}B{% endblock %}"}});
  jinja::EnvironmentOptions options;
  options.work_budget = 100000;  // keeps each input fast; errors are expected anyway
  jinja::Environment env(loader, options);
  auto d = jinja::make_ref<jinja::DictObj>();
  d->set(jinja::Value::string("k"), jinja::Value::integer(1));
  d->set(jinja::Value::string("name"), jinja::Value::string("<v>"));
  jinja::Context context = {
      {"items", jinja::Value::list({jinja::Value::integer(1), jinja::Value::string("a"), jinja::Value::none()})},
      {"d", jinja::Value::dict(d)},
      {"n", jinja::Value::real(2.5)},
  };
  try {
    auto tmpl = env.get_template("self.j2");
    std::string out = env.render(tmpl, context);
    if (out.size() > (1u << 30)) __builtin_trap();
  } catch (const jinja::TemplateError&) {
  }
  return 0;
}
