/*
 * Reads the files of a ref in two steps: git lists the blobs under the contract and model
 * directories, then prints the contents of the chosen ones in one batch. Both directories are
 * first made relative to the project, because the listing's paths are compared with them. Contents
 * come back in the order of the request, so position alone ties a text to its path. Each text is
 * then classified on its own, and one that is not YAML does not stop the others. A further git
 * call is made when the listing fails, to choose the reason.
 */
#include "infrastructure/baseline/git_baseline_source.h"

#include <string>
#include <vector>

#include "core/text/unicode.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CONTRACT_SUFFIX = ".yaml";

BaselineSourceContents without_files(std::string_view reason) {
  BaselineSourceContents contents;
  contents.reason = std::string(reason);
  return contents;
}

// The directory as git should see it from the project directory, with forward
// slashes; absent when it does not lie within the project.
std::optional<std::string> dir_from_project(const fs::path& project_dir, const fs::path& dir_path) {
  // Purely lexical: the disk is not touched and links are not resolved. For the project /w/p,
  // "../p/api" gives "api", the project itself gives ".", and /w/other gives "../other", which is
  // refused below.
  const fs::path root = project_dir.lexically_normal();
  const fs::path dir = (dir_path.is_absolute() ? dir_path : project_dir / dir_path).lexically_normal();
  const fs::path relative = dir.lexically_relative(root);
  // The empty test has to come first, since an empty path has no first element to look at.
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  // A directory given as "api/" keeps its slash up to here; the loop below strips it so that the
  // result is "api".
  std::string text = relative.generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// One blob of a `git ls-tree -r -z` listing: "{mode} {type} {object}\t{path}".
struct TreeEntry {
  // Becomes this blob's line in the `cat-file --batch` request.
  std::string object;
  std::string path;
};

// The blobs git lists, NUL-separated so that no name is quoted or split.
std::vector<TreeEntry> listed_blobs(const std::string& output) {
  std::vector<TreeEntry> entries;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\0', start);
    // A last record without a closing NUL runs to the end of the output.
    if (end == std::string::npos) end = output.size();
    const std::string_view line(output.data() + start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view head = line.substr(0, tab);
    const std::size_t first = head.find(' ');
    // For "100644 blob 3f2a" the spaces are at 6 and 11, so the type is the 4 characters from 7
    // and the object starts at 12. A submodule is listed as "commit" and is skipped.
    const std::size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    if (second == std::string_view::npos || head.substr(first + 1, second - first - 1) != "blob") continue;
    entries.push_back({std::string(head.substr(second + 1)), std::string(line.substr(tab + 1))});
  }
  return entries;
}

// The contents `git cat-file --batch` printed for the objects asked, in order;
// absent when an object is missing or the output is cut short.
std::optional<std::vector<std::string>> batch_contents(const std::string& output, std::size_t expected) {
  std::vector<std::string> contents;
  contents.reserve(expected);
  std::size_t at = 0;
  while (contents.size() < expected) {
    const std::size_t line_end = output.find('\n', at);
    if (line_end == std::string::npos) return std::nullopt;
    const std::string_view header(output.data() + at, line_end - at);
    // The size is the last field of the header. In "ab blob 3\nxyz\n" the header ends at 9, the
    // content is the 3 bytes from 10, and the next header would start at 14.
    const std::size_t space = header.rfind(' ');
    if (space == std::string_view::npos || header.ends_with(" missing")) return std::nullopt;
    std::size_t size = 0;
    for (char c : header.substr(space + 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      size = size * 10 + static_cast<std::size_t>(c - '0');
      // Such a size could not be met by the output anyway, and stopping here keeps a long run of
      // digits from overflowing.
      if (size > output.size()) return std::nullopt;
    }
    at = line_end + 1;
    // at is at most output.size() here, so the subtraction cannot wrap.
    if (output.size() - at < size) return std::nullopt;
    contents.emplace_back(output, at, size);
    at += size + 1;  // the content is followed by a line feed
  }
  return contents;
}

// The path below `root` (both with forward slashes), or absent when it is not below it.
std::optional<std::string> path_below(const std::string& path, const std::string& root) {
  // Compares whole path elements, not prefixes: below "api", "api/v1/a.yaml" gives "v1/a.yaml",
  // while "api-old/a.yaml" gives "../api-old/a.yaml" and is refused.
  const fs::path relative = fs::path(path).lexically_normal().lexically_relative(fs::path(root));
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return std::nullopt;
  return relative.generic_string();
}

// The order of the checks decides the state: bytes that are not UTF-8 never reach the trimming or
// the parser, and a blank file is reported as blank whatever the parser would make of it. A file
// that parses keeps the default state.
BaselineFile read_file(std::string relpath, const std::string& content) {
  BaselineFile file;
  file.relpath = std::move(relpath);
  if (!is_valid_utf8(content)) {
    file.state = BaselineFileState::not_text;
  } else if (trim(content).empty()) {
    file.state = BaselineFileState::blank;
  } else {
    YamlParseResult parsed = parse_yaml_document(content);
    if (parsed.value.has_value()) {
      file.data = std::move(parsed.value);
    } else {
      file.state = BaselineFileState::not_yaml;
      file.problem = parsed.error.value_or("");
    }
  }
  return file;
}

}  // namespace

bool is_git_repository(const fs::path& project_dir, const GitCommandRunnerPort& git) {
  const std::optional<std::string> inside = git.run(project_dir, {"rev-parse", "--is-inside-work-tree"});
  // Success alone is not enough: inside a .git directory the command succeeds but prints "false".
  // Trimming removes the line feed git adds.
  return inside.has_value() && to_lower(trim(*inside)) == "true";
}

BaselineSourceContents GitBaselineSource::read(const BaselineLocation& location, std::string_view baseline_ref) const {
  const fs::path& project_dir = location.project_dir;
  const std::optional<std::string> contracts_dir = dir_from_project(project_dir, location.contracts_dir);
  if (!contracts_dir.has_value()) return without_files(BASELINE_INVALID);
  std::optional<std::string> models_dir;
  // Unlike the contracts directory, a models directory outside the project is no error; it is just
  // left out of the listing.
  if (location.shared_models_dir.has_value()) models_dir = dir_from_project(project_dir, *location.shared_models_dir);
  const std::string ref(baseline_ref);

  // git lists paths relative to the working directory, which is the project
  // directory, wherever it lies in the repository.
  std::vector<std::string> listing_args = {"ls-tree", "-r", "-z", ref, "--", *contracts_dir};
  if (models_dir.has_value()) listing_args.push_back(*models_dir);
  const std::optional<std::string> listing = git_.run(project_dir, listing_args);
  if (!listing.has_value()) {
    // The listing fails in the same way for an unknown ref and for a project outside git, so a
    // second question tells them apart.
    return without_files(is_git_repository(project_dir, git_) ? BASELINE_MISSING : BASELINE_INVALID);
  }

  // Each file once, whichever directory holds the other.
  struct Wanted {
    std::string relpath;
    bool contract = false;
  };
  std::vector<Wanted> wanted;
  std::string request;
  bool any_contract_entry = false;
  for (const TreeEntry& entry : listed_blobs(*listing)) {
    std::optional<std::string> relpath = path_below(entry.path, *contracts_dir);
    const bool contract = relpath.has_value();
    // Set before the suffix is checked, so a contracts directory holding only other kinds of file
    // still counts as present. The result then has no files and no reason.
    any_contract_entry = any_contract_entry || contract;
    // The contracts directory is tried first. With contracts in "api" and models in "api/shared",
    // "api/shared/m.yaml" is a contract with the path "shared/m.yaml".
    if (!contract && models_dir.has_value()) relpath = path_below(entry.path, *models_dir);
    if (!relpath.has_value() || !entry.path.ends_with(CONTRACT_SUFFIX)) continue;
    wanted.push_back({std::move(*relpath), contract});
    // Must grow in step with wanted. Two paths with the same object are asked for twice, which
    // keeps the answers aligned.
    request += entry.object;
    request += '\n';
  }
  if (!any_contract_entry) return without_files(BASELINE_MISSING);

  BaselineSourceContents contents;
  if (wanted.empty()) return contents;
  std::optional<std::vector<std::string>> texts;
  const std::optional<std::string> output = git_.run_with_input(project_dir, {"cat-file", "--batch"}, request);
  if (output.has_value()) texts = batch_contents(*output, wanted.size());
  // One object that cannot be read makes the whole baseline missing, so a partial one is never
  // returned.
  if (!texts.has_value()) return without_files(BASELINE_MISSING);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // Only relpath is moved from, so the contract flag is still valid below. The text is cleared
    // after use so that raw and parsed forms do not pile up together.
    BaselineFile file = read_file(std::move(wanted[i].relpath), (*texts)[i]);
    (*texts)[i] = std::string();
    (wanted[i].contract ? contents.contracts : contents.models).push_back(std::move(file));
  }
  return contents;
}

}  // namespace tembro
