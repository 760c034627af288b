#include "application/services/validate_service.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/models/errors.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// Returns prepared documents by root. A root without an entry yields an empty list, so a test can
// leave out directories it does not care about.
class FakeDocumentLoader : public ContractDocumentLoaderPort {
 public:
  std::map<fs::path, std::vector<ContractDocument>> by_root;
  // Mutable because the port's load method is const, yet each call has to be recorded.
  mutable std::vector<fs::path> asked;

  std::vector<ContractDocument> load_documents(const fs::path& root) const override {
    asked.push_back(root);
    const auto found = by_root.find(root);
    return found == by_root.end() ? std::vector<ContractDocument>{} : found->second;
  }
};

// Serves a configuration that a test can edit, or fails on demand. The project path passed to it
// is ignored.
class FakeConfigLoader : public ConfigLoaderPort {
 public:
  TembroConfig config;
  bool broken = false;
  TembroConfig load(const fs::path&) const override {
    if (broken) throw InvalidValueError("Invalid configuration in '/p/.tembro/config.toml': bad");
    return config;
  }
  // No test here supplies a release state, so a call ends in an exception instead of returning
  // made-up data.
  ReleaseState load_release_state(const fs::path&, const TembroConfig&) const override {
    throw InvalidValueError("Release state file not found: /p/.tembro/release-state.json");
  }
  std::vector<AcceptEntry> load_compatibility_accept_list(const fs::path&) const override { return {}; }
};

Value t(const char* text) { return Value::text(text); }

// A minimal contract that passes validation without findings. The position of auth, index 2,
// matters to the test that breaks it.
Value valid_operation(const char* path) {
  return Value::map({
      {t("method"), t("GET")},
      {t("path"), t(path)},
      {t("auth"), t("public")},
      {t("description"), t("Read.")},
      {t("intent"), t("read")},
      {t("access_pattern"), t("none")},
      {t("response"),
       Value::map({{t("status"), Value::integer(200)}, {t("body"), Value::map({{t("type"), t("object")}})}})},
      {t("errors"), Value::list({})},
  });
}

// A file that could not be parsed is modelled by passing nullopt as data together with the
// parser's message.
ContractDocument document(const fs::path& root, const char* relpath, std::optional<Value> data,
                          std::optional<std::string> parse_error = std::nullopt) {
  return ContractDocument{root / relpath, relpath, std::move(data), std::move(parse_error)};
}

TEST(ValidateService, ReadsConfiguredDirectoriesAndBuildsOperations) {
  FakeConfigLoader config;
  // One directory is relative and one absolute: the first must be resolved against the project
  // root /p, giving /p/api/contracts, and the second must stay as it is.
  config.config.inputs.contracts_dir = "api/contracts";
  config.config.inputs.shared_models_dir = "/abs/models";
  FakeDocumentLoader loader;
  const fs::path contracts = "/p/api/contracts";
  loader.by_root[contracts] = {document(contracts, "users/get.yaml", valid_operation("/users")),
                               document(contracts, "ping.yaml", valid_operation("/ping"))};
  // A valid operation contract below the shared models directory never becomes an operation.
  loader.by_root["/abs/models"] = {document("/abs/models", "stray/get.yaml", valid_operation("/stray"))};

  const ValidationResult result = ValidateService(loader, config).run("/p");

  // Comparing the whole list also proves that each directory is loaded once, contracts before
  // shared models.
  EXPECT_EQ(loader.asked, (std::vector<fs::path>{contracts, "/abs/models"}));
  ASSERT_EQ(result.operations.size(), 2u);
  // The identifier comes from the relative path: users/get.yaml becomes users_get. It stands
  // before ping, so operations keep the order of the loader and are not sorted by identifier.
  EXPECT_EQ(result.operations[0].operation_id, "users_get");
  EXPECT_EQ(result.operations[0].contract_relpath, "users/get.yaml");
  EXPECT_EQ(result.operations[0].contract.path, "/users");
  EXPECT_EQ(result.operations[1].operation_id, "ping");
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, "SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH");
  EXPECT_EQ(result.diagnostics[0].location, "stray/get.yaml");
}

TEST(ValidateService, ParseFailureDoesNotStopOtherDocumentsAndFindingsAreSorted) {
  FakeConfigLoader config;
  FakeDocumentLoader loader;
  // The configuration is untouched here, so this is the default contracts directory below /p.
  const fs::path contracts = "/p/.tembro/contracts";
  Value bad_auth = valid_operation("/b");
  {
    ValueEntries entries(bad_auth.entries().begin(), bad_auth.entries().end());
    // Replaces the value of auth, the third member, with one that the validator rejects.
    entries[2].second = t("secret");
    bad_auth = Value::map(std::move(entries));
  }
  // The documents are not in location order, b before a, so the expected order of the findings can
  // come only from sorting.
  loader.by_root[contracts] = {
      document(contracts, "b/bad.yaml", bad_auth),
      document(contracts, "a/broken.yaml", std::nullopt, "mapping values are not allowed here"),
      document(contracts, "c/fine.yaml", valid_operation("/c")),
  };

  const ValidationResult result = ValidateService(loader, config).run("/p");

  ASSERT_EQ(result.operations.size(), 1u);
  EXPECT_EQ(result.operations[0].operation_id, "c_fine");
  ASSERT_EQ(result.diagnostics.size(), 2u);
  EXPECT_EQ(result.diagnostics[0].location, "a/broken.yaml");
  EXPECT_EQ(result.diagnostics[0].message, "Invalid YAML: mapping values are not allowed here");
  // A finding about one member adds its name to the file's path, whereas the parse failure above
  // names the file alone.
  EXPECT_EQ(result.diagnostics[1].location, "b/bad.yaml:auth");
  EXPECT_TRUE(result.has_errors());
}

TEST(ValidateService, ConfigurationErrorIsNotCaught) {
  FakeConfigLoader config;
  config.broken = true;
  FakeDocumentLoader loader;
  EXPECT_THROW(ValidateService(loader, config).run("/p"), InvalidValueError);
  // The configuration is read first, so when that fails no directory may have been touched.
  EXPECT_TRUE(loader.asked.empty());
}

}  // namespace
}  // namespace tembro
