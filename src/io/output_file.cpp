/*
 * Builds an output out of sight of its target and delivers it only at the end. Open creates a
 * temporary file in the target's folder or, for targets that are not regular files, a spool. Write
 * gathers bytes in buffer_, WriteAt patches earlier ones, Finish flushes and syncs, and Commit
 * renames, links or copies. The flags finished_ and spent_ close the object to further writes.
 * Discard, run by the destructor and by move assignment, releases what the descriptors, the
 * temporary name and the registry slot still hold.
 */
#include "io/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <utility>

#include "common/errno_text.h"
#include "io/file_names.h"
#include "io/rename_no_replace.h"
#include "io/unnamed_file.h"
#include "io/temporary_registry.h"
#include "io/write_all.h"

namespace korvane {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
constexpr int kNameAttempts = 16;
constexpr char kStandardOutputText[] = "standard output";

// ".NAME." + 16 hex digits + ".tmp": hidden, beside the target, with a suffix nobody can guess.
constexpr std::size_t kRandomDigits = 16;
constexpr char kTemporarySuffix[] = ".tmp";
// Two dots, 16 digits and the 4 characters of the suffix make 22 bytes; the 1 taken off is the NUL
// that sizeof counts. A limit of 255 bytes leaves 233 for the copied name.
constexpr std::size_t kTemporaryExtraBytes = 2 + kRandomDigits + sizeof kTemporarySuffix - 1;

// The copied part of `name` is cut so that the whole fits in `longest` bytes: any name that fits
// has a temporary name that fits. The cut falls between UTF-8 characters, not inside one.
std::string TemporaryName(const std::string& name, std::size_t longest) {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::random_device random;
  std::string temporary = ".";
  // Compared before subtracting, because the difference is unsigned: a limit of 10 would wrap to a
  // huge length. At 22 or less the name is copied whole.
  temporary += longest > kTemporaryExtraBytes ? FitName(name, "", longest - kTemporaryExtraBytes) : name;
  temporary += '.';
  for (std::size_t i = 0; i < kRandomDigits / 4; ++i) {
    auto word = random();
    for (int j = 0; j < 4; ++j, word >>= 4) temporary += kHex[word & 0xF];
  }
  return temporary + kTemporarySuffix;
}

// A socket takes no open(): a stream connection to it is what writing into it means.
int ConnectToSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal length is refused too, since the copy below includes the terminating NUL. The failure
  // is reported through errno, as a failed system call would be.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Opens the folder again by its path, because folder_fd_ is an O_PATH descriptor, which fsync
// refuses.
void SyncFolder(const std::string& folder) {
  // Makes the rename itself durable; a failure here loses nothing already written.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool IsFolderFault(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Not an errno value: NameTemporary's caller hears that no file may be made any more.
constexpr int kProgramEnding = -1;

}  // namespace

void OutputFile::AllowUnnamedTemporaries(bool allowed) { AllowLinkingUnnamedFiles(allowed); }

Result<OutputFile> OutputFile::Open(const std::string& path, Options options) {
  auto target = FindOutputTarget(path, options.replace);
  if (!target) return target.error();
  if (!options.file_only.empty() && target->kind == OutputTarget::Kind::kOther)
    return Error{path, "is a FIFO, a device or a socket: " + std::string(options.file_only) +
                           " is written only as a file of its own"};
  OutputFile file;
  file.path_ = path;
  file.target_ = std::move(*target);
  file.replace_ = options.replace;
  file.buffer_.reserve(kBufferBytes);
  const bool spooled =
      file.target_.kind == OutputTarget::Kind::kStandardOutput || file.target_.kind == OutputTarget::Kind::kOther;
  if (auto created = spooled ? file.CreateSpool() : file.CreateTemporary(); !created) return created.error();
  return file;
}

// folder_fd_ stays open until Discard, so creation, rename and removal act on the same folder even
// if its path changes meanwhile. When the unnamed file cannot be opened, the named way is tried
// and its error is the one reported.
Result<void> OutputFile::CreateTemporary() {
  const std::string& folder = target_.folder;
  folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) return Fail("the folder " + folder + " cannot be used: " + ErrnoText(errno));
  if (CanLinkUnnamedFiles()) {
    fd_ = ::openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return {};
    }
  }
  // O_EXCL: an existing file, or a planted link, is never opened.
  const int made = NameTemporary([this](const char* name) {
    fd_ = ::openat(folder_fd_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd_ >= 0 ? 0 : -1;
  });
  if (made == 0) return {};
  const int error = errno;
  if (error == kProgramEnding) return Fail("cannot be created: the program is ending");
  if (IsFolderFault(error)) return Fail("no file can be created in the folder " + folder + ": " + ErrnoText(error));
  return Fail("cannot be created: " + ErrnoText(error));
}

// Both creating a file and linking an unnamed one come through here; `make` does the step that
// takes the name. On success the name and its slot stay in the object until the move into place or
// Discard clears them. After 16 taken names errno is still EEXIST.
int OutputFile::NameTemporary(const std::function<int(const char* name)>& make) {
  const std::size_t longest = LongestNameIn(target_.folder);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = TemporaryName(target_.name, longest);
    // Registered before it exists, and within a creation a signal's cleanup waits for: a signal
    // at any step cannot leave it behind.
    if (!BeginTemporaryCreation()) {
      errno = kProgramEnding;
      return -1;
    }
    registry_slot_ = RegisterTemporary(folder_fd_, name.c_str());
    const int made = make(name.c_str());
    // Saved at once: the registry calls below may change errno, which decides whether another name
    // is tried.
    const int error = errno;
    EndTemporaryCreation();
    if (made == 0) {
      temporary_name_ = std::move(name);
      return 0;
    }
    UnregisterTemporary(std::exchange(registry_slot_, -1));
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

Result<void> OutputFile::CreateSpool() {
  fd_ = OpenUnnamedFile(TemporaryFolder());
  if (fd_ < 0) return Fail("cannot be written: no spool file can be made in the temporary folder: " + ErrnoText(errno));
  return {};
}

// A piece that does not fit forces a flush first, which keeps the bytes in order. With 60000 bytes
// waiting, 10000 more exceed 65536: the 60000 are written and the 10000 wait instead. A piece of
// 70000 goes straight to the file after the flush.
Result<void> OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (spent_ || finished_) return Fail("cannot be written: it was already finished");
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    if (auto flushed = Flush(); !flushed) return flushed;
    if (bytes.size() >= kBufferBytes) {
      if (const int error = WriteAll(fd_, bytes); error != 0) return Fail("cannot be written: " + ErrnoText(error));
      size_ += bytes.size();
      return {};
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  size_ += bytes.size();
  return {};
}

Result<void> OutputFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (spent_ || finished_) return Fail("cannot be written: it was already finished");
  // Compares with the room left, since offset plus length could overflow. With 100 bytes written,
  // 4 bytes at 98 are refused because 2 remain; an empty patch at 100 passes.
  if (offset > size_ || bytes.size() > size_ - offset)
    return Fail("cannot be written: a patch at byte " + std::to_string(offset) + " reaches past the " +
                std::to_string(size_) + " bytes written");
  // The bytes to patch may still be in buffer_, and flushing them later would write their old
  // values over the patch.
  if (auto flushed = Flush(); !flushed) return flushed;
  if (const int error = WriteAllAt(fd_, offset, bytes); error != 0) return Fail("cannot be written: " + ErrnoText(error));
  return {};
}

Result<void> OutputFile::Flush() {
  const int error = WriteAll(fd_, buffer_);
  buffer_.clear();
  if (error != 0) return Fail("cannot be written: " + ErrnoText(error));
  return {};
}

// Buffered bytes go out first, then owner and mode, and one fsync covers them before the file
// takes the target's name. A spool stops after the flush: it is copied, not moved, so it needs
// neither permissions nor durability.
Result<void> OutputFile::Finish() {
  if (finished_) return {};
  if (spent_) return Fail("cannot be written: it was already finished");
  finished_ = true;
  if (auto flushed = Flush(); !flushed) {
    spent_ = true;
    return flushed;
  }
  if (Spooled()) return {};
  if (target_.kind == OutputTarget::Kind::kRegularFile) {
    // The owner first: a change of owner clears the set-user-ID bits the mode then restores.
    // Only root may give a file away; anyone else keeps their own file.
    [[maybe_unused]] const int owned = ::fchown(fd_, target_.info.st_uid, target_.info.st_gid);
    // The mask keeps the permission, set-ID and sticky bits and drops the file type: 0100644
    // becomes 0644.
    if (::fchmod(fd_, target_.info.st_mode & 07777) != 0) {
      spent_ = true;
      return Fail("cannot be given the old file's permissions: " + ErrnoText(errno));
    }
  }
  if (::fsync(fd_) != 0) {
    spent_ = true;
    return Fail("cannot be written: " + ErrnoText(errno));
  }
  return {};
}

// After a rename or link fd_ is -1 and this fails, while a spool's descriptor stays open past
// Commit. A read that ends early has no errno of its own and is reported as EIO.
Result<InputBytes> OutputFile::ReadBack() {
  if (auto finished = Finish(); !finished) return finished.error();
  if (fd_ < 0) return Fail("cannot be read back: it was already moved into place");
  const auto size = static_cast<std::size_t>(size_);
  if (auto mapped = InputBytes::Map(fd_, size)) return std::move(*mapped);
  std::vector<std::uint8_t> bytes(size);
  if (const int failed = ReadAllAt(fd_, 0, bytes); failed != 0)
    return Fail("cannot be read back: " + ErrnoText(failed == kEndedEarly ? EIO : failed));
  return InputBytes(std::move(bytes));
}

// spent_ is set between finishing and moving: any earlier, Finish would refuse a file not yet
// finished; any later, a failed move could be tried again.
Result<void> OutputFile::Commit() {
  if (spent_) return Fail("cannot be written: it was already finished");
  auto finished = Finish();
  spent_ = true;
  if (!finished) return finished;
  if (Spooled()) return CopySpoolToTarget();
  return unnamed_ ? LinkIntoPlace() : RenameIntoPlace();
}

// Closing comes before the rename, so that a write error first told by close leaves the old target
// untouched. fd_ becomes -1 beforehand, or Discard would close the same descriptor again. If the
// rename fails, temporary_name_ stays set and Discard removes the file.
Result<void> OutputFile::RenameIntoPlace() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return Fail("cannot be written: " + ErrnoText(errno));
  const char* from = temporary_name_.c_str();
  const char* to = target_.name.c_str();
  const int moved = replace_ ? ::renameat(folder_fd_, from, folder_fd_, to) : RenameNoReplace(folder_fd_, from, to);
  if (moved != 0) {
    if (errno == EEXIST && !replace_) return Fail(std::string(kAlreadyExists), ErrorKind::kExists);
    return Fail("cannot be replaced: " + ErrnoText(errno));
  }
  temporary_name_.clear();
  UnregisterTemporary(std::exchange(registry_slot_, -1));
  SyncFolder(target_.folder);
  return {};
}

Result<void> OutputFile::LinkIntoPlace() {
  const auto link_as = [this](const char* name) { return LinkUnnamedFile(fd_, folder_fd_, name); };
  if (!replace_) {
    // A link is never made over a name: taking it and checking it is free are one step.
    if (link_as(target_.name.c_str()) != 0) {
      if (errno == EEXIST) return Fail(std::string(kAlreadyExists), ErrorKind::kExists);
      return Fail("cannot be created: " + ErrnoText(errno));
    }
  } else {
    // A link cannot replace a file: a hidden name first, renamed over the target at once.
    if (NameTemporary(link_as) != 0) {
      if (errno == kProgramEnding) return Fail("cannot be replaced: the program is ending");
      return Fail("cannot be replaced: " + ErrnoText(errno));
    }
    if (::renameat(folder_fd_, temporary_name_.c_str(), folder_fd_, target_.name.c_str()) != 0)
      return Fail("cannot be replaced: " + ErrnoText(errno));
    temporary_name_.clear();
    UnregisterTemporary(std::exchange(registry_slot_, -1));
  }
  // Its bytes were synced before it had a name: a late close loses nothing.
  ::close(std::exchange(fd_, -1));
  SyncFolder(target_.folder);
  return {};
}

Result<void> OutputFile::CopySpoolToTarget() {
  int out = STDOUT_FILENO;
  if (target_.kind == OutputTarget::Kind::kOther) {
    // Opened only now: a FIFO's open waits for its reader, which need not wait for the conversion.
    out = S_ISSOCK(target_.info.st_mode) ? ConnectToSocket(target_.path)
                                         : ::open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return Fail("cannot be opened for writing: " + ErrnoText(errno));
  }
  // Closes the target on every return, but leaves standard output open, as it belongs to the whole
  // process.
  struct CloseTarget {
    int fd;
    ~CloseTarget() {
      if (fd != STDOUT_FILENO) ::close(fd);
    }
  } close_target{out};

  std::vector<std::uint8_t> chunk(kBufferBytes);
  for (std::uint64_t offset = 0; offset < size_;) {
    // The last piece is what remains: 150000 bytes go out as 65536, 65536 and 18928.
    const auto piece = std::span(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size_ - offset)));
    if (const int failed = ReadAllAt(fd_, offset, piece); failed != 0)
      return Fail("cannot be written: the spool file cannot be read back: " + ErrnoText(failed == kEndedEarly ? EIO : failed));
    if (const int error = WriteAll(out, piece); error != 0) return Fail("cannot be written: " + ErrnoText(error));
    offset += piece.size();
  }
  return {};
}

Error OutputFile::Fail(std::string cause, ErrorKind kind) const {
  return Error{path_ == kStandardOutputName ? kStandardOutputText : path_, std::move(cause), kind};
}

// The file is removed before it is unregistered, so a signal in between still finds its name, and
// before folder_fd_ is closed, since the name is resolved through it. The resets let a second call
// find nothing to close or unlink.
void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_name_.empty()) ::unlinkat(folder_fd_, temporary_name_.c_str(), 0);
  UnregisterTemporary(registry_slot_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
  fd_ = folder_fd_ = registry_slot_ = -1;
  temporary_name_.clear();
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  path_ = std::move(other.path_);
  target_ = std::move(other.target_);
  replace_ = other.replace_;
  finished_ = other.finished_;
  spent_ = other.spent_;
  unnamed_ = other.unnamed_;
  fd_ = std::exchange(other.fd_, -1);
  folder_fd_ = std::exchange(other.folder_fd_, -1);
  // Exchanged for an empty string: a moved-from string has no promised contents, and Discard
  // unlinks any name that is not empty.
  temporary_name_ = std::exchange(other.temporary_name_, {});
  registry_slot_ = std::exchange(other.registry_slot_, -1);
  buffer_ = std::move(other.buffer_);
  size_ = other.size_;
  return *this;
}

OutputFile::~OutputFile() { Discard(); }

}  // namespace korvane
