/*
 * Turns an output path into a text key, so that clashes show up as equal strings. FindOutputTarget
 * resolves the path, stat identifies its folder, and IgnoresLetterCase decides whether the name is
 * folded to small letters. PatchFilesKey sends a stem through the same steps.
 */
#include "cli/output_check.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>

#include "faithful/patch_files/patch_files.h"
#include "io/file_names.h"
#include "io/output_target.h"

namespace korvane {

namespace {

// File systems that match names whatever their letter case (statfs f_type).
constexpr long kCaseBlindFileSystems[] = {
    0x4d44,      // MSDOS_SUPER_MAGIC: FAT, VFAT
    0x2011BAB0,  // EXFAT_SUPER_MAGIC
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
};

// A folder that cannot be opened or queried counts as case-sensitive: names that differ only in
// case then keep separate keys.
bool IgnoresLetterCase(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool blind = false;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL)) blind = true;
  struct statfs system;
  if (!blind && ::fstatfs(fd, &system) == 0) {
    for (const long type : kCaseBlindFileSystems) blind = blind || static_cast<long>(system.f_type) == type;
  }
  ::close(fd);
  return blind;
}

}  // namespace

std::optional<Error> RefuseTerminalOutput(const std::string& output) {
  if (output == kStandardOutputName && ::isatty(STDOUT_FILENO) == 1)
    return Error{"standard output", "is a terminal; redirect it to a file or a program, or name a file with -o"};
  return std::nullopt;
}

std::string SameOutputKey(const std::string& output) {
  auto target = FindOutputTarget(output, true);
  struct stat folder;
  // The prefixes "path " and "entry " keep a key made from mere spelling from ever equalling one
  // made from device and inode.
  if (!target || target->kind == OutputTarget::Kind::kStandardOutput || ::stat(target->folder.c_str(), &folder) != 0)
    return "path " + std::filesystem::path(output).lexically_normal().string();  // fails alike however spelt
  std::string name = target->name;
  if (IgnoresLetterCase(target->folder)) {
    // Only ASCII letters are folded: "Song.MID" and "song.mid" get one key, but names differing in
    // the case of an accented letter get two.
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return "entry " + std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + name;
}

std::string PatchFilesKey(const std::string& folder, const std::string& input) {
  const std::string stem = faithful::PatchFilesStem(std::filesystem::path(input).stem().string(), LongestNameIn(folder));
  return SameOutputKey((std::filesystem::path(folder) / stem).string());
}

}  // namespace korvane
