#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_runner.h"
#include "unit/baseline/git_repo.h"

namespace tembro::testing {
namespace {

TEST(BaselineCommand, SavesAndShowsTheCacheOfARef) {
  GitRepo repo;
  repo.write(".tembro/contracts/orders/get_order.yaml",
             "method: GET\npath: /orders\nresponse:\n  status: 200\n  body: {type: object}\n");
  repo.commit("first");
  repo.git({"tag", "v1"});

  const CliResult missing = run_tembro({"baseline"}, {.cwd = repo.root()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("Missing argument 'ACTION'"), std::string::npos) << missing.err;
  EXPECT_EQ(run_tembro({"baseline", "drop"}, {.cwd = repo.root()}).status, 2);

  const CliResult unknown = run_tembro({"baseline", "save", "--ref", "v9"}, {.cwd = repo.root()});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("v9"), std::string::npos) << unknown.err;
  EXPECT_FALSE(std::filesystem::exists(repo.root() / ".tembro/cache"));

  const CliResult saved = run_tembro({"baseline", "save", "--ref", "v1"}, {.cwd = repo.root()});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "Saved baseline v1 to .tembro/cache/baseline/v1.json: 1 operations, 0 shared models\n");
  const CliResult shown = run_tembro({"baseline", "show", "--ref=v1"}, {.cwd = repo.root()});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out,
            "Baseline cache: .tembro/cache/baseline/v1.json\nRef: v1\nContracts: held (0 shared models)\n"
            "Operations: 1\n  orders_get_order\n");
}

}  // namespace
}  // namespace tembro::testing
