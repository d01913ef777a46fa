#include "conversion/output_clash.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "io/file_names.h"
#include "io/output_target.h"
#include "logs/log_file.h"

namespace korvane {

namespace {

// File systems that match names whatever their letter case (statfs f_type).
constexpr long kCaseBlindFileSystems[] = {
    0x4d44,      // MSDOS_SUPER_MAGIC: FAT, VFAT
    0x2011BAB0,  // EXFAT_SUPER_MAGIC
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
};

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

std::string InodeKey(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// The folder a path's file is in, as a key, and its name there.
struct Entry {
  std::string folder;
  std::string name;
};

std::optional<Entry> EntryOf(const std::string& path) {
  auto target = FindOutputTarget(path, true);
  struct stat folder;
  if (!target || target->kind == OutputTarget::Kind::kStandardOutput || ::stat(target->folder.c_str(), &folder) != 0)
    return std::nullopt;
  return Entry{InodeKey(folder), target->name};
}

std::string FolderKey(const std::string& folder) {
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 ? InodeKey(info) : "";
}

std::string Stem(const std::string& log) { return std::filesystem::path(log).stem().string(); }

// "out/song.mid (the MIDI file of a/song.vgm)".
std::string Described(const std::string& path, const char* what, const std::string& log) {
  return path + " (the " + what + " of " + log + ")";
}

}  // namespace

std::string FileKey(const std::string& path) {
  if (path == kStandardOutputName) return "";
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return "inode " + InodeKey(info);
  auto entry = EntryOf(path);
  if (!entry) return "";
  if (IgnoresLetterCase(FindOutputTarget(path, true)->folder)) {
    for (char& c : entry->name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return "entry " + entry->folder + "/" + entry->name;
}

std::optional<std::string> FindOutputClash(const std::vector<BatchInput>& inputs,
                                           const std::optional<PatchFilesPlan>& patches) {
  std::map<std::string, std::size_t> log_of_key;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // One named as an output is no log, refused as it comes, writing nothing (`-f *` run again
    // finds its own MIDI files among the inputs, and writes them anew).
    if (!CheckNotOutputName(inputs[i].log)) continue;
    const std::string key = FileKey(inputs[i].log);
    if (!key.empty()) log_of_key.try_emplace(key, i);
  }
  struct Claim {
    std::size_t input;
    const BatchInput::Output* output;
  };
  std::map<std::string, Claim> claims;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!CheckNotOutputName(inputs[i].log)) continue;  // it writes nothing
    for (const BatchInput::Output& output : inputs[i].outputs) {
      const std::string key = FileKey(output.path);
      if (key.empty()) continue;
      if (const auto log = log_of_key.find(key); log != log_of_key.end())
        return Described(output.path, output.what, inputs[i].log) + " is the log " + inputs[log->second].log +
               ": a log is never an output";
      const auto [claim, is_new] = claims.try_emplace(key, Claim{i, &output});
      if (!is_new)
        return Described(claim->second.output->path, claim->second.output->what, inputs[claim->second.input].log) +
               " and " + Described(output.path, output.what, inputs[i].log) +
               " are one file: each output needs a file of its own";
    }
  }
  if (!patches) return std::nullopt;

  // Patch files are named after their log's name: two logs of one name would write the same.
  const std::size_t longest = LongestNameIn(patches->folder);
  std::map<std::string, std::size_t> log_of_stem;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!CheckNotOutputName(inputs[i].log)) continue;
    const std::string stem = faithful::PatchFilesStem(Stem(inputs[i].log), longest);
    const auto [first, is_new] = log_of_stem.try_emplace(stem, i);
    if (!is_new)
      return inputs[first->second].log + " and " + inputs[i].log + " would write patch files of the same names in " +
             patches->folder + ": each needs a name of its own";
  }
  const std::string folder = FolderKey(patches->folder);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (const BatchInput::Output& output : inputs[i].outputs) {
      const auto entry = EntryOf(output.path);
      if (!entry || entry->folder != folder) continue;
      for (const BatchInput& other : inputs) {
        if (faithful::IsPatchFileName(entry->name, Stem(other.log), patches->formats, longest))
          return Described(output.path, output.what, inputs[i].log) + " is named as a patch file of " + other.log +
                 " in " + patches->folder + ": each output needs a file of its own";
      }
    }
  }
  // An input reached through a symlink or a hard link to a patch file already in the folder,
  // which a log of the batch would write over while it is read.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(patches->folder, error)) {
    const std::string name = entry.path().filename().string();
    for (const BatchInput& other : inputs) {
      if (!CheckNotOutputName(other.log) || !faithful::IsPatchFileName(name, Stem(other.log), patches->formats, longest))
        continue;
      const std::string key = FileKey(entry.path().string());
      if (const auto log = log_of_key.find(key); !key.empty() && log != log_of_key.end())
        return entry.path().string() + " (a patch file of " + other.log + ") is the log " + inputs[log->second].log +
               ": a log is never an output";
    }
  }
  return std::nullopt;
}

}  // namespace korvane
