/*
 * Copies what midi::ReadMidiEvents reports into a MidiFile through a sink that only stores.
 * ReadMidiFile hands back file and fault together; ReadMidi throws the fault instead.
 */
#include "midi_reader.h"

#include <stdexcept>

#include "midi/midi_messages.h"
#include "midi/midi_reader.h"

namespace korvane::testing {

namespace {

class KeptEvents final : public midi::MidiEventSink {
 public:
  explicit KeptEvents(MidiFile& file) : file_(file) {}

  void Header(const midi::MidiHeader& header) override {
    file_.format = header.format;
    file_.division = header.division;
  }
  void TrackStart(std::size_t) override {
    file_.tracks.emplace_back();
    file_.track_names.emplace_back();
    named_ = false;
  }
  // Needs a TrackStart before it, which adds the track that back() reaches.
  void Event(const midi::MidiEvent& e) override {
    const std::string text(e.data.begin(), e.data.end());
    file_.tracks.back().push_back(
        {e.tick, e.track, e.offset, e.delta, e.running_status, e.status, e.meta, e.data1, e.data2, text});
    // Only a track's first name counts, even an empty one.
    if (e.status == midi::kMetaEvent && e.meta == midi::kMetaTrackName && !named_) {
      file_.track_names.back() = text;
      named_ = true;
    }
  }

 private:
  MidiFile& file_;
  bool named_ = false;
};

}  // namespace

MidiReading ReadMidiFile(std::span<const std::uint8_t> bytes) {
  MidiReading reading;
  KeptEvents kept(reading.file);
  reading.fault = midi::ReadMidiEvents(bytes, kept);
  return reading;
}

MidiFile ReadMidi(std::span<const std::uint8_t> bytes) {
  MidiReading reading = ReadMidiFile(bytes);
  if (!reading.fault.empty()) throw std::runtime_error("MIDI file: " + reading.fault);
  // A member is not moved on return by itself; without std::move it would be copied.
  return std::move(reading.file);
}

}  // namespace korvane::testing
