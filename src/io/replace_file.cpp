#include "io/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "common/errno_text.h"

namespace korvane {

namespace {

// The temporary file's name: hidden, beside the target, with a suffix nobody can guess.
std::string TemporaryName(const std::filesystem::path& folder, const std::filesystem::path& target) {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::random_device random;
  std::string name = ".";
  name += target.filename().string();
  name += '.';
  for (int i = 0; i < 4; ++i) {
    auto word = random();
    for (int j = 0; j < 4; ++j, word >>= 4) name += kHex[word & 0xF];
  }
  name += ".tmp";
  return (folder / name).string();
}

Result<void> WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error{"", ErrnoText(errno)};
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

class TemporaryFile {
 public:
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  // Creates the file; O_EXCL so that an existing file (or a planted link) is never opened.
  Result<void> Create(const std::filesystem::path& folder, const std::filesystem::path& target) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = TemporaryName(folder, target);
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        name_ = std::move(name);
        return {};
      }
      if (errno != EEXIST) break;
    }
    return Error{"", "cannot be created: " + ErrnoText(errno)};
  }

  Result<void> Finish(std::span<const std::uint8_t> bytes) {
    if (auto written = WriteAll(fd_, bytes); !written) return Error{"", "cannot be written: " + written.error().cause};
    if (::fsync(fd_) != 0) return Error{"", "cannot be written: " + ErrnoText(errno)};
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Error{"", "cannot be written: " + ErrnoText(errno)};
    return {};
  }

  Result<void> RenameTo(const std::string& path) {
    if (::rename(name_.c_str(), path.c_str()) != 0) return Error{"", "cannot be replaced: " + ErrnoText(errno)};
    name_.clear();
    return {};
  }

 private:
  int fd_ = -1;
  std::string name_;
};

void SyncFolder(const std::filesystem::path& folder) {
  // Makes the rename itself durable; a failure here loses nothing already written.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<void> ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  auto fail = [&path](std::string cause) { return Error{path, std::move(cause)}; };
  if (path.empty()) return Error{"(no name)", "no output file was given"};

  const std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return fail("the folder " + folder.string() + " does not exist");
    return fail("the folder " + folder.string() + " cannot be used: " + ErrnoText(errno));
  }
  if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
  if (target.filename().empty() || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
    return fail("is a folder, not a file");

  TemporaryFile temporary;
  if (auto created = temporary.Create(folder, target); !created) return fail(created.error().cause);
  if (auto finished = temporary.Finish(bytes); !finished) return fail(finished.error().cause);
  if (auto renamed = temporary.RenameTo(path); !renamed) return fail(renamed.error().cause);
  SyncFolder(folder);
  return {};
}

}  // namespace korvane
