/*
 * Computes what generating code for a project would add, update, leave alone or remove, and judges
 * whether its contracts stay compatible with a baseline. Both public runs enter one private
 * function and differ in whether texts stay in the plan and whether an applier may ask for them to
 * be written. Data goes from config and contract files to sorted operations, through optional
 * filters, then to drafts that are turned into changes. The filters narrow the drafts, while
 * compatibility reads the full list of operations. Much of the state is local and shared by
 * pointer or reference, so the order of declarations, moves and calls matters.
 */
#include "application/services/diff_service.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "application/dto/resolved_paths.h"
#include "application/services/baseline_operation.h"
#include "application/services/baseline_snapshot.h"
#include "application/services/draft_changes.h"
#include "application/services/endpoint_filters.h"
#include "application/services/generated_artifacts.h"
#include "application/services/generation_deps.h"
#include "application/services/generation_record.h"
#include "application/services/operation_loading.h"
#include "application/services/planned_change.h"
#include "application/services/postprocess_python.h"
#include "application/services/removal_planning.h"
#include "application/services/scaffold_planning.h"
#include "core/models/errors.h"
#include "core/rules/compatibility/compatibility_summary.h"
#include "core/rules/compatibility/normalized_model.h"
#include "core/rules/generation/fingerprints.h"
#include "core/rules/generation/naming.h"
#include "core/rules/generation/python_literal.h"
#include "core/rules/generation/transport.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

/// Depth limit of every Python literal the service renders.
constexpr int MAX_HINT_RECURSION_DEPTH = 64;

// These texts identify the findings of a plan that stops at the endpoint filters: the first code
// marks a pattern that fails validation, the second a selection that leaves no operation.
constexpr std::string_view INVALID_ENDPOINT_PATTERN_CODE = "generation.invalid-endpoint-pattern";
constexpr std::string_view EMPTY_ENDPOINT_SELECTION_CODE = "generation.empty-endpoint-selection";
constexpr std::string_view EMPTY_ENDPOINT_SELECTION_LOCATION = "endpoint-filters";

/// "warn" when absent; otherwise the value trimmed and lower-cased, which must
/// name a known policy.
std::string normalize_compatibility_policy(const std::optional<std::string>& policy) {
  if (!policy) return std::string(COMPATIBILITY_POLICY_WARN);
  // Only the comparison uses the normalized text, so " Strict " is accepted as "strict", while the
  // error quotes the value as it was given. A policy that is present but blank is not treated as
  // absent: it matches neither name and throws.
  const std::string normalized = to_lower(trim(*policy));
  if (normalized == COMPATIBILITY_POLICY_WARN || normalized == COMPATIBILITY_POLICY_STRICT) return normalized;
  throw InvalidValueError("Unknown compatibility policy '" + *policy + "'. Expected one of: warn, strict.");
}

// Turns the configured text into a mode, and throws when the parser returns nothing. The planner
// calls this right after loading the config, so a wrong value ends the run before any contract is
// loaded.
PythonPostprocessMode postprocess_mode(const TembroConfig& config) {
  if (auto mode = parse_python_postprocess_mode(config.generator.postprocess)) return *mode;
  throw InvalidValueError("Invalid generator.postprocess '" + config.generator.postprocess +
                          "'. Expected one of: auto, none, ruff, black.");
}

std::string joined_patterns(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return "<none>";
  std::string out;
  for (const auto& pattern : patterns) {
    if (!out.empty()) out += ',';
    out += pattern;
  }
  return out;
}

// Builds a plan that holds findings but no changes and no compatibility verdict. The planner
// returns it before it reaches the applier, so a stopped run writes no generated text.
GenerationPlan stopped_plan(const std::filesystem::path& generated_dir, std::vector<GenerationDiagnostic> diagnostics,
                            const std::string& policy) {
  GenerationPlan plan;
  plan.generated_dir_path = generated_dir;
  plan.diagnostics = std::move(diagnostics);
  plan.compatibility_policy = policy;
  return plan;
}

// Binds the ports into the callbacks that drafting uses. The lambdas hold references, not copies,
// so the file system, renderer, postprocessor and scaffold context must all outlive the returned
// object; the planner therefore declares its context before it calls this.
DiffServiceGenerationDeps bind_generation_deps(const FileSystemPort& file_system, const TemplateEnginePort& renderer,
                                               const PythonPostprocessorPort& postprocessor,
                                               const TemplateContext& scaffold_context) {
  DiffServiceGenerationDeps deps;
  deps.build_registry_entry = registry_entry_with_fingerprint;
  deps.build_bridge_contract = bridge_contract_with_fingerprint;
  deps.build_transport_model = transport_model_with_fingerprint;
  deps.generated_package_init_content = generated_package_init_content;
  deps.planned_change = [&file_system](const std::filesystem::path& target, std::string content) {
    return planned_change(file_system, target, std::move(content));
  };
  deps.draft_scaffold_changes = [&file_system, &renderer, &scaffold_context](DraftChanges& drafts,
                                                                             const std::filesystem::path& scaffold_root,
                                                                             const std::string& write_policy) {
    draft_scaffold_changes(drafts, file_system, renderer, scaffold_root, SCAFFOLD_FILES, scaffold_context,
                           write_policy);
  };
  deps.planned_removes = [&file_system](const std::filesystem::path& generated_dir,
                                        const std::vector<PlannedChange>& planned,
                                        const std::vector<std::filesystem::path>& protected_roots,
                                        const std::vector<std::filesystem::path>& required_removals,
                                        const std::optional<std::vector<std::filesystem::path>>& scope) {
    return planned_removes(file_system, generated_dir, planned, protected_roots, required_removals, scope);
  };
  deps.postprocess_python = [&postprocessor](const std::filesystem::path& project_dir,
                                             const std::filesystem::path& target, const std::string& content,
                                             PythonPostprocessMode mode) {
    return postprocess_python(postprocessor, project_dir, target, content, mode);
  };
  deps.postprocess_python_batch = [&postprocessor](const std::filesystem::path& project_dir,
                                                   const std::vector<PostprocessJob>& jobs,
                                                   PythonPostprocessMode mode) {
    return postprocess_python_batch(postprocessor, project_dir, jobs, mode);
  };
  // Rendering starts at depth 0 with the fixed limit, so callers of this callback cannot choose
  // another depth.
  deps.python_literal = [](const Value& value) { return stable_python_literal(value, 0, MAX_HINT_RECURSION_DEPTH); };
  deps.resolve_remove_scope_roots = resolve_remove_scope_roots;
  return deps;
}

void drop_texts(std::vector<PlannedChange>& changes) {
  // Swapping with a temporary hands the buffer over to be freed at once; clear() would usually
  // keep the capacity and with it the memory.
  for (auto& change : changes) std::string().swap(change.content);
}

}  // namespace

GenerationPlan DiffService::run(const std::filesystem::path& project_dir,
                                const std::optional<std::string>& compatibility_policy,
                                const std::optional<std::string>& baseline_ref, std::optional<bool> scaffold,
                                const std::optional<EndpointFilters>& endpoint_filters) const {
  // Texts are kept and there is no applier, so the caller gets every planned content and nothing
  // is sent to a writer.
  return make_plan(project_dir, compatibility_policy, baseline_ref, scaffold, endpoint_filters, true, nullptr);
}

GenerationPlan DiffService::run_without_texts(const std::filesystem::path& project_dir,
                                              const std::optional<std::string>& compatibility_policy,
                                              const std::optional<std::string>& baseline_ref,
                                              std::optional<bool> scaffold,
                                              const std::optional<EndpointFilters>& endpoint_filters,
                                              const PlanApplier& apply) const {
  // An empty std::function becomes a null pointer, which the planner reads as a run without an
  // apply. Otherwise it borrows the caller's object for the length of this call only.
  return make_plan(project_dir, compatibility_policy, baseline_ref, scaffold, endpoint_filters, false,
                   apply ? &apply : nullptr);
}

// Works in a fixed order: settings, contracts, filters, release state, compatibility, drafts,
// removals, then the applier. A bad setting or pattern thus ends the run before costly work, and
// the applier sees a plan to which no change will be added.
GenerationPlan DiffService::make_plan(const std::filesystem::path& project_dir,
                                      const std::optional<std::string>& compatibility_policy,
                                      const std::optional<std::string>& baseline_ref, std::optional<bool> scaffold,
                                      const std::optional<EndpointFilters>& endpoint_filters, bool keep_texts,
                                      const PlanApplier* apply) const {
  const std::string policy = normalize_compatibility_policy(compatibility_policy);
  const EndpointFilters filters = endpoint_filters.value_or(EndpointFilters{});

  const TembroConfig config = config_loader_.load(project_dir);
  const ResolvedPaths paths = resolve_paths(project_dir, config);
  const PythonPostprocessMode mode = postprocess_mode(config);
  // A given value wins in both directions: false turns scaffolding off even when the config has it
  // on, and only an absent value falls back to the config.
  const bool scaffold_enabled = scaffold.value_or(config.generator.scaffold);
  // Checked on every run, so a bad scaffold or generated directory stops it even with scaffolding off.
  const std::filesystem::path scaffold_root =
      resolve_scaffold_root(file_system_, project_dir, paths.generated_dir_path, config.generator.scaffold_dir);

  // With a loader that reads each directory once per run (the commands use
  // one), the operations and their request fragments come from the text the
  // validation gate saw.
  std::vector<Operation> operations = contract_loader_.load(paths.contracts_dir);
  // Needs the contract documents, so it has to come before they are released just below.
  fill_request_fragments(operations, document_loader_.load_documents(paths.contracts_dir));
  // The operations now hold all this run reads of the contract files.
  document_loader_.release(paths.contracts_dir);
  std::vector<ContractDocument> shared_model_documents = document_loader_.load_documents(paths.shared_models_dir);
  const Value openapi_components = build_openapi_components(shared_model_documents);

  check_unique_operation_ids(operations);
  // std::sort does not keep the order of equal elements, so the result is settled only when ids
  // are distinct; that is why the uniqueness check comes first. Sorted operations make the order
  // of the drafts independent of the order in which files were loaded.
  std::sort(operations.begin(), operations.end(),
            [](const Operation& a, const Operation& b) { return a.operation_id < b.operation_id; });

  std::vector<GenerationDiagnostic> filter_diagnostics =
      validate_endpoint_filters(filters, INVALID_ENDPOINT_PATTERN_CODE);
  if (!filter_diagnostics.empty()) return stopped_plan(paths.generated_dir_path, std::move(filter_diagnostics), policy);

  // Without filters every operation is selected: no copy of them is made.
  std::vector<Operation> filtered;
  if (filters.enabled()) filtered = apply_endpoint_filters(operations, filters);
  // Both branches name an existing vector of the same type, so this binds to that vector without a
  // copy. The address comparison in the compatibility block relies on it.
  const std::vector<Operation>& selected = filters.enabled() ? filtered : operations;
  if (filters.enabled() && selected.empty()) {
    GenerationDiagnostic empty_selection;
    empty_selection.code = std::string(EMPTY_ENDPOINT_SELECTION_CODE);
    empty_selection.location = std::string(EMPTY_ENDPOINT_SELECTION_LOCATION);
    empty_selection.detail =
        "include=" + joined_patterns(filters.include) + ";exclude=" + joined_patterns(filters.exclude);
    return stopped_plan(paths.generated_dir_path, {std::move(empty_selection)}, policy);
  }

  const TransportSegmentIndex segment_index = build_transport_segment_index(selected);

  // A release state that cannot be loaded is a compatibility finding, not a failure.
  std::optional<std::int64_t> release_number;
  std::optional<std::string> release_state_baseline_ref;
  DeprecatedOperations deprecated_operations;
  std::string release_state_error;
  // Only InvalidValueError is turned into text for the summary; other exceptions leave the
  // function. When the load throws, none of the assignments has run, so the number, the baseline
  // ref and the deprecated operations all stay empty.
  try {
    ReleaseState release_state = config_loader_.load_release_state(project_dir, config);
    release_number = release_state.release_number;
    release_state_baseline_ref = std::move(release_state.baseline_ref);
    deprecated_operations = std::move(release_state.deprecated_operations);
  } catch (const InvalidValueError& error) {
    release_state_error = error.what();
  }

  const std::vector<std::pair<std::string, std::string>> auth_literals = auth_template_context();
  const TemplateContext scaffold_context =
      scaffold_template_context(auth_literals, generated_package_name(paths.generated_dir_path));
  const DiffServiceGenerationDeps deps =
      bind_generation_deps(file_system_, renderer_, postprocessor_, scaffold_context);

  GenerationPlan plan;
  plan.generated_dir_path = paths.generated_dir_path;
  if (scaffold_enabled) plan.scaffold_root_path = scaffold_root;

  // Holds pointers to the selected operations, the deprecated operations and the segment index,
  // which must stay in place until the last drafting, possibly the second rendering of an apply.
  // The OpenAPI components are handed over by value, so the shared model documents can be moved
  // away later.
  GeneratedArtifactsInput artifacts;
  artifacts.generated_dir = paths.generated_dir_path;
  artifacts.operations = &selected;
  artifacts.deprecated_operations = &deprecated_operations;
  artifacts.segment_index = &segment_index;
  artifacts.openapi_components = openapi_components;
  artifacts.include_extensions = config.openapi.include_extensions;
  artifacts.auth_literals = auth_literals;

  // Captures the artifacts by reference, so a flag set on them further down still takes effect
  // when this runs.
  const auto draft_all = [&](DraftChanges& out) {
    draft_generated_artifacts(out, deps, renderer_, artifacts);
    if (scaffold_enabled) deps.draft_scaffold_changes(out, scaffold_root, config.generator.scaffold_write_policy);
  };

  // The record of the last apply spares rendering what cannot have changed;
  // an apply notes what it plans for the next one.
  const std::filesystem::path record_path =
      paths.tembro_dir / std::string(GENERATION_RECORD_DIR) / std::string(GENERATION_RECORD_FILE);
  std::optional<GenerationRecord> previous_record;
  if (program_identity_) {
    previous_record = load_generation_record(file_system_, record_path, *program_identity_, project_dir);
  }
  std::optional<GenerationRecordCheck> record;
  std::optional<std::string> templates_digest;
  // The digest is taken only if there is an old record to check or a new one to leave. With an
  // identity but neither a record nor an applier it stays empty, no check is set up, and every
  // text is rendered.
  if (program_identity_ && (previous_record || apply != nullptr)) templates_digest = renderer_.source_digest();
  if (templates_digest) {
    GenerationRecordInputs inputs;
    inputs.program = *program_identity_;
    inputs.project_dir = project_dir;
    inputs.generated_dir = paths.generated_dir_path;
    inputs.scaffold_root = scaffold_root;
    inputs.templates = *templates_digest;
    inputs.config = &config;
    inputs.filters = &filters;
    inputs.deprecated_operations = &deprecated_operations;
    inputs.shared_model_documents = &shared_model_documents;
    inputs.segment_index = &segment_index;
    inputs.auth_literals = &auth_literals;
    inputs.operations = &selected;
    const auto formatting = [this, &project_dir, mode](const std::filesystem::path& directory) {
      // Unformatted texts go to the plan as rendered.
      if (mode == PythonPostprocessMode::None) return std::optional<std::string>("none");
      return postprocessor_.formatting_identity(project_dir, directory, mode);
    };
    record.emplace(inputs, file_system_, formatting, std::move(previous_record));
  }
  // Compatibility always covers every operation, whatever the filters selected.
  // It is judged before the tree is drafted, so that what it reads (the
  // baseline above all) is gone before the drafts take their room; a failure
  // is reported where it always was, after any failure of drafting.
  std::exception_ptr compatibility_failure;
  try {
    const ResolvedBaselineRef resolved_ref = resolve_baseline_ref(baseline_ref, release_state_baseline_ref);
    // Reads the full list of operations and so must run before that list is moved from below.
    const NormalizedModel current_model = build_normalized_model(operations, compatibility_contract_fingerprint);
    const BaselineLoad baseline = load_baseline_snapshot(
        baselines_, {project_dir, paths.contracts_dir, paths.shared_models_dir}, resolved_ref.ref,
        build_operation_from_contract_data, compatibility_contract_fingerprint);
    std::optional<std::string> baseline_diagnostic;
    // An empty reason counts as no reason, so the summary gets either a real text or nothing.
    if (baseline.reason && !baseline.reason->empty()) baseline_diagnostic = baseline.reason;
    // The selected operations are drafted next: then they stay where they are.
    std::vector<Operation> compared;
    // Without filters the drafts still point at this vector, so comparison has to work on a copy.
    // With filters the drafts use the filtered vector, and the full list can be moved because
    // nothing reads it afterwards.
    if (&selected == &operations) {
      compared = operations;
    } else {
      compared = std::move(operations);
    }
    const CompatibilityContracts current_contracts{std::move(compared), std::move(shared_model_documents)};
    std::map<std::string, std::string> operation_files;
    for (const Operation& operation : current_contracts.operations) {
      operation_files.emplace(operation.operation_id, operation.contract_relpath.generic_string());
    }
    if (baseline.snapshot && baseline.snapshot->contracts) {
      // emplace leaves existing keys alone, so the current path wins and the baseline only adds
      // operations that are gone now. If "a" was in old.json and is now in new.json, the map says
      // new.json.
      for (const Operation& operation : baseline.snapshot->contracts->operations) {
        operation_files.emplace(operation.operation_id, operation.contract_relpath.generic_string());
      }
    }
    const std::vector<AcceptEntry> accept_entries = config_loader_.load_compatibility_accept_list(project_dir);
    plan.compatibility = build_compatibility_summary(
        current_model, baseline.snapshot, release_number, config.evolution.grace_period_releases, deprecated_operations,
        release_state_error, resolved_ref.ref, resolved_ref.source, baseline_diagnostic, &current_contracts,
        baseline.detail, &accept_entries);
    // Set after the summary is built, because the assignment above replaces the whole
    // compatibility object and would discard a map stored earlier.
    plan.compatibility.operation_files = std::move(operation_files);
  } catch (...) {
    // Any exception is kept, whatever its type, and thrown again once drafts and removals are
    // planned. That point lies before the applier, so a run whose verdict failed never gets to
    // writing.
    compatibility_failure = std::current_exception();
  }

  // Only planning reuses; an apply that drafts again to write needs the same targets.
  const auto draft_plan = [&](DraftChanges& out) {
    // The hook is installed for planning alone. The second rendering calls the plain drafting
    // function instead, so no text is taken from the record there.
    if (record) out.unchanged = [&](const std::filesystem::path& target) { return record->unchanged_text(target); };
    draft_all(out);
  };
  DraftFinisher finisher = deps.draft_finisher(project_dir, mode);
  if (record && apply != nullptr) {
    // Passes each planned change through and notes its text for the next record. The wrapper is
    // needed only for an apply, since no other run takes that record.
    finisher.planned_change = [&deps, &record](const std::filesystem::path& target, std::string content) {
      PlannedChange change = deps.planned_change(target, std::move(content));
      record->note_text(target, change.content);
      return change;
    };
  }
  // Unformatted texts are compared with the disk one at a time, as rendered.
  // Otherwise every text of the generated tree and the scaffold is rendered
  // first and formatted in one batch; errors surface in the order of one file
  // at a time either way.
  const bool as_made = !finisher.formats;
  // An apply puts each text it will write aside as it is planned, rather than
  // rendering the tree a second time to write it; without a stash it renders again.
  std::unique_ptr<TextStash> stash;
  // Maps a change's native path to where its text lies in the stash; the writer looks texts up by
  // the same key.
  std::unordered_map<std::string, TextStash::Place> stashed;
  if (as_made && apply != nullptr) stash = file_system_.text_stash(paths.tembro_dir);
  // Only an apply that drafts again to write reads the document twice.
  artifacts.keep_openapi_json = as_made && apply != nullptr && !stash;
  if (stash) {
    // The previous planner is copied into the lambda because the assignment replaces the member; a
    // reference to it would make the lambda call itself. The wrapped planner may be the one that
    // notes texts, so noting happens before stashing.
    finisher.planned_change = [plan_change = finisher.planned_change, &stash, &stashed](
                                  const std::filesystem::path& target, std::string content) {
      PlannedChange change = plan_change(target, std::move(content));
      // The stash is tested on each call because a failed put drops it halfway through planning.
      // From then on texts are no longer set aside, the places already collected go unused, and
      // writing falls back to rendering again.
      if (stash && (change.change_type == CHANGE_ADD || change.change_type == CHANGE_UPDATE)) {
        const std::optional<TextStash::Place> place = stash->put(change.content);
        if (place) {
          stashed.emplace(change.path.native(), *place);
        } else {
          stash.reset();
        }
      }
      return change;
    };
  }
  if (as_made) {
    plan.changes = plan_drafts_as_made(draft_plan, finisher, keep_texts);
  } else {
    plan.changes = finish_drafts(collect_drafts(draft_plan), finisher);
    if (!keep_texts) {
      for (auto& change : plan.changes) {
        // In a run without kept texts, an added or updated file keeps its content only if an
        // applier may still write it. Unchanged files lose theirs in any case, as does every
        // change when there is no applier.
        if (change.change_type == CHANGE_SAME || apply == nullptr) std::string().swap(change.content);
      }
    }
  }
  // Counts the drafted changes before removals are appended. Later steps use it as the end of the
  // part that can have text: with 5 drafts and 2 removals, only indexes 0 to 4 are considered for
  // writing.
  const std::size_t drafted = plan.changes.size();

  std::vector<std::filesystem::path> protected_roots;
  std::vector<std::filesystem::path> required_removals;
  // With scaffolding on, its root is passed as protected from removal; with it off, the targets of
  // the scaffold templates are passed as required removals instead.
  if (scaffold_enabled) {
    protected_roots.push_back(scaffold_root);
  } else {
    required_removals = scaffold_template_targets(scaffold_root, SCAFFOLD_FILES);
  }
  const auto remove_scope = deps.resolve_remove_scope_roots(paths.generated_dir_path, selected, filters, segment_index);
  // The call is evaluated once, before the first push, so removals are worked out from the drafted
  // changes alone and appending to the plan does not affect the loop.
  for (auto& change :
       deps.planned_removes(paths.generated_dir_path, plan.changes, protected_roots, required_removals, remove_scope)) {
    plan.changes.push_back(std::move(change));
  }
  // The plan lasts the whole run, an apply's second rendering included.
  plan.changes.shrink_to_fit();

  if (compatibility_failure) std::rethrow_exception(compatibility_failure);
  plan.compatibility_policy = policy;
  // Decided before the applier runs, so the applier can read the verdict from the plan it
  // receives.
  plan.policy_blocked = is_policy_blocked(policy, plan.compatibility);

  if (record && apply != nullptr) {
    // Taken only after all drafts are planned, so that the record includes every text noted on the
    // way. The plan merely carries the text and its path; this function does not save them.
    plan.generation_record = generation_record_text(record->next_record());
    plan.generation_record_path = record_path;
  }

  if (apply != nullptr) {
    const ChangeTextWriter write = (*apply)(plan);
    // Looks only at the drafted part, so a plan made of removals and unchanged files skips the
    // writing step, which could otherwise render the whole tree for nothing.
    const bool writes = std::any_of(plan.changes.begin(), plan.changes.begin() + static_cast<std::ptrdiff_t>(drafted),
                                    [](const PlannedChange& change) {
                                      return change.change_type == CHANGE_ADD || change.change_type == CHANGE_UPDATE;
                                    });
    if (write && writes) {
      if (as_made && stash) {
        // at() throws if a path has no place. As long as the stash survived planning, each added
        // or updated draft was given one.
        write_planned_texts(
            plan.changes, drafted, [&](std::size_t i) { return stash->get(stashed.at(plan.changes[i].path.native())); },
            write);
      } else if (as_made) {
        // Reached when unformatted texts were not stashed, or the stash was dropped during
        // planning: the tree is drafted once more and matched with the finished changes.
        write_drafted_texts(draft_all, plan.changes, write);
      } else {
        // Formatted texts were kept in the plan for this moment, so they are written from there
        // without rendering or formatting again.
        write_planned_texts(
            plan.changes, drafted, [&](std::size_t i) { return plan.changes[i].content; }, write);
      }
    }
    // Runs even if the applier returned no writer, so a plan made for an applier comes back
    // without texts either way.
    drop_texts(plan.changes);
  }
  return plan;
}

}  // namespace tembro
