/*
 * Checks that a plan made with the help of a stored generation record equals the plan made without
 * it, and that a record which does not fit the run is left unused. The usual path is apply(),
 * which writes the tree and leaves the record, then a change to the project, then plan() once with
 * no build name and once with kBuild. plan_lines() flattens both results so they compare as text.
 * The formatter's list of formatted paths shows how much work a run did, so it must be cleared
 * between the two runs. The last test exercises the record's text form alone.
 */
#include "application/services/generation_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "unit/diff/diff_fixture.h"

namespace tembro::testing {
namespace {

// apply() and plan() must pass the same build name for the record to be used; a record left under
// a different name is ignored.
const std::string kBuild = "tembro 9.9.9 build a";
// Has to match the path apply() checks for the default project directory, because the damage cases
// read and overwrite the record here.
const fs::path kRecord = "/p/.tembro/cache/generation/record";

// Ends inside the properties map, so a case can append another property at the same indentation
// and still have valid YAML.
const char* const kSharedModel =
    "contract_type: shared_model\nname: Summary\nmodel:\n  type: object\n  properties:\n    id:\n      type: string\n";

/// Every change with its type and text, then the findings: all a plan says.
std::vector<std::string> plan_lines(const GenerationPlan& plan) {
  // Relies on change_lines() giving one line per change in plan order: texts are attached by
  // index, so the findings may only be appended afterwards.
  std::vector<std::string> out = change_lines(plan);
  for (std::size_t i = 0; i < plan.changes.size(); ++i) out[i] += "\n" + plan.changes[i].content;
  for (const auto& diagnostic : plan.diagnostics) out.push_back(diagnostic.code + " " + diagnostic.detail);
  return out;
}

/// A project whose last apply left a record, with a formatter, a project
/// templates directory on disk and two domains.
struct RecordedProject : DiffProject {
  fs::path templates_dir;

  RecordedProject() {
    // The process id keeps parallel test processes apart, but projects within one process share
    // this path, so only one RecordedProject may be alive at a time.
    templates_dir = fs::temp_directory_path() / ("tembro_record_templates_" + std::to_string(::getpid()));
    fs::remove_all(templates_dir);
    fs::create_directories(templates_dir);
    project_templates_dir = templates_dir;
    // With postprocessing on, rendered Python files pass through the formatter, whose log the
    // tests use to see what was rendered. With "none" that log would stay empty.
    config.config.generator.postprocess = "black";
    // Must be set here, since the case that deprecates an operation dereferences the release state
    // without checking it.
    config.release_state = ReleaseState{};
    config.release_state->baseline_ref = "v1";
    add_contract("billing/get_invoice.yaml", operation_yaml("GET", "/invoices/{invoice_id}"));
    add_contract("billing/list_invoices.yaml", operation_yaml("GET", "/invoices"));
    add_contract("users/get_user.yaml", operation_yaml("GET", "/users/{user_id}"));
    files.add_file(kModels / "users/summary.yaml", kSharedModel);
  }
  ~RecordedProject() { fs::remove_all(templates_dir); }

  DiffService service(const TemplateEnginePort& renderer, std::optional<std::string> build) const {
    return DiffService(config, contracts, contracts, renderer, files, baselines(), formatter, std::move(build));
  }

  /// Applies the plan as `gen` does: texts written, stale files removed, the record left.
  void apply(const std::string& build = kBuild, const std::optional<EndpointFilters>& filters = std::nullopt,
             const fs::path& project_dir = kProject) {
    const JinjaTemplateRenderer renderer(project_templates_dir, templates);
    const GenerationPlan plan =
        service(renderer, build)
            .run_without_texts(project_dir, std::nullopt, std::nullopt, std::nullopt, filters,
                               [&](const GenerationPlan&) {
                                 return [&](const PlannedChange& change, std::string_view text) {
                                   // Texts are stored as the service hands them over, because the
                                   // plan from run_without_texts() carries empty contents.
                                   files.add_file(change.path, std::string(text));
                                 };
                               });
    // A fatal assertion leaves only apply(), not the calling test, which carries on with whatever
    // was written so far.
    ASSERT_TRUE(plan.diagnostics.empty());
    for (const auto& change : plan.changes) {
      // The writer callback receives only added and updated files, so stale ones have to be
      // removed here for the tree to match the plan.
      if (change.change_type == CHANGE_REMOVE) files.remove(change.path);
    }
    ASSERT_TRUE(plan.generation_record.has_value());
    EXPECT_EQ(plan.generation_record_path, project_dir / ".tembro/cache/generation/record");
    files.add_file(plan.generation_record_path, *plan.generation_record);
  }

  /// The plan's lines, or the error that stopped it.
  std::vector<std::string> plan(std::optional<std::string> build) const {
    const JinjaTemplateRenderer renderer(project_templates_dir, templates);
    try {
      return plan_lines(service(renderer, std::move(build)).run(kProject));
    } catch (const std::exception& error) {
      // An error becomes an ordinary line, so a change that makes planning fail must fail with the
      // same message with and without the record.
      return {std::string("error: ") + error.what()};
    }
  }
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a later plan reads it.
void write_template(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

struct Change {
  // Shown when a comparison fails, and also compared with "nothing changed" to select the stricter
  // check, so renaming that case drops the check.
  const char* name;
  std::function<void(RecordedProject&)> make;
};

// Each change is made after an apply that left a record; the plan made with
// the record must be the plan made without it.
const Change kChanges[] = {
    {"nothing changed", [](RecordedProject&) {}},
    {"contract edited",
     [](RecordedProject& p) {
       p.add_contract("billing/get_invoice.yaml", operation_yaml("GET", "/invoices/{invoice_id}", "Reads one."));
     }},
    {"contract added",
     [](RecordedProject& p) { p.add_contract("billing/void_invoice.yaml", operation_yaml("POST", "/voids")); }},
    {"contract removed", [](RecordedProject& p) { p.files.remove(kContracts / "users/get_user.yaml"); }},
    {"contract moved",
     [](RecordedProject& p) {
       // The operation keeps its method and route but changes domain, leaving users with just its
       // shared model.
       p.files.remove(kContracts / "users/get_user.yaml");
       p.add_contract("people/get_user.yaml", operation_yaml("GET", "/users/{user_id}"));
     }},
    {"shared model changed",
     [](RecordedProject& p) {
       p.files.add_file(kModels / "users/summary.yaml",
                        std::string(kSharedModel) + "      name:\n        type: string\n");
     }},
    {"shared model added",
     [](RecordedProject& p) {
       // Until now billing had no shared model, so this covers the first one in a domain rather
       // than a change to an existing one.
       p.files.add_file(kModels / "billing/total.yaml",
                        "contract_type: shared_model\nname: Total\nmodel:\n  type: object\n");
     }},
    {"project template added",
     [](RecordedProject& p) {
       // No such file existed in the directory during the apply, so a file that merely appears
       // must count as a change too.
       write_template(p.templates_dir / "generated_schema.py.j2", "class {{ model.class_name }}: ...\n");
     }},
    {"included project template added",
     [](RecordedProject& p) { write_template(p.templates_dir / "unused_helper.j2", "{# not read yet #}\n"); }},
    {"built-in template changed", [](RecordedProject& p) { p.templates["generated_runtime.py.j2"] = "# runtime 2\n"; }},
    {"configuration changed", [](RecordedProject& p) { p.config.config.openapi.include_extensions = false; }},
    {"formatting turned off", [](RecordedProject& p) { p.config.config.generator.postprocess = "none"; }},
    {"formatter replaced",
     [](RecordedProject& p) {
       p.formatter.identity = "fake 2";
       // The new marker alters the formatted text, so reusing text made by the old formatter would
       // show up as a difference.
       p.formatter.marker = "# formatted by 2\n";
     }},
    {"operation deprecated",
     [](RecordedProject& p) { p.config.release_state->deprecated_operations["users_get_user"] = 1; }},
    {"generated file edited",
     [](RecordedProject& p) { p.files.add_file(kGenerated / "billing/routes/get_invoice.py", "# edited by hand\n"); }},
    {"generated file deleted",
     [](RecordedProject& p) { p.files.remove(kGenerated / "users/models/get_user_request.py"); }},
    {"generated file replaced by another",
     [](RecordedProject& p) {
       // The new text is genuine generated output, only for another path. A check that merely
       // asked whether the text is known would wrongly let it stand.
       p.files.add_file(kGenerated / "billing/routes/get_invoice.py",
                        *p.files.file(kGenerated / "billing/routes/list_invoices.py"));
     }},
    {"tree-wide file edited",
     [](RecordedProject& p) { p.files.add_file(kGenerated / "operation_map.py", "# edited\n"); }},
    {"generated file with line ends changed",
     [](RecordedProject& p) {
       std::string text = *p.files.file(kGenerated / "_runtime.py");
       std::string crlf;
       // Turns each LF into CR LF. Line ends do not count when comparing with the disk, so the
       // file still has to be planned as unchanged.
       for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
       p.files.add_file(kGenerated / "_runtime.py", crlf);
     }},
    {"stale file left in the tree",
     [](RecordedProject& p) { p.files.add_file(kGenerated / "billing/routes/old.py", "#\n"); }},
    {"record damaged",
     [](RecordedProject& p) {
       std::string text = *p.files.file(kRecord);
       // Picks a replacement that always differs: 'a' becomes 'b', and anything else, such as '7',
       // becomes 'a'. The length stays the same.
       text[text.size() - 10] = text[text.size() - 10] == 'a' ? 'b' : 'a';
       p.files.add_file(kRecord, text);
       // The hand edit gives the plan an update to report, so trusting the damaged record could
       // not pass unnoticed.
       p.files.add_file(kGenerated / "billing/routes/get_invoice.py", "# edited by hand\n");
     }},
    {"record cut short", [](RecordedProject& p) { p.files.add_file(kRecord, p.files.file(kRecord)->substr(0, 200)); }},
    {"record not a record", [](RecordedProject& p) { p.files.add_file(kRecord, "\xff\xfe not text"); }},
};

TEST(GenerationRecord, APlanWithTheRecordIsThePlanWithout) {
  for (const Change& change : kChanges) {
    // A new project per case, because the changes alter files, templates and configuration that
    // would otherwise leak into the next one.
    RecordedProject project;
    project.apply();
    change.make(project);
    const std::vector<std::string> without = project.plan(std::nullopt);
    project.formatter.formatted.clear();
    EXPECT_EQ(project.plan(kBuild), without) << change.name;
    if (std::string(change.name) == "nothing changed") {
      // The one change that lets every file stand without rendering.
      EXPECT_TRUE(project.formatter.formatted.empty()) << project.formatter.formatted.front();
    }
  }
}

TEST(GenerationRecord, AnEditedContractRendersItsOwnFilesAndTheTreeWideOnes) {
  RecordedProject project;
  project.apply();
  project.add_contract("users/get_user.yaml", operation_yaml("GET", "/users/{user_id}", "Reads one."));
  project.formatter.formatted.clear();
  project.plan(kBuild);
  std::vector<std::string> formatted;
  for (const auto& path : project.formatter.formatted)
    formatted.push_back(path.lexically_relative(kGenerated).generic_string());
  // Fifteen files: three tree-wide modules, two under _shared, six package markers and the four
  // files of the edited operation. The eight files of the two billing operations are absent
  // because the record lets them stand, and openapi.json never goes to the formatter. The order is
  // compared as well.
  EXPECT_EQ(formatted, (std::vector<std::string>{
                           "operation_map.py", "openapi_docs.py", "_runtime.py", "_shared/__init__.py",
                           "_shared/users.py", "billing/__init__.py", "billing/routes/__init__.py",
                           "billing/models/__init__.py", "users/__init__.py", "users/routes/__init__.py",
                           "users/models/__init__.py", "users/routes/get_user.py", "users/models/get_user_request.py",
                           "users/models/get_user_response.py", "users/models/get_user_error.py"}));
}

TEST(GenerationRecord, ARecordFromElsewhereIsNotUsed) {
  const std::pair<const char*, std::function<void(RecordedProject&)>> cases[] = {
      {"another build", [](RecordedProject& p) { p.apply("tembro 9.9.8 build a"); }},
      {"another project",
       [](RecordedProject& p) {
         // The same project at another place, applied there; its record copied in.
         p.apply();
         for (const auto& path : p.files.glob(kProject, "**/*")) {
           // Entries without content are skipped; a file a/b under the project is copied to
           // /q/a/b, so the second apply starts from the same contracts and tree.
           if (p.files.file(path)) p.files.add_file("/q" / path.lexically_relative(kProject), *p.files.file(path));
         }
         p.apply(kBuild, std::nullopt, "/q");
         // Replaces the project's own record, leaving one that was made for /q although the files
         // it covers are the same.
         p.files.add_file(kRecord, *p.files.file("/q/.tembro/cache/generation/record"));
       }},
      {"a filtered apply",
       [](RecordedProject& p) {
         // The later plans use no filter, so they also need the users operation. Even a filtered
         // apply leaves a record, as apply() asserts.
         p.apply(kBuild, EndpointFilters{{"billing_*"}, {}});
       }},
  };
  for (const auto& [name, make] : cases) {
    RecordedProject project;
    make(project);
    const std::vector<std::string> without = project.plan(std::nullopt);
    project.formatter.formatted.clear();
    EXPECT_EQ(project.plan(kBuild), without) << name;
    // Nothing was altered after the apply, so a record in use could have left the formatter idle;
    // work in its log shows that the record was refused.
    EXPECT_FALSE(project.formatter.formatted.empty()) << name;
  }
}

TEST(GenerationRecord, TextRoundTripsAndDamageIsSeen) {
  GenerationRecord record;
  record.program = "p";
  record.project = "q";
  record.files["a/b.py"] = {"in1", "text1"};
  // The tab checks that a control character in a path survives writing and parsing.
  record.files["a/with\ttab.py"] = {"in2", "text2"};
  const std::string text = generation_record_text(record);
  const std::optional<GenerationRecord> read = parse_generation_record(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->program, "p");
  EXPECT_EQ(read->files.size(), 2u);
  EXPECT_EQ(read->files.at("a/with\ttab.py").text, "text2");
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string damaged = text;
    // Writes 'x', or 'y' where an 'x' already stands, so each pass changes exactly one byte and
    // keeps the length.
    damaged[i] = damaged[i] == 'x' ? 'y' : 'x';
    const std::optional<GenerationRecord> parsed = parse_generation_record(damaged);
    // Only the names of program and project may change unseen; they are checked against the run.
    if (parsed) {
      // If the byte of program "p" is hit, parsing may succeed with "x"; a parsed record that
      // still names both "p" and "q" would mean the damage went unseen.
      EXPECT_TRUE(parsed->program != "p" || parsed->project != "q") << i;
    }
  }
  // The loop above never shortens the text, so the loss of just the final byte is tested
  // separately.
  EXPECT_FALSE(parse_generation_record(text.substr(0, text.size() - 1)).has_value());
}

}  // namespace
}  // namespace tembro::testing
