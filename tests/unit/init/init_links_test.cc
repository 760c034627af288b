// Symbolic links on the real disk: init never creates or writes anything
// through a link that leads out of the project.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "application/services/init_service.h"
#include "infrastructure/builtin_templates/builtin_templates.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/filesystem/local_file_system.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// A temporary directory with two siblings, one acting as the project and one as the place that
// must stay untouched. Each object makes its own directory and deletes it at the end of its scope.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "tembro-init-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer it is given, so it needs the string's
    // writable data. The result is made canonical because the system's temporary directory may
    // itself lie behind a link, and the tests compare it with fully resolved paths.
    base_ = fs::canonical(::mkdtemp(pattern.data()));
    fs::create_directories(project());
    fs::create_directories(outside());
    // Gives links an existing file to point at, and gives the outside tree some content in which
    // an unwanted write would show.
    write(outside() / "keep.txt", "outside\n");
  }
  ~Sandbox() {
    std::error_code ignored;
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    // Links are removed as links, so their targets are not followed.
    fs::remove_all(base_, ignored);
  }
  fs::path project() const { return base_ / "project"; }
  fs::path outside() const { return base_ / "outside"; }

  // Missing parent directories are created. An existing file is truncated and rewritten in place,
  // so it keeps its permissions.
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  /// Every entry below `dir` (links not followed) with a file's bytes or a link's target.
  static std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      const std::string key = it->path().lexically_relative(dir).string();
      // The link check has to come first, because is_regular_file follows links and would record
      // the target's bytes as if a file stood here. Reading the link itself also works when its
      // target does not exist.
      if (it->is_symlink()) {
        out[key] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        std::ifstream stream(it->path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << stream.rdbuf();
        out[key] = bytes.str();
      } else {
        out[key] = "<dir>";
      }
    }
    return out;
  }

 private:
  fs::path base_;
};

// One way of leading init out of the project, with the modes that must refuse it. The example
// cases list kCreate alone, since the other modes write no examples.
struct LinkCase {
  const char* name;
  /// Plants the link (and whatever it needs) below the project; returns the
  /// resolved path the error must name.
  std::function<fs::path(const Sandbox&)> plant;
  std::vector<InitMode> modes;
};

const std::vector<InitMode> kAllModes = {InitMode::kCreate, InitMode::kRepair, InitMode::kForce};

TEST(InitLinks, LinksLeadingOutAreRefusedAndNothingIsWritten) {
  const LinkCase cases[] = {
      {"tembro directory",
       [](const Sandbox& s) {
         fs::create_directory_symlink(s.outside(), s.project() / ".tembro");
         return s.outside();
       },
       kAllModes},
      {"contracts directory",
       [](const Sandbox& s) {
         fs::create_directories(s.project() / ".tembro");
         fs::create_directory_symlink(s.outside(), s.project() / ".tembro/contracts");
         return s.outside();
       },
       kAllModes},
      {"templates directory",
       [](const Sandbox& s) {
         fs::create_directories(s.project() / ".tembro");
         // The target 'tpl' is not created, so this link dangles. The error must still name the
         // place the link points to.
         fs::create_directory_symlink(s.outside() / "tpl", s.project() / ".tembro/templates");
         return s.outside() / "tpl";
       },
       kAllModes},
      {"directory on the way to an example",
       [](const Sandbox& s) {
         fs::create_directories(s.project() / ".tembro/contracts");
         // The link sits in the middle of the path, so the resolved path is the linked directory
         // plus the rest, ending in health.yaml.
         fs::create_directory_symlink(s.outside(), s.project() / ".tembro/contracts/system");
         return s.outside() / "health.yaml";
       },
       {InitMode::kCreate}},
      {"example file, dangling",
       [](const Sandbox& s) {
         fs::create_directories(s.project() / ".tembro/contracts/system");
         // Opening this link for writing would create new.yaml outside the project, although a
         // plain existence check reports that nothing is there.
         fs::create_symlink(s.outside() / "new.yaml", s.project() / ".tembro/contracts/system/health.yaml");
         return s.outside() / "new.yaml";
       },
       {InitMode::kCreate}},
      {"example file, existing",
       [](const Sandbox& s) {
         fs::create_directories(s.project() / ".tembro/models/users");
         // Here the target exists, so the example may look as if it were already in place. It must
         // be refused all the same.
         fs::create_symlink(s.outside() / "keep.txt", s.project() / ".tembro/models/users/user_summary.yaml");
         return s.outside() / "keep.txt";
       },
       {InitMode::kCreate}},
      {"managed template",
       [](const Sandbox& s) {
         fs::create_directories(s.project() / ".tembro/templates");
         fs::create_symlink(s.outside() / "keep.txt", s.project() / ".tembro/templates/generated_router.py.j2");
         return s.outside() / "keep.txt";
       },
       kAllModes},
      {"configuration file",
       [](const Sandbox& s) {
         fs::create_directories(s.project() / ".tembro");
         fs::create_symlink(s.outside() / "config.toml", s.project() / ".tembro/config.toml");
         return s.outside() / "config.toml";
       },
       kAllModes},
  };
  const LocalFileSystem disk;
  for (const LinkCase& link : cases) {
    for (InitMode mode : link.modes) {
      SCOPED_TRACE(std::string(link.name) + " mode " + std::to_string(static_cast<int>(mode)));
      // A fresh sandbox for each mode, so that one run can't leave anything behind that affects
      // the next.
      Sandbox sandbox;
      const fs::path resolved = link.plant(sandbox);
      // Both trees are recorded after the link is planted, so the link itself belongs to the
      // expected state and any later difference comes from init.
      const auto project_before = Sandbox::tree(sandbox.project());
      const auto outside_before = Sandbox::tree(sandbox.outside());
      try {
        InitService(disk, TomlConfigLoader(disk), EmbeddedTemplates(), default_config_text())
            .run(sandbox.project(), mode);
        // Reached when run returns normally. An exception of another type passes the handler below
        // and fails the test too.
        ADD_FAILURE() << "no boundary error";
      } catch (const InitPathBoundaryError& error) {
        EXPECT_EQ(error.path, resolved);
        EXPECT_EQ(error.project_root, sandbox.project());
      }
      // The project is compared as well: the refusal must come before the first directory or file
      // is made, even for parts that lie inside.
      EXPECT_EQ(Sandbox::tree(sandbox.project()), project_before);
      EXPECT_EQ(Sandbox::tree(sandbox.outside()), outside_before);
    }
  }
}

// The project directory itself may be reached through a link, and links that
// stay inside the project are followed like any directory.
TEST(InitLinks, LinksInsideTheProjectAreFollowed) {
  Sandbox sandbox;
  fs::create_directories(sandbox.project() / "real-contracts");
  fs::create_directories(sandbox.project() / ".tembro");
  fs::create_directory_symlink(sandbox.project() / "real-contracts", sandbox.project() / ".tembro/contracts");
  // The alias is placed in the outside directory, so the project is entered by a path that starts
  // outside it and resolves to the real root.
  const fs::path alias = sandbox.outside() / "alias";
  fs::create_directory_symlink(sandbox.project(), alias);
  const auto outside_before = Sandbox::tree(sandbox.outside());

  const InitResult result =
      InitService(LocalFileSystem(), TomlConfigLoader(LocalFileSystem()), EmbeddedTemplates(), default_config_text())
          .run(alias);
  EXPECT_EQ(result.status, INIT_INITIALIZED);
  // The example arrives in the directory behind the contracts link, which shows that the link was
  // followed and not replaced.
  EXPECT_TRUE(fs::is_regular_file(sandbox.project() / "real-contracts/system/health.yaml"));
  EXPECT_TRUE(fs::is_regular_file(sandbox.project() / ".tembro/config.toml"));
  // The tree records the alias as a link and does not descend into it, so the files init has just
  // made in the project do not appear here.
  EXPECT_EQ(Sandbox::tree(sandbox.outside()), outside_before);
}

// Writes go through a temporary file beside the target that is renamed over
// it: no temporary file stays, and an existing file keeps its mode.
TEST(InitLinks, WritesLeaveNoTemporaryFiles) {
  Sandbox sandbox;
  const LocalFileSystem disk;
  InitService(disk, TomlConfigLoader(disk), EmbeddedTemplates(), default_config_text()).run(sandbox.project());
  const fs::path router = sandbox.project() / ".tembro/templates/generated_router.py.j2";
  // The edit makes the template differ from the built-in text, which gives the repair run a reason
  // to write it again.
  Sandbox::write(router, "edited\n");
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a rename
  // that lost the old mode would be noticed.
  fs::permissions(router, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  InitService(disk, TomlConfigLoader(disk), EmbeddedTemplates(), default_config_text())
      .run(sandbox.project(), InitMode::kRepair);
  EXPECT_EQ(fs::status(router).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The whole project is searched after both runs, which covers newly created files as well as the
  // replaced one.
  for (const auto& [path, content] : Sandbox::tree(sandbox.project())) {
    EXPECT_EQ(path.find(".tmp-"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace tembro
