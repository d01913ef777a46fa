/*
 * Asks a folder's file system how long a name may be, and shortens a stem, not its suffix, to such
 * a limit.
 */
#include "io/file_names.h"

#include <limits.h>
#include <unistd.h>

namespace korvane {

std::size_t LongestNameIn(const std::string& folder) {
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<std::size_t>(most) : NAME_MAX;
}

std::string FitName(std::string_view stem, std::string_view suffix, std::size_t longest) {
  std::size_t kept = stem.size();
  if (kept + suffix.size() > longest) {
    // Within 9 bytes, ".mid" leaves 5.
    kept = longest > suffix.size() ? longest - suffix.size() : 0;
    while (kept > 0 && (static_cast<unsigned char>(stem[kept]) & 0xC0) == 0x80) --kept;
  }
  std::string name(stem.substr(0, kept));
  name += suffix;
  return name;
}

}  // namespace korvane
