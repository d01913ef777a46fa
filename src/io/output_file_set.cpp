/*
 * Writes several files for one folder out of sight and moves them in together when committed. Open
 * checks the folder, each Add writes and syncs one file aside, and Commit gives the files their
 * names one after another. A file waits either unnamed, held by its descriptor, or under its own
 * name in a hidden waiting folder; the fd in its files_ entry, -1 for the latter, tells the other
 * methods which. Discard drops whatever has not been moved.
 */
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
#include "io/unnamed_file.h"
#include "io/write_all.h"

namespace korvane {

namespace {

constexpr int kNameAttempts = 16;

// ".korvane-" + 16 hex digits + ".tmp": hidden, short enough for any folder, and unguessable.
std::string HiddenName() {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::random_device random;
  std::string name = ".korvane-";
  for (int i = 0; i < 4; ++i) {
    auto word = random();
    for (int j = 0; j < 4; ++j, word >>= 4) name += kHex[word & 0xF];
  }
  return name + ".tmp";
}

// O_EXCL is left out on purpose: with O_TMPFILE it would forbid giving the file a name later.
int OpenUnnamedIn(int folder_fd) { return ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); }

}  // namespace

Result<OutputFileSet> OutputFileSet::Open(const std::string& folder, Options options) {
  OutputFileSet set;
  set.folder_ = folder;
  set.replace_ = options.replace;
  set.folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (set.folder_fd_ < 0) return Error{folder, "the folder cannot be used: " + ErrnoText(errno)};
  // Tried once here, so that a folder that takes no file is told before any is written.
  if (CanLinkUnnamedFiles()) {
    if (const int probe = OpenUnnamedIn(set.folder_fd_); probe >= 0) {
      ::close(probe);
      set.unnamed_ = true;
      return set;
    }
  }
  if (auto made = set.MakeWaitingFolder(); !made) return made.error();
  return set;
}

// The folder is made inside the target folder, so moving a file out of it is a rename within one
// file system. Its name is kept as soon as it exists, so that Discard removes it even if opening
// it fails.
Result<void> OutputFileSet::MakeWaitingFolder() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = HiddenName();
    // Registered before it exists, within a creation a signal's cleanup waits for.
    if (!BeginTemporaryCreation()) return Error{folder_, "no file can be created: the program is ending"};
    registry_slot_ = RegisterTemporaryFolder(folder_fd_, name.c_str());
    const int made = ::mkdirat(folder_fd_, name.c_str(), 0700);
    EndTemporaryCreation();
    const int error = errno;
    if (made == 0) {
      waiting_name_ = std::move(name);
      waiting_fd_ = ::openat(folder_fd_, waiting_name_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (waiting_fd_ < 0) return Error{folder_, "no file can be created in the folder: " + ErrnoText(errno)};
      return {};
    }
    UnregisterTemporary(std::exchange(registry_slot_, -1));
    if (error != EEXIST) return Error{folder_, "no file can be created in the folder: " + ErrnoText(error)};
  }
  return Error{folder_, "no file can be created in the folder: " + ErrnoText(EEXIST)};
}

// Each unnamed file costs an open descriptor until Commit, so past kMostUnnamedFiles, or when one
// cannot be opened, files go to the waiting folder, made on first need. The caller must close the
// descriptor of a named file, whose entry holds -1, but not that of an unnamed one.
Result<int> OutputFileSet::CreateAside(const std::string& name) {
  if (unnamed_ && unnamed_count_ < kMostUnnamedFiles) {
    if (const int fd = OpenUnnamedIn(folder_fd_); fd >= 0) {
      files_.push_back({name, fd});
      ++unnamed_count_;
      return fd;
    }
  }
  if (waiting_fd_ < 0) {
    if (auto made = MakeWaitingFolder(); !made) return made.error();
  }
  // O_EXCL: the folder is this set's alone, and still no planted link is ever opened.
  const int fd = ::openat(waiting_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(name, "cannot be created: " + ErrnoText(errno));
  files_.push_back({name, -1});
  return fd;
}

Result<void> OutputFileSet::Add(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (spent_) return Fail(name, "cannot be written: the files were already moved into place");
  struct stat old {};
  // Links are not followed, so a symlink under this name is refused below as not a plain file,
  // even if it points to one.
  const bool taken = ::fstatat(folder_fd_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!taken && errno != ENOENT) return Fail(name, "cannot be replaced: " + ErrnoText(errno));
  if (taken && !S_ISREG(old.st_mode)) return Fail(name, "is not a plain file, which alone a patch file replaces");
  if (taken && !replace_) return Fail(name, std::string(kAlreadyExists), ErrorKind::kExists);

  auto created = CreateAside(name);
  if (!created) return created.error();
  const int fd = *created;
  // CreateAside has just appended this file's entry, so the last one tells which way was taken.
  const bool unnamed = files_.back().fd >= 0;
  int error = WriteAll(fd, bytes);
  if (error == 0 && taken) {
    // The owner first: a change of owner clears the set-user-ID bits the mode then restores.
    [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // An unnamed file stays open: its descriptor is all that reaches it until Commit.
  if (!unnamed && ::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    // Takes back only this file; those added earlier still wait for Commit.
    Drop(files_.back());
    files_.pop_back();
    if (unnamed) --unnamed_count_;
    return Fail(name, "cannot be written: " + ErrnoText(error));
  }
  return {};
}

// Stops at the first failure and does not undo earlier moves: if the third of five files fails,
// two stay in place and three are dropped. The moved entries are erased before Discard, which
// would otherwise close their descriptors a second time. An empty set succeeds.
Result<void> OutputFileSet::Commit() {
  if (spent_) return Error{folder_, "cannot be written: the files were already moved into place"};
  spent_ = true;
  std::size_t moved = 0;
  Result<void> outcome;
  for (; moved < files_.size(); ++moved) {
    outcome = MoveIntoPlace(files_[moved]);
    if (!outcome) break;
    if (files_[moved].fd >= 0) ::close(files_[moved].fd);  // synced before it had a name
  }
  files_.erase(files_.begin(), files_.begin() + static_cast<std::ptrdiff_t>(moved));
  Discard();
  // Makes the moves themselves durable; a failure here loses nothing already written.
  if (const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return outcome;
}

Result<void> OutputFileSet::MoveIntoPlace(const Waiting& file) const {
  if (file.fd >= 0) return LinkIntoPlace(file);
  const char* name = file.name.c_str();
  // Add already looked for an existing file, but one may have appeared since; without replace_ the
  // move itself must refuse it.
  const int done = replace_ ? ::renameat(waiting_fd_, name, folder_fd_, name)
                            : RenameNoReplace(waiting_fd_, name, folder_fd_, name);
  if (done == 0) return {};
  if (errno == EEXIST && !replace_) return Fail(file.name, std::string(kAlreadyExists), ErrorKind::kExists);
  return Fail(file.name, "cannot be replaced: " + ErrnoText(errno));
}

Result<void> OutputFileSet::LinkIntoPlace(const Waiting& file) const {
  if (!replace_) {
    // A link is never made over a name: taking it and checking it is free are one step.
    if (LinkUnnamedFile(file.fd, folder_fd_, file.name.c_str()) == 0) return {};
    if (errno == EEXIST) return Fail(file.name, std::string(kAlreadyExists), ErrorKind::kExists);
    return Fail(file.name, "cannot be replaced: " + ErrnoText(errno));
  }
  // A link cannot replace a file: a hidden name first, renamed over the file at once.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string hidden = HiddenName();
    if (!BeginTemporaryCreation()) return Fail(file.name, "cannot be replaced: the program is ending");
    // A slot of its own, because registry_slot_ may hold the waiting folder.
    const int slot = RegisterTemporary(folder_fd_, hidden.c_str());
    const int linked = LinkUnnamedFile(file.fd, folder_fd_, hidden.c_str());
    int error = errno;
    EndTemporaryCreation();
    if (linked == 0) {
      const int renamed = ::renameat(folder_fd_, hidden.c_str(), folder_fd_, file.name.c_str());
      error = errno;
      // Removed here, since no member remembers the hidden name for Discard, and before
      // unregistering, so that a signal in between still finds it.
      if (renamed != 0) ::unlinkat(folder_fd_, hidden.c_str(), 0);
      UnregisterTemporary(slot);
      if (renamed == 0) return {};
      return Fail(file.name, "cannot be replaced: " + ErrnoText(error));
    }
    UnregisterTemporary(slot);
    if (error != EEXIST) return Fail(file.name, "cannot be replaced: " + ErrnoText(error));
  }
  return Fail(file.name, "cannot be replaced: " + ErrnoText(EEXIST));
}

Error OutputFileSet::Fail(const std::string& name, std::string cause, ErrorKind kind) const {
  return Error{(std::filesystem::path(folder_) / name).string(), std::move(cause), kind};
}

void OutputFileSet::Drop(const Waiting& file) const {
  if (file.fd >= 0) {
    ::close(file.fd);
  } else {
    ::unlinkat(waiting_fd_, file.name.c_str(), 0);
  }
}

// The files go first because AT_REMOVEDIR removes only an empty folder, and the descriptors are
// closed last because the removals resolve names through them.
void OutputFileSet::Discard() {
  for (const Waiting& file : files_) Drop(file);
  files_.clear();
  unnamed_count_ = 0;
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
  unnamed_ = other.unnamed_;
  unnamed_count_ = std::exchange(other.unnamed_count_, 0);
  folder_fd_ = std::exchange(other.folder_fd_, -1);
  waiting_fd_ = std::exchange(other.waiting_fd_, -1);
  waiting_name_ = std::exchange(other.waiting_name_, {});
  registry_slot_ = std::exchange(other.registry_slot_, -1);
  // Emptied in the source, whose destructor would otherwise close the descriptors now held here.
  files_ = std::exchange(other.files_, {});
  return *this;
}

OutputFileSet::~OutputFileSet() { Discard(); }

}  // namespace korvane
