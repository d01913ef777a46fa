// A MIDI file (or any output) written piece by piece, replacing its target only when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "io/input_bytes.h"
#include "io/output_target.h"

namespace korvane {

class OutputFile {
 public:
  struct Options {
    bool replace = true;  // false: never replace an existing file, even one created meanwhile
    // What is written, for an output that may only be a file of its own: a device, FIFO or
    // socket there is then refused, naming it ("a score"); empty: any target is written into.
    std::string_view file_only{};
  };

  // Prepares to write `path` ("-" = standard output): checks the folder and the target, and
  // creates the temporary file in the target's folder (behind a symlink, the folder of the file
  // it names): unnamed (O_TMPFILE) where the file system has it, so that however the process
  // ends nothing is left behind, else hidden beside the target. For a target that is not a
  // regular file or standard output, an unnamed spool file in $TMPDIR or /tmp instead, that
  // Commit copies into it. Errors name `path` and the cause.
  static Result<OutputFile> Open(const std::string& path, Options options);

  // Whether temporary files are unnamed where the file system allows it (the default); false
  // makes them hidden files beside the target, as where it does not, for tests of that way.
  // OutputFileSet follows it too.
  static void AllowUnnamedTemporaries(bool allowed);

  // Appends `bytes`, buffered (64 KiB at a time reach the file).
  Result<void> Write(std::span<const std::uint8_t> bytes);
  // Overwrites bytes already written from `offset` on (a length field patched at the end, say);
  // `offset + bytes.size()` must be at most size().
  Result<void> WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Bytes written so far.
  std::uint64_t size() const { return size_; }

  // Flushes and syncs the file and gives it the old file's permission bits and owner: once this
  // succeeds only the move into place is left, which Commit makes. Nothing may be written
  // afterwards; calling it again does nothing.
  Result<void> Finish();

  // The finished file's bytes (Finish, if it was not), mapped from it where the system allows,
  // else read: what was written is read back from disk, not kept in memory besides. Valid
  // after the file is committed or discarded too.
  Result<InputBytes> ReadBack();

  // Finishes the file, then gives it the target's name: renames it over the target (without `replace`, only while
  // no file has that name) keeping the old file's permission bits and, where the process may
  // set it, its owner; or copies the spool into the target. Afterwards the object is spent:
  // Write, WriteAt and Commit fail.
  Result<void> Commit();

  // Destroying an OutputFile that was not committed removes its temporary file; the old target
  // stays as it was.
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

 private:
  OutputFile() = default;
  Result<void> CreateTemporary();
  // Makes a hidden, registered temporary name with `make` (0 or -1 and errno, EEXIST to try
  // another name): 0, or -1 with errno set (kProgramEnding once no file may be made).
  int NameTemporary(const std::function<int(const char* name)>& make);
  bool Spooled() const {
    return target_.kind == OutputTarget::Kind::kStandardOutput || target_.kind == OutputTarget::Kind::kOther;
  }
  Result<void> CreateSpool();
  Result<void> Flush();
  Result<void> RenameIntoPlace();
  Result<void> LinkIntoPlace();
  Result<void> CopySpoolToTarget();
  Error Fail(std::string cause, ErrorKind kind = ErrorKind::kOther) const;
  void Discard();

  std::string path_;  // as given, for messages
  OutputTarget target_;
  bool replace_ = true;
  bool finished_ = false;
  bool spent_ = false;
  bool unnamed_ = false;  // an O_TMPFILE file, given a name only at Commit
  int fd_ = -1;         // the temporary or spool file
  int folder_fd_ = -1;  // the target's folder, for a temporary file
  std::string temporary_name_;
  int registry_slot_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t size_ = 0;
};

}  // namespace korvane
