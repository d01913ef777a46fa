/*
 * Turns the FM patches of a log into instrument files in memory, one file a patch or one bank for
 * them all, and recognizes the names such files carry. MakePatchFiles first parts the patches that
 * can sound from the silent ones, then goes through the formats, handing the registers to each
 * format's byte writer and gathering files and notes; nothing here writes to disk. IsPatchFileName
 * rebuilds a candidate name with the same FitName call that named the files, so the two must
 * change together. Patches are counted from 0 inside and from 1 in names and notes.
 */
#include "faithful/patch_files/patch_files.h"

#include <algorithm>

#include "faithful/patch_files/dmp_file.h"
#include "faithful/patch_files/fui_file.h"
#include "faithful/patch_files/operator_fields.h"
#include "faithful/patch_files/opm_file.h"
#include "faithful/patch_files/tfi_file.h"
#include "faithful/patch_files/wopn_file.h"
#include "faithful/track_names.h"
#include "io/file_names.h"

namespace korvane::faithful {

namespace {

constexpr std::size_t kPatchesNamed = 10;  // in a note, before "and N more"
// The longest ending a patch file name has after its title: " FM 6 patch 4294967296.wopn".
constexpr std::size_t kLongestEnding = 32;

std::string PatchName(std::size_t index) { return "patch " + std::to_string(index + 1); }

// The table read backwards, from format to name; a format missing from it gives an empty view.
std::string_view Extension(PatchFormat format) {
  for (const auto& [known, name] : kPatchFormatNames)
    if (known == format) return name;
  return {};
}

// "patch 1", "patches 1 and 4", "patches 1, 4 and 9", "patches 1, 4, ... and 12 more".
std::string PatchList(const std::vector<std::size_t>& patches) {
  // Callers pass at least one patch: an empty list would read "patches " and nothing more.
  std::string list = patches.size() == 1 ? "patch " : "patches ";
  const std::size_t named = std::min(patches.size(), kPatchesNamed);
  for (std::size_t i = 0; i < named; ++i) {
    // " and " goes only before the very last patch. Of 3, that is at i = 2; of 12, the loop ends
    // at i = 9 with commas throughout, and the line after it adds " and 2 more".
    if (i > 0) list += i + 1 == patches.size() ? " and " : ", ";
    list += std::to_string(patches[i] + 1);
  }
  if (named < patches.size()) list += " and " + std::to_string(patches.size() - named) + " more";
  return list;
}

std::vector<std::uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// The match is exact, case included: "tfi" is found, "TFI" gives nullopt.
std::optional<PatchFormat> PatchFormatNamed(std::string_view name) {
  for (const auto& [format, known] : kPatchFormatNames)
    if (known == name) return format;
  return std::nullopt;
}

PatchPlace PlaceOfPatch(std::span<const PatchChoice> choices, std::size_t index) {
  // The remainder keeps the number inside a bank's 128 places: index 130 goes to program 2, which
  // index 2 has as well.
  if (index >= choices.size()) return {false, static_cast<std::uint8_t>(index % kWopnPrograms)};
  const PatchChoice& choice = choices[index];
  return choice.drum ? PatchPlace{true, choice.drum_note} : PatchPlace{false, choice.program};
}

std::string PatchFilesStem(const std::string& title, std::size_t longest_name) {
  // The sizes are unsigned, so a limit of 32 or less must give 0 rather than wrap round; 255
  // leaves 223 bytes for the title.
  return FitName(title, "", longest_name > kLongestEnding ? longest_name - kLongestEnding : 0);
}

bool IsPatchFileName(const std::string& name, const std::string& title, std::span<const PatchFormat> formats,
                     std::size_t longest_name) {
  for (const PatchFormat format : formats) {
    const std::string extension = "." + std::string(Extension(format));
    if (!name.ends_with(extension)) continue;
    // A bank's name has no voice or patch number in it, so it can be compared whole.
    if (format == PatchFormat::kOpm || format == PatchFormat::kWopn) {
      if (name == FitName(title, extension, longest_name)) return true;
      continue;
    }
    // "... FM v patch n.ext": the ending read back from the name, then the whole made again.
    const std::string_view rest = std::string_view(name).substr(0, name.size() - extension.size());
    // The last " patch " is the one to find, since the title may hold the same word. In "Song FM 2
    // patch 3.tfi" it is at 4 + 5 = 9, the number is "3" and the voice " FM 2". Below 5 there is
    // no room for the voice, and patch_at - 5 would wrap.
    const std::size_t patch_at = rest.rfind(" patch ");
    if (patch_at == std::string_view::npos || patch_at < 5) continue;
    const std::string_view number = rest.substr(patch_at + 7);
    const std::string_view voice = rest.substr(patch_at - 5, 5);  // " FM v"
    // PatchName counts from 1 and writes no leading zeros, so "0" and "03" are not its numbers.
    if (number.empty() || number.size() > 10 || number[0] == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (!voice.starts_with(" FM ") || voice[4] < '1' || voice[4] > '6') continue;
    const std::string ending = std::string(rest.substr(patch_at - 5)) + extension;
    // Making the name again applies the same cut to a long title, which a plain comparison with
    // the title would miss.
    if (name == FitName(title, ending, longest_name)) return true;
  }
  return false;
}

PatchFiles MakePatchFiles(const VoiceTimeline& timeline, const std::string& title, std::span<const PatchFormat> formats,
                          std::size_t longest_name, std::span<const PatchChoice> choices) {
  const auto file_name = [&](const std::string& ending) { return FitName(title, ending, longest_name); };
  PatchFiles made;
  std::vector<std::size_t> sounding;
  std::vector<std::size_t> silent;
  // Both lists hold indices into the timeline, so a silent patch leaves a gap in the numbers: with
  // the second silent, the files are of patches 1 and 3.
  for (std::size_t i = 0; i < timeline.patches.size(); ++i)
    (CanSound(timeline.patches[i].registers) ? sounding : silent).push_back(i);
  if (!silent.empty())
    made.notes.push_back(PatchList(silent) + (silent.size() == 1 ? " never sounds" : " never sound") +
                         " (attack rate 0 on every carrier): no patch file holds " +
                         (silent.size() == 1 ? "it" : "them"));

  std::vector<PatchFormat> done;
  for (const PatchFormat format : formats) {
    // A format given twice would otherwise make files of the same names again.
    if (std::find(done.begin(), done.end(), format) != done.end()) continue;
    done.push_back(format);
    const std::string extension(Extension(format));
    if (format == PatchFormat::kOpm) {
      std::vector<OpmVoice> voices;
      // The bank's number counts from 0 and the name from 1: index 2 is voice 2, "patch 3".
      for (const std::size_t i : sounding)
        voices.push_back({static_cast<std::uint32_t>(i), PatchName(i), timeline.patches[i].registers});
      made.files.push_back({file_name("." + extension), TextBytes(OpmBank(voices))});
      continue;
    }
    if (format == PatchFormat::kWopn) {
      WopnBank bank;
      bank.name = title;
      std::vector<std::size_t> sharing;
      for (const std::size_t i : sounding) {
        const PatchPlace place = PlaceOfPatch(choices, i);
        // Drum 40 and program 40 are different places, so they never compete. The number indexes
        // an array of 128 unchecked: choices must stay within 0-127.
        auto& slot = place.drum ? bank.drums[place.number] : bank.melodic[place.number];
        // Patches come in rising index order, so the lowest index keeps a place and the later ones
        // go only into the note.
        if (slot) {
          sharing.push_back(i);
          continue;
        }
        slot = WopnInstrument{PatchName(i), timeline.patches[i].registers, place.drum ? place.number : std::uint8_t{0}};
      }
      if (!sharing.empty())
        made.notes.push_back(PatchList(sharing) + (sharing.size() == 1 ? " shares a program" : " share programs") +
                             " with earlier patches: the WOPN bank holds the first patch of each program");
      made.files.push_back({file_name("." + extension), WopnBytes(bank)});
      continue;
    }
    for (const std::size_t i : sounding) {
      const FmPatch& patch = timeline.patches[i];
      // The patch number makes each name of a format differ, even where one voice played several
      // patches first.
      const std::string name = file_name(" " + FmTrackName(patch.first_voice) + " " + PatchName(i) + "." + extension);
      std::vector<std::uint8_t> bytes;
      if (format == PatchFormat::kTfi) {
        const auto tfi = TfiBytes(patch.registers);
        bytes.assign(tfi.begin(), tfi.end());
      } else if (format == PatchFormat::kDmp) {
        const auto dmp = DmpBytes(patch.registers);
        bytes.assign(dmp.begin(), dmp.end());
      } else {
        // Only kFui is left here, the banks having gone on to the next format above. The name
        // inside the file takes the whole title, not the one cut for the folder.
        bytes = FuiBytes(patch.registers, title + " " + PatchName(i));
      }
      made.files.push_back({name, std::move(bytes)});
    }
  }
  return made;
}

}  // namespace korvane::faithful
