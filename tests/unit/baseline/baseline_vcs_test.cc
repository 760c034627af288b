/*
 * Loads baselines from real git repositories built in temporary directories and checks what comes
 * back. A test writes and commits contracts, then loads them by ref through GitBaselineSource; the
 * result is either a snapshot mapping operation ids to fingerprints, or a reason with a detail.
 * Expected fingerprints are computed from the same YAML texts with the same builder and
 * fingerprint function, so the tests compare the two routes. RecordingGit keeps the argument
 * lists, which lets a test count git calls or show that none was made. The last test puts the
 * cache in front of git.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/services/baseline_snapshot.h"
#include "core/rules/generation/fingerprints.h"
#include "infrastructure/baseline/cache_baseline_source.h"
#include "infrastructure/baseline/git_baseline_source.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/yaml/yaml_reader.h"
#include "unit/baseline/git_repo.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// Gives its response schema under content, while kOrder puts it under body, so the two together
// take both forms through git.
const char* const kHealth =
    "method: GET\npath: /health\nauth: public\ndescription: Reports that the service is up.\n"
    "intent: read\naccess_pattern: none\n"
    "response:\n  status: 200\n  content:\n    media_type: application/json\n    schema:\n      type: object\n"
    "errors: []\n";

const char* const kOrder =
    "method: GET\npath: /orders\nauth: public\ndescription: Lists orders.\nintent: read\naccess_pattern: none\n"
    "response:\n  status: 200\n  body:\n    type: object\n    example: {}\n"
    "errors:\n  - code: ORDER_MISSING\n    http_status: 404\n";

// Takes the text straight to a fingerprint, with no git in between, giving the value a load must
// reproduce. The text must parse, as the result is dereferenced unchecked.
std::string fingerprint_of(std::string_view relpath, const char* yaml) {
  return compatibility_contract_fingerprint(
      build_operation_from_contract_data(relpath, *parse_yaml_document(yaml).value));
}

// `contracts` is joined to the project unnormalised, so a test can pass a path with `..` in it and
// leave the refusal to the loader.
BaselineLoad from_vcs(const fs::path& project, std::string_view ref, const GitCommandRunnerPort& git,
                      const fs::path& contracts = ".tembro/contracts") {
  return load_baseline_snapshot_from_vcs(GitBaselineSource(git), {project, project / contracts, std::nullopt}, ref,
                                         build_operation_from_contract_data, compatibility_contract_fingerprint);
}

std::string reason_of(const BaselineLoad& load) {
  EXPECT_FALSE(load.snapshot.has_value());
  return load.reason.value_or("<none>");
}

TEST(BaselineFromGit, TagsAndCommitIdsOfEveryForm) {
  testing::GitRepo repo;
  repo.write(".tembro/contracts/system/health.yaml", kHealth);
  repo.write(".tembro/contracts/orders/list.yaml", kOrder);
  repo.write(".tembro/contracts/orders/legacy.yml", kOrder);  // only .yaml files are contracts
  // Taken before the edits below, so this id and the two tags must go on giving the old contents.
  const std::string first = repo.commit("first");
  repo.git({"tag", "v1"});
  repo.git({"tag", "-a", "v1-annotated", "-m", "annotated"});
  // An extra `summary` key leaves the fingerprint as it was, which the orders_list comparison with
  // main checks.
  repo.write(".tembro/contracts/orders/list.yaml", std::string(kOrder) + "summary: ignored\n");
  // kHealth already has a description, so this file holds the key twice; the changed fingerprint
  // expected further down rests on the second value counting.
  repo.write(".tembro/contracts/system/health.yaml", std::string(kHealth) + "# edited\ndescription: Changed.\n");
  repo.commit("second");

  const NormalizedModel expected = {{"orders_list", fingerprint_of("orders/list.yaml", kOrder)},
                                    {"system_health", fingerprint_of("system/health.yaml", kHealth)}};
  testing::RecordingGit git;
  // Lightweight tag, annotated tag, full id and an id shortened to seven characters all lead to
  // the first commit.
  for (const std::string& ref : {std::string("v1"), std::string("v1-annotated"), first, first.substr(0, 7)}) {
    const BaselineLoad load = from_vcs(repo.root(), ref, git);
    ASSERT_TRUE(load.snapshot.has_value()) << ref;
    // A load straight from git reports success with an empty reason, whereas
    // load_baseline_snapshot leaves the reason unset, as the last test checks.
    EXPECT_EQ(load.reason, "") << ref;
    EXPECT_EQ(load.snapshot->baseline_ref, ref);
    EXPECT_EQ(load.snapshot->source, "vcs");
    EXPECT_EQ(load.snapshot->operations, expected) << ref;
  }
  // The later commit differs in the description only: a different fingerprint.
  const BaselineLoad head = from_vcs(repo.root(), "main", git);
  ASSERT_TRUE(head.snapshot.has_value());
  EXPECT_NE(head.snapshot->operations.at("system_health"), expected.at("system_health"));
  EXPECT_EQ(head.snapshot->operations.at("orders_list"), expected.at("orders_list"));
  // git is only ever given argument lists, each ref as one argument; every
  // load is one listing and one batch read, however many files there are.
  EXPECT_EQ(git.calls.front(), (std::vector<std::string>{"ls-tree", "-r", "-z", "v1", "--", ".tembro/contracts"}));
  // Two calls for each of five loads: the four refs in the loop, and main.
  EXPECT_EQ(git.calls.size(), 2u * 5u);
  EXPECT_EQ(git.calls[1], (std::vector<std::string>{"cat-file", "--batch"}));
}

TEST(BaselineFromGit, AnUnchangedContractMatchesItsCurrentFingerprint) {
  testing::GitRepo repo;
  repo.write(".tembro/contracts/system/health.yaml", kHealth);
  repo.commit("first");
  // Reads the work tree, which is unchanged since the commit, so both routes see the same text.
  const std::vector<Operation> current = YamlContractLoader().load(repo.root() / ".tembro/contracts");
  ASSERT_EQ(current.size(), 1u);
  const BaselineLoad load = from_vcs(repo.root(), "main", testing::RecordingGit());
  ASSERT_TRUE(load.snapshot.has_value());
  EXPECT_EQ(load.snapshot->operations.at("system_health"), compatibility_contract_fingerprint(current[0]));
}

TEST(BaselineFromGit, AProjectBelowTheTopOfItsRepository) {
  testing::GitRepo repo;
  repo.write("services/api/.tembro/contracts/system/health.yaml", kHealth);
  repo.write("services/api/.tembro/contracts/caf\xc3\xa9/menu.yaml", kOrder);  // a name git would quote
  repo.write("services/other/.tembro/contracts/x/y.yaml", kOrder);
  repo.write(".tembro/contracts/top/level.yaml", kOrder);
  repo.commit("monorepo");
  const BaselineLoad load = from_vcs(repo.root() / "services/api", "main", testing::RecordingGit());
  ASSERT_TRUE(load.snapshot.has_value()) << load.reason.value_or("");
  // The contracts of services/other and those at the top are absent, so the listing stays within
  // the given project. The keys are relative to its own contracts directory, with no trace of
  // services/api.
  EXPECT_EQ(load.snapshot->operations,
            (NormalizedModel{{"caf\xc3\xa9_menu", fingerprint_of("café/menu.yaml", kOrder)},
                             {"system_health", fingerprint_of("system/health.yaml", kHealth)}}));
}

TEST(BaselineFromGit, ReasonsWhenNoSnapshotCanBeHad) {
  testing::GitRepo repo;
  repo.write("README", "no contracts yet\n");
  // README is written but not yet added, so this first commit is empty; the next one adds it. Both
  // come before any contract.
  repo.git({"commit", "-q", "--allow-empty", "-m", "empty"});
  repo.commit("readme");
  repo.git({"tag", "before-contracts"});
  repo.write(".tembro/contracts/system/health.yaml", kHealth);
  repo.commit("contracts");
  testing::RecordingGit git;
  EXPECT_EQ(reason_of(from_vcs(repo.root(), "before-contracts", git)), "baseline-missing");
  EXPECT_EQ(reason_of(from_vcs(repo.root(), "no-such-tag", git)), "baseline-missing");
  // It has the form of a shortened commit id but names no commit here, and counts as missing just
  // like an unknown tag.
  EXPECT_EQ(reason_of(from_vcs(repo.root(), "abcdef1234567", git)), "baseline-missing");

  // A contracts directory outside the project is refused before git is asked.
  git.calls.clear();
  EXPECT_EQ(reason_of(from_vcs(repo.root(), "main", git, "../elsewhere")), "baseline-invalid");
  // This one starts inside the project: sub/../../x comes down to ../x, so the whole path has to
  // be resolved before it is judged.
  EXPECT_EQ(reason_of(from_vcs(repo.root(), "main", git, "sub/../../x")), "baseline-invalid");
  EXPECT_TRUE(git.calls.empty());

  testing::TempDir outside;  // not inside any work tree
  EXPECT_EQ(reason_of(from_vcs(outside.path(), "main", git)), "baseline-invalid");
}

TEST(BaselineFromGit, ContractsThatCannotBeRead) {
  // Every invalid baseline names what is wrong and the file it is in.
  const struct {
    const char* content;
    const char* reason;
    const char* detail;
  } cases[] = {
      {"", "baseline-missing", nullptr},
      {"\n   \n", "baseline-missing", nullptr},
      {"- a\n- b\n", "baseline-invalid", "Contract root must be a mapping object. at b/broken.yaml"},
      {"method: GET\nauth: basic\n", "baseline-invalid", " at b/broken.yaml"},
      {"response:\n  status: abc\n", "baseline-invalid", " at b/broken.yaml"},
      {"key: [unclosed\n", "baseline-invalid", "Invalid YAML: "},
      {"plain text\n", "baseline-invalid", "Contract root must be a mapping object. at b/broken.yaml"},
      // Conflicting error examples: the fingerprint cannot be computed.
      {"errors:\n  - code: X\n    http_status: 400\n    example: {a: 1}\n    body:\n      type: object\n"
       "      example: {a: 2}\n",
       "baseline-invalid", nullptr},
      {"\xff\xfe binary", "baseline-invalid", "Invalid YAML: not UTF-8 text at b/broken.yaml"},
  };
  // A new repository for each case keeps the bad files apart. The good contract beside each shows
  // that one unreadable or blank file is enough to withhold the snapshot.
  for (const auto& c : cases) {
    testing::GitRepo repo;
    repo.write(".tembro/contracts/a/fine.yaml", kHealth);
    repo.write(".tembro/contracts/b/broken.yaml", c.content);
    repo.commit("broken");
    const BaselineLoad loaded = from_vcs(repo.root(), "main", testing::RecordingGit());
    EXPECT_EQ(reason_of(loaded), c.reason) << c.content;
    if (c.detail != nullptr) {
      EXPECT_NE(loaded.detail.value_or("").find(c.detail), std::string::npos)
          << c.content << " -> " << loaded.detail.value_or("<none>");
    }
  }
  // The reader's own words and the place it stopped, then the file.
  testing::GitRepo repo;
  repo.write(".tembro/contracts/b/broken.yaml", "key: [unclosed\n");
  repo.commit("broken");
  const std::string detail = from_vcs(repo.root(), "main", testing::RecordingGit()).detail.value_or("");
  EXPECT_TRUE(detail.starts_with("Invalid YAML: ")) << detail;
  EXPECT_NE(detail.find("line "), std::string::npos) << detail;
  EXPECT_TRUE(detail.ends_with(" at b/broken.yaml")) << detail;
}

TEST(BaselineSnapshot, CacheFirstThenGit) {
  testing::GitRepo repo;
  repo.write(".tembro/contracts/system/health.yaml", kHealth);
  repo.commit("first");
  repo.git({"tag", "release/1.2"});
  LocalFileSystem fs;
  testing::RecordingGit git;
  // The two sources are temporaries that last until the load returns, while `fs` and `git` outlive
  // them, so `git.calls` adds up across loads until it is cleared.
  auto load = [&](const std::optional<std::string>& ref) {
    return load_baseline_snapshot({CacheBaselineSource(fs), GitBaselineSource(git)},
                                  {repo.root(), repo.root() / ".tembro/contracts", std::nullopt}, ref,
                                  build_operation_from_contract_data, compatibility_contract_fingerprint);
  };

  const BaselineLoad none = load(std::nullopt);
  EXPECT_EQ(reason_of(none), "baseline-missing");

  const BaselineLoad from_git = load("release/1.2");
  ASSERT_TRUE(from_git.snapshot.has_value());
  EXPECT_EQ(from_git.snapshot->source, "vcs");
  EXPECT_EQ(from_git.reason, std::nullopt);

  const std::string fingerprint(64, 'a');
  // The slash of release/1.2 becomes an underscore in the cache's file name. The `ref` stored
  // inside has no effect: the snapshot carries the ref that was asked for.
  repo.write(".tembro/cache/baseline/release_1.2.json",
             R"({"ref": "ignored", "operations": {"billing_get_invoice": ")" + fingerprint + "\"}}");
  git.calls.clear();
  const BaselineLoad cached = load("release/1.2");
  ASSERT_TRUE(cached.snapshot.has_value());
  EXPECT_EQ(cached.reason, std::nullopt);
  EXPECT_EQ(cached.snapshot->source, "cache");
  EXPECT_EQ(cached.snapshot->baseline_ref, "release/1.2");
  // No such contract is committed, so this entry can only come from the cache file.
  EXPECT_EQ(cached.snapshot->operations, (NormalizedModel{{"billing_get_invoice", fingerprint}}));
  EXPECT_TRUE(git.calls.empty());

  // One blank fingerprint spoils the whole file: git is asked instead.
  repo.write(".tembro/cache/baseline/release_1.2.json",
             R"({"operations": {"billing_get_invoice": ")" + fingerprint + R"(", "other": "  "}})");
  const BaselineLoad fallback = load("release/1.2");
  ASSERT_TRUE(fallback.snapshot.has_value());
  EXPECT_EQ(fallback.snapshot->source, "vcs");
  EXPECT_FALSE(git.calls.empty());
}

}  // namespace
}  // namespace tembro
