// How baselines are judged, apart from where they come from: sources are
// in-memory fakes, so each case shows one rule of validity or precedence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/services/baseline_snapshot.h"
#include "core/rules/generation/fingerprints.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

// Its `$ref` to common.Money makes this contract depend on a second file: it forms a valid
// baseline only when kMoney is held beside it as a model.
const char* const kHealth =
    "method: GET\npath: /health\nauth: public\ndescription: Reports that the service is up.\n"
    "intent: read\naccess_pattern: none\n"
    "response:\n  status: 200\n  body:\n    type: object\n    properties:\n      money: {$ref: common.Money}\n"
    "errors: []\n";
const char* const kMoney =
    "contract_type: shared_model\nname: Money\ndescription: An amount.\nmodel:\n  type: object\n  properties:\n"
    "    amount: {type: integer, required: true}\n";

// The state is set to `document` whatever the parser made of the text, so use this only for YAML
// that parses; blank, broken and non-text files are spelled out by hand in the cases.
BaselineFile document(const char* relpath, const char* yaml) {
  return {relpath, BaselineFileState::document, parse_yaml_document(yaml).value, ""};
}

/// Hands out what it was given and counts the questions.
class FakeSource : public BaselineCachePort {
 public:
  BaselineSourceContents contents;
  // Mutable because the port's read() is const. It counts over the life of the fake, so a test
  // that checks a single load has to reset it first.
  mutable int reads = 0;

  BaselineSourceContents read(const BaselineLocation&, std::string_view) const override {
    ++reads;
    return contents;
  }
  std::filesystem::path file_of(const std::filesystem::path& project_dir, std::string_view ref) const override {
    return project_dir / std::string(ref);
  }
  void save(const std::filesystem::path&, std::string_view, const NormalizedModel&,
            const BaselineDocuments&) const override {}
};

// Sets only the files; the reason and the fingerprints stay at their defaults, and a test that
// needs stored fingerprints assigns them afterwards.
BaselineSourceContents holding(std::vector<BaselineFile> contracts, std::vector<BaselineFile> models = {}) {
  BaselineSourceContents contents;
  contents.contracts = std::move(contracts);
  contents.models = std::move(models);
  return contents;
}

BaselineSourceContents missing() {
  BaselineSourceContents contents;
  contents.reason = std::string(BASELINE_MISSING);
  return contents;
}

// The order in the braces is the precedence: the cache first, then history. The paths under /p
// need not exist, as both fakes ignore the location and the ref they are asked for.
BaselineLoad judge(const FakeSource& cache, const FakeSource& history) {
  return load_baseline_snapshot({cache, history}, {"/p", "/p/.tembro/contracts", "/p/.tembro/models"},
                                std::string("v1"), build_operation_from_contract_data,
                                compatibility_contract_fingerprint);
}

TEST(BaselineJudging, TheCacheWinsAndHistoryIsAskedOnlyWhenItHoldsNothing) {
  FakeSource cache, history;
  history.contents = holding({document("system/health.yaml", kHealth)}, {document("common/money.yaml", kMoney)});
  cache.contents = missing();
  const BaselineLoad from_history = judge(cache, history);
  ASSERT_TRUE(from_history.snapshot.has_value()) << from_history.detail.value_or("");
  EXPECT_EQ(from_history.snapshot->source, "vcs");
  EXPECT_EQ(from_history.reason, std::nullopt);
  // The id comes from the path: system/health.yaml gives system_health. The computed value is kept
  // to show later that the cached one was not computed.
  const std::string fingerprint = from_history.snapshot->operations.at("system_health");

  // Both sources now hold the same files, so the two snapshots can differ only in their source and
  // in where the fingerprint came from.
  cache.contents = history.contents;
  cache.contents.fingerprints = NormalizedModel{{"system_health", "stored"}};
  // The first load already asked history once; without this reset the zero below would fail.
  history.reads = 0;
  const BaselineLoad from_cache = judge(cache, history);
  ASSERT_TRUE(from_cache.snapshot.has_value());
  EXPECT_EQ(from_cache.snapshot->source, "cache");
  // A cache keeps the fingerprints it stored; history's are computed.
  EXPECT_EQ(from_cache.snapshot->operations, (NormalizedModel{{"system_health", "stored"}}));
  EXPECT_NE(fingerprint, "stored");
  EXPECT_EQ(history.reads, 0);

  // A cached contract that cannot be built is no baseline at all: history is asked.
  cache.contents.contracts.push_back({"b/list.yaml", BaselineFileState::document, Value::text("x"), ""});
  // The added document has a bare text as its root, which no operation can be built from, and this
  // one file outweighs the good contract and the stored fingerprint beside it.
  EXPECT_EQ(judge(cache, history).snapshot->source, "vcs");
  EXPECT_EQ(history.reads, 1);
}

TEST(BaselineJudging, InvalidBaselinesNameTheProblemAndTheFile) {
  const struct {
    BaselineSourceContents held;
    const char* reason;
    const char* detail;
  } cases[] = {
      {holding({{"b/a.yaml", BaselineFileState::blank, std::nullopt, ""}}), "baseline-missing", ""},
      {holding({{"b/a.yaml", BaselineFileState::not_yaml, std::nullopt, "oops at line 2, column 1"}}),
       "baseline-invalid", "Invalid YAML: oops at line 2, column 1 at b/a.yaml"},
      {holding({{"b/a.yaml", BaselineFileState::not_text, std::nullopt, ""}}), "baseline-invalid",
       "Invalid YAML: not UTF-8 text at b/a.yaml"},
      // The model the contract refers to is not part of the baseline.
      {holding({document("system/health.yaml", kHealth)}), "baseline-invalid", "common.Money"},
      {holding({document("system/health.yaml", kHealth)},
               {{"common/money.yaml", BaselineFileState::not_yaml, std::nullopt, "bad"}}),
       "baseline-invalid", "Invalid YAML: bad at common/money.yaml"},
  };
  // Details are matched as substrings. An empty one is found in any string, so the blank file is
  // checked by its reason alone.
  for (const auto& c : cases) {
    FakeSource cache, history;
    cache.contents = missing();
    history.contents = c.held;
    const BaselineLoad loaded = judge(cache, history);
    EXPECT_FALSE(loaded.snapshot.has_value()) << c.detail;
    EXPECT_EQ(loaded.reason.value_or("<none>"), c.reason) << c.detail;
    EXPECT_NE(loaded.detail.value_or("").find(c.detail), std::string::npos)
        << c.detail << " -> " << loaded.detail.value_or("<none>");
  }

  // A cached contract that fails the full check makes the baseline invalid
  // without asking history, which would show the same files.
  FakeSource cache, history;
  // This contract is a mapping, unlike the text root that sent the load on to history in the test
  // above, and what fails is its auth mode `basic`.
  cache.contents = holding({document("system/health.yaml", "method: GET\nauth: basic\n")});
  cache.contents.fingerprints = NormalizedModel{};
  const BaselineLoad loaded = judge(cache, history);
  EXPECT_EQ(loaded.reason.value_or("<none>"), "baseline-invalid");
  EXPECT_NE(loaded.detail.value_or("").find(" at system/health.yaml"), std::string::npos);
  EXPECT_EQ(history.reads, 0);
}

}  // namespace
}  // namespace tembro
