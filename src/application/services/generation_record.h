#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "application/dto/generation_plan.h"
#include "core/models/config.h"
#include "core/models/contract.h"
#include "core/ports/file_system.h"
#include "core/rules/generation/transport.h"

namespace tembro {

/// Where an apply keeps its record, below the project's tool directory. The
/// directory ignores itself for version control (its neighbours, such as
/// saved baselines, may well be committed).
inline constexpr std::string_view GENERATION_RECORD_DIR = "cache/generation";
inline constexpr std::string_view GENERATION_RECORD_FILE = "record";

/// What one generated file was made from and what was written: digests of
/// every input its text depends on and of the text itself.
struct GenerationRecordEntry {
  std::string inputs;
  std::string text;
};

/// The files an apply left in the generated tree, by project-relative path
/// (forward slashes), with digests naming the build of the program and the
/// project directory that made them.
struct GenerationRecord {
  std::string program;
  std::string project;
  std::map<std::string, GenerationRecordEntry> files;
};

/// The record's written form: a header line, the program and project lines,
/// a digest of all that follows it, then one line per file.
std::string generation_record_text(const GenerationRecord& record);

/// The record `text` holds, or absent when it is not one, is damaged (its
/// digest does not check out) or is cut short.
std::optional<GenerationRecord> parse_generation_record(std::string_view text);

/// Everything a run's generated tree is made from, besides each operation's
/// own data.
struct GenerationRecordInputs {
  /// Names the build of the program that renders.
  std::string program;
  std::filesystem::path project_dir;
  std::filesystem::path generated_dir;
  /// Files below it are the scaffold's, never reused nor recorded.
  std::optional<std::filesystem::path> scaffold_root;
  /// The template engine's `source_digest`.
  std::string templates;
  const TembroConfig* config = nullptr;
  const EndpointFilters* filters = nullptr;
  const DeprecatedOperations* deprecated_operations = nullptr;
  const std::vector<ContractDocument>* shared_model_documents = nullptr;
  const TransportSegmentIndex* segment_index = nullptr;
  const std::vector<std::pair<std::string, std::string>>* auth_literals = nullptr;
  /// The selected operations, in plan order.
  const std::vector<Operation>* operations = nullptr;
};

/// Decides, for each target of the generated tree, whether the previous
/// apply's text can stand without rendering, and gathers what the next record
/// holds.
///
/// Every file of one operation (its route and model modules) has a digest of
/// everything shared by the tree (templates, configuration, shared models,
/// deprecations, filters, every operation's place in the tree, the program)
/// and of that operation's whole contract; every other file of the tree has a
/// digest of the shared inputs and of all operations. Each is completed by
/// the formatting identity of the target's directory and the target's path.
/// A target is unchanged only when that digest is the recorded one and the
/// file on disk still reads as the recorded text.
class GenerationRecordCheck {
 public:
  /// `formatting` gives the formatting identity of a directory (absent: never
  /// reused). `previous` is the record found, if any, for this program and project.
  GenerationRecordCheck(const GenerationRecordInputs& inputs, const FileSystemPort& file_system,
                        std::function<std::optional<std::string>(const std::filesystem::path&)> formatting,
                        std::optional<GenerationRecord> previous);

  /// The text on disk of a target that needs no rendering, or absent.
  std::optional<std::string> unchanged_text(const std::filesystem::path& target);
  /// Notes the text planned for a target, for the next record.
  void note_text(const std::filesystem::path& target, std::string_view text);
  /// The record of every target whose inputs and text are both known.
  GenerationRecord next_record() const;

 private:
  bool in_tree(const std::filesystem::path& target) const;
  const std::optional<std::string>& inputs_of(const std::filesystem::path& target);

  const FileSystemPort& file_system_;
  std::function<std::optional<std::string>(const std::filesystem::path&)> formatting_;
  std::optional<GenerationRecord> previous_;
  std::string program_;
  std::filesystem::path project_dir_;
  std::filesystem::path generated_dir_;
  std::optional<std::filesystem::path> scaffold_root_;
  /// Per operation, and for the files of the whole tree.
  std::vector<std::string> operation_digests_;
  std::string tree_digest_;
  /// Route and model module path -> operation; -1 when two claim one path.
  std::unordered_map<std::string, long> operation_files_;
  std::map<std::string, std::optional<std::string>> formatting_by_dir_;
  std::unordered_map<std::string, std::optional<std::string>> inputs_;
  std::unordered_map<std::string, std::string> texts_;
};

/// Reads the record at `path` for `program` and `project_dir`: absent when
/// there is none, it cannot be read, it is damaged or it was made by another
/// build or for another project.
std::optional<GenerationRecord> load_generation_record(const FileSystemPort& file_system,
                                                       const std::filesystem::path& path, std::string_view program,
                                                       const std::filesystem::path& project_dir);

}  // namespace tembro
