/*
 * Gives a file store without links its default behaviour. Both resolving routes share one walk
 * over the path's text that never looks entries up on disk, while the optional services do nothing
 * or answer with an empty result, which callers must test for.
 */
#include "core/ports/file_system.h"

#include <system_error>

namespace tembro {

namespace fs = std::filesystem;

namespace {

fs::path lexically_resolved(const fs::path& path) {
  std::error_code error;
  // With the error_code overload a failed lookup of the current directory does not throw; it gives
  // an empty path, and so an empty result.
  const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
  fs::path out = absolute.root_path();
  for (const fs::path& part : absolute.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // The parent of the root is the root itself, so surplus ".." parts stop there: /a/../../b
      // gives /b.
      out = out.parent_path();
      continue;
    }
    out /= part;
  }
  return out;
}

// Without links, where an entry lies and where it leads are the same place.
class LexicalResolver : public PathResolverPort {
 public:
  fs::path resolve(const fs::path& path) override { return lexically_resolved(path); }
  fs::path entry_location(const fs::path& path) override { return lexically_resolved(path); }
};

}  // namespace

fs::path FileSystemPort::resolve(const fs::path& path) const { return lexically_resolved(path); }

// This resolver remembers nothing between calls, so its answers equal those of `resolve`.
std::unique_ptr<PathResolverPort> FileSystemPort::path_resolver() const { return std::make_unique<LexicalResolver>(); }

void FileSystemPort::remove_abandoned_temporaries(const fs::path&, std::string_view) const {}

std::unique_ptr<TextStash> FileSystemPort::text_stash(const fs::path&) const { return nullptr; }

std::optional<std::string> FileSystemPort::stamp_tree(const fs::path&, const std::vector<std::string>&,
                                                      std::int64_t) const {
  return std::nullopt;
}

}  // namespace tembro
