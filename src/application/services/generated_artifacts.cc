#include "application/services/generated_artifacts.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

#include "application/services/template_rendering.h"
#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/parallel/in_order.h"
#include "core/rules/generation/fingerprints.h"
#include "core/rules/generation/openapi_document.h"
#include "core/rules/generation/python_models.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

/// Operation files are rendered on at most this many threads, at most this
/// many operations ahead of the drafts: enough to keep two cores busy while
/// the drafts compare or write, and a bounded number of texts in memory.
constexpr std::size_t MAX_RENDER_LANES = 8;
constexpr std::size_t RENDER_AHEAD = 32;

[[noreturn]] void invalid_shared_model(const ContractDocument& document, const std::string& detail) {
  throw InvalidValueError("Invalid shared model at " + document.contract_relpath.generic_string() + ": " + detail);
}

/// The transport model record with its classes added under "python".
Value with_python_models(const Value& model, const Operation& operation, std::string_view kind,
                         const std::string& module, const SharedModelNames& names) {
  ValueEntries entries;
  entries.reserve(model.size() + 1);
  for (const auto& [key, value] : model.entries()) entries.emplace_back(key, value);
  const Value* class_name = model.find("class_name");
  entries.emplace_back(Value::text("python"),
                       operation_models_module(operation, kind, module, class_name->as_text(), names));
  return Value::map(std::move(entries));
}

}  // namespace

std::string generated_package_init_content(std::string_view domain, std::string_view suffix) {
  std::string package(domain);
  if (!suffix.empty()) {
    package += '.';
    package += suffix;
  }
  return "\"\"\"Generated package marker for " + package +
         ". Do not edit manually.\"\"\"\n\n__all__: tuple[str, ...] = ()\n";
}

Value build_openapi_components(const std::vector<ContractDocument>& shared_model_documents) {
  ValueEntries components;
  std::unordered_set<std::string> names;
  for (const auto& document : shared_model_documents) {
    if (document.parse_error) invalid_shared_model(document, *document.parse_error);
    if (!document.data || !document.data->is_map()) invalid_shared_model(document, "root must be a mapping.");
    const Value& data = *document.data;

    const Value* contract_type = data.find("contract_type");
    if (to_lower(trim(contract_type ? python_str(*contract_type) : std::string())) != "shared_model") continue;

    const Value* name = data.find("name");
    if (name == nullptr || !name->is_text() || is_blank(name->as_text())) {
      invalid_shared_model(document, "missing non-empty name.");
    }
    const Value* model = data.find("model");
    if (model == nullptr || !model->is_map()) invalid_shared_model(document, "model must be a mapping.");

    auto first = document.contract_relpath.begin();
    if (first == document.contract_relpath.end() || first->empty()) {
      invalid_shared_model(document, "namespace could not be resolved.");
    }
    std::string component = first->string() + "." + std::string(trim(name->as_text()));
    if (!names.insert(component).second) {
      throw InvalidValueError("Duplicate shared model component '" + component + "'.");
    }
    components.emplace_back(Value::text(std::move(component)), *model);
  }
  return Value::map(std::move(components));
}

TemplateContext operation_map_context(const OperationRecords& operations,
                                      const std::shared_ptr<const ValueSequence>& registry_entries,
                                      const Value& route_modules) {
  return {{"operations", operations}, {"registry_entries", registry_entries}, {"route_modules", route_modules}};
}

TemplateContext openapi_docs_context(const std::shared_ptr<const ValueSequence>& registry_entries,
                                     bool include_extensions, const std::string& openapi_components_literal,
                                     const std::vector<std::pair<std::string, std::string>>& auth_literals) {
  TemplateContext context{
      {"registry_entries", registry_entries},
      {"include_extensions", Value::boolean(include_extensions)},
      {"openapi_components_literal", Value::text(openapi_components_literal)},
  };
  for (const auto& [key, literal] : auth_literals) context.emplace_back(key, Value::text(literal));
  return context;
}

TemplateContext router_context(const std::shared_ptr<const Operation>& operation, const Value& bridge_contract,
                               const Value& registry_entry, const Value& parameters) {
  return {{"operation", operation},
          {"bridge", bridge_contract},
          {"registry_entry", registry_entry},
          {"parameters", parameters}};
}

TemplateContext schema_context(const Value& transport_model) { return {{"model", transport_model}}; }

TemplateContext shared_models_context(const std::string& namespace_name, const Value& module) {
  return {{"namespace", Value::text(namespace_name)}, {"module", module}};
}

void draft_generated_artifacts(DraftChanges& drafts, const DiffServiceGenerationDeps& deps,
                               const TemplateEnginePort& renderer, const GeneratedArtifactsInput& input) {
  const std::vector<Operation>& operations = *input.operations;
  const DeprecatedOperations& deprecated = *input.deprecated_operations;
  const TransportSegmentIndex& index = *input.segment_index;
  const std::filesystem::path& root = input.generated_dir;

  // Each operation is handed to the templates as one shared record.
  OperationRecords records;
  // Every record of an operation carries its contract fingerprint: computed once here.
  std::vector<std::string> fingerprints;
  records.reserve(operations.size());
  fingerprints.reserve(operations.size());
  for (const auto& operation : operations) {
    fingerprints.push_back(contract_fingerprint(operation));
    // Records point into the operations, which outlive every render of this draft.
    records.push_back(std::shared_ptr<const Operation>(std::shared_ptr<const Operation>(), &operation));
  }
  // The registry entries are large; each is built as the engine takes it, and
  // the two templates that read them share one conversion.
  auto sequence = std::make_shared<ValueSequence>();
  // Built only for templates that can read them: the built-in ones do not.
  const bool entries_read = renderer.may_read(std::string(OPERATION_MAP_TEMPLATE), "registry_entries") ||
                            renderer.may_read(std::string(OPENAPI_DOCS_TEMPLATE), "registry_entries");
  sequence->size = entries_read ? operations.size() : 0;
  sequence->item = [&](std::size_t i) {
    return deps.build_registry_entry(operations[i], deprecated, index, fingerprints[i]);
  };
  std::shared_ptr<const ValueSequence> entries = std::move(sequence);

  const std::filesystem::path operation_map = root / "operation_map.py";
  const std::filesystem::path openapi_docs = root / "openapi_docs.py";
  const std::filesystem::path openapi_json = root / "openapi.json";
  const std::filesystem::path runtime = root / (std::string(RUNTIME_MODULE) + ".py");
  const SharedModelNames shared_names = shared_model_names(input.openapi_components);
  const std::filesystem::path shared = root / std::string(SHARED_MODELS_PACKAGE);
  std::map<std::string, std::string> shared_by_module;
  for (const auto& [namespace_name, module] : shared_names.modules) shared_by_module[module] = namespace_name;

  // The files made of the whole tree come first in plan order. Which of them
  // are wanted is asked here; they are rendered beside the operations' files
  // when those have lanes of their own, and join the drafts before them.
  const bool docs_wanted = drafts.wants(openapi_docs);
  const bool map_wanted = drafts.wants(operation_map) || docs_wanted;
  const bool json_wanted = drafts.wants(openapi_json);
  const bool runtime_wanted = drafts.wants(runtime);
  std::vector<bool> shared_wanted;
  for (const auto& [module, namespace_name] : shared_by_module)
    shared_wanted.push_back(drafts.wants(shared / (module + ".py")));

  struct TreeDrafts {
    // One text a target, up to the one whose rendering failed.
    std::vector<std::pair<std::filesystem::path, std::string>> texts;
    std::exception_ptr failure;
  };
  const auto render_tree = [&](const TemplateEnginePort& engine) {
    TreeDrafts out;
    try {
      // A template may change the entries it is handed, and the documents see
      // what the map left: the map is rendered whenever the documents are.
      std::string map;
      if (map_wanted) {
        ValueList route_modules;
        route_modules.reserve(operations.size());
        for (const auto& operation : operations) {
          const auto& [domain, module] = index.at(operation.operation_id);
          route_modules.push_back(Value::map({{Value::text("operation_id"), Value::text(operation.operation_id)},
                                              {Value::text("module"), Value::text(domain + ".routes." + module)}}));
        }
        map = render_template(engine, std::string(OPERATION_MAP_TEMPLATE),
                              operation_map_context(records, entries, Value::list(std::move(route_modules))));
      }
      out.texts.emplace_back(operation_map, std::move(map));
      std::string docs;
      if (docs_wanted) {
        const std::string components_literal = deps.python_literal(input.openapi_components);
        docs = render_template(
            engine, std::string(OPENAPI_DOCS_TEMPLATE),
            openapi_docs_context(entries, input.include_extensions, components_literal, input.auth_literals));
      }
      // Nothing reads the entries again: they go, with what the engine made of
      // them, before the documents are compared with the disk.
      entries.reset();
      out.texts.emplace_back(openapi_docs, std::move(docs));

      // The document the application serves, written as data: never formatted.
      std::string document;
      if (json_wanted && input.openapi_json) {
        document = *input.openapi_json;
      } else if (json_wanted) {
        OpenApiDocumentInput document_input;
        document_input.operations = input.operations;
        document_input.deprecated_operations = input.deprecated_operations;
        document_input.segment_index = input.segment_index;
        document_input.fingerprints = &fingerprints;
        document_input.shared_components = input.openapi_components;
        document_input.include_extensions = input.include_extensions;
        document = openapi_document_text(document_input);
        if (input.keep_openapi_json) input.openapi_json = document;
      }
      out.texts.emplace_back(openapi_json, std::move(document));

      // The runtime, then the shared models: one module per namespace.
      out.texts.emplace_back(runtime, runtime_wanted
                                          ? render_template(engine, std::string(RUNTIME_TEMPLATE), TemplateContext{})
                                          : std::string());
      if (!shared_names.modules.empty()) {
        out.texts.emplace_back(shared / "__init__.py",
                               deps.generated_package_init_content(std::string(SHARED_MODELS_PACKAGE), ""));
        std::size_t k = 0;
        for (const auto& [module, namespace_name] : shared_by_module) {
          out.texts.emplace_back(
              shared / (module + ".py"),
              shared_wanted[k++]
                  ? render_template(
                        engine, std::string(SHARED_MODELS_TEMPLATE),
                        shared_models_context(namespace_name, shared_models_module(input.openapi_components,
                                                                                   shared_names, namespace_name)))
                  : std::string());
        }
      }
    } catch (...) {
      out.failure = std::current_exception();
    }
    return out;
  };
  std::set<std::string> domains;
  for (const auto& [operation_id, segments] : index) domains.insert(segments.first);
  const auto add_tree = [&](TreeDrafts tree) {
    for (auto& [target, text] : tree.texts) drafts.add_rendered(target, std::move(text));
    if (tree.failure) std::rethrow_exception(tree.failure);
    for (const auto& domain : domains) {
      for (std::string_view suffix : PACKAGE_SUFFIXES) {
        std::filesystem::path package = root / domain;
        if (!suffix.empty()) package /= suffix;
        drafts.add_rendered(package / "__init__.py", deps.generated_package_init_content(domain, suffix));
      }
    }
  };

  // Each operation's route and model modules are rendered on worker lanes,
  // a few operations ahead of the one the drafts take, each lane with an
  // engine of its own; the drafts see them in plan order, as if made one
  // after another.
  struct OperationDraft {
    std::size_t index = 0;
    std::vector<std::filesystem::path> targets;
    std::vector<bool> wanted;
    // One text a target, up to the one whose rendering failed.
    std::vector<std::string> texts;
    std::exception_ptr failure;
  };
  std::vector<std::unique_ptr<TemplateEnginePort>> engines;
  for (const std::size_t lanes = lanes_for(operations.size(), MAX_RENDER_LANES); lanes > 1 && engines.size() < lanes;) {
    std::unique_ptr<TemplateEnginePort> engine = renderer.for_another_thread();
    if (!engine) {
      engines.clear();
      break;
    }
    engines.push_back(std::move(engine));
  }
  const auto prepare = [&](std::size_t i) {
    const auto& [domain, module] = index.at(operations[i].operation_id);
    OperationDraft draft;
    draft.index = i;
    draft.targets.push_back(root / domain / "routes" / (module + ".py"));
    for (std::string_view kind : MODEL_KINDS) {
      draft.targets.push_back(root / domain / "models" / (module + "_" + std::string(kind) + ".py"));
    }
    for (const auto& target : draft.targets) draft.wanted.push_back(drafts.wants(target));
    return draft;
  };
  const auto make = [&](std::size_t lane, OperationDraft draft) {
    const TemplateEnginePort& engine = engines.empty() ? renderer : *engines[lane];
    const std::size_t i = draft.index;
    const Operation& operation = operations[i];
    const std::string& module = index.at(operation.operation_id).second;
    try {
      if (draft.wanted[0]) {
        const Value bridge = deps.build_bridge_contract(operation, deprecated, index, fingerprints[i]);
        // The route's map entry: the registry entry's values, without the literal texts of its schemas.
        const Value entry = registry_entry_without_literals(operation, deprecated, index, fingerprints[i]);
        const Value parameters = route_parameters(operation, shared_names);
        draft.texts.push_back(render_template(engine, std::string(ROUTER_TEMPLATE),
                                              router_context(records[i], bridge, entry, parameters)));
      } else {
        draft.texts.emplace_back();
      }
      for (std::size_t k = 0; k < std::size(MODEL_KINDS); ++k) {
        if (draft.wanted[k + 1]) {
          const std::string_view kind = MODEL_KINDS[k];
          const Value model =
              with_python_models(deps.build_transport_model(operation, kind, deprecated, fingerprints[i]), operation,
                                 kind, module, shared_names);
          draft.texts.push_back(render_template(engine, std::string(SCHEMA_TEMPLATE), schema_context(model)));
        } else {
          draft.texts.emplace_back();
        }
      }
    } catch (...) {
      draft.failure = std::current_exception();
    }
    return draft;
  };
  // With lanes for the operations, the tree's own files are rendered on a
  // thread of their own meanwhile, with the engine the lanes leave free.
  std::optional<TreeDrafts> tree;
  std::thread tree_thread;
  struct Joiner {
    std::thread& thread;
    ~Joiner() {
      if (thread.joinable()) thread.join();
    }
  } joiner{tree_thread};
  if (engines.empty()) {
    add_tree(render_tree(renderer));
  } else {
    tree_thread = std::thread([&] { tree.emplace(render_tree(renderer)); });
  }
  const auto add_tree_once = [&] {
    if (!tree_thread.joinable()) return;
    tree_thread.join();
    add_tree(std::move(*tree));
  };
  const auto take = [&](std::size_t, OperationDraft draft) {
    add_tree_once();
    for (std::size_t k = 0; k < draft.texts.size(); ++k)
      drafts.add_rendered(draft.targets[k], std::move(draft.texts[k]));
    if (draft.failure) std::rethrow_exception(draft.failure);
  };
  in_order<OperationDraft, OperationDraft>(operations.size(), std::max<std::size_t>(1, engines.size()), RENDER_AHEAD,
                                           prepare, make, take);
  add_tree_once();
}

void extend_plan_with_generated_artifacts(const DiffServiceGenerationDeps& deps, GenerationPlan& plan,
                                          const std::filesystem::path& project_dir, const TemplateEnginePort& renderer,
                                          PythonPostprocessMode mode, const GeneratedArtifactsInput& input) {
  DraftChanges drafts =
      collect_drafts([&](DraftChanges& out) { draft_generated_artifacts(out, deps, renderer, input); });
  for (auto& change : finish_drafts(std::move(drafts), deps.draft_finisher(project_dir, mode))) {
    plan.changes.push_back(std::move(change));
  }
}

}  // namespace tembro
