// The patch files of a faithful conversion: which formats, what each file is called and holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faithful/gm_programs.h"
#include "faithful/voice_timeline.h"

namespace korvane::faithful {

enum class PatchFormat {
  kTfi,   // a 42-byte TFI file a patch (TFM Music Maker; most Genesis tools import it)
  kDmp,   // a DefleMask preset a patch
  kFui,   // a Furnace instrument a patch
  kOpm,   // one VOPM bank of the log's patches
  kWopn,  // one OPN2 bank (libOPNMIDI) with the patches on the programs the MIDI file plays them with
};

// The formats by the names the command line takes: "tfi", "dmp", "fui", "opm", "wopn".
inline constexpr std::pair<PatchFormat, std::string_view> kPatchFormatNames[] = {
    {PatchFormat::kTfi, "tfi"}, {PatchFormat::kDmp, "dmp"}, {PatchFormat::kFui, "fui"},
    {PatchFormat::kOpm, "opm"}, {PatchFormat::kWopn, "wopn"},
};
std::optional<PatchFormat> PatchFormatNamed(std::string_view name);

// Where the MIDI file plays a patch: a program on its voice's channel, or a key of the drum channel.
struct PatchPlace {
  bool drum = false;
  std::uint8_t number = 0;  // the program, or the drum's key (0-127)
};

// The place of patch `index`: the program or drum key `choices` gives it (ChoosePatches, as the
// track builder chose), or by order, its number modulo 128, where there are no choices.
PatchPlace PlaceOfPatch(std::span<const PatchChoice> choices, std::size_t index);

struct PatchFile {
  std::string name;  // in the patches folder
  std::vector<std::uint8_t> bytes;
};

struct PatchFiles {
  std::vector<PatchFile> files;
  std::vector<std::string> notes;  // what the report says of patches left out
};

// The files of `timeline`'s patches in each of `formats` (each format once, in this order), for
// the log `title` names. A file a patch: "<title> FM 2 patch 3.tfi", by the track that played
// it first and its number from 1, the MIDI file's "patch 3". A bank: "<title>.opm",
// "<title>.wopn"; inside, "patch 3". A patch that can never sound (CanSound) gets no file and
// no place in a bank; the notes say which. In the WOPN bank a program holds the first patch the
// file plays with it; the notes say when later ones share it.
// Names are cut to `longest_name` bytes (the folder's longest, LongestNameIn), their title
// shortened (FitName), so that a long log name still has its patch files. The WOPN bank puts
// each patch where `choices` place it (PlaceOfPatch): drums in the drum bank.
PatchFiles MakePatchFiles(const VoiceTimeline& timeline, const std::string& title, std::span<const PatchFormat> formats,
                          std::size_t longest_name = 255, std::span<const PatchChoice> choices = {});

// Whether `name` is one that MakePatchFiles may give a file of `title` in one of `formats`, in
// a folder that takes `longest_name` bytes: "<title>.opm", or "<title> FM 2 patch 3.tfi" for
// any voice and patch.
bool IsPatchFileName(const std::string& name, const std::string& title, std::span<const PatchFormat> formats,
                     std::size_t longest_name = 255);

// What every patch file name of `title` in a folder that takes `longest_name` bytes starts
// with: titles of one stem may write the same files.
std::string PatchFilesStem(const std::string& title, std::size_t longest_name);

}  // namespace korvane::faithful
