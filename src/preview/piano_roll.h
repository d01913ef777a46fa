// A MIDI song laid out as a piano roll: a lane a voice, time across in seconds, bars and beats.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "midi/midi_song.h"
#include "preview/picture.h"

namespace korvane::preview {

inline constexpr int kRollWidth = 1600;
inline constexpr int kRollLeastHeight = 900;
// The plot's edges across: the song's start at kPlotLeft, its end (the last track's end) at kPlotRight.
inline constexpr double kPlotLeft = 200;
inline constexpr double kPlotRight = 1580;
inline constexpr double kPlotTop = 76;
inline constexpr double kPlotBottomMargin = 44;  // below the plot, to the picture's bottom
inline constexpr std::size_t kMostLanes = 64;

// Lane n takes colour n modulo 12, in this order (Tableau's palette, told apart at a glance).
inline constexpr std::array<Colour, 12> kLaneColours = {{
    {0x1f, 0x77, 0xb4}, {0xff, 0x7f, 0x0e}, {0x2c, 0xa0, 0x2c}, {0xd6, 0x27, 0x28},
    {0x94, 0x67, 0xbd}, {0x8c, 0x56, 0x4b}, {0xe3, 0x77, 0xc2}, {0x7f, 0x7f, 0x7f},
    {0xbc, 0xbd, 0x22}, {0x17, 0xbe, 0xcf}, {0x39, 0x3b, 0x79}, {0xad, 0x49, 0x4a},
}};

// The picture of `song`, kRollWidth across and at least kRollLeastHeight down (more for many
// lanes). From the top: a title (a conductor track's name, else `file_name`) with the length,
// meter, tempo and loop; the bar numbers; the plot; the minutes and seconds.
//
// Layers: "grounds" (the lanes' backgrounds), "loop" (the region between the first loopStart
// marker and the loopEnd after it, else the end, shaded, with a line at each end), "beats"
// (faint, only where they are at least 6 pixels apart), "bars" (a line a bar, or every 2nd,
// 4th ... where bars are closer than 4 pixels), "bar-numbers", "seconds", then one "track"
// layer a lane, named for it, with its legend (a swatch and its name in its colour). A lane is
// a track's notes on one channel, in track then channel order, up to kMostLanes; a track that
// plays on more channels than one gets a lane for each, its name followed by the channel.
// Pitched notes are bars on the lane's own pitch axis, cropped to the keys it plays (at least
// an octave); channel 10 is drawn as diamonds, a row for each drum key played, each row labelled
// with its kind ("snare"; "kick 35" and "kick 36" where two keys share one) under the lane's
// name where the other lanes can spare the room that takes.
//
// However long the song, the picture holds a fixed budget of shapes (preview/lane_notes.h):
// each note one while there are at most kMostNoteShapes of them, past that the notes of a row
// merged where they lie closer than a pixel, and thinned further where that is still too many.
// `song` is what midi::ReadMidiSong read of `midi`; the notes are read again from `midi` one by one.
Picture PianoRoll(std::span<const std::uint8_t> midi, const midi::MidiSong& song, const std::string& file_name);

}  // namespace korvane::preview
