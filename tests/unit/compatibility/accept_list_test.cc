/*
 * Tests the accept list, with which a project tells the compatibility check that particular
 * changes are intended. The tests follow the data: YAML text becomes AcceptEntry values, their
 * location patterns are matched against change locations, and apply_accept_list rewrites a
 * classified report with them. Malformed input has to surface as InvalidValueError with a message
 * that names the file. The loader tests work on a real temporary directory, while the other tests
 * stay in memory.
 */
#include "core/rules/compatibility/accept_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/models/errors.h"
#include "infrastructure/config/compatibility_accept_file.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/yaml/yaml_reader.h"
#include "unit/platform/temp_dir.h"

namespace tembro {
namespace {

TEST(AcceptLocation, ExactTextOneSegmentStarsAndDeepStars) {
  const std::string location = "operation:orders_create_order/request/body/lines[]/quantity";
  const std::pair<const char*, bool> cases[] = {
      {"operation:orders_create_order/request/body/lines[]/quantity", true},
      {"operation:orders_create_order/request/body/lines[]/quantit", false},
      {"operation:orders_create_order/request/body/*/quantity", true},
      {"operation:orders_create_order/request/*/quantity", false},  // "*" stays within one segment
      {"operation:orders_create_order/**/quantity", true},
      {"operation:orders_create_order/**", true},
      {"operation:orders_*/request/**", true},
      {"operation:*", false},
      {"**", true},
      {"operation:orders_create_order/request/body/lines[]/quantity/**", false},
      {"operation:orders_create_order/request/body/lines[]/quantity**", true},  // "**" may match nothing
  };
  for (auto [pattern, expected] : cases) EXPECT_EQ(accept_location_matches(pattern, location), expected) << pattern;
  // A pattern of many stars against a long text that fails at the end ends at once.
  EXPECT_FALSE(accept_location_matches(std::string(2000, '*').replace(1, 1, "a") + "b", std::string(5000, 'a')));
}

// Dereferences the parsed value without a check, so the text passed in must be well-formed YAML.
// Text that does not parse is covered through load_compatibility_accept_list further down.
std::vector<AcceptEntry> parse(const std::string& text) {
  return parse_accept_list(*parse_yaml_document(text).value, "accept.yaml");
}

// Only InvalidValueError is caught; another exception type would escape the loop and fail the
// test. Entries are numbered from zero, so the stray 5 after one good entry is reported as
// accept[1].
TEST(AcceptListFile, MalformedListsNameTheFileAndTheEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"- a\n", "expected a mapping"},
      {"accept: {}\n", "'accept' must be a list"},
      {"accepted: []\n", "unknown key 'accepted'"},
      {"accept:\n  - code: x\n    location: y\n", "accept[0].reason must be a text that is not blank"},
      {"accept:\n  - code: x\n    location: y\n    reason: '  '\n", "accept[0].reason"},
      {"accept:\n  - code: x\n    location: y\n    reason: z\n  - 5\n", "accept[1] must be a mapping"},
      {"accept:\n  - {code: x, location: 3, reason: z}\n", "accept[0].location"},
      {"accept:\n  - {code: x, location: y, reason: z, expires: soon}\n", "accept[0].expires"},
      {"accept:\n  - {code: x, location: y, reason: z, expires: true}\n", "accept[0].expires"},
      {"accept:\n  - {code: x, location: y, reason: z, until: 3}\n", "unknown key 'until'"},
  };
  for (auto [text, message] : cases) {
    try {
      // Reaching the line after this call means that the text was accepted, which is itself the
      // failure.
      parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const InvalidValueError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("accept.yaml"), std::string::npos) << what;
      EXPECT_NE(what.find(message), std::string::npos) << what;
    }
  }
  // Shows the normalisation of a valid entry. The code written with underscores and no prefix
  // comes back hyphenated under "compatibility.", and the reason ' told ' loses its outer blanks.
  // An empty document is an empty list, not an error.
  const std::vector<AcceptEntry> entries = parse(
      "accept:\n  - {code: request_required_field_added, location: 'operation:a/**', reason: ' told ', "
      "expires: 4}\n");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].code, "compatibility.request-required-field-added");
  EXPECT_EQ(entries[0].reason, "told");
  EXPECT_EQ(entries[0].expires, 4);
  EXPECT_TRUE(parse("").empty());
}

TEST(AcceptListFile, HostileFilesAreConfigurationErrors) {
  testing::TempDir project;
  const LocalFileSystem file_system;
  EXPECT_TRUE(load_compatibility_accept_list(file_system, project.path()).empty());  // no file, no list
  const char* const path = ".tembro/compatibility-accept.yaml";
  // Five thousand nested lists, correctly closed, so the nesting depth is the only thing wrong
  // with this document.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  // The first content needs its explicit length of 9, because the zero byte would otherwise end
  // the string early. Its literal is split so that the "b" of "binary" is not read as another hex
  // digit of the escape. The last content is one byte over the limit and consists of comment
  // characters, so its size is what has to be rejected.
  for (const std::string& content :
       {std::string("\xff\xfe"
                    "\x00"
                    "binary",
                    9),
        std::string("accept: [unclosed\n"), deep, std::string(MAX_ACCEPT_LIST_BYTES + 1, '#')}) {
    project.write(path, content);
    try {
      load_compatibility_accept_list(file_system, project.path());
      ADD_FAILURE() << "accepted a hostile file of " << content.size() << " bytes";
    } catch (const InvalidValueError& error) {
      EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
  }
  // The loop left a regular file at this path, which must go before a directory of the same name
  // can be created.
  std::filesystem::remove(project.path() / path);
  std::filesystem::create_directories(project.path() / path);  // a directory where the file should be
  EXPECT_THROW(load_compatibility_accept_list(file_system, project.path()), InvalidValueError);
}

TEST(ApplyAcceptList, MatchExpiryAndUnusedEntries) {
  const std::vector<CompatibilityChange> changes = {
      {"request-required-field-added", "operation:a/request/body/x", "required: absent -> true"},
      {"response-field-removed", "operation:b/response/y", "field: present -> absent"},
      {"path-changed", "operation:c/path", "path: /c -> /d"},
  };
  // Entries carry the "compatibility." prefix while the codes of changes do not, and the two still
  // match. At release 3 the first entry applies because it expires at 5, the second has run out,
  // and the third finds no change with its code.
  const std::vector<AcceptEntry> entries = {
      {"compatibility.request-required-field-added", "operation:a/**", "clients were told", 5},
      {"compatibility.response-field-removed", "operation:b/response/y", "gone on purpose", 2},  // expired at 3
      {"compatibility.operation-removed", "operation:*", "nothing like this", std::nullopt},
  };
  const CompatibilityReport report = apply_accept_list(classify_changes(changes), entries, 3);
  std::vector<std::string> lines;
  for (const auto& item : report.items) {
    lines.push_back(std::string(category_text(item.category)) + " " + item.code + " " + item.location + " " +
                    item.detail);
  }
  // An accepted change stays in the report as non-breaking, with the reason added to its detail.
  // An expired entry leaves its change breaking and adds an item of its own, as does an unused
  // entry. The order is by severity first and then by code.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "breaking path-changed operation:c/path path: /c -> /d",
                       "breaking response-field-removed operation:b/response/y field: present -> absent",
                       "potentially-breaking accept-entry-expired compatibility-accept "
                       "code=compatibility.response-field-removed,location=operation:b/response/y,expires=2,"
                       "release_number=3",
                       "potentially-breaking accept-entry-unused compatibility-accept "
                       "code=compatibility.operation-removed,location=operation:*",
                       "non-breaking request-required-field-added operation:a/request/body/x required: absent -> true; "
                       "accepted: clients were told",
                   }));
  EXPECT_EQ(report.overall, CompatibilityCategory::BREAKING);

  // Accepting the two remaining breaks lifts the block; without a release number nothing has expired.
  const std::vector<AcceptEntry> all = {
      {"compatibility.request-required-field-added", "operation:a/**", "told", 5},
      {"compatibility.response-field-removed", "operation:b/response/y", "gone", 2},
      {"compatibility.path-changed", "operation:*/path", "moved", std::nullopt},
  };
  const CompatibilityReport accepted = apply_accept_list(classify_changes(changes), all, std::nullopt);
  EXPECT_EQ(accepted.overall, CompatibilityCategory::NON_BREAKING);
  // Three changes give three items, so no entry was reported as expired or unused, not even the
  // one with expires 2.
  EXPECT_EQ(accepted.items.size(), 3u);
}

}  // namespace
}  // namespace tembro
