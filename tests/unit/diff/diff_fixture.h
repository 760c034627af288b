/*
 * Runs DiffService on a project that lives in memory. DiffProject owns the in-memory disk and the
 * fakes for configuration, git and formatting; a test adds contracts or changes the fakes, calls
 * run, and inspects the returned plan. Contracts still go through the real YAML parser and schema
 * check, and templates through the real Jinja renderer, so only the edges are faked. The fakes
 * count or record calls in mutable members because the port methods are const. Loaders and sources
 * refer to sibling members, so the order of members in DiffProject matters.
 */
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/services/diff_service.h"
#include "core/models/errors.h"
#include "core/rules/contracts/operation_id.h"
#include "core/rules/schema/contract_schema.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/baseline/git_baseline_source.h"
#include "infrastructure/config/compatibility_accept_file.h"
#include "infrastructure/templates/jinja_template_renderer.h"
#include "infrastructure/yaml/yaml_reader.h"
#include "support/memory_file_system.h"

namespace tembro::testing {

namespace fs = std::filesystem;

// The tests spell out the output paths through these constants, while DiffService itself is given
// only kProject and has to arrive at the same places.
inline const fs::path kProject = "/p";
inline const fs::path kGenerated = "/p/.tembro/output/api";
inline const fs::path kScaffold = "/p/.tembro/output/integration";
inline const fs::path kContracts = "/p/.tembro/contracts";
inline const fs::path kModels = "/p/.tembro/models";

/// Contract files read from the in-memory disk and checked by the schema stage,
/// as the YAML loader reads them from the real one.
class MemoryContractLoader : public ContractDocumentLoaderPort, public ContractLoaderPort {
 public:
  // Keeps a reference, not a copy, so a contract added or edited later is seen by the next load;
  // the disk must outlive the loader.
  explicit MemoryContractLoader(const MemoryFileSystem& files) : files_(files) {}

  std::vector<ContractDocument> load_documents(const fs::path& root) const override {
    std::vector<ContractDocument> out;
    for (const auto& path : files_.glob(root, "**/*.yaml")) {
      // A match without file content behind it is passed over instead of being dereferenced as
      // null below.
      if (!files_.file(path)) continue;
      ContractDocument document{path, path.lexically_relative(root), std::nullopt, std::nullopt};
      YamlParseResult parsed = parse_yaml_document(*files_.file(path));
      if (parsed.error) {
        // A parse failure is kept in the document rather than thrown, so one unreadable contract
        // does not hide the others. Such a document has no data, which load allows for.
        document.parse_error = parsed.error;
      } else {
        // An empty YAML file parses to null; as an empty map it can still be searched for keys and
        // judged by the schema check.
        document.data = parsed.value->is_null() ? Value::map({}) : *parsed.value;
      }
      out.push_back(std::move(document));
    }
    return out;
  }

  // Builds on load_documents and stops at the first contract the schema check refuses, with all
  // messages for that contract in one exception. A caller therefore gets every operation or none.
  std::vector<Operation> load(const fs::path& root) const override {
    std::vector<Operation> operations;
    for (const auto& document : load_documents(root)) {
      const Value* type = document.data ? document.data->find("contract_type") : nullptr;
      // Shared models sit among the contracts but describe no operation, so they are left out
      // before the schema check.
      if (type != nullptr && type->is_text() && type->as_text() == "shared_model") continue;
      ContractSchemaResult checked = validate_contract_schema(document);
      if (!checked.contract) {
        std::string detail;
        for (const auto& d : checked.diagnostics) detail += " " + d.message;
        throw InvalidValueError("Invalid contract at " + document.contract_relpath.string() + ":" + detail);
      }
      // The id comes from the path relative to the contracts root, with forward slashes on every
      // platform: billing/get_invoice.yaml becomes billing_get_invoice. Two files can end up with
      // the same id, and that is not checked here.
      operations.push_back(Operation{build_operation_id(document.contract_relpath.generic_string()),
                                     std::move(*checked.contract), document.contract_relpath});
    }
    return operations;
  }

 private:
  const MemoryFileSystem& files_;
};

/// A fixed configuration; the release state is given or "not found". Counts calls.
class FakeConfigLoader : public ConfigLoaderPort {
 public:
  TembroConfig config;
  std::optional<ReleaseState> release_state;
  // Only load raises this, not the release-state or accept-list calls, so a test can tell whether
  // the configuration was read at all.
  mutable int loads = 0;

  // Formatting is off unless a test asks for it; otherwise the fake formatter's marker would end
  // up in the expected contents.
  FakeConfigLoader() { config.generator.postprocess = "none"; }

  TembroConfig load(const fs::path&) const override {
    ++loads;
    return config;
  }
  ReleaseState load_release_state(const fs::path& project_dir, const TembroConfig&) const override {
    if (!release_state) {
      throw InvalidValueError("Release state file not found: " + (project_dir / ".tembro/release-state.json").string());
    }
    return *release_state;
  }
  /// Read from `files` as the real loader reads the disk; none without it.
  std::vector<AcceptEntry> load_compatibility_accept_list(const fs::path& project_dir) const override {
    if (files == nullptr) return {};
    // The leading :: is needed because the member of the same name hides the free function inside
    // this class.
    return ::tembro::load_compatibility_accept_list(*files, project_dir);
  }
  // Not owned. DiffProject points it at its own disk, and a loader used alone leaves it null and
  // has no accept list.
  const FileSystemPort* files = nullptr;
};

/// Git that is never there.
class NoGit : public GitCommandRunnerPort {
 public:
  // Both ways of running git count here, so zero means git was never asked, not merely that it
  // gave no answer.
  mutable int runs = 0;
  std::optional<std::string> run(const fs::path&, const std::vector<std::string>&) const override {
    ++runs;
    return std::nullopt;
  }
  std::optional<std::string> run_with_input(const fs::path&, const std::vector<std::string>&,
                                            const std::string&) const override {
    ++runs;
    return std::nullopt;
  }
};

/// A formatter that appends a marker line, records its batches, and fails for
/// one chosen target.
class FakeFormatter : public PythonPostprocessorPort {
 public:
  std::optional<fs::path> failing_target;
  std::string identity = "fake 1";
  std::string marker = "# formatted\n";
  mutable std::vector<std::size_t> batch_sizes;
  mutable std::vector<fs::path> formatted;

  std::string format_python_content(const fs::path&, const fs::path& target, std::string_view source,
                                    PythonPostprocessMode mode) const override {
    if (mode == PythonPostprocessMode::None) return std::string(source);
    // Recorded before the failure check, so the list includes the target that failed. In mode None
    // the function has already returned, and nothing is recorded.
    formatted.push_back(target);
    if (failing_target && target == *failing_target) {
      throw InvalidValueError("Postprocess failed for 'black': cannot parse " + target.filename().string());
    }
    return std::string(source) + marker;
  }
  /// Stands for the formatter's executable and settings: a new version or
  /// setting changes both the identity and the marker.
  std::optional<std::string> formatting_identity(const fs::path&, const fs::path&,
                                                 PythonPostprocessMode mode) const override {
    // The mode is part of the identity, so the same formatter run in another mode does not pass
    // for the same formatting.
    return std::string(python_postprocess_mode_name(mode)) + " " + identity;
  }
  std::vector<std::string> format_python_contents(const fs::path& project_dir, const std::vector<PostprocessJob>& jobs,
                                                  PythonPostprocessMode mode) const override {
    batch_sizes.push_back(jobs.size());
    // The qualified call runs the base class's version of the batch; without the qualifier the
    // function would call itself without end.
    return PythonPostprocessorPort::format_python_contents(project_dir, jobs, mode);
  }
};

/// Small built-in templates that show what each template received.
inline std::map<std::string, std::string> test_templates() {
  // The operation map template looks up registry_entries by loop.index0, so its output is right
  // only when operations and entries are in the same order. A new map is returned each time, so a
  // test can replace one template without touching other projects.
  return {
      {"generated_operation_map.py.j2",
       "# operation map\n"
       "{% for op in operations %}# {{ op.operation_id }} {{ registry_entries[loop.index0].router_module }}\n"
       "{% endfor %}OPERATIONS = {{ registry_entries | length }}   \n\n\n"},
      {"generated_openapi_docs.py.j2",
       "# docs extensions={{ include_extensions }} auth={{ supported_auth_modes_literal }}\n"
       "COMPONENTS = {{ openapi_components_literal }}\n"
       "{% for entry in registry_entries %}# {{ entry.operation_id }} {{ entry.deprecation_status }}\n{% endfor %}"},
      {"generated_router.py.j2",
       "# router {{ operation.operation_id }} {{ operation.contract.method }}\n"
       "from ..models.x import {{ bridge.request_class }}\n\ndef route():\n    pass\n"},
      {"generated_schema.py.j2", "class {{ model.class_name }}:\n    kind = \"{{ model.kind }}\"\n"},
      {"generated_runtime.py.j2", "# runtime\n"},
      {"generated_shared_models.py.j2",
       "# shared {{ namespace }}{% for cls in module.classes %} {{ cls.name }}{% endfor %}\n"},
      {"integration_handler_registry.py.j2", "# handlers {{ runtime_router_adapter }}\n"},
      {"integration_router_factory.py.j2", "# router factory {{ runtime_router_adapter }}\n"},
      {"integration_auth_registry.py.j2",
       "# auth {{ default_auth_mode_literal }} {{ auth_security_by_mode_literal }}\n"},
      {"integration_error_mapper.py.j2", "# errors\n"},
  };
}

// Makes a complete contract that the schema check accepts. The arguments go into the YAML
// unquoted, so they must be plain scalars; a description with a colon and a space, for instance,
// would change the structure.
inline std::string operation_yaml(const std::string& method, const std::string& path,
                                  const std::string& description = "Reads it.") {
  std::string request = "request:\n";
  // A path parameter needs a matching request field, so its name is cut from the braces. In
  // "/invoices/{invoice_id}" the braces are at 10 and 21, giving 21 - 10 - 1 = 10 characters from
  // position 11. Only the first parameter is handled.
  if (auto open = path.find('{'); open != std::string::npos) {
    const std::string name = path.substr(open + 1, path.find('}', open) - open - 1);
    request += "  path:\n    type: object\n    properties:\n      " + name +
               ":\n        type: string\n        required: true\n";
  }
  request += "  query:\n    type: object\n    properties:\n      limit:\n        type: integer\n";
  return "method: " + method + "\npath: " + path + "\nauth: bearer\ndescription: " + description +
         "\nintent: read\naccess_pattern: none\n" + request +
         "response:\n  status: 200\n  body:\n    type: object\n    properties:\n      id:\n        type: string\n"
         "errors:\n  - code: NOT_FOUND\n    http_status: 404\n";
}

/// A project on the in-memory disk with every port the diff service needs.
struct DiffProject {
  // Declared first because contracts and cache below take a reference to it, just as history
  // refers to git. Members are built in this order and destroyed in reverse, so the disk outlives
  // its readers.
  MemoryFileSystem files;
  MemoryContractLoader contracts{files};
  FakeConfigLoader config;
  NoGit git;
  GitBaselineSource history{git};
  CacheBaselineSource cache{files};
  FakeFormatter formatter;
  std::optional<fs::path> project_templates_dir;
  std::map<std::string, std::string> templates = test_templates();

  DiffProject() {
    files.add_directory(kProject);
    // Together with the references above, this ties the object to its own address, so helpers take
    // a DiffProject by reference.
    config.files = &files;
  }

  BaselineSources baselines() const { return {cache, history}; }

  void add_contract(const std::string& relpath, const std::string& yaml) { files.add_file(kContracts / relpath, yaml); }

  GenerationPlan run(const std::optional<std::string>& policy = std::nullopt,
                     const std::optional<std::string>& baseline_ref = std::nullopt,
                     std::optional<bool> scaffold = std::nullopt,
                     const std::optional<EndpointFilters>& filters = std::nullopt) const {
    // A new renderer for each run picks up templates changed since the last one; run_with is for a
    // test that brings its own.
    const JinjaTemplateRenderer renderer(project_templates_dir, templates);
    return run_with(renderer, policy, baseline_ref, scaffold, filters);
  }

  GenerationPlan run_with(const TemplateEnginePort& renderer, const std::optional<std::string>& policy = std::nullopt,
                          const std::optional<std::string>& baseline_ref = std::nullopt,
                          std::optional<bool> scaffold = std::nullopt,
                          const std::optional<EndpointFilters>& filters = std::nullopt) const {
    // The one loader is passed twice, as the source of checked operations and as the source of raw
    // documents. Nothing is carried between runs by the service itself, since it is rebuilt here.
    const DiffService service(config, contracts, contracts, renderer, files, baselines(), formatter);
    return service.run(kProject, policy, baseline_ref, scaffold, filters);
  }
};

/// Each change as "TYPE path-relative-to-project".
inline std::vector<std::string> change_lines(const GenerationPlan& plan) {
  std::vector<std::string> out;
  for (const auto& change : plan.changes) {
    out.push_back(change.change_type + " " + change.path.lexically_relative(kProject).generic_string());
  }
  return out;
}

}  // namespace tembro::testing
