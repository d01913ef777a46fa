// Files written into one folder all at once: each kept aside until all are written, then moved to its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvane {

class OutputFileSet {
 public:
  struct Options {
    bool replace = true;  // false: never replace an existing file, even one created meanwhile
  };

  // Files kept aside unnamed (O_TMPFILE) each hold a descriptor until Commit. Past this many
  // the rest wait in a hidden folder: a set stays far below the 1024 descriptors a process is
  // commonly allowed, beside the conversion's own files, and a kill can leave behind only the
  // files past the bound.
  static constexpr std::size_t kMostUnnamedFiles = 256;

  // Prepares to write files into `folder`. The files wait unnamed where the file system has
  // O_TMPFILE (see OutputFile::AllowUnnamedTemporaries), so that however the process ends none
  // is left behind; else, and past kMostUnnamedFiles, in a hidden temporary folder in `folder`
  // (kept for a signal handler to remove). Errors name `folder` and the cause.
  static Result<OutputFileSet> Open(const std::string& folder, Options options);

  // Writes the file `name` (one component, at most the folder's longest name) whole aside and
  // syncs it; a file of that name in `folder` gives it its permission bits and, where the
  // process may set it, its owner. Fails at once, naming the file, when the name is taken by
  // something but a regular file, or by any file without `replace`, or when the disk refuses
  // the bytes; the file is then dropped.
  Result<void> Add(const std::string& name, std::span<const std::uint8_t> bytes);

  // Moves the files to their names in the order they were added, each atomically (without
  // `replace`, only while no file has the name), and removes the temporary folder. A move that
  // fails stops there: the files moved stay, the others are removed, and the error names the
  // file. Afterwards the object is spent.
  Result<void> Commit();

  // Destroying a set that was not committed removes every file kept aside and the temporary
  // folder: the folder stays as it was.
  OutputFileSet(OutputFileSet&& other) noexcept;
  OutputFileSet& operator=(OutputFileSet&& other) noexcept;
  ~OutputFileSet();
  OutputFileSet(const OutputFileSet&) = delete;
  OutputFileSet& operator=(const OutputFileSet&) = delete;

 private:
  struct Waiting {
    std::string name;
    int fd = -1;  // an unnamed file, else -1: the file of that name in the temporary folder
  };

  OutputFileSet() = default;
  Result<void> MakeWaitingFolder();
  Result<int> CreateAside(const std::string& name);
  Result<void> MoveIntoPlace(const Waiting& file) const;
  // Without `replace` a link to the name itself, else a hidden link renamed over it.
  Result<void> LinkIntoPlace(const Waiting& file) const;
  Error Fail(const std::string& name, std::string cause, ErrorKind kind = ErrorKind::kOther) const;
  void Drop(const Waiting& file) const;
  void Discard();

  std::string folder_;
  bool replace_ = true;
  bool spent_ = false;
  bool unnamed_ = false;  // the file system makes O_TMPFILE files in `folder_`
  std::size_t unnamed_count_ = 0;
  int folder_fd_ = -1;
  int waiting_fd_ = -1;  // the temporary folder, once one is needed
  std::string waiting_name_;
  int registry_slot_ = -1;
  std::vector<Waiting> files_;  // added, not moved yet
};

}  // namespace korvane
