/*
 * Loads baselines that hold whole contracts and shared models, from commits in throwaway git
 * repositories and from cache files in the same project. The cache is listed before git, and
 * `RecordingGit` keeps the commands it was given, so a test can tell whether git was needed. The
 * cases separate three outcomes: a usable snapshot, contents that make the baseline invalid, and a
 * cache file so malformed that git is asked instead. `BaselineService` is tested on top of this,
 * where `save` writes the cache file that `load` and `show` then read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/services/baseline_service.h"
#include "application/services/baseline_snapshot.h"
#include "core/models/errors.h"
#include "core/rules/generation/fingerprints.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/baseline/git_baseline_source.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "unit/baseline/git_repo.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// Refers to `common.Money`, so it is valid only beside a `common/money.yaml` that holds `kMoney`.
// Tests that want a sound baseline must write both.
const char* const kGetOrder =
    "method: GET\npath: /orders/{id}\nauth: public\ndescription: One order.\nintent: read\naccess_pattern: none\n"
    "request:\n  path:\n    type: object\n    properties:\n      id: {type: string, required: true}\n"
    "response:\n  status: 200\n  body:\n    type: object\n    properties:\n      total: {$ref: common.Money}\n"
    "errors: []\n";
const char* const kMoney =
    "contract_type: shared_model\nname: Money\ndescription: An amount.\nmodel:\n  type: object\n  properties:\n"
    "    amount: {type: integer, required: true}\n";

// Does what a caller of the baseline code does, with the cache source before the git source. The
// sources live only during the call, so `git` need not outlive it.
BaselineLoad load(const testing::GitRepo& repo, const std::optional<std::string>& ref,
                  const GitCommandRunnerPort& git) {
  const LocalFileSystem disk;
  return load_baseline_snapshot({CacheBaselineSource(disk), GitBaselineSource(git)},
                                {repo.root(), repo.root() / ".tembro/contracts", repo.root() / ".tembro/models"}, ref,
                                build_operation_from_contract_data, compatibility_contract_fingerprint);
}

// Expects two operations but one shared model, since `notes.txt` lies in the models directory
// without being a YAML file.
TEST(BaselineContents, GitReadsContractsAndSharedModelsInOneBatch) {
  testing::GitRepo repo;
  repo.write(".tembro/contracts/orders/get_order.yaml", kGetOrder);
  repo.write(".tembro/contracts/orders/list.yaml",
             "method: GET\npath: /orders\nauth: public\ndescription: Lists orders.\nintent: read\n"
             "access_pattern: none\nresponse: {status: 200, body: {type: object}}\nerrors: []\n");
  repo.write(".tembro/models/common/money.yaml", kMoney);
  repo.write(".tembro/models/common/notes.txt", "not a model\n");
  repo.commit("first");
  testing::RecordingGit git;
  const BaselineLoad loaded = load(repo, "main", git);
  ASSERT_TRUE(loaded.snapshot.has_value()) << loaded.reason.value_or("") << loaded.detail.value_or("");
  ASSERT_NE(loaded.snapshot->contracts, nullptr);
  EXPECT_EQ(loaded.snapshot->contracts->operations.size(), 2u);
  ASSERT_EQ(loaded.snapshot->contracts->shared_models.size(), 1u);
  EXPECT_EQ(loaded.snapshot->contracts->shared_models[0].contract_relpath, "common/money.yaml");
  EXPECT_EQ(git.calls.size(), 2u);  // the listing and one batch read
  // Both directories are listed by one command. With `-z` git ends each entry with a NUL byte and
  // does not quote unusual path names.
  EXPECT_EQ(git.calls[0],
            (std::vector<std::string>{"ls-tree", "-r", "-z", "main", "--", ".tembro/contracts", ".tembro/models"}));
}

// Each contract here is well formed by itself; it is the references between files that make the
// baseline unusable.
TEST(BaselineContents, DanglingReferencesAndCyclesMakeTheBaselineInvalid) {
  const std::pair<const char*, const char*> cases[] = {
      // The model the contract refers to does not exist at the ref.
      {"", "Reference 'common.Money' cannot be resolved. at orders/get_order.yaml:response.body.properties.total.$ref"},
      // Two shared models referring to each other.
      {"contract_type: shared_model\nname: Money\ndescription: M.\nmodel:\n  type: object\n  properties:\n"
       "    next: $Other\n",
       "Reference cycle detected"},
  };
  for (auto [money, reason] : cases) {
    testing::GitRepo repo;
    repo.write(".tembro/contracts/orders/get_order.yaml", kGetOrder);
    // An empty text selects the dangling case: a model exists in the same directory, but under the
    // name Cash, so `common.Money` finds nothing. Otherwise Money refers to Other and Other back
    // to Money, which closes the cycle.
    if (*money != '\0') {
      repo.write(".tembro/models/common/money.yaml", money);
      repo.write(".tembro/models/common/other.yaml",
                 "contract_type: shared_model\nname: Other\ndescription: O.\nmodel:\n  type: object\n  properties:\n"
                 "    back: $common.Money\n");
    } else {
      // A model under another name only.
      repo.write(".tembro/models/common/cash.yaml",
                 "contract_type: shared_model\nname: Cash\ndescription: C.\nmodel:\n  type: object\n");
    }
    repo.commit("c");
    // The temporary recorder lives until `load` returns, which is long enough because the sources
    // that use it are gone by then.
    const BaselineLoad loaded = load(repo, "main", testing::RecordingGit());
    EXPECT_FALSE(loaded.snapshot.has_value());
    EXPECT_EQ(loaded.reason, "baseline-invalid");
    // The detail may hold more text around the finding, so the test looks for a part of it.
    EXPECT_NE(loaded.detail.value_or("").find(reason), std::string::npos) << loaded.detail.value_or("<none>");
  }
}

// Contracts and shared models at the ref are checked in full, as `validate`
// checks the current ones, from git and from a cache file alike.
TEST(BaselineContents, ContractsFailingTheFullCheckMakeTheBaselineInvalid) {
  std::string no_description = kGetOrder;
  // 24 is the length of "description: One order." with its newline, so the whole line goes and the
  // YAML stays well formed.
  no_description.replace(no_description.find("description: One order.\n"), 24, "");
  // The added line has no indent, so `colour` is a key of the contract itself and not of the
  // model's properties.
  std::string model_with_unknown_key = std::string(kMoney) + "colour: red\n";
  // The contract and model texts to commit, and a part of the detail expected for them. In each
  // case only one of the two files is at fault.
  struct Case {
    std::string contract;
    std::string model;
    const char* detail;
  };
  const Case cases[] = {
      {no_description, kMoney, "Missing required field 'description'. at orders/get_order.yaml:description"},
      {std::string(kGetOrder) + "errors: [{code: GONE, http_status: 99}]\n", kMoney,
       "must be within 400..599. at orders/get_order.yaml:errors[0].http_status"},
      {kGetOrder, model_with_unknown_key, "Unknown field 'colour' in contract. at common/money.yaml"},
  };
  // A new repository for each case keeps files of an earlier one out of the commit.
  for (const Case& c : cases) {
    testing::GitRepo repo;
    repo.write(".tembro/contracts/orders/get_order.yaml", c.contract);
    repo.write(".tembro/models/common/money.yaml", c.model);
    repo.commit("c");
    const BaselineLoad from_git = load(repo, "main", testing::RecordingGit());
    EXPECT_FALSE(from_git.snapshot.has_value());
    EXPECT_EQ(from_git.reason, "baseline-invalid");
    EXPECT_NE(from_git.detail.value_or("").find(c.detail), std::string::npos) << from_git.detail.value_or("<none>");
  }

  // A cache file holding a contract that fails the check: git is not asked.
  testing::GitRepo repo;
  repo.write(".tembro/contracts/orders/get_order.yaml", kGetOrder);
  repo.write(".tembro/models/common/money.yaml", kMoney);
  repo.commit("c");
  // The JSON has the right shape, a map of contracts by path, so the file is accepted as the
  // source and only then fails the contract check. Files of the wrong shape are passed over for
  // git, as the next test shows.
  repo.write(".tembro/cache/baseline/v1.json",
             R"({"operations": {}, "contracts": {"a/b.yaml": {"method": "GET", "auth": "basic"}}})");
  testing::RecordingGit git;
  const BaselineLoad cached = load(repo, "v1", git);
  // A failed check ends the search: the result is invalid and git is never tried as a second
  // source.
  EXPECT_TRUE(git.calls.empty());
  EXPECT_FALSE(cached.snapshot.has_value());
  EXPECT_EQ(cached.reason, "baseline-invalid");
  EXPECT_NE(cached.detail.value_or("").find(" at a/b.yaml"), std::string::npos) << cached.detail.value_or("<none>");
}

// Follows one ref through three kinds of cache file: one with contracts, one with fingerprints
// only and one that is malformed. All use the file name for "v1", so each write replaces the one
// before.
TEST(BaselineContents, CacheFilesOldAndNew) {
  testing::GitRepo repo;
  repo.write(".tembro/contracts/orders/get_order.yaml", kGetOrder);
  repo.write(".tembro/models/common/money.yaml", kMoney);
  repo.commit("first");
  // The tag lets `save` read the ref from git, and later lets git step in when the cache file is
  // malformed.
  repo.git({"tag", "v1"});

  // `baseline save` writes the new form; reading it needs no git at all.
  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  testing::RecordingGit git;
  const GitBaselineSource history(git);
  const CacheBaselineSource cache(file_system);
  const BaselineService service(config_loader, {cache, history});
  // No cache file exists yet, so the contents have to come from git at the tag.
  const BaselineSaveResult saved = service.save(repo.root(), std::string("v1"));
  EXPECT_EQ(saved.cache_file, repo.root() / ".tembro/cache/baseline/v1.json");
  EXPECT_EQ(saved.operations, 1u);
  EXPECT_EQ(saved.shared_models, 1u);
  // Drops the commands that `save` caused, so that the check below speaks for `load` alone.
  git.calls.clear();
  const BaselineLoad cached = load(repo, "v1", git);
  EXPECT_TRUE(git.calls.empty());
  ASSERT_TRUE(cached.snapshot.has_value());
  EXPECT_EQ(cached.snapshot->source, "cache");
  ASSERT_NE(cached.snapshot->contracts, nullptr);
  // The id comes from the contract's relative path: `orders/get_order.yaml` becomes
  // `orders_get_order`.
  EXPECT_EQ(cached.snapshot->contracts->operations.at(0).operation_id, "orders_get_order");
  EXPECT_EQ(cached.snapshot->contracts->shared_models.size(), 1u);
  const BaselineShowResult shown = service.show(repo.root(), std::string("v1"));
  EXPECT_TRUE(shown.holds_contracts);
  EXPECT_EQ(shown.operation_ids, (std::vector<std::string>{"orders_get_order"}));

  // A file with fingerprints only is still a snapshot, without contracts.
  repo.write(".tembro/cache/baseline/v1.json", R"({"operations": {"orders_get_order": "abc"}})");
  const BaselineLoad old_form = load(repo, "v1", git);
  ASSERT_TRUE(old_form.snapshot.has_value());
  EXPECT_EQ(old_form.snapshot->source, "cache");
  // A null `contracts` tells a file with fingerprints only from one whose contract list is empty.
  // Git could supply the contracts for this tag, but the cache still wins.
  EXPECT_EQ(old_form.snapshot->contracts, nullptr);
  EXPECT_FALSE(service.show(repo.root(), std::string("v1")).holds_contracts);

  // Contracts of the wrong kind spoil the file: git is asked instead.
  for (const char* bad : {R"({"operations": {}, "contracts": []})", R"({"operations": {}, "contracts": {"a": 1}})",
                          R"({"operations": {}, "contracts": {}, "models": "x"})"}) {
    // The bad values are a list instead of a map, a number in place of a contract, and a text in
    // place of the models.
    repo.write(".tembro/cache/baseline/v1.json", bad);
    git.calls.clear();
    const BaselineLoad fallback = load(repo, "v1", git);
    ASSERT_TRUE(fallback.snapshot.has_value()) << bad;
    // "vcs" as the source proves that the snapshot came from git and not from the file just
    // written.
    EXPECT_EQ(fallback.snapshot->source, "vcs") << bad;
  }
}

// The committed contract and model are valid, so the unknown ref is the only reason for the
// errors.
TEST(BaselineService, AnUnknownRefIsAnErrorAndWritesNothing) {
  testing::GitRepo repo;
  repo.write(".tembro/contracts/orders/get_order.yaml", kGetOrder);
  repo.write(".tembro/models/common/money.yaml", kMoney);
  repo.commit("first");
  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const testing::RecordingGit git;  // the service keeps a reference to it
  const GitBaselineSource history(git);
  const CacheBaselineSource cache(file_system);
  const BaselineService service(config_loader, {cache, history});
  EXPECT_THROW(service.save(repo.root(), std::string("no-such-tag")), InvalidValueError);
  // Not even the directory may appear, so the ref has to be resolved before anything is created on
  // disk.
  EXPECT_FALSE(fs::exists(repo.root() / ".tembro/cache"));
  EXPECT_THROW(service.show(repo.root(), std::string("no-such-tag")), InvalidValueError);
  // Without --ref the release state names the ref; without one either, an error.
  EXPECT_THROW(service.save(repo.root(), std::nullopt), InvalidValueError);
}

}  // namespace
}  // namespace tembro
