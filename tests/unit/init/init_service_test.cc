/*
 * Runs the init service against an in-memory file system and checks what create, repair and force
 * write, report and leave alone. Cases prepare a project, often by a first run followed by an edit
 * or a deletion, then run the service again and compare status, change count and a snapshot of the
 * files. The file system object carries the state from one run to the next, while the service is
 * built anew for most runs. Expected contents come from the built-in templates and example files,
 * so the tests follow changes to those texts.
 */
#include "application/services/init_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "application/services/init_examples.h"
#include "infrastructure/builtin_templates/builtin_templates.h"
#include "infrastructure/config/toml_config_loader.h"
#include "support/memory_file_system.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// Nothing exists here on the disk, so path resolution stays lexical.
const fs::path kRoot = "/tembro-init-test/project";
// Default locations, which hold as long as the project's configuration does not name others. Both
// paths are built from kRoot and have to stay below it, as constants in a file are initialized in
// order.
const fs::path kConfig = kRoot / ".tembro/config.toml";
const fs::path kTemplates = kRoot / ".tembro/templates";

/// The service with the adapters `tembro init` gives it, over the in-memory disk.
struct Init {
  // The file system is passed as const, yet run writes to it. The tests see those writes in the
  // object they passed in, so it has to outlive this one.
  Init(const testing::MemoryFileSystem& fs, std::string config_text)
      : config_loader(fs), service(fs, config_loader, templates, std::move(config_text)) {}
  InitResult run(const fs::path& project_dir, InitMode mode = InitMode::kCreate,
                 std::string_view runtime = INIT_DEFAULT_RUNTIME,
                 std::string_view integration_mode = INIT_DEFAULT_INTEGRATION_MODE) const {
    return service.run(project_dir, mode, runtime, integration_mode);
  }

  // Members are constructed in the order they are declared. The service is given the loader and
  // the templates, so it must stay last.
  TomlConfigLoader config_loader;
  EmbeddedTemplates templates;
  InitService service;
};

// The order must match init_example_files(), because the tests pair a path here with the content
// there by index.
const std::vector<std::string> kExamples = {
    ".tembro/contracts/system/health.yaml",
    ".tembro/contracts/users/search.yaml",
    ".tembro/models/common/pagination_request.yaml",
    ".tembro/models/users/user_summary.yaml",
    ".tembro/models/users/search_users_response.yaml",
};

std::string builtin(const std::string& name) {
  auto text = builtin_template(name);
  // A missing template is recorded as a failure with its name, and an empty text is returned so
  // that the test can go on instead of reading an empty optional.
  EXPECT_TRUE(text.has_value()) << name;
  return text ? std::string(*text) : std::string();
}

/// Every file of the project, relative to it, with its bytes.
std::map<std::string, std::string> snapshot(const testing::MemoryFileSystem& fs) {
  std::map<std::string, std::string> out;
  // Just files are listed, so an empty directory leaves no trace in a snapshot and has to be
  // checked separately.
  for (const fs::path& path : fs.files()) out[path.lexically_relative(kRoot).string()] = *fs.file(path);
  return out;
}

// A pair of init options with the templates it manages, in the order the service should return
// them.
struct Profile {
  const char* runtime;
  const char* integration_mode;
  std::vector<std::string> templates;
};

// The templates shared by the scaffold and full profiles of fastapi. Order matters, as the lists
// are compared element by element.
const std::vector<std::string> kScaffoldFastapi = {"integration_handler_registry.py.j2",
                                                   "integration_router_factory.py.j2",
                                                   "integration_auth_registry.py.j2", "integration_error_mapper.py.j2"};

// The pairs that are accepted. The pair none with full is left out because it is refused. Full is
// the scaffold list with the generated templates after it, eight in all; runtime none drops the
// router factory and the auth registry; off manages no templates.
std::vector<Profile> profiles() {
  std::vector<std::string> full = kScaffoldFastapi;
  for (const char* name : {"generated_operation_map.py.j2", "generated_openapi_docs.py.j2", "generated_router.py.j2",
                           "generated_schema.py.j2"}) {
    full.push_back(name);
  }
  return {
      {"fastapi", "full", full},
      {"fastapi", "scaffold", kScaffoldFastapi},
      {"none", "scaffold", {"integration_handler_registry.py.j2", "integration_error_mapper.py.j2"}},
      {"fastapi", "off", {}},
      {"none", "off", {}},
  };
}

TEST(InitProfile, ManagedTemplatesFollowTheProfileInTableOrder) {
  for (const Profile& profile : profiles()) {
    EXPECT_EQ(managed_template_names(profile.runtime, profile.integration_mode), profile.templates)
        << profile.runtime << "/" << profile.integration_mode;
  }
}

// Values must match exactly, so 'FastAPI' and ' fastapi' are refused. With both values wrong, as
// in flask and bogus, the runtime problem is the one reported. The conflict between none and full
// is considered after each value is valid by itself.
TEST(InitProfile, ProblemsAreJudgedRuntimeFirstAndExactly) {
  const std::string runtime = "config.INIT_PROFILE_INVALID_ENUM: --runtime must be one of: fastapi, none.";
  const std::string mode = "config.INIT_PROFILE_INVALID_ENUM: --integration-mode must be one of: off, scaffold, full.";
  const std::string conflict = "config.INIT_MODE_CONFLICT: --integration-mode full requires --runtime fastapi.";
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"fastapi", "full", std::nullopt}, {"none", "scaffold", std::nullopt}, {"FastAPI", "full", runtime},
      {" fastapi", "full", runtime},     {"flask", "bogus", runtime},        {"none", "Full", mode},
      {"none", "full", conflict},
  };
  for (const auto& [r, m, expected] : cases) EXPECT_EQ(init_profile_problem(r, m), expected) << r << "/" << m;
  // Asking for the template list of a refused pair throws with the same message that the check
  // returns, so callers see one wording.
  try {
    managed_template_names("none", "full");
    ADD_FAILURE() << "no error";
  } catch (const InvalidValueError& error) {
    EXPECT_EQ(error.what(), conflict);
  }
}

// On an empty project every profile and mode writes the skeleton, the
// configuration and the profile's templates; only `create` writes examples.
TEST(InitService, EmptyProjectTableOverProfilesAndModes) {
  // Each row holds the mode, the status it reports on an empty project, and whether it writes the
  // examples and the .gitignore.
  const std::tuple<InitMode, const char*, bool> modes[] = {
      {InitMode::kCreate, INIT_INITIALIZED, true},
      {InitMode::kRepair, INIT_REPAIRED, false},
      {InitMode::kForce, INIT_FORCED, false},
  };
  for (const Profile& profile : profiles()) {
    for (const auto& [mode, status, writes_examples] : modes) {
      SCOPED_TRACE(std::string(profile.runtime) + "/" + profile.integration_mode + " " + status);
      testing::MemoryFileSystem fs;
      const InitResult result = Init(fs, "config text\n").run(kRoot, mode, profile.runtime, profile.integration_mode);
      EXPECT_EQ(result.status, status);
      // The configuration file plus the templates of the profile: 9 for fastapi with full, 1 for a
      // profile that is off.
      const std::int64_t managed = 1 + static_cast<std::int64_t>(profile.templates.size());
      const std::int64_t examples = writes_examples ? 6 : 0;  // the five contracts and .tembro/.gitignore
      // Four directories; force writes every managed file a second time.
      EXPECT_EQ(result.changed, 4 + examples + managed + (mode == InitMode::kForce ? managed : 0));

      std::map<std::string, std::string> expected{{".tembro/config.toml", "config text\n"}};
      for (const std::string& name : profile.templates) expected[".tembro/templates/" + name] = builtin(name);
      if (writes_examples) {
        expected[".tembro/.gitignore"] = std::string(INIT_TEMBRO_GITIGNORE);
        for (std::size_t i = 0; i < kExamples.size(); ++i) {
          expected[kExamples[i]] = std::string(init_example_files()[i].content);
        }
      }
      // Whole maps are compared, so an extra file fails the test just as a missing one does.
      EXPECT_EQ(snapshot(fs), expected);
      // The directories are checked by themselves because some stay empty, such as the templates
      // directory when the profile is off.
      for (const char* dir : {".tembro", ".tembro/contracts", ".tembro/models", ".tembro/templates"}) {
        EXPECT_TRUE(fs.is_directory(kRoot / dir)) << dir;
      }
    }
  }
}

TEST(InitService, DefaultProfileCountsNineteenThenNothing) {
  testing::MemoryFileSystem fs;
  const Init service(fs, default_config_text());
  InitResult first = service.run(kRoot);
  EXPECT_EQ(first.status, INIT_INITIALIZED);
  // The default profile gives four directories, five examples, the .gitignore, the configuration
  // and eight templates. The second run finds them all in place and counts nothing.
  EXPECT_EQ(first.changed, 19);
  const auto before = snapshot(fs);
  InitResult second = service.run(kRoot);
  EXPECT_EQ(second.status, INIT_ALREADY_INITIALIZED);
  EXPECT_EQ(second.changed, 0);
  EXPECT_EQ(snapshot(fs), before);
}

// A project whose configuration has an unknown key, one edited template and
// an edited example: what each mode compares, reports and rewrites.
TEST(InitService, BrokenProjectTableOverModes) {
  const std::string config = default_config_text();
  // Builds a new damaged project on each call, so the modes below start from the same state and
  // don't see each other's changes.
  auto broken = [&] {
    testing::MemoryFileSystem fs;
    Init(fs, config).run(kRoot);
    fs.add_file(kConfig, "[paths]\nunknown = 1\n");
    fs.add_file(kTemplates / "generated_router.py.j2", "edited\n");
    fs.add_file(kRoot / kExamples[0], "edited example\n");
    return fs;
  };

  {
    testing::MemoryFileSystem fs = broken();
    const auto before = snapshot(fs);
    try {
      Init(fs, config).run(kRoot, InitMode::kCreate);
      ADD_FAILURE() << "no error";
    } catch (const InitRepairRequiredError& error) {
      EXPECT_EQ(std::string(error.what()), "Project has invalid init-managed file(s).");
      // The configuration is listed before the template. The edited example is missing from the
      // list, since examples belong to the user once they are written.
      EXPECT_EQ(error.invalid_paths, (std::vector<fs::path>{kConfig, kTemplates / "generated_router.py.j2"}));
    }
    EXPECT_EQ(snapshot(fs), before);
  }
  {
    testing::MemoryFileSystem fs = broken();
    auto expected = snapshot(fs);
    expected[".tembro/config.toml"] = config;
    expected[".tembro/templates/generated_router.py.j2"] = builtin("generated_router.py.j2");
    const InitResult result = Init(fs, config).run(kRoot, InitMode::kRepair);
    EXPECT_EQ(result.status, INIT_REPAIRED);
    // Two changes, the configuration and the one edited template. The seven templates that still
    // match are not rewritten, and a second repair has nothing left to do.
    EXPECT_EQ(result.changed, 2);
    EXPECT_EQ(snapshot(fs), expected);  // the edited example stays edited
    EXPECT_EQ(Init(fs, config).run(kRoot, InitMode::kRepair).changed, 0);
  }
  {
    testing::MemoryFileSystem fs = broken();
    fs.remove(kRoot / kExamples[1]);
    auto expected = snapshot(fs);
    expected[".tembro/config.toml"] = config;
    expected[".tembro/templates/generated_router.py.j2"] = builtin("generated_router.py.j2");
    const InitResult result = Init(fs, config).run(kRoot, InitMode::kForce);
    EXPECT_EQ(result.status, INIT_FORCED);
    // Force rewrites the configuration and all eight templates, whether they differ or not: 1 + 8
    // = 9. They already existed, so the extra first write seen on an empty project does not occur.
    EXPECT_EQ(result.changed, 9);
    EXPECT_EQ(snapshot(fs), expected);  // the deleted example is not brought back
  }
}

// What create makes before it reports invalid files stays on disk; the
// invalid file itself is left as it was.
TEST(InitService, RepairRequiredKeepsWhatCreateMade) {
  testing::MemoryFileSystem fs;
  // This text can't be parsed, so no directories can be read from it and the default locations are
  // used for the files that create adds.
  fs.add_file(kConfig, "not [toml");
  try {
    Init(fs, default_config_text()).run(kRoot, InitMode::kCreate, "none", "scaffold");
    ADD_FAILURE() << "no error";
  } catch (const InitRepairRequiredError& error) {
    EXPECT_EQ(error.invalid_paths, std::vector<fs::path>{kConfig});
  }
  // The broken configuration keeps its bytes while the .gitignore, the profile's two templates and
  // the five examples are present, although the run ended in an error.
  std::map<std::string, std::string> expected{{".tembro/config.toml", "not [toml"},
                                              {".tembro/.gitignore", std::string(INIT_TEMBRO_GITIGNORE)}};
  for (const char* name : {"integration_handler_registry.py.j2", "integration_error_mapper.py.j2"}) {
    expected[std::string(".tembro/templates/") + name] = builtin(name);
  }
  for (std::size_t i = 0; i < kExamples.size(); ++i) {
    expected[kExamples[i]] = std::string(init_example_files()[i].content);
  }
  EXPECT_EQ(snapshot(fs), expected);
  EXPECT_TRUE(fs.is_directory(kRoot / ".tembro/contracts"));
}

TEST(InitService, ValidConfigurationIsKeptUntilForced) {
  const std::string custom = "[generator]\nscaffold_dir = \"elsewhere\"\n";
  // A configuration that loads is accepted by create and repair even though it differs from the
  // text the service would write. Force replaces it without regard to that.
  const std::pair<InitMode, bool> cases[] = {
      {InitMode::kCreate, false}, {InitMode::kRepair, false}, {InitMode::kForce, true}};
  for (const auto& [mode, replaced] : cases) {
    testing::MemoryFileSystem fs;
    fs.add_file(kConfig, custom);
    Init(fs, "new text\n").run(kRoot, mode);
    EXPECT_EQ(*fs.file(kConfig), replaced ? "new text\n" : custom);
  }
}

TEST(InitService, ExistingConfigurationDecidesWhereFilesGo) {
  testing::MemoryFileSystem fs;
  // Moves contracts and templates but says nothing about models, so the models stay in their
  // default directory.
  fs.add_file(kConfig, "[inputs]\ncontracts_dir = \"api\"\n\n[paths]\ntemplates_dir = \"tpl\"\n");
  Init(fs, default_config_text()).run(kRoot, InitMode::kCreate, "none", "scaffold");
  EXPECT_TRUE(fs.file(kRoot / "api/system/health.yaml"));
  EXPECT_TRUE(fs.file(kRoot / ".tembro/models/users/user_summary.yaml"));
  EXPECT_TRUE(fs.file(kRoot / "tpl/integration_error_mapper.py.j2"));
  // The default contracts directory must not appear beside the configured one.
  EXPECT_FALSE(fs.exists(kRoot / ".tembro/contracts"));
}

TEST(InitService, OffModeNeverLooksAtTemplates) {
  testing::MemoryFileSystem fs;
  Init(fs, default_config_text()).run(kRoot);
  // Bytes that are not valid UTF-8, which create would report as an invalid managed file under the
  // full profile. With integration mode off the file is outside the managed set, so the run finds
  // nothing to do and leaves it as it is.
  fs.add_file(kTemplates / "generated_router.py.j2", "\xff not even text");
  const InitResult result = Init(fs, default_config_text()).run(kRoot, InitMode::kCreate, "fastapi", "off");
  EXPECT_EQ(result.status, INIT_ALREADY_INITIALIZED);
  EXPECT_EQ(*fs.file(kTemplates / "generated_router.py.j2"), "\xff not even text");
}

TEST(InitService, DeletedExampleIsRecreatedByCreateOnly) {
  testing::MemoryFileSystem fs;
  Init(fs, default_config_text()).run(kRoot);
  fs.remove(kRoot / kExamples[2]);
  // Repair sees no change to make, because a missing example does not count as damage.
  EXPECT_EQ(Init(fs, default_config_text()).run(kRoot, InitMode::kRepair).changed, 0);
  EXPECT_FALSE(fs.exists(kRoot / kExamples[2]));
  const InitResult result = Init(fs, default_config_text()).run(kRoot);
  // Adding one example is enough for create to report an initialization, in contrast to a missing
  // .gitignore.
  EXPECT_EQ(result.status, INIT_INITIALIZED);
  EXPECT_EQ(result.changed, 1);
  EXPECT_EQ(*fs.file(kRoot / kExamples[2]), init_example_files()[2].content);
}

// A project missing only its .gitignore was initialized before: create puts
// the file back and calls that a repair. Anything else missing with it makes
// the run an initialization as before.
TEST(InitService, MissingGitignoreAloneIsARepair) {
  // Each row lists the files to delete, then the expected status and count. Just the first row,
  // with the .gitignore alone, is a repair; adding an example or a template to it turns the status
  // back into an initialization with two changes.
  const std::tuple<std::vector<std::string>, const char*, std::int64_t> cases[] = {
      {{".tembro/.gitignore"}, INIT_REPAIRED, 1},
      {{".tembro/.gitignore", kExamples[2]}, INIT_INITIALIZED, 2},
      {{".tembro/.gitignore", ".tembro/templates/generated_router.py.j2"}, INIT_INITIALIZED, 2},
      {{kExamples[2]}, INIT_INITIALIZED, 1},
  };
  for (const auto& [removed, status, changed] : cases) {
    SCOPED_TRACE(removed.back());
    testing::MemoryFileSystem fs;
    Init(fs, default_config_text()).run(kRoot);
    const auto before = snapshot(fs);
    for (const std::string& path : removed) fs.remove(kRoot / path);
    const InitResult result = Init(fs, default_config_text()).run(kRoot);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.changed, changed);
    // The restored files must have the same bytes as after the first run.
    EXPECT_EQ(snapshot(fs), before);
  }
}

TEST(InitService, TemplatesCompareWithLineFeeds) {
  testing::MemoryFileSystem fs;
  Init(fs, default_config_text()).run(kRoot);
  std::string crlf;
  // Rewrites the template with CRLF line ends, as a checkout on Windows may do. Both branches
  // build a string, since a conditional expression needs a common type.
  for (char c : builtin("generated_schema.py.j2")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  fs.add_file(kTemplates / "generated_schema.py.j2", crlf);
  // Line ends are normalized before the comparison, so the file counts as unchanged. Comparing raw
  // bytes would make create fail here and ask for a repair.
  EXPECT_EQ(Init(fs, default_config_text()).run(kRoot).status, INIT_ALREADY_INITIALIZED);
}

// Managed files whose content is not what init wrote: bytes that are not
// UTF-8, binary data, a directory. `create` reports them and changes nothing;
// `repair` rewrites files, and a directory in the way is a clear error that
// leaves it in place.
TEST(InitService, BadManagedFilesAreReportedAndOnlyRepairedWhereAllowed) {
  const fs::path router = kTemplates / "generated_router.py.j2";
  // The entries with zero bytes give their length, because a string built from a plain literal
  // would stop at the first zero. The binary configuration has 4 bytes followed by the 7
  // characters of ' binary', hence 11.
  const std::pair<fs::path, std::string> bad_files[] = {
      {kConfig, "scaffold = \"\xc3\x28\"\n"},
      {kConfig, std::string("\x00\x01\x02\x7f binary", 11)},
      {router, "\xff\xfe"},
      {router, std::string("\x00\x00", 2)},
  };
  for (const auto& [target, bytes] : bad_files) {
    SCOPED_TRACE(target.string());
    testing::MemoryFileSystem fs;
    Init(fs, default_config_text()).run(kRoot);
    fs.add_file(target, bytes);
    try {
      Init(fs, default_config_text()).run(kRoot);
      ADD_FAILURE() << "no error";
    } catch (const InitRepairRequiredError& error) {
      // The damaged file is the sole entry, so one unreadable file does not cause others to be
      // reported.
      EXPECT_EQ(error.invalid_paths, std::vector<fs::path>{target});
    }
    EXPECT_EQ(*fs.file(target), bytes);
    // One change means that the damaged file alone was rewritten. The next check confirms that it
    // has its proper content again.
    EXPECT_EQ(Init(fs, default_config_text()).run(kRoot, InitMode::kRepair).changed, 1);
    EXPECT_EQ(*fs.file(target), target == kConfig ? default_config_text() : builtin("generated_router.py.j2"));
  }

  for (const fs::path& target : {kConfig, router}) {
    SCOPED_TRACE(target.string());
    testing::MemoryFileSystem fs;
    Init(fs, default_config_text()).run(kRoot);
    fs.remove(target);
    // Adding a file below the removed path turns that path into a directory with content, which a
    // careless repair could delete.
    fs.add_file(target / "inside.txt", "kept");
    try {
      Init(fs, default_config_text()).run(kRoot);
      ADD_FAILURE() << "no error";
    } catch (const InitRepairRequiredError& error) {
      EXPECT_EQ(error.invalid_paths, std::vector<fs::path>{target});
    }
    // Repair gives up with a file system error here. Replacing the directory would destroy
    // whatever the user keeps in it.
    EXPECT_THROW(Init(fs, default_config_text()).run(kRoot, InitMode::kRepair), fs::filesystem_error);
    EXPECT_EQ(*fs.file(target / "inside.txt"), "kept");
  }
}

TEST(InitService, ConfiguredDirectoryOutsideTheProjectStopsBeforeAnythingIsCreated) {
  // Three ways out of the project, each with its resolved path: a relative path that climbs, an
  // absolute path, and one that goes down before it climbs. From the project root, 'a/../../x'
  // cancels 'a' and then leaves the root, which gives '/tembro-init-test/x'.
  const std::pair<const char*, std::string> cases[] = {
      {"[inputs]\ncontracts_dir = \"../shared/contracts\"\n", "/tembro-init-test/shared/contracts"},
      {"[inputs]\nshared_models_dir = \"/srv/models\"\n", "/srv/models"},
      {"[paths]\ntemplates_dir = \"a/../../x\"\n", "/tembro-init-test/x"},
  };
  for (const auto& [config, resolved] : cases) {
    testing::MemoryFileSystem fs;
    fs.add_file(kConfig, config);
    const auto before = snapshot(fs);
    // The modes share one file system on purpose: as none of them may change anything, each meets
    // the state it started from.
    for (InitMode mode : {InitMode::kCreate, InitMode::kRepair, InitMode::kForce}) {
      try {
        Init(fs, default_config_text()).run(kRoot, mode);
        ADD_FAILURE() << config;
      } catch (const InitPathBoundaryError& error) {
        EXPECT_EQ(error.path, resolved);
        EXPECT_EQ(error.project_root, kRoot);
        EXPECT_EQ(std::string(error.what()),
                  "validation.PATH_BOUNDARY_VIOLATION: init-managed path must stay inside project_dir "
                  "(/tembro-init-test/project): " +
                      resolved);
      }
    }
    EXPECT_EQ(snapshot(fs), before);
    // The snapshot lists files alone, so this extra check catches a directory that was made before
    // the boundary error.
    EXPECT_FALSE(fs.exists(kRoot / ".tembro/templates"));
  }
}

TEST(InitService, UnusableProfileCreatesNothing) {
  testing::MemoryFileSystem fs;
  EXPECT_THROW(Init(fs, default_config_text()).run(kRoot, InitMode::kCreate, "none", "full"), InvalidValueError);
  // The profile is judged before the disk is touched, so not even the project directory comes into
  // being.
  EXPECT_FALSE(fs.exists(kRoot));
}

}  // namespace
}  // namespace tembro
