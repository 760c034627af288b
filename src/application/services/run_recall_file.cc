/*
 * Converts the list of kept runs to and from one line of compact JSON, and decides which runs stay
 * in it. The text carries a format mark and a digest over all the runs; reading checks both and
 * gives either the whole list or an empty one.
 */
#include "application/services/run_recall_file.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/models/value.h"
#include "core/text/field_text.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "core/text/sha256.h"

namespace tembro {
namespace {

// A file with any other mark reads as empty, so a change of layout needs a new text here.
constexpr std::string_view FORMAT = "tembro run recall 1";

/// Every field with its length, so that no two lists of runs digest alike.
std::string digest_of(const std::vector<RecalledRun>& runs) {
  std::string text;
  for (const RecalledRun& run : runs) {
    append_field(text, run.key);
    append_field(text, std::to_string(run.status));
    append_field(text, run.out);
    append_field(text, run.err);
  }
  return sha256_hex(text);
}

// The pointer leads into `map` and is valid only as long as that value lives; null stands for a
// missing key or a value that is not text.
const std::string* text_at(const Value& map, std::string_view key) {
  const Value* found = map.find(key);
  return found != nullptr && found->is_text() ? &found->as_text() : nullptr;
}

}  // namespace

std::string recalled_runs_text(const std::vector<RecalledRun>& runs) {
  ValueList items;
  items.reserve(runs.size());
  for (const RecalledRun& run : runs) {
    items.push_back(Value::map({
        {Value::text("key"), Value::text(run.key)},
        {Value::text("status"), Value::integer(run.status)},
        {Value::text("out"), Value::text(run.out)},
        {Value::text("err"), Value::text(run.err)},
    }));
  }
  const Value document = Value::map({
      {Value::text("format"), Value::text(std::string(FORMAT))},
      {Value::text("runs"), Value::list(std::move(items))},
      {Value::text("digest"), Value::text(digest_of(runs))},
  });
  return to_json(document, JsonStyle::compact) + "\n";
}

// One bad entry discards the whole list, since the digest covers all the runs together.
std::vector<RecalledRun> parse_recalled_runs(std::string_view text) {
  std::vector<RecalledRun> runs;
  try {
    const Value document = parse_json(text);
    if (!document.is_map()) return {};
    const std::string* format = text_at(document, "format");
    const std::string* digest = text_at(document, "digest");
    const Value* items = document.find("runs");
    if (format == nullptr || *format != FORMAT || digest == nullptr || items == nullptr || !items->is_list()) return {};
    for (const Value& item : items->items()) {
      if (!item.is_map()) return {};
      const std::string* key = text_at(item, "key");
      const Value* status = item.find("status");
      const std::string* out = text_at(item, "out");
      const std::string* err = text_at(item, "err");
      // `int_fits_64` must come before `as_int`, as the number in the file may be of any size. A
      // status of 255 is accepted, 256 is not.
      if (key == nullptr || status == nullptr || !status->is_int() || !status->int_fits_64() || out == nullptr ||
          err == nullptr || status->as_int() < 0 || status->as_int() > 255) {
        return {};
      }
      runs.push_back({*key, static_cast<int>(status->as_int()), *out, *err});
    }
    // Recomputed from the parsed fields, so differences in JSON spacing do not matter but a
    // changed key, status, output or order does.
    if (digest_of(runs) != *digest) return {};
  } catch (const std::exception&) {
    return {};
  }
  return runs;
}

// Newest first, one run per key: adding b to a, b, c gives b, a, c.
std::vector<RecalledRun> with_recalled_run(std::vector<RecalledRun> runs, RecalledRun run) {
  // Must come before the insert, which moves `run` away while this test still reads its key.
  runs.erase(std::remove_if(runs.begin(), runs.end(), [&run](const RecalledRun& kept) { return kept.key == run.key; }),
             runs.end());
  runs.insert(runs.begin(), std::move(run));
  // Cuts from the end, where the runs remembered longest ago are.
  if (runs.size() > MAX_RECALLED_RUNS) runs.resize(MAX_RECALLED_RUNS);
  return runs;
}

}  // namespace tembro
