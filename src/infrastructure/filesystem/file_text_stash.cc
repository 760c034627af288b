#include "infrastructure/filesystem/file_text_stash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace tembro {
namespace {

class FileTextStash : public TextStash {
 public:
  explicit FileTextStash(int fd) : fd_(fd) {}
  FileTextStash(const FileTextStash&) = delete;
  FileTextStash& operator=(const FileTextStash&) = delete;
  ~FileTextStash() override { ::close(fd_); }

  std::optional<Place> put(std::string_view text) override {
    if (failed_) return std::nullopt;
    const Place place{end_, text.size()};
    if (text.size() >= FLUSH_BYTES) {
      // A large text goes to the file as it is, after what is buffered.
      if (!flush() || !write_at(text, end_)) return std::nullopt;
      end_ += text.size();
      return place;
    }
    buffer_.append(text);
    end_ += text.size();
    if (buffer_.size() >= FLUSH_BYTES && !flush()) return std::nullopt;
    return place;
  }

  std::string get(const Place& place) const override {
    // The last texts kept may still be in the buffer, which begins where the file ends.
    const std::uint64_t flushed = end_ - buffer_.size();
    if (place.offset >= flushed) return buffer_.substr(place.offset - flushed, place.size);
    std::string text(place.size, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t got = ::pread(fd_, text.data() + done, text.size() - done, static_cast<off_t>(place.offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        throw std::filesystem::filesystem_error("cannot read back a kept text",
                                                std::error_code(got < 0 ? errno : EIO, std::generic_category()));
      }
      done += static_cast<std::size_t>(got);
    }
    return text;
  }

 private:
  // Texts go to the file a megabyte at a time.
  static constexpr std::size_t FLUSH_BYTES = 1 << 20;

  // Writes the buffered texts at the end of the file; false when it cannot.
  bool flush() {
    if (!write_at(buffer_, end_ - buffer_.size())) return false;
    buffer_.clear();
    return true;
  }

  bool write_at(std::string_view bytes, std::uint64_t at) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        failed_ = true;
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  int fd_;
  std::uint64_t end_ = 0;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<TextStash> open_file_text_stash(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<FileTextStash>(fd);
}

}  // namespace tembro
