/*
 * Runs small in-memory template sets through the engine and checks either the rendered text or the
 * message of the error they end in. Most tests go through render, which builds a new environment
 * and renders main.j2, or through error_of, which turns a thrown TemplateError into its text so
 * that one table can hold many failing templates. The tests that need the environment itself, a
 * host object or the file loader build those directly. The limits checked here are recursion
 * depth, nesting depth of the source and the 64-bit integer range.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "jinja/environment.h"
#include "jinja/errors.h"

namespace {

using jinja::Value;

// Each call gets its own environment, so no parsed template carries over from one case to the
// next. The entry point is fixed: a set without main.j2 ends in an error.
std::string render(const std::map<std::string, std::string>& templates, const jinja::Context& context = {}) {
  jinja::Environment env(std::make_shared<jinja::MapLoader>(templates));
  return env.render("main.j2", context);
}

// Only TemplateError is turned into text; an exception of another type escapes and fails the test.
// The "(no error)" result contains none of the expected fragments, so a template that wrongly
// succeeds fails the search and shows up readably in the output.
std::string error_of(const std::map<std::string, std::string>& templates) {
  try {
    render(templates);
  } catch (const jinja::TemplateError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(JinjaErrors, SyntaxErrorNamesTemplateAndLine) {
  // The broken expression stands after two newlines, inside an open `if`, so the reported line
  // must be 3 and not the line where the block began.
  jinja::Environment env(std::make_shared<jinja::MapLoader>(
      std::map<std::string, std::string>{{"main.j2", "line one\n{% if x %}\n{{ 1 + }}\n{% endif %}"}}));
  try {
    env.get_template("main.j2");
    FAIL() << "expected a syntax error";
  } catch (const jinja::TemplateSyntaxError& e) {
    EXPECT_EQ(e.template_name, "main.j2");
    EXPECT_EQ(e.lineno, 3);
    EXPECT_NE(std::string(e.what()).find("(main.j2, line 3)"), std::string::npos) << e.what();
  }
}

TEST(JinjaErrors, RenderErrorsNameWhereTheyHappened) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"main.j2", "ok\n{{ 'a' + 1 }}"}}, "(main.j2, line 2)"},
      {{{"main.j2", "{% include 'part.j2' %}"}, {"part.j2", "\n\n{{ missing.attr }}"}}, "'missing' is undefined"},
      {{{"main.j2", "{% include 'part.j2' %}"}, {"part.j2", "\n\n{{ missing.attr }}"}}, "(part.j2, line 3)"},
      {{{"main.j2", "{{ 1|nosuch }}"}}, "No filter named 'nosuch'."},
      {{{"main.j2", "{{ 1 is nosuch }}"}}, "No test named 'nosuch'."},
      {{{"main.j2", "{{ 5() }}"}}, "'int' object is not callable"},
      {{{"main.j2", "{% include 'gone.j2' %}"}}, "template not found: gone.j2"},
  };
  for (const auto& [templates, expected] : cases)
    EXPECT_NE(error_of(templates).find(expected), std::string::npos) << error_of(templates);
}

// Any template must end in an error, never in a stack overflow.
TEST(JinjaErrors, RecursionStopsWithAnError) {
  // Each case recurses by another route: a macro calling itself, a template including, extending
  // or importing itself, a recursive loop over a list that contains itself, and two macros that
  // reach each other through caller().
  const std::map<std::string, std::string> cases[] = {
      {{"main.j2", "{% macro r(n) %}{{ r(n + 1) }}{% endmacro %}{{ r(0) }}"}},
      {{"main.j2", "{% include 'main.j2' %}"}},
      {{"main.j2", "{% extends 'main.j2' %}"}},
      {{"main.j2", "{% import 'main.j2' as m %}"}},
      {{"main.j2", "{% set l = [] %}{% set _ = l.append(l) %}{% for x in [l] recursive %}{{ loop(x) }}{% endfor %}"}},
      {{"main.j2",
        "{% macro a() %}{{ caller() }}{% endmacro %}{% macro b() %}{% call a() %}{{ b() }}{% endcall %}"
        "{% endmacro %}{{ b() }}"}},
  };
  for (const auto& templates : cases)
    EXPECT_NE(error_of(templates).find("maximum recursion depth exceeded"), std::string::npos)
        << templates.at("main.j2") << ": " << error_of(templates);
}

// Data nested far deeper than any template writes by hand: printing and hashing
// stop with an error, and freeing it needs no deep recursion.
TEST(JinjaErrors, DeeplyNestedDataNeverExhaustsTheStack) {
  // Each pass wraps the previous value in a new one-element tuple, giving 100000 levels. A
  // namespace holds it because a plain `set` inside a loop does not outlive the pass.
  const std::string build =
      "{% set ns = namespace(t=none) %}{% for i in range(100000) %}{% set ns.t = (ns.t,) %}{% endfor %}";
  // The length looks at the outermost tuple alone, so this render succeeds, and the whole chain
  // must then be freed without a crash. The next two checks walk the chain, one by printing it and
  // one by hashing it as a dictionary key.
  EXPECT_EQ(render({{"main.j2", build + "{{ ns.t|length }}"}}), "1");
  EXPECT_NE(error_of({{"main.j2", build + "{{ ns.t }}"}}).find("maximum recursion depth exceeded"), std::string::npos);
  EXPECT_NE(error_of({{"main.j2", build + "{{ {ns.t: 1} }}"}}).find("maximum recursion depth exceeded"),
            std::string::npos);
}

// A block's `super` kept past the render of its template is an error, not a dangling reference.
TEST(JinjaErrors, SuperKeptAfterItsTemplateEnded) {
  // The block in child.j2 stores its `super` in the namespace owned by main.j2. The call comes
  // after the include has finished, when the block it belongs to is no longer being rendered.
  const std::map<std::string, std::string> templates = {
      {"main.j2", "{% set ns = namespace() %}{% include 'child.j2' %}|{{ ns.s() }}"},
      {"child.j2", "{% extends 'base.j2' %}{% block b %}{% set ns.s = super %}child{% endblock %}"},
      {"base.j2", "{% block b %}base{% endblock %}"},
  };
  EXPECT_NE(error_of(templates).find("super() called after its block was rendered"), std::string::npos)
      << error_of(templates);
}

TEST(JinjaErrors, DeepNestingIsASyntaxError) {
  const std::string deep[] = {
      std::string(5000, '(') + "1" + std::string(5000, ')'),
      std::string(5000, '[') + std::string(5000, ']'),
      std::string(5000, '-') + "1",
  };
  std::string nots;
  for (int i = 0; i < 5000; ++i) nots += "not ";
  for (const std::string& expr : {deep[0], deep[1], deep[2], nots + "1"})
    EXPECT_NE(error_of({{"main.j2", "{{ " + expr + " }}"}}).find("nesting too deep"), std::string::npos);
  // The blocks are left unclosed on purpose: the depth limit has to stop the parser before it
  // reaches the end of the text and reports a missing endif.
  std::string blocks;
  for (int i = 0; i < 2000; ++i) blocks += "{% if true %}";
  EXPECT_NE(error_of({{"main.j2", blocks}}).find("nesting too deep"), std::string::npos);
}

// Integers are 64-bit: a result that does not fit is an error, not a wrong number.
TEST(JinjaErrors, IntegerOverflowIsAnError) {
  // The largest value is 9223372036854775807. The second case lands one below the smallest, and
  // 3037000500 is the first integer whose square, 9223372037000250000, no longer fits.
  for (const char* expr : {"9223372036854775807 + 1", "-9223372036854775807 - 2", "2 ** 64", "3037000500 * 3037000500"})
    EXPECT_NE(error_of({{"main.j2", std::string("{{ ") + expr + " }}"}}).find("integer result too large"),
              std::string::npos)
        << expr;
}

/// A host record read through attributes, without copying into a mapping.
class Point final : public jinja::Object {
 public:
  // An unknown name gives an empty Value and not an exception; the template sees it as undefined,
  // which prints as nothing and fails `is defined`.
  Value attr(std::string_view name) const override {
    ++reads;
    if (name == "x") return Value::integer(3);
    if (name == "label") return Value::string("p");
    return Value();
  }
  std::string type_name() const override { return "Point"; }
  // Mutable because attr is const. It counts unknown names too, so a test can tell how often the
  // engine really asked.
  mutable int reads = 0;
};

TEST(JinjaRecords, FieldsReadAsAttributesAndItems) {
  auto point = jinja::make_ref<Point>();
  // The context refers to the same object as `point`, so the count can be read after the render.
  jinja::Context context = {{"p", Value::object(point)}};
  EXPECT_EQ(render({{"main.j2", "{{ p.x + 1 }} {{ p['label'] }} [{{ p.nope }}] {{ p.nope is defined }}"}}, context),
            "4 p [] False");
  // One read for each of x, label and the two uses of nope: items and attributes take the same
  // route, and no lookup is repeated or remembered.
  EXPECT_EQ(point->reads, 4);
  // error_of passes no context, so here p itself is undefined and the chain breaks before any
  // Point is involved.
  EXPECT_NE(error_of({{"main.j2", "{{ p.x.y.z }}"}}).find("is undefined"), std::string::npos);
}

TEST(JinjaEnvironment, TemplatesAreParsedOnce) {
  jinja::Environment env(
      std::make_shared<jinja::MapLoader>(std::map<std::string, std::string>{{"main.j2", "{{ 1 }}"}}));
  // Equal results mean the second request got the template made by the first, not a second parse
  // of the same text.
  EXPECT_EQ(env.get_template("main.j2"), env.get_template("main.j2"));
  EXPECT_THROW(env.get_template("other.j2"), jinja::TemplateNotFound);
}

TEST(JinjaEnvironment, FileSystemLoaderStaysInsideItsDirectories) {
  auto root = std::filesystem::temp_directory_path() / "jinja_loader_test";
  // Clears what an interrupted earlier run may have left under this fixed name, so the checks
  // start from a known tree.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "inner" / "sub");
  std::ofstream(root / "secret.j2") << "secret";
  std::ofstream(root / "inner" / "sub" / "ok.j2") << "ok";
  // The loader's root is `inner`, which leaves secret.j2 one level above it: a real, readable file
  // that a name with ".." could reach.
  jinja::FileSystemLoader loader({root / "inner"});
  EXPECT_EQ(loader.load("sub/ok.j2"), "ok");
  EXPECT_EQ(loader.load("./sub/ok.j2"), "ok");
  // The first two names climb out to the existing secret.j2. The others stay inside but name a
  // directory or nothing at all, and these too give no value instead of throwing.
  for (const char* name : {"../secret.j2", "sub/../../secret.j2", "sub/..", "", "sub"})
    EXPECT_FALSE(loader.load(name).has_value()) << name;
  std::filesystem::remove_all(root);
}

}  // namespace
