#include "infrastructure/formatting/format_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/text/sha256.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ENTRY_MAGIC = "tembro-format-cache 1\n";
constexpr std::string_view ENTRY_SUFFIX = ".entry";
constexpr std::string_view VERSION_SUFFIX = ".version";

void append_field(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// The whole file in one buffer sized from its length; absent on any failure.
std::optional<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.emplace();
    bytes->resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank meanwhile is short; one that grew is cut: either way
    // the digest check of `read_checked` turns it into a miss.
    bytes->resize(got);
  }
  ::close(fd);
  return bytes;
}

// The text of `dir/{digest}{suffix}` when the file is whole and was written
// for `digest`; absent otherwise.
std::optional<std::string> read_checked(const fs::path& dir, const std::string& digest, std::string_view suffix) {
  const fs::path path = dir / (digest + std::string(suffix));
  std::optional<std::string> entry = read_file(path);
  if (!entry) return std::nullopt;
  // magic, key digest, text digest, text
  std::string_view rest(*entry);
  if (rest.substr(0, ENTRY_MAGIC.size()) != ENTRY_MAGIC) return std::nullopt;
  rest.remove_prefix(ENTRY_MAGIC.size());
  if (rest.size() < 130 || rest.substr(0, 64) != digest || rest[64] != '\n' || rest[129] != '\n') return std::nullopt;
  const std::string_view text_digest = rest.substr(65, 64);
  const std::string_view text = rest.substr(130);
  if (sha256_hex(text) != text_digest) return std::nullopt;
  // A hit counts as a use: the file moves to the young end of the eviction order.
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return std::string(text);
}

// Writes `text` for `digest` as `dir/{digest}{suffix}`: a temporary file, then a rename.
void write_checked(const fs::path& dir, const std::string& digest, std::string_view suffix, std::string_view text) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return;
  const fs::path temporary =
      dir / (".tmp-" + digest.substr(0, 16) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::string entry(ENTRY_MAGIC);
  entry += digest;
  entry += '\n';
  entry += sha256_hex(text);
  entry += '\n';
  entry += text;
  {
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    stream << entry;
    stream.close();
    if (!stream) {
      fs::remove(temporary, ec);
      return;
    }
  }
  fs::rename(temporary, dir / (digest + std::string(suffix)), ec);
  if (ec) fs::remove(temporary, ec);
}

// The name and check of the version record of an executable identity.
std::string version_digest(std::string_view identity) {
  std::string all = "executable version\n";
  append_field(all, identity);
  return sha256_hex(all);
}

}  // namespace

std::string FormatCacheKey::digest() const {
  std::string all;
  all.reserve(formatter.size() + executable.size() + version_text.size() + target.size() + configuration.size() +
              input.size() + 64);
  for (std::string_view field :
       {std::string_view(formatter), std::string_view(executable), std::string_view(version_text),
        std::string_view(target), std::string_view(configuration), std::string_view(input)}) {
    append_field(all, field);
  }
  return sha256_hex(all);
}

std::optional<FormatCache> FormatCache::from_environment() {
  if (const char* dir = std::getenv("TEMBRO_CACHE_DIR")) {
    if (*dir == '\0') return std::nullopt;
    return FormatCache(fs::path(dir) / "format");
  }
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    return FormatCache(fs::path(xdg) / "tembro" / "format");
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return FormatCache(fs::path(home) / ".cache" / "tembro" / "format");
  }
  return std::nullopt;
}

std::optional<std::string> FormatCache::find(const FormatCacheKey& key) const {
  return read_checked(dir_, key.digest(), ENTRY_SUFFIX);
}

void FormatCache::store(const FormatCacheKey& key, std::string_view text) const {
  write_checked(dir_, key.digest(), ENTRY_SUFFIX, text);
}

std::optional<std::string> FormatCache::find_version(std::string_view identity) const {
  return read_checked(dir_, version_digest(identity), VERSION_SUFFIX);
}

void FormatCache::store_version(std::string_view identity, std::string_view version_text) const {
  write_checked(dir_, version_digest(identity), VERSION_SUFFIX, version_text);
}

void FormatCache::trim() const {
  struct Entry {
    fs::path path;
    std::uintmax_t size;
    fs::file_time_type used;
  };
  std::vector<Entry> entries;
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::path& path = it->path();
    if (path.filename().string().rfind(".tmp-", 0) == 0) {
      // Left by a run that was killed while storing; an hour is far beyond any store.
      const auto written = it->last_write_time(entry_ec);
      if (!entry_ec && written < fs::file_time_type::clock::now() - std::chrono::hours(1)) fs::remove(path, entry_ec);
      continue;
    }
    if (path.extension() != ENTRY_SUFFIX && path.extension() != VERSION_SUFFIX) continue;
    const std::uintmax_t size = it->file_size(entry_ec);
    const fs::file_time_type used = it->last_write_time(entry_ec);
    if (entry_ec) continue;  // another run evicted it meanwhile
    entries.push_back({path, size, used});
    total += size;
  }
  if (total <= max_bytes_) return;
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
  const std::uintmax_t goal = max_bytes_ - max_bytes_ / 10;
  for (const Entry& entry : entries) {
    if (total <= goal) break;
    fs::remove(entry.path, ec);
    total -= entry.size;
  }
}

}  // namespace tembro
