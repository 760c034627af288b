#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "application/services/generate_service.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/baseline/git_baseline_source.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/filesystem/safe_writer.h"
#include "infrastructure/formatting/python_postprocessor.h"
#include "infrastructure/git/git_command_runner.h"
#include "infrastructure/templates/jinja_template_renderer.h"
#include "unit/platform/temp_dir.h"

namespace tembro::testing {

namespace fs = std::filesystem;

inline const std::string kConfig =
    "[generator]\n"
    "generated_dir = \"gen\"\n"
    "postprocess = \"none\"\n"
    "scaffold = false\n";

/// A valid operation contract; `name` shows up in the path and the description.
inline std::string operation_contract(const std::string& name) {
  return "method: GET\n"
         "path: /invoices/" +
         name +
         "/{invoice_id}\n"
         "auth: bearer\n"
         "description: Reads " +
         name +
         ".\n"
         "intent: read\n"
         "access_pattern: imperative\n"
         "request:\n"
         "  path:\n"
         "    type: object\n"
         "    properties:\n"
         "      invoice_id:\n"
         "        type: string\n"
         "        required: true\n"
         "response:\n"
         "  status: 200\n"
         "  body:\n"
         "    type: object\n"
         "    properties:\n"
         "      invoice_id:\n"
         "        type: string\n"
         "errors:\n"
         "  - code: INVOICE_NOT_FOUND\n"
         "    http_status: 404\n";
}

/// The disk, with a hook that runs before each write and may throw in its place.
class HookedDisk : public LocalFileSystem {
 public:
  std::function<void(const fs::path&, std::string_view)> before_write;

  void write_text(const fs::path& path, std::string_view text) const override {
    if (before_write) before_write(path, text);
    LocalFileSystem::write_text(path, text);
  }
};

/// The safe writer, with a hook that runs before each removal.
class HookedWriter : public WriterPort {
 public:
  explicit HookedWriter(const FileSystemPort& disk) : safe_(disk) {}
  std::function<void(const fs::path&)> before_remove;

  void write(const fs::path& root, const fs::path& target, std::string_view text) const override {
    safe_.write(root, target, text);
  }
  bool create(const fs::path& root, const fs::path& target, std::string_view text) const override {
    return safe_.create(root, target, text);
  }
  bool remove(const fs::path& root, const fs::path& target) const override {
    if (before_remove) before_remove(target);
    return safe_.remove(root, target);
  }

 private:
  SafeWriter safe_;
};

inline std::optional<std::string> read_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// Every regular file below `root` (links not followed) with its bytes, keyed
/// by the path relative to `root`.
inline std::map<std::string, std::string> tree_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code error;
  if (!fs::is_directory(root, error)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink() || !it->is_regular_file()) continue;
    out[it->path().lexically_relative(root).generic_string()] = *read_file(it->path());
  }
  return out;
}

/// Names below `root` that look like a write that never finished.
inline std::vector<std::string> temporary_leftovers(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (name.find(".tmp") != std::string::npos) out.push_back(it->path().lexically_relative(root).generic_string());
  }
  return out;
}

/// A project on the real disk with the adapters `tembro gen` builds, where the
/// disk and the writer carry hooks for the test to get in the way.
class GenProject {
 public:
  GenProject() {
    write(".tembro/config.toml", kConfig);
    add_operation("get_invoice");
  }

  const fs::path& dir() const { return dir_.path(); }
  fs::path gen() const { return dir() / "gen"; }

  fs::path write(std::string_view relative, std::string_view bytes) const { return dir_.write(relative, bytes); }
  void add_operation(const std::string& name) const {
    write(".tembro/contracts/billing/" + name + ".yaml", operation_contract(name));
  }
  void remove_operation(const std::string& name) const {
    fs::remove(dir() / (".tembro/contracts/billing/" + name + ".yaml"));
  }

  GenerateResult run(bool check = false, const std::optional<std::string>& baseline_ref = "rel-1") const {
    const GenerateService service(config, contracts, contracts, renderer, disk, writer, git, {cache, history},
                                  formatter);
    return service.run(dir(), check, std::nullopt, baseline_ref);
  }

  HookedDisk disk;
  HookedWriter writer{disk};

 private:
  TempDir dir_;
  TomlConfigLoader config{disk};
  YamlContractLoader contracts;
  JinjaTemplateRenderer renderer;
  PythonPostprocessor formatter;
  GitCommandRunner git;
  GitBaselineSource history{git};
  CacheBaselineSource cache{disk};
};

/// The generated files of one operation below the generated directory.
inline std::vector<std::string> operation_files(const std::string& name) {
  return {"billing/routes/" + name + ".py", "billing/models/" + name + "_request.py",
          "billing/models/" + name + "_response.py", "billing/models/" + name + "_error.py"};
}

}  // namespace tembro::testing
