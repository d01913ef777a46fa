// File names that fit the folder they go into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

// The longest name, in bytes, the folder `folder` takes; NAME_MAX where its file system does not say.
std::size_t LongestNameIn(const std::string& folder);

// `stem` + `suffix`, the stem cut short where the whole would pass `longest` bytes. The cut
// falls between UTF-8 characters, never inside one, and keeps at least nothing of the stem.
std::string FitName(std::string_view stem, std::string_view suffix, std::size_t longest);

}  // namespace korvane
