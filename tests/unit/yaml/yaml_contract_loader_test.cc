/*
 * Runs the YAML contract loader against real directory trees and checks both of its levels. The
 * document level walks a root, reads the YAML files in a fixed order and keeps unreadable ones
 * with their parse error. The operation level builds on such files, skips shared models, derives
 * ids and throws InvalidValueError for an invalid contract. Tests write their files through
 * TempTree first, then load, and compare relative paths or the error text.
 */
#include "infrastructure/contracts/yaml_contract_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/models/errors.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// A directory tree on disk, removed at the end of the test: the walk itself
// (hidden files, links, names) is what these tests check.
class TempTree {
 public:
  // The directory is named after the running test, so tests of different names don't share one. It
  // must be created inside a test body, because current_test_info() is null elsewhere. Leftovers
  // of an aborted run are removed first, or they would appear in the walk.
  TempTree() {
    root_ = fs::path(::testing::TempDir()) /
            ("yaml_loader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~TempTree() { fs::remove_all(root_); }

  // Binary mode keeps bytes and line ends exactly as given. The temporary stream closes at the end
  // of its statement, so the file is complete before a loader reads it.
  void write(const std::string& relpath, const std::string& text) const {
    fs::path path = root_ / relpath;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

std::vector<std::string> relpaths(const std::vector<ContractDocument>& documents) {
  // The generic form uses forward slashes, which keeps the expected lists independent of the
  // platform.
  std::vector<std::string> out;
  for (const auto& d : documents) out.push_back(d.contract_relpath.generic_string());
  return out;
}

TEST(LoadDocuments, CollectsYamlFilesInComponentWiseCodePointOrder) {
  TempTree tree;
  // Paths compare directory by directory: "a" sorts before "a-c", so a/b.yaml precedes a-c/x.yaml,
  // although '-' is below '/' in a plain string comparison. Capitals come before small letters.
  // The names health.yml, upper.YAML and notes.txt are left out, since just the exact suffix .yaml
  // counts.
  for (const char* path : {"a.yaml", "a-c/x.yaml", "a/b.yaml", "health.yml", "upper.YAML", ".hidden.yaml",
                           ".dir/z.yaml", "B.yaml", "\xc3\xa9.yaml", "z/notes.txt"}) {
    tree.write(path, "k: v\n");
  }
  // A directory whose name ends in .yaml must not be taken for a document.
  fs::create_directories(tree.root() / "dir.yaml");
  auto documents = YamlContractLoader().load_documents(tree.root());
  EXPECT_EQ(relpaths(documents), (std::vector<std::string>{".dir/z.yaml", ".hidden.yaml", "B.yaml", "a/b.yaml",
                                                           "a-c/x.yaml", "a.yaml", "\xc3\xa9.yaml"}));
  EXPECT_EQ(documents[5].source_path, tree.root() / "a.yaml");
}

TEST(LoadDocuments, ReadDocumentsChecksEachDocumentOnceAtItsPosition) {
  // Enough files that several threads read and check them.
  TempTree tree;
  constexpr std::size_t kFiles = 300;
  for (std::size_t i = 0; i < kFiles; ++i) tree.write("d/f" + std::to_string(1000 + i) + ".yaml", "k: v\n");
  std::size_t prepared = 0;
  std::vector<std::string> seen;
  // The check callback may run on several threads at once, hence atomic counters. The plain
  // strings in seen need no lock as long as each index is handled once, because the calls then
  // write different elements.
  std::vector<std::atomic<int>> checks(kFiles);
  auto documents = YamlContractLoader().read_documents(
      tree.root(),
      [&](std::size_t count) {
        prepared = count;
        // Sizing happens here, before the checks start; growing the vector during them would move
        // elements other threads are writing.
        seen.resize(count);
      },
      [&](std::size_t index, ContractDocument& document) {
        ++checks[index];
        seen[index] = document.contract_relpath.generic_string();
        // The document is passed by reference, so this replacement must show up in the returned
        // list.
        document.data = Value::text("checked");
      });
  ASSERT_EQ(prepared, kFiles);
  EXPECT_EQ(relpaths(documents), seen);
  for (std::size_t i = 0; i < kFiles; ++i) {
    EXPECT_EQ(checks[i].load(), 1) << i;
    EXPECT_EQ(documents[i].data, Value::text("checked")) << i;
  }
}

TEST(LoadDocuments, DoesNotDescendSymbolicLinksToDirectories) {
  TempTree tree;
  tree.write("real/op.yaml", "k: v\n");
  tree.write("outside/far.yaml", "k: v\n");
  fs::create_directory_symlink(tree.root() / "outside", tree.root() / "real" / "linked");
  // A link to a file is read under the link's own name, while the linked directory beside it is
  // not entered, so linked/far.yaml must not appear.
  fs::create_symlink(tree.root() / "outside" / "far.yaml", tree.root() / "real" / "file_link.yaml");
  auto documents = YamlContractLoader().load_documents(tree.root() / "real");
  EXPECT_EQ(relpaths(documents), (std::vector<std::string>{"file_link.yaml", "op.yaml"}));
}

TEST(LoadDocuments, KeepsWhatEachFileHolds) {
  TempTree tree;
  tree.write("empty.yaml", "");
  tree.write("comments.yaml", "# nothing here\n");
  tree.write("list.yaml", "- a\n- b\n");
  tree.write("scalar.yaml", "42\n");
  tree.write("broken.yaml", "a: [1,\n");
  tree.write("binary.yaml", "a: \xff\xfe\n");
  tree.write("two.yaml", "a: 1\n---\nb: 2\n");
  auto documents = YamlContractLoader().load_documents(tree.root());
  ASSERT_EQ(relpaths(documents), (std::vector<std::string>{"binary.yaml", "broken.yaml", "comments.yaml", "empty.yaml",
                                                           "list.yaml", "scalar.yaml", "two.yaml"}));
  // Indexes follow the sorted names: 0 is binary, 1 is broken and 6 is two. A file that fails to
  // parse keeps its place in the list, with an error instead of data.
  for (int i : {0, 1, 6}) {
    EXPECT_FALSE(documents[i].data) << i;
    EXPECT_TRUE(documents[i].parse_error) << i;
  }
  EXPECT_EQ(*documents[0].parse_error, "the file is not valid UTF-8 text");
  // Files without content become an empty map here, whereas the reader by itself gives null for
  // the same texts.
  for (int i : {2, 3}) {
    ASSERT_TRUE(documents[i].data) << i;
    EXPECT_TRUE(documents[i].data->is_map() && documents[i].data->size() == 0) << i;
  }
  EXPECT_TRUE(documents[4].data->is_list());
  EXPECT_EQ(documents[5].data->as_int(), 42);
  EXPECT_FALSE(documents[4].parse_error);
}

TEST(LoadDocuments, MissingRootGivesNothing) {
  TempTree tree;
  EXPECT_TRUE(YamlContractLoader().load_documents(tree.root() / "absent").empty());
  EXPECT_TRUE(YamlContractLoader().load(tree.root() / "absent").empty());
}

// Valid as it stands, with intent read allowing cached. Tests change it by searching for "method:
// GET", "auth: bearer" and "intent: read", so those texts must stay. The final line break lets a
// test append another top-level key.
constexpr const char* kValidContract = R"(method: GET
path: /users/{id}
auth: bearer
description: Get a user
intent: read
access_pattern: cached
request:
  path:
    type: object
    properties:
      id: {type: string, required: true}
response:
  status: 200
  content:
    media_type: application/json
    schema:
      type: object
      properties:
        id: {type: string}
errors:
  - code: NOT_FOUND
    http_status: 404
)";

// Gives the message of the InvalidValueError, or "no error" when loading succeeds. Other
// exceptions pass through and fail the calling test.
std::string load_error(const fs::path& root) {
  try {
    YamlContractLoader().load(root);
  } catch (const InvalidValueError& e) {
    return e.what();
  }
  return "no error";
}

TEST(LoadOperations, BuildsOperationsInDocumentOrderAndSkipsSharedModels) {
  TempTree tree;
  tree.write("users/get.yaml", kValidContract);
  tree.write("billing/eu/invoices/show.yaml", kValidContract);
  // The type is recognised despite the leading space and the capitals, so this file yields no
  // operation.
  tree.write("models/money.yaml", "contract_type: ' Shared_Model'\nname: Money\n");
  // A null contract_type counts as none given, so this file is still an operation.
  tree.write("typed/null_type.yaml", std::string(kValidContract) + "contract_type: ~\n");
  auto operations = YamlContractLoader().load(tree.root());
  ASSERT_EQ(operations.size(), 3u);
  EXPECT_EQ(operations[0].operation_id, "invoices_show");
  EXPECT_EQ(operations[0].contract_relpath.generic_string(), "billing/eu/invoices/show.yaml");
  EXPECT_EQ(operations[1].operation_id, "typed_null_type");
  EXPECT_EQ(operations[2].operation_id, "users_get");
  EXPECT_EQ(operations[2].contract.method, "GET");
  EXPECT_EQ(operations[2].contract.source_path, tree.root() / "users/get.yaml");
}

TEST(LoadOperations, FailsOnTheFirstInvalidContract) {
  TempTree tree;
  tree.write("a/valid.yaml", kValidContract);
  tree.write("b/broken.yaml", "method: [\n");
  tree.write("c/later.yaml", "method: GET\n");
  std::string error = load_error(tree.root());
  // rfind with position 0 matches at the start alone, which makes this a prefix check. The later
  // file is incomplete too, but the error must name b/broken.yaml.
  EXPECT_EQ(error.rfind("Invalid contract at b/broken.yaml: ", 0), 0u) << error;
}

TEST(LoadOperations, JoinsSchemaFindingsInOrder) {
  TempTree tree;
  std::string contract = kValidContract;
  // The numbers 11 and 12 are the lengths of the searched texts; they must change together with
  // them.
  contract.replace(contract.find("method: GET"), 11, "method: FETCH");
  contract.replace(contract.find("auth: bearer"), 12, "auth: token");
  tree.write("users/get.yaml", contract);
  std::string error = load_error(tree.root());
  EXPECT_EQ(error.rfind("Invalid contract at users/get.yaml: ", 0), 0u) << error;
  std::size_t method = error.find("method"), auth = error.find("auth");
  EXPECT_NE(error.find("; "), std::string::npos) << error;
  EXPECT_LT(method, auth) << error;
}

TEST(LoadOperations, RefusesAnAccessPatternTheIntentDoesNotAllow) {
  TempTree tree;
  std::string contract = kValidContract;
  // The contract still says cached, which the intent write does not allow.
  contract.replace(contract.find("intent: read"), 12, "intent: write");
  tree.write("users/get.yaml", contract);
  EXPECT_EQ(load_error(tree.root()),
            "Invalid contract at users/get.yaml: Field 'access_pattern' is incompatible with intent 'write'. "
            "Allowed values: imperative, none.");
}

}  // namespace
}  // namespace tembro
