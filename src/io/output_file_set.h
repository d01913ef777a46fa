// Files written into one folder all at once: each kept aside until all are written, then moved to its name.
#pragma once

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

  // Prepares to write files into `folder`: creates a hidden temporary folder in it (kept for a
  // signal handler to remove), where the files wait. Errors name `folder` and the cause.
  static Result<OutputFileSet> Open(const std::string& folder, Options options);

  // Writes the file `name` (one component, at most the folder's longest name) whole into the
  // temporary folder and syncs it; a file of that name in `folder` gives it its permission bits
  // and, where the process may set it, its owner. Fails at once, naming the file, when the name
  // is taken by something but a regular file, or by any file without `replace`, or when the
  // disk refuses the bytes.
  Result<void> Add(const std::string& name, std::span<const std::uint8_t> bytes);

  // Moves the files to their names in the order they were added, each atomically (without
  // `replace`, only while no file has the name), and removes the temporary folder. A move that
  // fails stops there: the files moved stay, the others are removed, and the error names the
  // file. Afterwards the object is spent.
  Result<void> Commit();

  // Destroying a set that was not committed removes its temporary folder and every file in it:
  // the folder stays as it was.
  OutputFileSet(OutputFileSet&& other) noexcept;
  OutputFileSet& operator=(OutputFileSet&& other) noexcept;
  ~OutputFileSet();
  OutputFileSet(const OutputFileSet&) = delete;
  OutputFileSet& operator=(const OutputFileSet&) = delete;

 private:
  OutputFileSet() = default;
  Error Fail(const std::string& name, std::string cause, ErrorKind kind = ErrorKind::kOther) const;
  void Discard();

  std::string folder_;
  bool replace_ = true;
  bool spent_ = false;
  int folder_fd_ = -1;
  int waiting_fd_ = -1;  // the temporary folder
  std::string waiting_name_;
  int registry_slot_ = -1;
  std::vector<std::string> names_;  // added, not moved yet
};

}  // namespace korvane
