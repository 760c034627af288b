#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/errors.h"
#include "core/ports/path_resolver.h"

namespace tembro {

/// A file whose bytes are not well-formed UTF-8. It is an invalid-value error,
/// so callers that tolerate a broken input file tolerate this one too, while
/// operating-system failures (a directory, no permission) stay
/// std::filesystem::filesystem_error.
class TextDecodeError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

/// Texts put aside for the rest of one run and read back by their place,
/// so that a long list of them need not stay in memory. What it holds goes
/// with it, and with the process. Texts are put from one thread; once they
/// are all put, any number of threads may get them.
class TextStash {
 public:
  /// Where a kept text lies.
  struct Place {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool operator==(const Place&) const = default;
  };
  virtual ~TextStash() = default;
  /// Keeps the text; absent when it could not be kept.
  virtual std::optional<Place> put(std::string_view text) = 0;
  /// The text kept at `place`. Operating-system failures are thrown as
  /// std::filesystem::filesystem_error.
  virtual std::string get(const Place& place) const = 0;
};

/// What services need from the disk. Paths are absolute; text is UTF-8.
/// Operating-system failures are thrown as std::filesystem::filesystem_error.
class FileSystemPort {
 public:
  virtual ~FileSystemPort() = default;
  /// True for any existing entry, file or directory (a symbolic link counts when its target exists).
  virtual bool exists(const std::filesystem::path& path) const = 0;
  /// True for an existing regular file (a symbolic link counts when its target is one).
  virtual bool is_file(const std::filesystem::path& path) const = 0;
  /// Creates the directory; an existing directory is no error. Without `parents`
  /// a missing parent directory is an error.
  virtual void mkdir(const std::filesystem::path& path, bool parents = false) const = 0;
  /// The whole file as UTF-8 text; CR LF and lone CR are read as LF.
  /// Throws TextDecodeError for bytes that are not UTF-8.
  virtual std::string read_text(const std::filesystem::path& path) const = 0;
  /// read_text of an entry that exists, absent where `exists` is false. This
  /// default asks twice; adapters that can tell from one attempt override it.
  virtual std::optional<std::string> read_text_if_present(const std::filesystem::path& path) const {
    if (!exists(path)) return std::nullopt;
    return read_text(path);
  }
  /// The size of a file in bytes, as stored (before any line-end conversion).
  /// This default reads the file; adapters that can ask the disk override it.
  virtual std::uintmax_t file_size(const std::filesystem::path& path) const { return read_text(path).size(); }
  /// Writes the whole text, creating missing parent directories and replacing an existing file.
  virtual void write_text(const std::filesystem::path& path, std::string_view text) const = 0;
  /// Writes the whole text as a new file, creating missing parent directories.
  /// False, with nothing written, when an entry of any kind is already at the
  /// path, even one that appeared a moment ago: an existing entry is never replaced.
  virtual bool create_text(const std::filesystem::path& path, std::string_view text) const = 0;
  /// Where the path leads: made absolute, with symbolic links and ".." resolved
  /// as far as its parts exist and the rest taken as written ("." and empty
  /// components dropped). A link loop stops the resolution at the link. Never
  /// fails. This default is purely lexical, for stores that hold no links.
  virtual std::filesystem::path resolve(const std::filesystem::path& path) const;
  /// A resolver for one pass over a tree; this default is lexical like `resolve`.
  virtual std::unique_ptr<PathResolverPort> path_resolver() const;
  /// Removes one file or symbolic link (never a directory); nothing there is
  /// no error, and neither is an entry that cannot be removed: callers use it
  /// to tidy up, and the next write finds what stayed.
  virtual void remove_file(const std::filesystem::path& path) const = 0;
  /// Deletes the temporary files that writes killed before their rename left
  /// in `dir` (not below it); with `target_name`, only those of writes to that
  /// file name. This default has none to find.
  virtual void remove_abandoned_temporaries(const std::filesystem::path& dir, std::string_view target_name) const;
  /// Every path below `root` that matches the pattern, sorted component by
  /// component in code-point order. `*` and `?` match within one component (a
  /// leading dot included), `[...]` is a character set, and `**` as a whole
  /// component matches zero or more directories without entering symbolic
  /// links to directories. A missing root gives an empty list.
  virtual std::vector<std::filesystem::path> glob(const std::filesystem::path& root,
                                                  std::string_view pattern) const = 0;
  /// A text naming every entry of the tree at `root` (the root itself, then
  /// what lies below it, each directory in code-point order) by what the disk
  /// tells without reading it: kind, device, inode, size, mode and times, so
  /// that it changes whenever an entry is added, removed, replaced, written or
  /// touched. A regular file changed at or after `recent_since_ns`
  /// (nanoseconds since the epoch) is named by its content's digest as well,
  /// since a write later in the same clock tick could leave all that as it
  /// was. Entries whose path below the root is in `skipped` are left out. A
  /// symbolic link is named by its target, and the entry it leads to. Absent
  /// when the tree cannot be named so: a directory that cannot be read, a
  /// link to a directory below the root. This default never can.
  virtual std::optional<std::string> stamp_tree(const std::filesystem::path& root,
                                                const std::vector<std::string>& skipped,
                                                std::int64_t recent_since_ns) const;
  /// A stash whose texts lie in the existing directory `dir` without a name
  /// there, or none when the disk cannot keep one. This default keeps none.
  virtual std::unique_ptr<TextStash> text_stash(const std::filesystem::path& dir) const;
};

}  // namespace tembro
