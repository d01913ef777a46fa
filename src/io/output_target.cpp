/*
 * Works out which file a write to a path would reach and what is there now, without writing
 * anything. FindOutputTarget settles standard output first, then FollowLinks walks the symlinks,
 * and the resulting path is split into folder and name, the folder being checked before the file.
 * The answer describes only the moment of the look: another process may change either afterwards.
 */
#include "io/output_target.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "common/errno_text.h"

namespace korvane {

namespace {

// As many links as the kernel follows before it says ELOOP.
constexpr int kMostLinksFollowed = 40;

// The end of the chain of symlinks that starts at `path`: where a write through it lands.
Result<std::string> FollowLinks(const std::string& path) {
  std::string current = path;
  // Up to 40 links can be followed; a 41st ends in the loop error, even if the chain is not
  // circular.
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    struct stat info;
    // A failed lstat also ends the walk, so a link to a file not yet created yields that file's
    // path.
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    // Links under /proc report size 0, so PATH_MAX stands in for their length.
    std::vector<char> text(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
    if (length < 0) return Error{path, "is a symlink that cannot be read: " + ErrnoText(errno)};
    const std::filesystem::path link(std::string(text.data(), static_cast<std::size_t>(length)));
    // A relative link counts from the folder holding it: `out/a.mid` leading to `../b.mid` gives
    // `out/../b.mid`, whose dots are left for the kernel to resolve.
    current = link.is_absolute() ? link.string() : (std::filesystem::path(current).parent_path() / link).string();
  }
  return Error{path, "is a symlink in a loop of symlinks"};
}

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace

Result<OutputTarget> FindOutputTarget(const std::string& path, bool replace) {
  if (path.empty()) return Error{"(no name)", "no output file was given"};
  OutputTarget target;
  if (path == kStandardOutputName) {
    target.kind = OutputTarget::Kind::kStandardOutput;
    target.path = path;
    return target;
  }
  auto followed = FollowLinks(path);
  if (!followed) return followed.error();
  target.path = *followed;
  target.folder = FolderOf(target.path);
  target.name = std::filesystem::path(target.path).filename().string();
  const std::string via = target.path == path ? "" : " (where the symlink leads)";
  auto fail = [&path](std::string cause) { return Error{path, std::move(cause)}; };

  struct stat folder;
  if (::stat(target.folder.c_str(), &folder) != 0) {
    if (errno == ENOENT) return fail("the folder " + target.folder + via + " does not exist");
    return fail("the folder " + target.folder + " cannot be used: " + ErrnoText(errno));
  }
  if (!S_ISDIR(folder.st_mode)) return fail(target.folder + " is not a folder");

  // A trailing slash leaves an empty filename, so `out/` is refused here.
  if (target.name.empty() || target.name == "." || target.name == "..") return fail("is a folder, not a file");
  if (::lstat(target.path.c_str(), &target.info) != 0) {
    if (errno != ENOENT) return fail("cannot be looked at: " + ErrnoText(errno));
    target.kind = OutputTarget::Kind::kAbsent;
  } else if (S_ISDIR(target.info.st_mode)) {
    return fail("is a folder, not a file");
  } else if (S_ISREG(target.info.st_mode)) {
    if (!replace) return Error{path, std::string(kAlreadyExists), ErrorKind::kExists};
    target.kind = OutputTarget::Kind::kRegularFile;
  } else {
    // `replace` is not consulted here: a FIFO or device is accepted either way.
    target.kind = OutputTarget::Kind::kOther;
    return target;  // written into where it is: its folder need take no new file
  }
  // The new file is made in the folder; access() also tells a read-only file system (EROFS).
  if (::access(target.folder.c_str(), W_OK | X_OK) != 0)
    return fail("no file can be created in the folder " + target.folder + via + ": " + ErrnoText(errno));
  return target;
}

}  // namespace korvane
