// What project templates written for the reference engine rely on beyond the
// differential corpus: error kinds and messages, randomness, hostile arguments.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "jinja/environment.h"
#include "jinja/errors.h"

namespace {

using Templates = std::map<std::string, std::string>;

std::string render(const Templates& templates) {
  jinja::Environment env(std::make_shared<jinja::MapLoader>(templates));
  return env.render("main.j2", {});
}

std::string error_of(const Templates& templates) {
  try {
    render(templates);
  } catch (const jinja::TemplateError& e) {
    return e.what();
  }
  return "(no error)";
}

// Inside `if`, an unknown filter or test fails when reached, naming the line;
// anywhere else the template does not parse, even where it never runs.
TEST(JinjaUnknownNames, SoftInsideIfHardElsewhere) {
  jinja::Environment env(std::make_shared<jinja::MapLoader>(Templates{
      {"guarded.j2", "{% if false %}{{ 1|nosuch }}{{ 1 is nosuch }}{% endif %}ok"},
      {"reached.j2", "\n{% if true %}{{ 1|nosuch }}{% endif %}"},
      {"test.j2", "{{ 1 if 1 is nosuch }}"},
      {"loop.j2", "{% if false %}{% for x in [] %}{{ x|nosuch }}{% endfor %}{% endif %}"},
      {"both.j2", "{{ 1|nosuch }}\n{{ 1 + }}"},
  }));
  EXPECT_EQ(env.render("guarded.j2", {}), "ok");
  try {
    env.render("reached.j2", {});
    ADD_FAILURE() << "expected a runtime error";
  } catch (const jinja::TemplateRuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("No filter named 'nosuch' found. (reached.j2, line 2)"), std::string::npos)
        << e.what();
  }
  try {
    env.render("test.j2", {});
    ADD_FAILURE() << "expected a runtime error";
  } catch (const jinja::TemplateRuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("No test named 'nosuch' found."), std::string::npos) << e.what();
  }
  try {
    env.get_template("loop.j2");
    ADD_FAILURE() << "expected a syntax error";
  } catch (const jinja::TemplateSyntaxError& e) {
    EXPECT_NE(std::string(e.what()).find("No filter named 'nosuch'."), std::string::npos) << e.what();
  }
  // A syntax error anywhere wins over an unknown name before it.
  try {
    env.get_template("both.j2");
    ADD_FAILURE() << "expected a syntax error";
  } catch (const jinja::TemplateSyntaxError& e) {
    EXPECT_EQ(e.lineno, 2) << e.what();
  }
}

// Each item can come out, and nothing else does.
TEST(JinjaRandom, PicksEveryMemberAndNothingElse) {
  for (const char* source : {"{% for i in range(300) %}{{ ['a', 'b', 'c']|random }}{% endfor %}",
                             "{% for i in range(300) %}{{ 'abc'|random }}{% endfor %}"}) {
    std::string out = render({{"main.j2", source}});
    ASSERT_EQ(out.size(), 300u) << source;
    std::set<char> seen(out.begin(), out.end());
    EXPECT_EQ(seen, (std::set<char>{'a', 'b', 'c'})) << source;
  }
}

// Arguments that would make a filter build an enormous text end in an error.
TEST(JinjaHostileArguments, HugeResultsAreErrors) {
  const char* cases[] = {
      "{{ ('a ' * 5000)|wordwrap(1, wrapstring='x' * 100000) }}",
      "{{ ('http://x.com ' * 100000)|urlize(target='t' * 10000) }}",
  };
  for (const char* source : cases)
    EXPECT_NE(error_of({{"main.j2", source}}).find("too large"), std::string::npos) << source;
}

// A block reference kept past the render of its template is an error, not a dangling reference.
TEST(JinjaSelf, BlockReferenceKeptAfterItsTemplateEnded) {
  const Templates templates = {
      {"main.j2", "{% set ns = namespace() %}{% include 'part.j2' %}|{{ ns.b() }}"},
      {"part.j2", "{% block b %}part{% endblock %}{% set ns.b = self.b %}"},
  };
  EXPECT_NE(error_of(templates).find("called after its template was rendered"), std::string::npos)
      << error_of(templates);
}

// One budget for the whole render ends what each construct alone keeps small:
// recursion that branches within the depth limit, loops inside loops, ranges
// made in a loop, and output that grows on every pass.
TEST(JinjaHostileArguments, RunawayRendersSpendTheWorkBudget) {
  jinja::EnvironmentOptions options;
  options.work_budget = 100000;
  jinja::Environment env(
      std::make_shared<jinja::MapLoader>(Templates{
          {"blocks.j2",
           "{% set ns = namespace(d=0) %}{% block a %}{% if ns.d < 60 %}{% set ns.d = ns.d + 1 %}"
           "{{ self.a() }}{{ self.a() }}{% set ns.d = ns.d - 1 %}{% endif %}{% endblock %}"},
          {"macros.j2", "{% macro m(n) %}{% if n %}{{ m(n - 1) }}{{ m(n - 1) }}{% endif %}{% endmacro %}{{ m(60) }}"},
          {"nested.j2", "{% for i in range(10000000) %}{% for j in range(10000000) %}{% endfor %}{% endfor %}"},
          {"ranges.j2", "{% for i in range(1000) %}{{ range(10000000)|length }}{% endfor %}"},
          {"output.j2", "{% for i in range(1000) %}{{ 'x' * 1000000 }}{% endfor %}"},
      }),
      options);
  for (const char* name : {"blocks.j2", "macros.j2", "nested.j2", "ranges.j2", "output.j2"}) {
    try {
      env.render(name, {});
      ADD_FAILURE() << name << ": expected an error";
    } catch (const jinja::TemplateRuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("work budget of 100000 steps spent"), std::string::npos)
          << name << ": " << e.what();
    }
  }
  // Work within the budget renders as before.
  EXPECT_EQ(
      env.render(env.from_string("{% for i in range(3) %}{% for j in range(3) %}{{ i * j }}{% endfor %}{% endfor %}"),
                 {}),
      "000012024");
}

}  // namespace
