/*
 * Checks how recalled runs survive being written as text and read back, and how a growing list of
 * them is ordered and cut. The first test sends two runs through the writer and the parser, then
 * hands altered copies of that text to the same parser. The second adds runs one by one and
 * compares only their keys.
 */
#include "application/services/run_recall_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tembro::testing {
namespace {

std::vector<std::string> keys(const std::vector<RecalledRun>& runs) {
  std::vector<std::string> out;
  for (const RecalledRun& run : runs) out.push_back(run.key);
  return out;
}

TEST(RunRecallFile, TextRoundTripsAndDamageIsSeen) {
  // Carriage returns and controls survive: the file is read as text, whose
  // line ends are normalised.
  const std::vector<RecalledRun> runs = {{"k1", 1, "Drift\r\nx\x01y\n", "hint\n"}, {"k2", 0, "", ""}};
  const std::string text = recalled_runs_text(runs);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::vector<RecalledRun> back = parse_recalled_runs(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].key, "k1");
  EXPECT_EQ(back[0].status, 1);
  EXPECT_EQ(back[0].out, runs[0].out);
  EXPECT_EQ(back[0].err, "hint\n");
  EXPECT_EQ(back[1].key, "k2");

  std::string damaged = text;
  // The replacement has the same length, so the layout stays intact and only the content can give
  // the damage away.
  damaged.replace(damaged.find("Drift"), 5, "Drain");
  const std::string cases[] = {
      damaged,
      text.substr(0, text.size() / 2),
      "",
      "[]",
      "{\"format\":\"tembro run recall 2\",\"runs\":[],\"digest\":\"x\"}",
  };
  for (const std::string& bad : cases) EXPECT_TRUE(parse_recalled_runs(bad).empty()) << bad;
}

TEST(RunRecallFile, TheLatestRunComesFirstAndTheOldestMakesWay) {
  std::vector<RecalledRun> runs;
  // Ten runs go in and eight stay: k0 and k1 drop off the end.
  for (int i = 0; i < 10; ++i) runs = with_recalled_run(std::move(runs), {"k" + std::to_string(i), 0, "", ""});
  EXPECT_EQ(keys(runs), (std::vector<std::string>{"k9", "k8", "k7", "k6", "k5", "k4", "k3", "k2"}));
  // A key already held moves to the front with its new result, so the list stays at eight and k2
  // survives.
  runs = with_recalled_run(std::move(runs), {"k5", 1, "again", ""});
  EXPECT_EQ(keys(runs), (std::vector<std::string>{"k5", "k9", "k8", "k7", "k6", "k4", "k3", "k2"}));
  EXPECT_EQ(runs[0].out, "again");
}

}  // namespace
}  // namespace tembro::testing
