#include "io/output_file_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <utility>

#include "common/errno_text.h"
#include "io/output_target.h"
#include "io/rename_no_replace.h"
#include "io/temporary_registry.h"
#include "io/write_all.h"

namespace korvane {

namespace {

constexpr int kNameAttempts = 16;

// ".korvane-" + 16 hex digits + ".tmp": hidden, short enough for any folder, and unguessable.
std::string WaitingFolderName() {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::random_device random;
  std::string name = ".korvane-";
  for (int i = 0; i < 4; ++i) {
    auto word = random();
    for (int j = 0; j < 4; ++j, word >>= 4) name += kHex[word & 0xF];
  }
  return name + ".tmp";
}

}  // namespace

Result<OutputFileSet> OutputFileSet::Open(const std::string& folder, Options options) {
  OutputFileSet set;
  set.folder_ = folder;
  set.replace_ = options.replace;
  set.folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (set.folder_fd_ < 0) return Error{folder, "the folder cannot be used: " + ErrnoText(errno)};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = WaitingFolderName();
    // Registered before it exists, within a creation a signal's cleanup waits for.
    if (!BeginTemporaryCreation()) return Error{folder, "no file can be created: the program is ending"};
    set.registry_slot_ = RegisterTemporaryFolder(set.folder_fd_, name.c_str());
    const int made = ::mkdirat(set.folder_fd_, name.c_str(), 0700);
    EndTemporaryCreation();
    const int error = errno;
    if (made == 0) {
      set.waiting_name_ = std::move(name);
      set.waiting_fd_ = ::openat(set.folder_fd_, set.waiting_name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (set.waiting_fd_ < 0) return Error{folder, "no file can be created in the folder: " + ErrnoText(errno)};
      return set;
    }
    UnregisterTemporary(std::exchange(set.registry_slot_, -1));
    if (error != EEXIST) return Error{folder, "no file can be created in the folder: " + ErrnoText(error)};
  }
  return Error{folder, "no file can be created in the folder: " + ErrnoText(EEXIST)};
}

Result<void> OutputFileSet::Add(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (spent_) return Fail(name, "cannot be written: the files were already moved into place");
  struct stat old {};
  const bool taken = ::fstatat(folder_fd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!taken && errno != ENOENT) return Fail(name, "cannot be replaced: " + ErrnoText(errno));
  if (taken && !S_ISREG(old.st_mode)) return Fail(name, "is not a plain file, which alone a patch file replaces");
  if (taken && !replace_) return Fail(name, std::string(kAlreadyExists), ErrorKind::kExists);

  // O_EXCL: the folder is this set's alone, and still no planted link is ever opened.
  const int fd = ::openat(waiting_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(name, "cannot be created: " + ErrnoText(errno));
  names_.push_back(name);
  int error = WriteAll(fd, bytes);
  if (error == 0 && taken) {
    // The owner first: a change of owner clears the set-user-ID bits the mode then restores.
    [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Fail(name, "cannot be written: " + ErrnoText(error));
  return {};
}

Result<void> OutputFileSet::Commit() {
  if (spent_) return Error{folder_, "cannot be written: the files were already moved into place"};
  spent_ = true;
  std::size_t moved = 0;
  Result<void> outcome;
  for (; moved < names_.size(); ++moved) {
    const char* name = names_[moved].c_str();
    const int done = replace_ ? ::renameat(waiting_fd_, name, folder_fd_, name)
                              : RenameNoReplace(waiting_fd_, name, folder_fd_, name);
    if (done != 0) {
      outcome = errno == EEXIST && !replace_ ? Fail(names_[moved], std::string(kAlreadyExists), ErrorKind::kExists)
                                             : Fail(names_[moved], "cannot be replaced: " + ErrnoText(errno));
      break;
    }
  }
  names_.erase(names_.begin(), names_.begin() + static_cast<std::ptrdiff_t>(moved));
  Discard();
  // Makes the moves themselves durable; a failure here loses nothing already written.
  if (const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return outcome;
}

Error OutputFileSet::Fail(const std::string& name, std::string cause, ErrorKind kind) const {
  return Error{(std::filesystem::path(folder_) / name).string(), std::move(cause), kind};
}

void OutputFileSet::Discard() {
  for (const std::string& name : names_) ::unlinkat(waiting_fd_, name.c_str(), 0);
  names_.clear();
  if (!waiting_name_.empty()) ::unlinkat(folder_fd_, waiting_name_.c_str(), AT_REMOVEDIR);
  waiting_name_.clear();
  UnregisterTemporary(registry_slot_);
  if (waiting_fd_ >= 0) ::close(waiting_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
  waiting_fd_ = folder_fd_ = registry_slot_ = -1;
}

OutputFileSet::OutputFileSet(OutputFileSet&& other) noexcept { *this = std::move(other); }

OutputFileSet& OutputFileSet::operator=(OutputFileSet&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  folder_ = std::move(other.folder_);
  replace_ = other.replace_;
  spent_ = other.spent_;
  folder_fd_ = std::exchange(other.folder_fd_, -1);
  waiting_fd_ = std::exchange(other.waiting_fd_, -1);
  waiting_name_ = std::exchange(other.waiting_name_, {});
  registry_slot_ = std::exchange(other.registry_slot_, -1);
  names_ = std::exchange(other.names_, {});
  return *this;
}

OutputFileSet::~OutputFileSet() { Discard(); }

}  // namespace korvane
