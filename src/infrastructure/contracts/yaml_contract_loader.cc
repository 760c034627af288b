/*
 * Finds the .yaml files below a root, reads them in parallel into ContractDocuments and turns
 * those into Operations. contract_relpaths fixes a sorted order, read_documents fills one slot per
 * path, and operations_of_documents walks the slots in that order, so the contract it reports
 * first does not depend on thread timing. Text that is not UTF-8 or does not parse is recorded in
 * its document, so the other files are still read. A file that cannot be read throws instead, and
 * operations_of_documents throws at the first invalid contract.
 */
#include "infrastructure/contracts/yaml_contract_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/models/diagnostic_codes.h"
#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/parallel/in_parallel.h"
#include "core/rules/contracts/operation_id.h"
#include "core/rules/schema/contract_schema.h"
#include "core/rules/semantic/semantic_rules.h"
#include "core/text/unicode.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

constexpr std::string_view kContractSuffix = ".yaml";

std::string read_whole_file(const std::filesystem::path& path) {
  // Throws and does not return, so the code after a call to it can rely on the descriptor and the
  // file data.
  auto fail = [&](int code) {
    throw std::filesystem::filesystem_error("cannot read contract file", path,
                                            std::error_code(code, std::generic_category()));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // The error code is saved first because close may overwrite errno.
    int code = errno;
    ::close(fd);
    fail(code);
  }
  std::string data;
  // One byte to spare, so the read that finds the end needs no larger buffer.
  data.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t done = 0;
  // A file of 100 bytes gets a buffer of 101: the first read usually returns 100, the second has
  // one byte of room and returns 0, which ends the loop. Short reads are handled by adding up
  // done.
  while (true) {
    // Without room left, read would be asked for zero bytes and return 0, which looks like the end
    // of the file.
    if (done == data.size()) data.resize(data.size() + 4096);  // the file grew, or reports no size
    ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // A signal interrupted the call before any byte was read, so the same read is repeated.
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      fail(code);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the spare byte, and more if the file shrank after fstat.
  data.resize(done);
  return data;
}

// The size test keeps the subtraction from wrapping around for short names. The match is
// case-sensitive, so "a.YAML" and "a.yml" are not contracts.
bool ends_with_suffix(const std::string& name) {
  return name.size() >= kContractSuffix.size() &&
         name.compare(name.size() - kContractSuffix.size(), kContractSuffix.size(), kContractSuffix) == 0;
}

// Component by component, each compared by code point (UTF-8 bytes compare the same way).
bool path_less(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Comparing by component puts "a/b.yaml" before "a-b.yaml", because "a" is a prefix of
  // "a-b.yaml". Compared as whole strings they would swap, since '-' sorts before '/'.
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const std::string& x, const std::string& y) { return std::string_view(x) < std::string_view(y); });
}

std::string joined_messages(const std::vector<ValidationDiagnostic>& diagnostics) {
  std::string out;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (i) out += "; ";
    out += diagnostics[i].message;
  }
  return out;
}

[[noreturn]] void invalid_contract(const std::filesystem::path& relpath,
                                   const std::vector<ValidationDiagnostic>& diagnostics) {
  throw InvalidValueError("Invalid contract at " + relpath.generic_string() + ": " + joined_messages(diagnostics));
}

// The type is compared trimmed and in lower case, so " Shared_Model " counts. A document without
// data, such as one with a parse error, is not a shared model and goes on to the schema check.
bool is_shared_model_document(const ContractDocument& document) {
  if (!document.data || !document.data->is_map()) return false;
  const Value* type = document.data->find("contract_type");
  if (type == nullptr) return false;
  return to_lower(trim(python_str(*type))) == "shared_model";
}

}  // namespace

ContractDocument read_contract_document(const std::filesystem::path& root,
                                        const std::filesystem::path& contract_relpath) {
  ContractDocument document;
  document.source_path = root / contract_relpath;
  document.contract_relpath = contract_relpath;
  std::string text = read_whole_file(document.source_path);
  // Checked before parsing, so the YAML parser is given valid UTF-8 only.
  if (!is_valid_utf8(text)) {
    document.parse_error = "the file is not valid UTF-8 text";
    return document;
  }
  YamlParseResult parsed = parse_yaml_document(text);
  if (parsed.error) {
    document.parse_error = std::move(parsed.error);
  } else if (parsed.value->is_null()) {
    // A null document becomes an empty mapping, so later checks see a mapping without keys instead
    // of a null value.
    document.data = Value::map({});
  } else {
    document.data = std::move(parsed.value);
  }
  return document;
}

namespace {

// The relative paths of the contract files below the root, in list order.
std::vector<std::filesystem::path> contract_relpaths(const std::filesystem::path& root) {
  std::error_code ec;
  // With an error code the test does not throw, so a missing root, or one that is no directory,
  // means no contracts.
  if (!std::filesystem::is_directory(root, ec)) return {};
  struct Found {
    std::vector<std::string> components;
    std::filesystem::path relpath;
  };
  std::vector<Found> found;
  // The default options do not descend into symbolic links to directories.
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& entry = *it;
    std::string name = entry.path().filename().string();
    if (!ends_with_suffix(name)) continue;
    std::error_code file_ec;
    if (!entry.is_regular_file(file_ec)) continue;  // directories named x.yaml, broken links
    Found item;
    item.relpath = entry.path().lexically_relative(root);
    // Splitting each path once here spares the sort from doing it in every comparison.
    for (const auto& part : item.relpath) item.components.push_back(part.string());
    found.push_back(std::move(item));
  }
  // Directory iteration has no specified order, so the sort is what makes the list repeatable.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return path_less(a.components, b.components); });
  std::vector<std::filesystem::path> relpaths;
  relpaths.reserve(found.size());
  for (Found& item : found) relpaths.push_back(std::move(item.relpath));
  return relpaths;
}

}  // namespace

std::vector<ContractDocument> YamlContractLoader::load_documents(const std::filesystem::path& root) const {
  return read_documents(
      root, [](std::size_t) {}, [](std::size_t, ContractDocument&) {});
}

std::vector<ContractDocument> YamlContractLoader::read_documents(
    const std::filesystem::path& root, const std::function<void(std::size_t count)>& prepare,
    const std::function<void(std::size_t index, ContractDocument& document)>& check) const {
  // The count is known before any file is read, so prepare can set up one place per index. check
  // then runs inside the parallel work, possibly for several indexes at once, and must not touch
  // shared state without its own locking.
  const std::vector<std::filesystem::path> relpaths = contract_relpaths(root);
  prepare(relpaths.size());
  // Files are read, parsed and checked on every core; the list keeps the sorted order.
  std::vector<ContractDocument> documents(relpaths.size());
  // The vector has its final size already and each task writes to its own index, so the tasks need
  // no lock. Growing the vector here would break that.
  in_parallel(relpaths.size(), [&](std::size_t i) {
    documents[i] = read_contract_document(root, relpaths[i]);
    check(i, documents[i]);
  });
  return documents;
}

}  // namespace tembro

namespace tembro {

std::vector<Operation> YamlContractLoader::load(const std::filesystem::path& root) const {
  return operations_of_documents(load_documents(root));
}

std::vector<Operation> operations_of_documents(const std::vector<ContractDocument>& documents) {
  std::vector<Operation> operations;
  for (const ContractDocument& document : documents) {
    // The id is derived from the path alone, and before the skip below, so the path of a shared
    // model goes through build_operation_id as well.
    std::string operation_id = build_operation_id(document.contract_relpath.generic_string());
    if (is_shared_model_document(document)) continue;
    ContractSchemaResult checked = validate_contract_schema(document);
    if (!checked.diagnostics.empty()) invalid_contract(document.contract_relpath, checked.diagnostics);
    // Guards the dereference below: invalid_contract does not return, so the contract is present
    // from here on.
    if (!checked.contract) invalid_contract(document.contract_relpath, checked.diagnostics);
    Operation operation{std::move(operation_id), std::move(*checked.contract), document.contract_relpath};
    std::vector<ValidationDiagnostic> findings = validate_operation_semantics(operation);
    if (!findings.empty()) {
      // Findings are ordered by location, then by normalized code; those equal in both keep the
      // order in which the rules gave them. This makes the joined message stable.
      std::stable_sort(findings.begin(), findings.end(),
                       [](const ValidationDiagnostic& a, const ValidationDiagnostic& b) {
                         if (a.location != b.location) return a.location < b.location;
                         return normalized_code(a) < normalized_code(b);
                       });
      invalid_contract(document.contract_relpath, findings);
    }
    operations.push_back(std::move(operation));
  }
  return operations;
}

}  // namespace tembro
