/*
 * Checks how include and exclude patterns choose operations, from validation through single
 * matches to the final selection. Patterns are shell globs tested against the whole operation id
 * or the whole contract path. Validation reports blank and malformed patterns by their position,
 * while the matcher accepts even a malformed pattern and gives it a literal meaning. The selection
 * starts from the included operations, or from all when no include is given, and then drops the
 * excluded ones.
 */
#include "application/services/endpoint_filters.h"

#include <gtest/gtest.h>

namespace tembro {
namespace {

// The caller passes the diagnostic code in, and each diagnostic must carry it unchanged.
constexpr const char* CODE = "generation.invalid-endpoint-pattern";

Operation op(const char* id, const char* relpath) {
  Operation operation;
  operation.operation_id = id;
  operation.contract_relpath = relpath;
  return operation;
}

// Reduces operations to their ids so that one comparison covers both which were selected and in
// what order.
std::vector<std::string> ids(const std::vector<Operation>& operations) {
  std::vector<std::string> out;
  for (const auto& operation : operations) out.push_back(operation.operation_id);
  return out;
}

TEST(EndpointFilters, ValidationReportsEveryBadPatternIncludesFirst) {
  // The index in a location counts all patterns of that option, good ones included: "billing_*" is
  // include 0 and is not reported, so the blank one is include 1. Text of spaces alone counts as
  // empty.
  EndpointFilters filters = EndpointFilters::from_cli({"billing_*", "  ", "[abc"}, {"a-[b", "", "a-\\[b", "[a]b"});
  std::vector<GenerationDiagnostic> found = validate_endpoint_filters(filters, CODE);
  std::vector<std::string> lines;
  // The message goes after the bar, so the expected lines, which end in the bar, also require it
  // to be empty.
  for (const auto& d : found) lines.push_back(d.code + " " + d.location + " " + d.detail + "|" + d.message);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "generation.invalid-endpoint-pattern include-endpoint[1] pattern must be non-empty|",
                       "generation.invalid-endpoint-pattern include-endpoint[2] malformed glob pattern|",
                       "generation.invalid-endpoint-pattern exclude-endpoint[0] malformed glob pattern|",
                       "generation.invalid-endpoint-pattern exclude-endpoint[1] pattern must be non-empty|",
                   }));
  EXPECT_TRUE(validate_endpoint_filters(EndpointFilters{}, CODE).empty());
}

TEST(EndpointFilters, MalformedGlobIsAnOpenCharacterSet) {
  // In "[[a]" the second bracket is an ordinary member and the set closes; in "[a][b" the second
  // set stays open. Here a backslash does escape: "\[" opens no set and "\]" closes none, unlike
  // in wildcard_matches, where it is a plain character.
  const std::pair<const char*, bool> cases[] = {
      {"[abc", true}, {"a-[b", true},  {"a-\\[b", false}, {"[a]b", false}, {"[[a]", false},
      {"a]", false},  {"[a][b", true}, {"\\", false},     {"[a\\]", true}, {"billing_*", false},
  };
  for (auto [pattern, malformed] : cases) EXPECT_EQ(has_malformed_glob(pattern), malformed) << pattern;
}

TEST(EndpointFilters, ShellWildcardMatchesTheWholeText) {
  // Edge cases of sets: a "]" right after "[" or "[!" is a member and does not close the set, a
  // trailing "-" stands for itself, and a reversed range such as z-a matches nothing. A star may
  // match no text at all, as "billing_*" does with "billing_".
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"billing_*", "billing_get_invoice", true},
      {"billing_*", "billing_", true},
      {"Billing_*", "billing_get", false},
      {"billing", "billing_get", false},
      {"*", "", true},
      {"billing/*", "billing/get_invoice.yaml", true},
      {"*.yaml", "billing/eu/get.yaml", true},  // `*` crosses "/"
      {"b*g*e", "billing/get_invoice", true},
      {"b*g*x", "billing/get_invoice", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a/c", true},
      {"caf?", "café", true},  // one character, not one byte
      {"[bu]*", "users_list", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "bx", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[z-a]", "m", false},
      {"[abc", "[abc", true},  // an unclosed set stands for itself
      {"[abc", "a", false},
      {"a\\*", "a\\bc", true},  // the backslash is an ordinary character
      {"a\\*", "a*", false},
      {"*_get*", "billing_get_invoice", true},
      {"***a", "bba", true},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcard_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(EndpointFilters, OperationMatchesByIdOrContractPath) {
  Operation invoice = op("billing_get_invoice", "billing/get_invoice.yaml");
  EXPECT_TRUE(operation_matches_pattern(invoice, "billing_*"));
  EXPECT_TRUE(operation_matches_pattern(invoice, "billing/*"));
  EXPECT_TRUE(operation_matches_pattern(invoice, "*/get_invoice.yaml"));
  EXPECT_FALSE(operation_matches_pattern(invoice, "Billing_*"));
  EXPECT_FALSE(operation_matches_pattern(invoice, "billing/get_invoice"));
}

TEST(EndpointFilters, SelectionKeepsOrderAndExcludeWins) {
  const std::vector<Operation> operations = {
      op("users_list", "users/list.yaml"),
      op("billing_get_invoice", "billing/get_invoice.yaml"),
      op("billing_delete_invoice", "billing/delete_invoice.yaml"),
      op("billing_delete_all", "billing/delete_all.yaml"),
      op("billing_create", "billing/create.yaml"),
  };
  struct Case {
    std::vector<std::string> include, exclude, selected;
  } cases[] = {
      {{}, {}, {"users_list", "billing_get_invoice", "billing_delete_invoice", "billing_delete_all", "billing_create"}},
      {{"billing_*"}, {"billing_delete_*"}, {"billing_get_invoice", "billing_create"}},
      {{}, {"billing/*"}, {"users_list"}},
      {{"billing_create", "users/*"}, {}, {"users_list", "billing_create"}},
      {{"billing_create"}, {"billing_create"}, {}},
      {{"nothing*"}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(apply_endpoint_filters(operations, EndpointFilters{c.include, c.exclude})), c.selected);
  }
}

}  // namespace
}  // namespace tembro
