/*
 * Checks template rendering and the conversion of program values into what templates see. Most
 * tests give the renderer templates as in-memory text, and some add a project directory whose
 * files take precedence. Values pass through a context map, are converted for the Jinja engine and
 * come back as text that must match exactly. Conversions can outlive a render, so in the sharing
 * tests the order of the render calls is part of what is tested.
 */
#include "infrastructure/templates/jinja_template_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "infrastructure/builtin_templates/builtin_templates.h"
#include "infrastructure/templates/template_values.h"

namespace tembro {
namespace {

// Owns a scratch directory for the duration of a test. The name depends on the process id alone,
// so two live instances in one process would share the directory, and the first one destroyed
// would delete it for both.
class TempDir {
 public:
  TempDir() : path_(std::filesystem::temp_directory_path() / ("tembro_templates_" + std::to_string(::getpid()))) {
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // renderer opens the file.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name) << text; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(JinjaTemplateRenderer, EndsInExactlyOneLineFeed) {
  // Trailing whitespace is cut and one line feed added, so even an empty template yields "\n". The
  // last row ends in a UTF-8 no-break space, which counts as whitespace too; inner lines keep
  // their indentation.
  const std::pair<const char*, const char*> cases[] = {
      {"a\n\n\n", "a\n"},
      {"", "\n"},
      {"  \n\t ", "\n"},
      {"x  \t", "x\n"},
      {"keep\n  inner\nlines \xc2\xa0\n", "keep\n  inner\nlines\n"},
  };
  for (auto [text, expected] : cases) {
    JinjaTemplateRenderer renderer(std::nullopt, {{"t.j2", text}});
    EXPECT_EQ(renderer.render("t.j2", {}), expected) << text;
  }
}

TEST(JinjaTemplateRenderer, ProjectTemplatesReplaceBuiltInOnes) {
  TempDir dir;
  dir.write("router.py.j2", "project {{ name }}");
  // Both templates exist as built-ins but just the router exists in the project, so one render
  // shows the replacement and the other the fallback.
  JinjaTemplateRenderer renderer(dir.path(), {{"router.py.j2", "builtin"}, {"schema.py.j2", "builtin schema"}});
  TemplateContext context = {{"name", Value::text("x")}};
  EXPECT_EQ(renderer.render("router.py.j2", context), "project x\n");
  EXPECT_EQ(renderer.render("schema.py.j2", context), "builtin schema\n");
}

TEST(JinjaTemplateRenderer, MissingProjectDirectoryFallsBackToBuiltIns) {
  JinjaTemplateRenderer renderer(std::filesystem::path("/nonexistent/templates"), {{"a.j2", "A"}});
  EXPECT_EQ(renderer.render("a.j2", {}), "A\n");
}

TEST(JinjaTemplateRenderer, EngineErrorsArriveAsRenderErrorsWithTheEngineMessage) {
  JinjaTemplateRenderer renderer(std::nullopt, {{"syntax.j2", "{% for x in %}"},
                                                {"include.j2", "{% include 'gone.j2' %}"},
                                                {"runtime.j2", "\n{{ 1 // 0 }}"},
                                                {"attr.j2", "{{ operation.nope.deeper }}"}});
  auto op = std::make_shared<const Operation>();
  // The second member is a fragment that the message must contain, not the whole message. In
  // attr.j2 the first lookup gives an undefined value, and reading deeper from it is what fails.
  const std::pair<const char*, const char*> cases[] = {
      {"absent.j2", "template not found: absent.j2"},
      {"syntax.j2", "(syntax.j2, line 1)"},
      {"include.j2", "gone.j2"},
      {"runtime.j2", "(runtime.j2, line 2)"},
      {"attr.j2", "nope"},
  };
  for (auto [name, says] : cases) {
    try {
      renderer.render(name, {{"operation", op}});
      // Reached when no exception came, which would otherwise count as a pass. An exception of
      // another type is not caught here and fails the test.
      ADD_FAILURE() << name << " rendered";
    } catch (const TemplateRenderError& error) {
      EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << name << ": " << error.what();
    }
  }
}

TEST(JinjaTemplateRenderer, EngineSettings) {
  JinjaTemplateRenderer renderer(std::nullopt, {
                                                   {"blocks.j2", "x:\n    {% if true %}\n    y\n    {% endif %}\nz"},
                                                   {"json.j2", "{{ {'b': 'é<', 'a': 1}|tojson }}"},
                                                   {"page.html", "{{ v }}"},
                                                   {"page.py.j2", "{{ v }}"},
                                               });
  TemplateContext context = {{"v", Value::text("<&>")}};
  // Lines that hold just a block tag disappear with their indentation and line feed, so the if and
  // endif leave no blank lines.
  EXPECT_EQ(renderer.render("blocks.j2", {}), "x:\n    y\nz\n");
  // Keys are sorted, the accented letter stays as it is, and < is escaped.
  EXPECT_EQ(renderer.render("json.j2", {}), "{\"a\": 1, \"b\": \"é\\u003c\"}\n");
  // Escaping depends on the template's name: page.html escapes the markup characters, while the
  // Python template below, given the same value, must not.
  EXPECT_EQ(renderer.render("page.html", context), "&lt;&amp;&gt;\n");
  EXPECT_EQ(renderer.render("page.py.j2", context), "<&>\n");
}

TEST(JinjaTemplateRenderer, BuiltInRegistryMatchesEmbeddedTexts) {
  for (const std::string& name : builtin_template_names()) {
    auto text = builtin_template(name);
    ASSERT_TRUE(text.has_value()) << name;
    std::ifstream in(std::filesystem::path(TEMBRO_SOURCE_DIR) / "templates" / name, std::ios::binary);
    std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares the embedded text with the file in the source tree byte for byte, hence the binary
    // mode above. Editing a template without updating the embedded copy fails here.
    EXPECT_EQ(*text, on_disk) << name;
  }
  EXPECT_FALSE(builtin_template("no_such_template.j2").has_value());
}

TEST(TemplateValues, OperationsReadAsRecords) {
  auto op = std::make_shared<Operation>();
  op->operation_id = "billing_get_invoice";
  op->contract_relpath = "billing/get_invoice.yaml";
  op->contract.method = "GET";
  op->contract.path = "/invoices/{id}";
  op->contract.response_status = 200;
  op->contract.intent = "read";
  // The keys are deliberately out of order and one value is null, so the output shows that
  // insertion order is kept and that null prints as None.
  op->contract.request_query =
      Value::map({{Value::text("z"), Value::integer(1)}, {Value::text("a"), Value::null_value()}});
  // Adding 1 to the status gives 201, which works only if the status arrives as a number. The
  // access pattern is not set above and is expected as None.
  JinjaTemplateRenderer renderer(std::nullopt,
                                 {{"op.j2",
                                   "{{ operation.operation_id }} {{ operation.contract.method }} "
                                   "{{ operation.contract.path }} {{ operation.contract.response_status + 1 }} "
                                   "{{ operation.contract.intent }} {{ operation.contract.access_pattern }} "
                                   "{{ operation.contract.request_query }} {{ operation.contract_relpath }}"}});
  EXPECT_EQ(renderer.render("op.j2", {{"operation", op}}),
            "billing_get_invoice GET /invoices/{id} 201 read None {'z': 1, 'a': None} billing/get_invoice.yaml\n");
}

TEST(TemplateValues, OperationListsKeepTheirOrderAndReadAsRecords) {
  OperationRecords operations;
  // The identifiers are not in alphabetical order, so sorting anywhere on the way would change the
  // output.
  for (const char* id : {"b_second", "a_first"}) {
    auto op = std::make_shared<Operation>();
    op->operation_id = id;
    op->contract.method = "POST";
    operations.push_back(op);
  }
  // A member the record lacks reads as undefined and raises no error when tested with "is
  // defined". An empty list of operations still has a length, 0.
  JinjaTemplateRenderer renderer(
      std::nullopt, {{"ops.j2",
                      "{% for o in operations %}{{ o.operation_id }}:{{ o.contract.method }} {% endfor %}"
                      "{{ operations|length }} {{ operations[0].missing is defined }} {{ none_here|length }}"}});
  EXPECT_EQ(renderer.render("ops.j2", {{"operations", operations}, {"none_here", OperationRecords{}}}),
            "b_second:POST a_first:POST 2 False 0\n");
}

TEST(TemplateValues, ValueTreeConversion) {
  // The last two numbers are 1500 microseconds, printed as .001500, and an offset of 3600 seconds,
  // printed as +01:00. The timestamp without an offset further down prints no suffix.
  Timestamp ts{Date{2024, 1, 31}, 10, 5, 0, 1500, 3600};
  // Keys need not be text: the integer key 1 stays a number. A set is expected to read as a list.
  const std::pair<Value, const char*> cases[] = {
      {Value::map({{Value::text("b"), Value::boolean(true)}, {Value::integer(1), Value::real(2.0)}}),
       "{'b': True, 1: 2.0}"},
      {Value::set({Value::text("x")}), "['x']"},
      {Value::date(Date{2024, 2, 3}), "2024-02-03"},
      {Value::timestamp(ts), "2024-01-31 10:05:00.001500+01:00"},
      {Value::timestamp(Timestamp{Date{2024, 1, 31}, 23, 0, 0, 0, std::nullopt}), "2024-01-31 23:00:00"},
      {Value::list({Value::null_value(), Value::real(0.5)}), "[None, 0.5]"},
  };
  for (const auto& [value, expected] : cases) {
    JinjaTemplateRenderer renderer(std::nullopt, {{"v.j2", "{{ v }}"}});
    EXPECT_EQ(renderer.render("v.j2", {{"v", value}}), std::string(expected) + "\n");
  }
}

TEST(TemplateValues, ConvertedMappingsAnswerLookups) {
  // Small and large text-keyed mappings, and keys that meet once converted
  // (a date and its text: the later value wins, in the first one's place).
  ValueEntries wide;
  // Creates k0 to k11, so the template finds k11 but not k12, and the length is 12.
  for (int i = 0; i < 12; ++i) wide.emplace_back(Value::text("k" + std::to_string(i)), Value::integer(i));
  const Value data = Value::map({
      {Value::text("small"),
       Value::map({{Value::text("a"), Value::integer(1)}, {Value::text("b"), Value::integer(2)}})},
      {Value::text("wide"), Value::map(std::move(wide))},
      {Value::text("mixed"), Value::map({{Value::date(Date{2024, 2, 3}), Value::integer(1)},
                                         {Value::integer(7), Value::text("seven")},
                                         {Value::text("2024-02-03"), Value::integer(2)}})},
  });
  JinjaTemplateRenderer renderer(std::nullopt,
                                 {{"m.j2",
                                   "{{ d.small.b }} {{ d.small['a'] }} {{ 'c' in d.small }} {{ d.wide.k11 }} "
                                   "{{ d.wide['k0'] }} {{ 'k12' in d.wide }} {{ d.wide|length }} {{ d.mixed }} "
                                   "{{ d.mixed['2024-02-03'] }} {{ d.mixed[7] }}"}});
  // In the mixed mapping the date key and the text key become the same key, so two of its three
  // entries remain, while the integer key is still found by the number 7.
  EXPECT_EQ(renderer.render("m.j2", {{"d", data}}), "2 1 False 11 0 False 12 {'2024-02-03': 2, 7: 'seven'} 2 seven\n");
}

// The engine's converted copy of a list carries over to the next render if that render receives
// the same list. The append changes that copy and not the C++ value, which is why the original
// contents return once the copy is dropped.
TEST(TemplateValues, ConsecutiveRendersShareOneListLikeOnePythonList) {
  JinjaTemplateRenderer renderer(
      std::nullopt, {{"add.j2", "{% set _ = l.append(9) %}{{ l|join(',') }}"}, {"show.j2", "{{ l|join(',') }}"}});
  const Value list = Value::list({Value::integer(1), Value::integer(2)});
  // Has the same contents as the list above but is a separate value, to show that sharing goes by
  // identity and not by equality.
  const Value equal = Value::list({Value::integer(1), Value::integer(2)});
  EXPECT_EQ(renderer.render("add.j2", {{"l", list}}), "1,2,9\n");
  EXPECT_EQ(renderer.render("show.j2", {{"l", list}}), "1,2,9\n");  // the same list
  EXPECT_EQ(renderer.render("show.j2", {{"l", equal}}), "1,2\n");   // an equal one is another list
  EXPECT_EQ(renderer.render("show.j2", {{"l", Value::list({Value::integer(3)})}}), "3\n");
  // The renders in between used other lists, so the first copy is gone: the result is 1,2,9 and
  // not 1,2,9,9.
  EXPECT_EQ(renderer.render("add.j2", {{"l", list}}), "1,2,9\n");
  EXPECT_EQ(renderer.render("show.j2", {{"other", Value::text("x")}}), "\n");  // no list: nothing kept
  // The previous render held no list, so the copy with the appended 9 was dropped and a new one is
  // made from the unchanged value.
  EXPECT_EQ(renderer.render("show.j2", {{"l", list}}), "1,2\n");
}

TEST(TemplateValues, SequencesReadAsListsBuiltOnceForConsecutiveRenders) {
  // Items with the same keys and short texts, and a list each that a template changes.
  const auto item = [](std::size_t i) {
    return Value::map({{Value::text("kind"), Value::text("string")},
                       {Value::text("name"), Value::text("item" + std::to_string(i))},
                       {Value::text("tags"), Value::list({Value::text("string")})}});
  };
  std::size_t built = 0;
  auto sequence = std::make_shared<ValueSequence>();
  sequence->size = 3;
  // Captures the counter and the item builder by reference, so both must outlive the sequence;
  // they are declared before it. The counter records how often an item is requested.
  sequence->item = [&](std::size_t i) {
    ++built;
    return item(i);
  };
  const std::shared_ptr<const ValueSequence> shared = sequence;
  // The first template appends to the tags of item 0 alone. Item 1 must keep its single tag, even
  // though both lists started out with equal contents.
  JinjaTemplateRenderer renderer(
      std::nullopt,
      {{"add.j2", "{% set _ = s[0].tags.append('x') %}{{ s|length }} {{ s[0] }} {{ s[1] }} {{ s[2].name }}"},
       {"show.j2", "{{ s[0].tags }} {{ s[1].tags }} {{ s[1].kind is string }}"}});
  EXPECT_EQ(renderer.render("add.j2", {{"s", shared}}),
            "3 {'kind': 'string', 'name': 'item0', 'tags': ['string', 'x']} "
            "{'kind': 'string', 'name': 'item1', 'tags': ['string']} item2\n");
  // The appended x is still there, so the second render used the items converted for the first.
  EXPECT_EQ(renderer.render("show.j2", {{"s", shared}}), "['string', 'x'] ['string'] True\n");
  EXPECT_EQ(built, 3u) << "each item is built once while renders share the sequence";

  // The same items as a plain list render alike.
  const Value list = Value::list({item(0), item(1), item(2)});
  // The list was built by calling item() directly, so the counter stays at 3, and its tags are
  // fresh because it shares nothing with the sequence.
  EXPECT_EQ(renderer.render("show.j2", {{"s", list}}), "['string'] ['string'] True\n");
  // Unlike the plain lists in the previous test, the sequence keeps its changed items even after a
  // render with another value came in between.
  EXPECT_EQ(renderer.render("show.j2", {{"s", shared}}), "['string', 'x'] ['string'] True\n");
  EXPECT_EQ(built, 3u) << "a sequence keeps its conversion for as long as it lives";
}

TEST(TemplateValues, RecordsBuiltFromFields) {
  JinjaTemplateRenderer renderer(std::nullopt,
                                 {{"r.j2", "{{ entry.module }}.{{ entry.name }} {{ entry.nope is defined }}"}});
  // Builds a record straight from engine values, so the render call below takes them as they are,
  // without the conversion the other tests go through. A field not given here reads as undefined.
  auto entry = make_record("RegistryEntry", {{"module", jinja::Value::string("billing.routes.get")},
                                             {"name", jinja::Value::string("route")}});
  EXPECT_EQ(renderer.render_engine_values("r.j2", {{"entry", entry}}), "billing.routes.get.route False\n");
}

}  // namespace
}  // namespace tembro

namespace tembro {
namespace {

// A false answer promises that a template cannot read the variable, so doubtful cases have to
// answer true. Naming the variable is enough, and so is an include, import or extends tag, because
// the other template might read it. The words import and from in plain text outside a tag do not
// count, as the Python row shows.
TEST(JinjaTemplateRenderer, MayReadOnlyWhatItNamesOrWhatAnotherTemplateCouldRead) {
  const std::pair<const char*, bool> cases[] = {
      {"{% for entry in registry_entries %}{{ entry }}{% endfor %}", true},
      {"import importlib\nfrom typing import Any\n{{ route_modules }}", false},
      {"{% include 'other.j2' %}", true},
      {"{%- from \"macros.j2\" import m -%}{{ m() }}", true},
      {"{%+ extends 'base.j2' %}", true},
  };
  for (auto [text, expected] : cases) {
    JinjaTemplateRenderer renderer(std::nullopt, {{"t.j2", text}});
    EXPECT_EQ(renderer.may_read("t.j2", "registry_entries"), expected) << text;
  }
  // A template no loader holds is not known not to read it.
  JinjaTemplateRenderer renderer(std::nullopt, {});
  EXPECT_TRUE(renderer.may_read("missing.j2", "registry_entries"));
  // The project's template is the one that is read.
  TempDir dir;
  dir.write("t.j2", "{{ registry_entries | length }}");
  // The built-in text does not name the variable, so a true answer can come only from the
  // project's file.
  JinjaTemplateRenderer project(dir.path(), {{"t.j2", "{{ nothing }}"}});
  EXPECT_TRUE(project.may_read("t.j2", "registry_entries"));
}

}  // namespace
}  // namespace tembro
