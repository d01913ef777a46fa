/*
 * Turns a MIDI file's bytes into those of a score. The bytes are read twice, first for the song,
 * then for its notes, gathered by track before the layout; that becomes one MusicXML document,
 * which .mxl packs into a container. The path's extension alone picks the format, so opening and
 * writing must be given the same path.
 */
#include "score/score.h"

#include <algorithm>
#include <filesystem>

#include "midi/midi_song.h"
#include "score/musicxml.h"
#include "score/mxl_container.h"
#include "score/notation.h"

namespace korvane {

namespace {

constexpr const char* kNameMistake = "a score is a .musicxml or a .mxl file: its name says which";

// Gathers each track's notes, the whole song's: a score is laid out over all of them at once.
class TrackNotes final : public midi::SongNoteSink {
 public:
  explicit TrackNotes(std::size_t tracks) : notes(tracks) {}
  void Note(std::size_t track, std::size_t, const midi::SongNote& note) override {
    // A note whose track number is past the vector's end is dropped rather than written out of
    // bounds.
    if (track < notes.size()) notes[track].push_back(note);
  }
  std::vector<std::vector<midi::SongNote>> notes;
};

}  // namespace

std::optional<ScoreFormat> ScoreFormatOf(const std::string& path) {
  // Only the last suffix counts: "a.mxl.txt" gives ".txt", and a file named just ".mxl" has no
  // extension, so no format.
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (extension == ".musicxml") return ScoreFormat::kMusicXml;
  if (extension == ".mxl") return ScoreFormat::kMxl;
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> ScoreFile(std::span<const std::uint8_t> midi, const std::string& midi_name,
                                            ScoreFormat format) {
  auto song = midi::ReadMidiSong(midi, midi_name);
  if (!song) return song.error();
  // Sized from the song's tracks, so that index t means the same track in both of Notate's
  // arguments.
  TrackNotes notes(song->tracks.size());
  midi::ReadSongNotes(midi, notes);
  auto score = score::Notate(*song, notes.notes, midi_name);
  if (!score) return score.error();
  const std::string title = std::filesystem::path(midi_name).stem().string();
  const std::string document = score::MusicXmlDocument(*score, title);
  if (format == ScoreFormat::kMxl) return score::MxlContainer(document, midi_name);
  return std::vector<std::uint8_t>(document.begin(), document.end());
}

Result<OutputFile> OpenScore(const std::string& path, bool replace) {
  // Checked before the open, so a wrong name touches no file.
  if (!ScoreFormatOf(path)) return Error{path, kNameMistake};
  return OutputFile::Open(path, {.replace = replace, .file_only = "a score"});
}

Result<void> WriteScore(OutputFile& file, const std::string& path, std::span<const std::uint8_t> midi,
                        const std::string& midi_name) {
  const auto format = ScoreFormatOf(path);
  if (!format) return Error{path, kNameMistake};
  auto bytes = ScoreFile(midi, midi_name, *format);
  if (!bytes) return bytes.error();
  return file.Write(*bytes);
}

}  // namespace korvane
