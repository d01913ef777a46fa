/*
 * Turns a MIDI file into a song in two separate passes of ReadMidiEvents over the same bytes. In
 * the first, ReadMidiSong fills a MidiSong through SongEvents: track names, keys played, tempos,
 * meters, loop markers and end ticks. In the second, ReadSongNotes pairs note starts with their
 * ends through NoteEvents and streams the notes to the caller's sink instead of storing them. The
 * first pass also shows whether the bytes are valid, so it has to succeed before the second is
 * run.
 */
#include "midi/midi_song.h"

#include <algorithm>
#include <array>

#include "midi/midi_messages.h"
#include "midi/midi_reader.h"

namespace korvane::midi {

namespace {

// 2^6 = 64th notes: a meter's beat in a shorter value is no real one.
constexpr unsigned kMostDenominatorPower = 6;

std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

bool StartsNote(const MidiEvent& event) {
  return event.status != kMetaEvent && (event.status & 0xF0) == kNoteOn && event.data2 > 0;
}
// A note-on with velocity 0 counts as a note-off, the counterpart of the velocity test in
// StartsNote.
bool EndsNote(const MidiEvent& event) {
  const std::uint8_t kind = event.status & 0xF0;
  return event.status != kMetaEvent && (kind == kNoteOff || (kind == kNoteOn && event.data2 == 0));
}

// The song but its notes, gathered from the reader's events.
class SongEvents final : public MidiEventSink {
 public:
  explicit SongEvents(MidiSong& song) : song_(song) {}

  void Header(const MidiHeader& header) override {
    song_.format = static_cast<unsigned>(header.format);
    song_.ticks_per_quarter = static_cast<unsigned>(header.division);
  }
  void TrackStart(std::size_t) override {
    song_.tracks.emplace_back();
    named_ = false;
  }
  // Needs a TrackStart before it, since back() on an empty list is undefined; the reader calls
  // that ahead of each track's events.
  void Event(const MidiEvent& event) override {
    SongTrack& track = song_.tracks.back();
    if (event.status == kMetaEvent) {
      Meta(event, track);
    } else if (StartsNote(event)) {
      track.keys[event.status & 0x0F].set(event.data1);
    }
  }

 private:
  void Meta(const MidiEvent& event, SongTrack& track) {
    const std::span<const std::uint8_t> data = event.data;
    if (event.meta == kMetaEndOfTrack) {
      track.end = event.tick;
      // Tracks may differ in length; the song lasts as long as its longest.
      song_.end = std::max(song_.end, track.end);
    } else if (event.meta == kMetaTrackName && !named_) {
      track.name = Text(data);
      // The first name wins, even an empty one, until TrackStart clears the flag for the next
      // track.
      named_ = true;
    } else if (event.meta == kMetaMarker) {
      // Only the loop's are drawn; the others, however many, are not kept.
      const std::string text = Text(data);
      if (text == "loopStart" || text == "loopEnd") song_.markers.push_back({event.tick, text});
    } else if (event.meta == kMetaTempo && data.size() == 3) {
      // Microseconds per quarter note, high byte first: 07 A1 20 gives 500000, or 120 quarter
      // notes a minute. A tempo of 0 is dropped.
      const std::uint32_t us = std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
      if (us > 0) song_.tempos.push_back({event.tick, us});
    } else if (event.meta == kMetaTimeSignature && data.size() >= 2 && data[0] > 0 &&
               data[1] <= kMostDenominatorPower) {
      // The denominator is stored as a power of two: data 06 03 gives 6 and 1 << 3 = 8, a 6/8
      // meter.
      song_.meters.push_back({event.tick, data[0], 1u << data[1]});
    }
  }

  MidiSong& song_;
  bool named_ = false;
};

// The notes of each track, each (channel, key) sounding at most once, handed on as they end.
class NoteEvents final : public MidiEventSink {
 public:
  explicit NoteEvents(SongNoteSink& sink) : sink_(sink) {}

  void TrackStart(std::size_t track) override {
    track_ = track;
    for (Open& open : open_) open.sounding = false;
    started_.fill(0);
  }
  void Event(const MidiEvent& event) override {
    const std::uint8_t channel = event.status & 0x0F;
    if (StartsNote(event)) {
      // A key struck again while it sounds ends its earlier note at this tick. This must come
      // before the slot is overwritten, or that note would be lost.
      End(event.tick, channel, event.data1);
      // The order counts from 0 within the channel and track by start, while notes are handed on
      // by end, so a long note may arrive after ones with higher orders.
      open_[Slot(channel, event.data1)] = {true, event.tick, event.data2, started_[channel]++};
    } else if (EndsNote(event)) {
      End(event.tick, channel, event.data1);
    } else if (event.status == kMetaEvent && event.meta == kMetaEndOfTrack) {
      // Notes still sounding are closed at the track's end. The slot number is split back into its
      // parts: 1194 gives channel 9 and key 42, as 9 * 128 + 42 = 1194.
      for (std::size_t slot = 0; slot < open_.size(); ++slot)
        End(event.tick, static_cast<std::uint8_t>(slot / 128), static_cast<std::uint8_t>(slot % 128));
    }
  }

 private:
  struct Open {
    bool sounding = false;
    std::uint64_t start = 0;
    std::uint8_t velocity = 0;
    std::size_t order = 0;
  };
  static std::size_t Slot(std::uint8_t channel, std::uint8_t key) { return std::size_t{channel} * 128 + key; }

  void End(std::uint64_t tick, std::uint8_t channel, std::uint8_t key) {
    Open& open = open_[Slot(channel, key)];
    // A note-off for a key that isn't sounding is ignored, which also lets the callers above end a
    // key without asking first.
    if (!open.sounding) return;
    open.sounding = false;
    sink_.Note(track_, open.order, {open.start, tick, channel, key, open.velocity});
  }

  SongNoteSink& sink_;
  std::size_t track_ = 0;
  std::array<Open, 16 * 128> open_{};
  std::array<std::size_t, 16> started_{};  // a channel's notes begun in this track
};

template <typename Event>
void SortByTick(std::vector<Event>& events) {
  // Tracks are read one after another, so a later track can add earlier ticks. The stable sort
  // keeps events on the same tick in file order.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
}

}  // namespace

bool SongTrack::HasNotes() const {
  return std::any_of(keys.begin(), keys.end(), [](const std::bitset<128>& played) { return played.any(); });
}

Result<MidiSong> ReadMidiSong(std::span<const std::uint8_t> bytes, const std::string& name) {
  MidiSong song;
  SongEvents events(song);
  // On a fault the partly filled song is dropped and only the error is returned.
  if (auto fault = ReadMidiEvents(bytes, events); !fault.empty()) {
    return Error{name, "is no MIDI file korvane reads: " + fault};
  }
  SortByTick(song.tempos);
  SortByTick(song.meters);
  SortByTick(song.markers);
  return song;
}

void ReadSongNotes(std::span<const std::uint8_t> bytes, SongNoteSink& sink) {
  NoteEvents events(sink);
  // The same bytes ReadMidiSong took: no fault can come of them now.
  (void)ReadMidiEvents(bytes, events);
}

}  // namespace korvane::midi
