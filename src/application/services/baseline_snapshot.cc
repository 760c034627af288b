/*
 * Turns the contracts and shared models of a baseline ref into a snapshot of operations,
 * fingerprints and models, or into a reason why there is none. load_baseline_snapshot tries the
 * cache first and asks history only when the cache gives neither a snapshot nor a schema problem.
 * Both paths build operations through add_contract and check the documents in parallel; the cache
 * path keeps the stored fingerprints, while the history path computes them. References between
 * documents are checked last, by baseline_contracts_problem, because they need the whole set.
 */
#include "application/services/baseline_snapshot.h"

#include <string>
#include <vector>

#include "core/models/errors.h"
#include "core/parallel/in_parallel.h"
#include "core/rules/baseline/baseline_ref.h"
#include "core/rules/compatibility/structural_comparison.h"
#include "core/rules/schema/contract_schema.h"
#include "core/rules/schema/schema_vocabulary.h"

namespace tembro {

namespace {

BaselineLoad without_snapshot(std::string_view reason, std::optional<std::string> detail = std::nullopt) {
  return {std::nullopt, std::string(reason), std::move(detail)};
}

// The first error of the full contract check of one baseline document,
// "{message} at {location}"; absent when it has none.
std::optional<std::string> schema_problem(const ContractDocument& document) {
  // Findings of lower severity do not make a baseline unusable, so they are passed over.
  for (const ValidationDiagnostic& finding : validate_contract_schema(document).diagnostics) {
    if (finding.severity == SEVERITY_ERROR) return finding.message + " at " + finding.location;
  }
  return std::nullopt;
}

// The first problem of the documents in their order, each checked on any core.
std::optional<std::string> first_schema_problem(const std::vector<ContractDocument>& documents) {
  // Each task writes only its own slot, so no lock is needed, and the scan afterwards goes by
  // index: when documents 2 and 5 both fail, 2 is reported whichever finished first.
  std::vector<std::optional<std::string>> problems(documents.size());
  in_parallel(documents.size(), [&](std::size_t i) { problems[i] = schema_problem(documents[i]); });
  for (std::optional<std::string>& problem : problems) {
    if (problem) return std::move(problem);
  }
  return std::nullopt;
}

ContractDocument contract_document(const std::string& relpath, const Value& data) {
  ContractDocument document;
  document.source_path = relpath;
  document.contract_relpath = relpath;
  document.data = data;
  return document;
}

// Adds one baseline contract to the snapshot; false when it is not one.
bool add_contract(BaselineSnapshot& snapshot, CompatibilityContracts& contracts, const std::string& relpath,
                  const Value& data, const BaselineOperationBuilder& build_operation,
                  const BaselineFingerprint* contract_fingerprint) {
  // The builder expects a mapping; a list, a scalar or null is refused before it is called.
  if (!data.is_map()) return false;
  try {
    Operation operation = build_operation(relpath, data);
    // A contract whose fingerprint cannot be computed (conflicting error
    // examples) is as unreadable as one that cannot be built.
    if (contract_fingerprint != nullptr) {
      // The right side is evaluated before the entry is created, so a fingerprint that throws
      // leaves no empty entry under the id. When two contracts share an operation id, the later
      // fingerprint replaces the earlier one.
      snapshot.operations[operation.operation_id] = (*contract_fingerprint)(operation);
    }
    // The move comes last because the fingerprint above still reads the operation, and a contract
    // that was refused is not added here.
    contracts.operations.push_back(std::move(operation));
  } catch (const InvalidValueError&) {
    // Other exception types are not caught and pass on to the caller of the loader.
    return false;
  }
  return true;
}

// The document carries either data or a parse error, not both: the error text is dropped when data
// is present.
ContractDocument file_document(const std::string& relpath, std::optional<Value> data, std::string parse_error) {
  ContractDocument document;
  document.source_path = relpath;
  document.contract_relpath = relpath;
  if (data.has_value()) {
    document.data = std::move(data);
  } else {
    document.parse_error = std::move(parse_error);
  }
  return document;
}

// Why a file has no document, as the contract check reports it.
std::string read_error(const BaselineFile& file) {
  switch (file.state) {
    case BaselineFileState::not_text:
      return "not UTF-8 text";
    case BaselineFileState::blank:
      return "empty file";
    case BaselineFileState::not_yaml:
      return file.problem;
    case BaselineFileState::document:
      // A parsed file has no error; file_document ignores the empty text since the data is there.
      break;
  }
  return std::string();
}

}  // namespace

ResolvedBaselineRef resolve_baseline_ref(const std::optional<std::string>& baseline_ref,
                                         const std::optional<std::string>& release_state_baseline_ref) {
  // An invalid override throws instead of falling back to the release state, so a mistyped ref
  // cannot silently select another baseline.
  if (baseline_ref.has_value()) {
    try {
      return {validate_baseline_ref(*baseline_ref), std::string(BASELINE_REF_SOURCE_CLI)};
    } catch (const InvalidValueError& error) {
      throw InvalidValueError(std::string("Invalid baseline_ref override: ") + error.what());
    }
  }
  if (release_state_baseline_ref.has_value()) {
    try {
      return {validate_baseline_ref(*release_state_baseline_ref), std::string(BASELINE_REF_SOURCE_RELEASE_STATE)};
    } catch (const InvalidValueError& error) {
      throw InvalidValueError(std::string("Invalid release-state baseline_ref: ") + error.what());
    }
  }
  return {};
}

std::optional<BaselineSnapshot> load_baseline_snapshot_from_cache(const BaselineSourcePort& cache,
                                                                  const BaselineLocation& location,
                                                                  std::string_view baseline_ref,
                                                                  const BaselineOperationBuilder* build_operation,
                                                                  std::optional<std::string>* invalid_detail) {
  // Anything the cache cannot give sends the caller to history, without a word.
  BaselineSourceContents held = cache.read(location, baseline_ref);
  if (held.reason.has_value()) return std::nullopt;
  // These are the fingerprints as saved; they are not computed again from the documents, and a
  // cache without any gives an empty model.
  BaselineSnapshot snapshot{std::string(baseline_ref), std::move(held.fingerprints).value_or(NormalizedModel{}),
                            std::string(BASELINE_SOURCE_CACHE), nullptr};
  // A null contracts pointer tells callers that only fingerprints are known, which is different
  // from a baseline with zero contracts.
  if (build_operation == nullptr || !held.holds_documents) return snapshot;

  std::vector<ContractDocument> checked;
  // Files without a mapping are left out of the check; the building loop below meets them and
  // gives up without a detail, which sends the caller to history.
  for (const BaselineFile& file : held.contracts) {
    if (file.data.has_value() && file.data->is_map()) checked.push_back(contract_document(file.relpath, *file.data));
  }
  if (std::optional<std::string> problem = first_schema_problem(checked)) {
    // The contracts of the ref, as saved, do not pass the check: the baseline
    // itself is invalid, and history would show the same files.
    if (invalid_detail != nullptr) *invalid_detail = std::move(problem);
    return std::nullopt;
  }
  // The check worked on copies of the data, which are released before the operations are built.
  checked.clear();
  auto contracts = std::make_shared<CompatibilityContracts>();
  for (const BaselineFile& file : held.contracts) {
    // No fingerprint function is passed, so add_contract leaves the saved fingerprints alone.
    if (!file.data.has_value() ||
        !add_contract(snapshot, *contracts, file.relpath, *file.data, *build_operation, nullptr)) {
      return std::nullopt;
    }
  }
  for (BaselineFile& file : held.models) {
    // read_error looks only at the state and the problem text, not at the data, so it does not
    // matter whether the move or the call is evaluated first.
    contracts->shared_models.push_back(file_document(file.relpath, std::move(file.data), read_error(file)));
  }
  snapshot.contracts = std::move(contracts);
  return snapshot;
}

// Models come first: a model that fails its own check is reported before any reference that leads
// to it.
std::optional<std::string> baseline_contracts_problem(const CompatibilityContracts& contracts) {
  if (std::optional<std::string> problem = first_schema_problem(contracts.shared_models)) return problem;
  return contract_reference_problem(contracts);
}

BaselineLoad load_baseline_snapshot_from_vcs(const BaselineSourcePort& history, const BaselineLocation& location,
                                             std::string_view baseline_ref,
                                             const BaselineOperationBuilder& build_operation,
                                             const BaselineFingerprint& contract_fingerprint,
                                             BaselineDocuments* documents) {
  BaselineSourceContents held = history.read(location, baseline_ref);
  if (held.reason.has_value()) return without_snapshot(*held.reason);

  BaselineSnapshot snapshot{std::string(baseline_ref), {}, std::string(BASELINE_SOURCE_VCS), nullptr};
  auto contracts = std::make_shared<CompatibilityContracts>();
  std::vector<ContractDocument> checked;  // the contracts, for the full check
  // The first contract that is blank, unreadable or refused by the builder ends the load, so later
  // files are not looked at.
  for (BaselineFile& file : held.contracts) {
    switch (file.state) {
      case BaselineFileState::blank:
        return without_snapshot(BASELINE_MISSING);
      case BaselineFileState::not_text:
      case BaselineFileState::not_yaml:
        // Reported as the contract check reports a current file it cannot read.
        return without_snapshot(BASELINE_INVALID,
                                schema_problem(file_document(file.relpath, std::nullopt, read_error(file))));
      case BaselineFileState::document:
        break;
    }
    // This copy is taken before the data is moved out below; it serves to explain a refusal by the
    // builder and, later, the full check.
    ContractDocument document = contract_document(file.relpath, *file.data);
    if (!add_contract(snapshot, *contracts, file.relpath, *file.data, build_operation, &contract_fingerprint)) {
      // The detail stays absent when the builder or the fingerprint refuses a contract in which
      // the schema check finds no error.
      return without_snapshot(BASELINE_INVALID, schema_problem(document));
    }
    checked.push_back(std::move(document));
    if (documents != nullptr) documents->contracts.emplace_back(file.relpath, std::move(*file.data));
  }
  for (BaselineFile& file : held.models) {
    // Copied rather than moved, because the next statement still needs the data. A model file that
    // could not be read goes into the contracts with its error but not into the documents.
    if (documents != nullptr && file.data.has_value()) documents->models.emplace_back(file.relpath, *file.data);
    contracts->shared_models.push_back(file_document(file.relpath, std::move(file.data), read_error(file)));
  }
  // Here the check follows the building, unlike in the cache path: if file 1 breaks the schema and
  // file 2 cannot be built, file 2 is the one reported.
  if (std::optional<std::string> problem = first_schema_problem(checked)) {
    return without_snapshot(BASELINE_INVALID, std::move(problem));
  }
  snapshot.contracts = std::move(contracts);
  return {std::move(snapshot), std::string(), std::nullopt};
}

BaselineLoad load_baseline_snapshot(const BaselineSources& sources, const BaselineLocation& location,
                                    const std::optional<std::string>& baseline_ref,
                                    const BaselineOperationBuilder& build_operation,
                                    const BaselineFingerprint& contract_fingerprint) {
  if (!baseline_ref.has_value()) return without_snapshot(BASELINE_MISSING);
  BaselineLoad loaded;
  std::optional<std::string> cache_problem;
  if (std::optional<BaselineSnapshot> cached =
          load_baseline_snapshot_from_cache(sources.cache, location, *baseline_ref, &build_operation, &cache_problem)) {
    loaded.snapshot = std::move(cached);
  } else if (cache_problem) {
    // The cached documents of this ref were readable but failed the schema check, so history is
    // not asked.
    return without_snapshot(BASELINE_INVALID, std::move(cache_problem));
  } else {
    loaded = load_baseline_snapshot_from_vcs(sources.history, location, *baseline_ref, build_operation,
                                             contract_fingerprint);
    // Success from history comes with an empty reason; clearing it keeps the rule that either a
    // snapshot or a reason is present.
    if (loaded.snapshot.has_value()) loaded.reason.reset();
  }
  // A snapshot made of fingerprints alone has no documents to check and is returned as it is.
  if (loaded.snapshot.has_value() && loaded.snapshot->contracts != nullptr) {
    if (std::optional<std::string> problem = baseline_contracts_problem(*loaded.snapshot->contracts)) {
      return without_snapshot(BASELINE_INVALID, std::move(problem));
    }
  }
  return loaded;
}

}  // namespace tembro
