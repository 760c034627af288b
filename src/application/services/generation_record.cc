/*
 * Lets a run reuse generated files whose inputs and disk text have not changed since the run that
 * wrote the previous record. Everything that shapes the output is serialized into digests: one for
 * the whole tree and one per operation, both built on a shared digest of config, filters and
 * shared models. The constructor computes these, and unchanged_text compares a target's digest
 * with the previous record and the file's hash with the recorded one. Files that had to be
 * rendered are reported through note_text. next_record comes last, as it gathers what those two
 * calls stored, and its text form is what load_generation_record reads back in a later run.
 */
#include "application/services/generation_record.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>

#include "core/parallel/in_parallel.h"
#include "core/rules/generation/fingerprints.h"
#include "core/rules/generation/python_models.h"
#include "core/text/field_text.h"
#include "core/text/path_arithmetic.h"
#include "core/text/sha256.h"

namespace tembro {
namespace {

// Must match byte for byte at the start of a record. Changing this line makes earlier records
// unreadable to parse_generation_record, so the next run starts with no record and reuses nothing.
constexpr std::string_view HEADER = "tembro generation record 1\n";

/// An unambiguous byte string of what it is given: every field carries its
/// length or its kind, so two different inputs never write the same bytes.
class InputText {
 public:
  InputText& field(std::string_view text) {
    append_field(out_, text);
    return *this;
  }
  InputText& number(std::int64_t value) { return field(std::to_string(value)); }
  InputText& flag(bool value) { return field(value ? "1" : "0"); }

  // The leading letter is 'A' plus the enum position, so the text "1" and the integer 1 differ
  // although both write the same field. Reordering ValueKind therefore changes the digests.
  // Containers write their size before their items, which keeps nesting apart: [[1], 2] and [[1,
  // 2]] give different bytes.
  InputText& value(const Value& value) {
    out_ += static_cast<char>('A' + static_cast<int>(value.kind()));
    switch (value.kind()) {
      case ValueKind::Null:
        break;
      case ValueKind::Bool:
        flag(value.as_bool());
        break;
      case ValueKind::Int:
        field(value.int_decimal());
        break;
      case ValueKind::Float:
        // The bit pattern is written rather than a decimal form, so no rounding can merge two
        // floats, and 0.0 and -0.0 count as different. The cast to signed keeps all 64 bits.
        number(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(value.as_float())));
        break;
      case ValueKind::Text:
        field(value.as_text());
        break;
      case ValueKind::Bytes:
        field(value.as_bytes());
        break;
      case ValueKind::Date:
        date(value.as_date());
        break;
      case ValueKind::Timestamp: {
        const Timestamp& t = value.as_timestamp();
        date(t.date).number(t.hour).number(t.minute).number(t.second).number(t.microsecond);
        // The flag separates a timestamp without an offset from one with offset 0, as both write
        // the number 0 here.
        flag(t.utc_offset_seconds.has_value()).number(t.utc_offset_seconds.value_or(0));
        break;
      }
      case ValueKind::List:
      case ValueKind::Set:
        number(static_cast<std::int64_t>(value.items().size()));
        for (const Value& item : value.items()) this->value(item);
        break;
      case ValueKind::Map:
        number(static_cast<std::int64_t>(value.entries().size()));
        // Entries go in as the map yields them, so reordering the keys of a document changes its
        // digest.
        for (const auto& [key, item] : value.entries()) this->value(key).value(item);
        break;
    }
    return *this;
  }

  // An absent text writes "0" alone, while an empty one writes "1" and an empty field, so the two
  // stay distinct.
  InputText& optional(const std::optional<std::string>& text) {
    flag(text.has_value());
    if (text) field(*text);
    return *this;
  }

  std::string digest() const { return sha256_hex(out_); }

 private:
  InputText& date(const Date& date) { return number(date.year).number(date.month).number(date.day); }

  std::string out_;
};

// Every field of these records goes into the digests below: a field added
// to one of them must be added there too.
static_assert(sizeof(PathsConfig) == sizeof(std::string));
// These size checks stop the build when a field is added, as a reminder to extend add_config or
// add_operation before digests miss it.
static_assert(sizeof(InputsConfig) == 2 * sizeof(std::string));
static_assert(sizeof(OpenAPIConfig) == sizeof(bool));
static_assert(sizeof(Operation) == sizeof(EndpointContract) + sizeof(std::string) + sizeof(std::filesystem::path));

void add_config(InputText& text, const TembroConfig& config) {
  text.field(config.paths.templates_dir);
  text.field(config.inputs.contracts_dir).field(config.inputs.shared_models_dir);
  const GeneratorConfig& generator = config.generator;
  text.field(generator.generated_dir).field(generator.postprocess).number(generator.postprocess_timeout_seconds);
  text.flag(generator.scaffold).field(generator.scaffold_dir).field(generator.scaffold_write_policy);
  const EvolutionConfig& evolution = config.evolution;
  text.field(evolution.compatibility_policy).number(evolution.grace_period_releases);
  text.field(evolution.release_state_file);
  text.flag(config.openapi.include_extensions);
}

// The path is written in generic form, with forward slashes. The error count precedes the errors
// so that the fields after them cannot be taken for further errors.
void add_operation(InputText& text, const Operation& operation) {
  text.field(operation.operation_id).field(operation.contract_relpath.generic_string());
  const EndpointContract& c = operation.contract;
  text.field(c.source_path).field(c.method).field(c.path).field(c.auth).field(c.description);
  text.number(c.response_status).value(c.response_body);
  text.number(static_cast<std::int64_t>(c.errors.size()));
  for (const Value& error : c.errors) text.value(error);
  text.field(c.response_media_type).flag(c.response_declares_body).flag(c.response_declares_content);
  text.optional(c.intent).optional(c.access_pattern);
  text.value(c.request_path).value(c.request_query).value(c.request_body).value(c.local_models);
}

// Digest of what every generated file may depend on; a change here invalidates the whole tree.
// Counts come before each list so that entries cannot slide between neighbours: include {a, b}
// with exclude {} writes 2 a b 0, while include {a} with exclude {b} writes 1 a 1 b. The pointers
// in the inputs must not be null.
std::string shared_digest(const GenerationRecordInputs& inputs) {
  InputText text;
  text.field("program").field(inputs.program);
  text.field("project").field(inputs.project_dir.string()).field(inputs.generated_dir.string());
  text.field("templates").field(inputs.templates);
  text.field("config");
  add_config(text, *inputs.config);
  text.field("filters").number(static_cast<std::int64_t>(inputs.filters->include.size()));
  for (const auto& pattern : inputs.filters->include) text.field(pattern);
  text.number(static_cast<std::int64_t>(inputs.filters->exclude.size()));
  for (const auto& pattern : inputs.filters->exclude) text.field(pattern);
  text.field("deprecated").number(static_cast<std::int64_t>(inputs.deprecated_operations->size()));
  for (const auto& [id, release] : *inputs.deprecated_operations) text.field(id).number(release);
  text.field("shared models").number(static_cast<std::int64_t>(inputs.shared_model_documents->size()));
  for (const ContractDocument& document : *inputs.shared_model_documents) {
    text.field(document.contract_relpath.generic_string()).optional(document.parse_error);
    text.flag(document.data.has_value());
    if (document.data) text.value(*document.data);
  }
  // Where every operation's files go: adding, removing or moving one
  // operation renders the whole tree again.
  text.field("segments").number(static_cast<std::int64_t>(inputs.segment_index->size()));
  for (const auto& [id, segments] : *inputs.segment_index) text.field(id).field(segments.first).field(segments.second);
  text.field("auth").number(static_cast<std::int64_t>(inputs.auth_literals->size()));
  for (const auto& [name, literal] : *inputs.auth_literals) text.field(name).field(literal);
  return text.digest();
}

// The one spelling of a path used as key in the maps below; lookups and inserts must both go
// through it.
std::string path_key(const std::filesystem::path& path) { return path.generic_string(); }

}  // namespace

// Writes one line per file: inputs digest, tab, text digest, tab, path. The path stands last so
// that it may itself contain tabs.
std::string generation_record_text(const GenerationRecord& record) {
  std::string body;
  for (const auto& [path, entry] : record.files) {
    // A newline in the path would split the entry into two lines. Such a file gets no entry and is
    // simply rendered again next time.
    if (path.find('\n') != std::string::npos) continue;
    body += entry.inputs + "\t" + entry.text + "\t" + path + "\n";
  }
  return std::string(HEADER) + "program " + record.program + "\nproject " + record.project + "\ndigest " +
         sha256_hex(body) + "\n" + body;
}

// Reads the header, the three head lines in fixed order, then the entries. Any deviation rejects
// the whole record instead of keeping part of it. A record with an empty body is valid and yields
// no files.
std::optional<GenerationRecord> parse_generation_record(std::string_view text) {
  if (text.substr(0, HEADER.size()) != HEADER) return std::nullopt;
  text.remove_prefix(HEADER.size());
  std::string heads[3];
  const std::string_view names[3] = {"program ", "project ", "digest "};
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, names[i].size()) != names[i]) return std::nullopt;
    heads[i] = std::string(text.substr(names[i].size(), end - names[i].size()));
    text.remove_prefix(end + 1);
  }
  // By now the head lines are cut off, so the remaining text is exactly the body that was hashed
  // on writing. A truncated or edited body fails here.
  if (sha256_hex(text) != heads[2]) return std::nullopt;
  GenerationRecord record;
  record.program = std::move(heads[0]);
  record.project = std::move(heads[1]);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t first = line.find('\t');
    // Without the npos test, first + 1 would wrap to 0 and search from the start of the line. For
    // "ab\tcd\tx/y.py" first is 2, second is 5 and the path begins at 6.
    const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    record.files[std::string(line.substr(second + 1))] = GenerationRecordEntry{
        std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1))};
  }
  return record;
}

// A record that is absent, unreadable, malformed, or made by another program or for another
// project directory gives nullopt. That costs a full rendering but does not stop the run. The
// record stores hashes of program and project, so hashes are compared.
std::optional<GenerationRecord> load_generation_record(const FileSystemPort& file_system,
                                                       const std::filesystem::path& path, std::string_view program,
                                                       const std::filesystem::path& project_dir) {
  std::optional<GenerationRecord> record;
  try {
    const std::optional<std::string> text = file_system.read_text_if_present(path);
    if (text) record = parse_generation_record(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!record || record->program != sha256_hex(program) || record->project != sha256_hex(project_dir.string())) {
    return std::nullopt;
  }
  return record;
}

// Every operation id must be present in the segment index, as at() throws otherwise.
GenerationRecordCheck::GenerationRecordCheck(
    const GenerationRecordInputs& inputs, const FileSystemPort& file_system,
    std::function<std::optional<std::string>(const std::filesystem::path&)> formatting,
    std::optional<GenerationRecord> previous)
    : file_system_(file_system),
      formatting_(std::move(formatting)),
      previous_(std::move(previous)),
      program_(inputs.program),
      project_dir_(inputs.project_dir),
      generated_dir_(inputs.generated_dir),
      scaffold_root_(inputs.scaffold_root) {
  const std::string shared = shared_digest(inputs);
  const std::vector<Operation>& operations = *inputs.operations;
  InputText tree;
  tree.field(shared);
  // Each operation's digest reads its whole contract: they are made on every core.
  operation_digests_.resize(operations.size());
  // The results vector is sized beforehand and each iteration writes only its own slot, so no lock
  // is needed. Each digest starts from the shared one, so a config change reaches every operation.
  in_parallel(operations.size(), [&](std::size_t i) {
    const Operation& operation = operations[i];
    InputText text;
    text.field(shared);
    add_operation(text, operation);
    text.field(contract_fingerprint(operation));
    const auto& [domain, module] = inputs.segment_index->at(operation.operation_id);
    text.field(domain).field(module);
    operation_digests_[i] = text.digest();
  });
  // Runs in operation order after the parallel part, so the tree digest does not depend on which
  // thread finished first.
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const Operation& operation = operations[i];
    const auto& [domain, module] = inputs.segment_index->at(operation.operation_id);
    tree.field(operation_digests_[i]);

    // The files drafted for this operation alone: its route module and its
    // three model modules.
    std::vector<std::filesystem::path> own{generated_dir_ / domain / "routes" / (module + ".py")};
    // For segments "billing" and "get_invoice" this gives billing/models/get_invoice_ plus the
    // kind and ".py". A path belongs in this list only if its text depends on nothing beyond this
    // operation and the shared inputs; otherwise a stale file would be kept.
    for (std::string_view kind : MODEL_KINDS) {
      own.push_back(generated_dir_ / domain / "models" / (module + "_" + std::string(kind) + ".py"));
    }
    for (const auto& path : own) {
      auto [at, added] = operation_files_.emplace(path_key(path), static_cast<long>(i));
      // Two operations claim the same path, so neither digest alone covers it. With -1, inputs_of
      // falls back to the tree digest; a third claim leaves it at -1.
      if (!added) at->second = -1;
    }
  }
  tree_digest_ = tree.digest();
}

// The scaffold root is left out even when it lies inside the generated directory, so its files get
// no digest and are neither reused nor recorded.
bool GenerationRecordCheck::in_tree(const std::filesystem::path& target) const {
  if (!is_path_within_root(target, generated_dir_)) return false;
  return !scaffold_root_ || !(target == *scaffold_root_ || is_path_within_root(target, *scaffold_root_));
}

// Digest of everything that determines the target's text, or nullopt when it cannot be reused:
// outside the tree, or no formatting description for its directory. Both outcomes are cached, and
// formatting_ is asked once per directory.
const std::optional<std::string>& GenerationRecordCheck::inputs_of(const std::filesystem::path& target) {
  const std::string key = path_key(target);
  if (auto found = inputs_.find(key); found != inputs_.end()) return found->second;
  std::optional<std::string> digest;
  if (in_tree(target)) {
    const std::filesystem::path directory = target.parent_path();
    auto formatting = formatting_by_dir_.find(directory.string());
    if (formatting == formatting_by_dir_.end()) {
      formatting = formatting_by_dir_.emplace(directory.string(), formatting_(directory)).first;
    }
    if (formatting->second) {
      const auto owner = operation_files_.find(key);
      const bool own = owner != operation_files_.end() && owner->second >= 0;
      InputText text;
      // Files without a single owner, such as the operation map, take the tree digest and so
      // change with any operation. The key is added because the files of one operation share its
      // digest.
      text.field(own ? operation_digests_[static_cast<std::size_t>(owner->second)] : tree_digest_);
      text.field(*formatting->second).field(key);
      digest = text.digest();
    }
  }
  return inputs_.emplace(key, std::move(digest)).first->second;
}

// Returns the text on disk only if the target's inputs equal the recorded ones and the file still
// hashes to what was recorded. A file edited by hand or deleted since then fails the second test
// and is rendered again.
std::optional<std::string> GenerationRecordCheck::unchanged_text(const std::filesystem::path& target) {
  const std::optional<std::string>& inputs = inputs_of(target);
  if (!inputs || !previous_) return std::nullopt;
  const std::string relative = path_key(target.lexically_relative(project_dir_));
  const auto recorded = previous_->files.find(relative);
  if (recorded == previous_->files.end() || recorded->second.inputs != *inputs) return std::nullopt;
  std::optional<std::string> current;
  try {
    current = file_system_.read_text_if_present(target);
  } catch (const std::exception&) {
    // Rendered and compared as usual, which reports what is wrong with it.
    return std::nullopt;
  }
  if (!current || sha256_hex(*current) != recorded->second.text) return std::nullopt;
  // Keeps the reused file in the next record; without this it would drop out and be rendered in
  // the following run.
  texts_[path_key(target)] = recorded->second.text;
  return current;
}

// The text must be the final, formatted one that ends up on disk, since a later unchanged_text
// hashes the file it reads. The inputs_of call also fills the cache that next_record relies on.
void GenerationRecordCheck::note_text(const std::filesystem::path& target, std::string_view text) {
  if (!inputs_of(target)) return;
  texts_[path_key(target)] = sha256_hex(text);
}

GenerationRecord GenerationRecordCheck::next_record() const {
  GenerationRecord record;
  record.program = sha256_hex(program_);
  record.project = sha256_hex(project_dir_.string());
  // Only targets seen in this run are written, so entries of files no longer generated disappear.
  // Paths are made relative to the project directory, the form unchanged_text looks up.
  for (const auto& [key, text] : texts_) {
    const auto inputs = inputs_.find(key);
    if (inputs == inputs_.end() || !inputs->second) continue;
    const std::filesystem::path path(key);
    record.files[path_key(path.lexically_relative(project_dir_))] = GenerationRecordEntry{*inputs->second, text};
  }
  return record;
}

}  // namespace tembro
