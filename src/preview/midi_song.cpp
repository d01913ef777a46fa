/*
 * Builds a MidiSong in one pass over the bytes: the reader calls the sink with the header, track
 * starts and events, and the sink appends to the song as they come. A note is stored at its
 * note-on and its end filled in later, through an index kept for its channel and key. Tempos,
 * meters and markers of all tracks share lists in the order read, so they are sorted once reading
 * is done. On a fault the partly filled song is dropped.
 */
#include "preview/midi_song.h"

#include <algorithm>
#include <array>

#include "midi/midi_messages.h"
#include "midi/midi_reader.h"

namespace korvane::preview {

namespace {

// 2^6 = 64th notes: a meter's beat in a shorter value is no real one.
constexpr unsigned kMostDenominatorPower = 6;

std::string Text(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The notes of one track while it is read: each (channel, key) sounds at most once.
class OpenNotes {
 public:
  // Needed before On, Off or EndAll: it sets the slots, whose indexes hold only for this one
  // vector.
  void Start(std::vector<SongNote>& notes) {
    notes_ = &notes;
    open_.fill(kNone);
  }
  void On(std::uint64_t tick, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
    // Without this the older note's index would be overwritten and its end left at its start.
    Off(tick, channel, key);
    // An index, not a pointer, as push_back may move the notes.
    open_[Slot(channel, key)] = notes_->size();
    notes_->push_back({tick, tick, channel, key, velocity});
  }
  void Off(std::uint64_t tick, std::uint8_t channel, std::uint8_t key) {
    std::size_t& open = open_[Slot(channel, key)];
    if (open == kNone) return;
    (*notes_)[open].end = tick;
    open = kNone;
  }
  void EndAll(std::uint64_t tick) {
    for (std::size_t& open : open_) {
      if (open != kNone) (*notes_)[open].end = tick;
      open = kNone;
    }
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // Channel 9, key 36 is slot 9 * 128 + 36 = 1188; a key past 127 would run into the next
  // channel's slots.
  static std::size_t Slot(std::uint8_t channel, std::uint8_t key) { return std::size_t{channel} * 128 + key; }

  std::vector<SongNote>* notes_ = nullptr;
  std::array<std::size_t, 16 * 128> open_;
};

// The song, gathered from the reader's events.
class SongEvents final : public midi::MidiEventSink {
 public:
  explicit SongEvents(MidiSong& song) : song_(song) {}

  void Header(const midi::MidiHeader& header) override {
    song_.format = static_cast<unsigned>(header.format);
    song_.ticks_per_quarter = static_cast<unsigned>(header.division);
  }
  void TrackStart(std::size_t) override {
    // Growing tracks may move the earlier ones, so the notes pointer is renewed with each track.
    open_.Start(song_.tracks.emplace_back().notes);
    named_ = false;
  }
  void Event(const midi::MidiEvent& event) override {
    SongTrack& track = song_.tracks.back();
    if (event.status == midi::kMetaEvent) {
      Meta(event, track);
      return;
    }
    const std::uint8_t kind = event.status & 0xF0;
    const std::uint8_t channel = event.status & 0x0F;
    if (kind == midi::kNoteOn && event.data2 > 0) {
      // A note-on of velocity 0 falls through to the branch below and ends the note.
      open_.On(event.tick, channel, event.data1, event.data2);
    } else if (kind == midi::kNoteOn || kind == midi::kNoteOff) {
      open_.Off(event.tick, channel, event.data1);
    }
  }

 private:
  void Meta(const midi::MidiEvent& event, SongTrack& track) {
    const std::span<const std::uint8_t> data = event.data;
    if (event.meta == midi::kMetaEndOfTrack) {
      open_.EndAll(event.tick);
      track.end = event.tick;
      song_.end = std::max(song_.end, track.end);
    } else if (event.meta == midi::kMetaTrackName && !named_) {
      track.name = Text(data);
      // A flag rather than a test for an empty name, so an empty first name still counts as the
      // first.
      named_ = true;
    } else if (event.meta == midi::kMetaMarker) {
      song_.markers.push_back({event.tick, Text(data)});
    } else if (event.meta == midi::kMetaTempo && data.size() == 3) {
      // Big-endian: 07 A1 20 gives 500000 microseconds a quarter note.
      const std::uint32_t us = std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2];
      if (us > 0) song_.tempos.push_back({event.tick, us});
    } else if (event.meta == midi::kMetaTimeSignature && data.size() >= 2 && data[0] > 0 &&
               data[1] <= kMostDenominatorPower) {
      // The denominator is stored as a power of two: 6 and 3 make 6/8.
      song_.meters.push_back({event.tick, data[0], 1u << data[1]});
    }
  }

  MidiSong& song_;
  OpenNotes open_;
  bool named_ = false;
};

template <typename Event>
void SortByTick(std::vector<Event>& events) {
  // Stable, so of changes at one tick the one read last stays last.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
}

}  // namespace

Result<MidiSong> ReadMidiSong(std::span<const std::uint8_t> bytes, const std::string& name) {
  MidiSong song;
  SongEvents events(song);
  if (auto fault = midi::ReadMidiEvents(bytes, events); !fault.empty()) {
    return Error{name, "is no MIDI file korvane reads: " + fault};
  }
  SortByTick(song.tempos);
  SortByTick(song.meters);
  SortByTick(song.markers);
  return song;
}

}  // namespace korvane::preview
