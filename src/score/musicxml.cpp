#include "score/musicxml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "score/drum_lines.h"

namespace korvane::score {

namespace {

constexpr const char* kDoctype =
    "score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
    "\"http://www.musicxml.org/dtds/partwise.dtd\"";
constexpr int kMiddleC = 60;
constexpr int kLowestTreble = 55;  // G3: below it, a treble staff's notes hang on ledger lines
constexpr const char* kStaffMillimeters = "5";  // a staff's height: 40 tenths

// --- Note values -------------------------------------------------------------------------------

struct NoteValue {
  unsigned sixty_fourths;  // its length
  const char* type;
  bool dotted;
};

// Longest first, as a length is cut into them.
constexpr std::array<NoteValue, 13> kNoteValues = {{
    {96, "whole", true}, {64, "whole", false}, {48, "half", true}, {32, "half", false},
    {24, "quarter", true}, {16, "quarter", false}, {12, "eighth", true}, {8, "eighth", false},
    {6, "16th", true}, {4, "16th", false}, {3, "32nd", true}, {2, "32nd", false}, {1, "64th", false},
}};

// `length` divisions as note values a musician can write, longest first.
void AppendValues(std::uint64_t length, unsigned divisions, std::vector<const NoteValue*>& values) {
  std::uint64_t left = length * 16 / divisions;  // in 64ths: divisions count 16ths, 32nds or 64ths
  for (const NoteValue& value : kNoteValues) {
    while (left >= value.sixty_fourths) {
      values.push_back(&value);
      left -= value.sixty_fourths;
    }
  }
}

// `length` divisions from `offset` into the bar, as note values tied to each other: what starts
// off the beat is cut at the next beat first, so the beat stays in sight.
std::vector<const NoteValue*> ValuesOf(std::uint64_t offset, std::uint64_t length, std::uint64_t beat,
                                       unsigned divisions) {
  std::vector<const NoteValue*> values;
  if (offset % beat != 0) {
    const std::uint64_t to_beat = std::min(length, beat - offset % beat);
    AppendValues(to_beat, divisions, values);
    length -= to_beat;
  }
  AppendValues(length, divisions, values);
  return values;
}

// --- Text --------------------------------------------------------------------------------------

std::string Printable(const std::string& text) {
  std::string out;
  for (const char c : text) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

void Text(pugi::xml_node parent, const char* name, const std::string& text) {
  parent.append_child(name).text().set(text.c_str());
}
void Text(pugi::xml_node parent, const char* name, long long value) {
  parent.append_child(name).text().set(value);
}

struct StringWriter final : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// --- Pitches -----------------------------------------------------------------------------------

struct Spelling {
  char step;
  int alter;
};

// A key's letter and alteration, in sharps for a key of sharps (or none), in flats for one of flats.
Spelling SpellingOf(std::uint8_t key, int fifths) {
  static constexpr std::array<Spelling, 12> kSharps = {
      {{'C', 0}, {'C', 1}, {'D', 0}, {'D', 1}, {'E', 0}, {'F', 0}, {'F', 1}, {'G', 0}, {'G', 1}, {'A', 0}, {'A', 1}, {'B', 0}}};
  static constexpr std::array<Spelling, 12> kFlats = {
      {{'C', 0}, {'D', -1}, {'D', 0}, {'E', -1}, {'E', 0}, {'F', 0}, {'G', -1}, {'G', 0}, {'A', -1}, {'A', 0}, {'B', -1}, {'B', 0}}};
  return (fifths < 0 ? kFlats : kSharps)[key % 12];
}

void Pitch(pugi::xml_node note, std::uint8_t key, int fifths) {
  const Spelling spelling = SpellingOf(key, fifths);
  pugi::xml_node pitch = note.append_child("pitch");
  Text(pitch, "step", std::string(1, spelling.step));
  if (spelling.alter != 0) Text(pitch, "alter", spelling.alter);
  Text(pitch, "octave", key / 12 - 1);
}

std::string InstrumentId(std::size_t part, std::uint8_t key) {
  return "P" + std::to_string(part + 1) + "-I" + std::to_string(key + 1);
}

std::string LineOf(std::uint8_t key) { return std::string(1, DrumLineOf(key).step) + std::to_string(DrumLineOf(key).octave); }

// Each line of a drum part and the key its drum is played with, the lowest of its kind the part
// strikes: the two keys a kind takes in turn are one drum to a reader, and MuseScore, finding
// two instruments on one line, mixes up whose stroke is whose.
std::map<std::string, std::uint8_t> LineKeys(const Part& part) {
  std::map<std::string, std::uint8_t> keys;
  for (const Chord& chord : part.chords) {
    for (const std::uint8_t key : chord.keys) {
      auto [line, added] = keys.try_emplace(LineOf(key), key);
      if (!added) line->second = std::min(line->second, key);
    }
  }
  return keys;
}

// --- One part ----------------------------------------------------------------------------------

class PartWriter {
 public:
  PartWriter(const Score& score, std::size_t index, StringWriter& out)
      : score_(score), index_(index), part_(score.parts[index]), out_(out), bass_(BassClefs()), line_keys_(LineKeys(part_)) {}

  // Each measure is built and printed on its own, so a long score takes the room of its text
  // and one measure's elements, never of all its elements at once.
  void Write() {
    out_.text += "  <part id=\"P" + std::to_string(index_ + 1) + "\">\n";
    std::size_t next = 0;  // the first chord not over before this measure
    std::size_t tempo = 0;
    for (std::size_t m = 0; m < score_.measures.size(); ++m) {
      const Measure& measure = score_.measures[m];
      if (measure.fifths && !part_.percussion) fifths_ = *measure.fifths;
      pugi::xml_document document;
      pugi::xml_node node = document.append_child("measure");
      const bool pickup = measure.pickup;
      node.append_attribute("number").set_value(std::to_string(score_.measures[0].pickup ? m : m + 1).c_str());
      if (pickup) node.append_attribute("implicit").set_value("yes");
      Attributes(node, m);
      if (measure.repeat_start) Barline(node, "left", "heavy-light", "forward");
      if (index_ == 0) tempo = Tempos(node, measure, tempo);
      const std::uint64_t end = measure.start + measure.length;
      std::uint64_t at = measure.start;
      for (std::size_t c = next; c < part_.chords.size() && part_.chords[c].start < end; ++c) {
        const Chord& chord = part_.chords[c];
        const std::uint64_t from = std::max(chord.start, measure.start);
        const std::uint64_t until = std::min(chord.start + chord.length, end);
        if (until <= from) continue;
        // A pickup's bar begins where its first note does: the silence before is no rest to read.
        if (from > at) Rest(node, measure, at, from - at, measure.pickup && at == measure.start);
        Notes(node, measure, chord, from, until);
        at = until;
      }
      if (at == measure.start) {
        WholeRest(node, measure.length);
      } else if (at < end) {
        Rest(node, measure, at, end - at);
      }
      while (next < part_.chords.size() && part_.chords[next].start + part_.chords[next].length <= end) ++next;
      if (measure.repeat_end) Barline(node, "right", "light-heavy", "backward");
      node.print(out_, "  ", pugi::format_indent, pugi::encoding_utf8, 2);
    }
    out_.text += "  </part>\n";
  }

 private:
  void Attributes(pugi::xml_node measure_node, std::size_t m) {
    const Measure& measure = score_.measures[m];
    const Measure* before = m > 0 ? &score_.measures[m - 1] : nullptr;
    // A pickup shows the metre the song goes on in, so the bar after it needs no signature again.
    const bool new_time = !before || (!before->pickup && (before->beats != measure.beats || before->beat_type != measure.beat_type));
    const bool new_key = !part_.percussion && measure.fifths && before;
    const bool new_clef = !part_.percussion && before && bass_[m] != bass_[m - 1];
    if (before && !new_time && !new_key && !new_clef) return;
    pugi::xml_node attributes = measure_node.append_child("attributes");
    if (!before) Text(attributes, "divisions", score_.divisions);
    if (!before || new_key) {
      pugi::xml_node key = attributes.append_child("key");
      Text(key, "fifths", part_.percussion ? 0 : fifths_);
      if (!part_.percussion) Text(key, "mode", measure.minor ? "minor" : "major");
    }
    if (new_time) {
      pugi::xml_node time = attributes.append_child("time");
      Text(time, "beats", measure.beats);
      Text(time, "beat-type", measure.beat_type);
    }
    if (!before || new_clef) {
      pugi::xml_node clef = attributes.append_child("clef");
      if (part_.percussion) {
        Text(clef, "sign", "percussion");
      } else if (bass_[m]) {
        Text(clef, "sign", "F");
        Text(clef, "line", 4);
      } else {
        Text(clef, "sign", "G");
        Text(clef, "line", 2);
      }
    }
  }

  // The clef of each measure: the bass clef where the notes' middle lies below the treble
  // staff's reach, the treble above; changed only where two measures running ask for it, so
  // that a stray low or high bar keeps the clef it is in.
  std::vector<bool> BassClefs() const {
    std::vector<int> middles(score_.measures.size(), -1);
    std::size_t m = 0;
    std::vector<std::uint8_t> keys;
    const auto close = [&] {
      if (keys.empty()) return;
      std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2), keys.end());
      middles[m] = keys[keys.size() / 2];
      keys.clear();
    };
    for (const Chord& chord : part_.chords) {
      while (m + 1 < score_.measures.size() && chord.start >= score_.measures[m + 1].start) close(), ++m;
      keys.insert(keys.end(), chord.keys.begin(), chord.keys.end());
    }
    close();
    const auto wants_bass = [](int middle, bool bass) { return middle < kLowestTreble ? true : middle >= kMiddleC ? false : bass; };
    std::vector<bool> bass(middles.size(), false);
    std::optional<bool> current;
    for (std::size_t i = 0; i < middles.size(); ++i) {
      if (middles[i] >= 0) {
        const bool want = wants_bass(middles[i], current.value_or(middles[i] < kMiddleC));
        std::size_t after = i + 1;
        while (after < middles.size() && middles[after] < 0) ++after;
        if (!current || (want != *current && (after == middles.size() || wants_bass(middles[after], *current) == want)))
          current = want;
      }
      bass[i] = current.value_or(false);
    }
    // Measures of rests before the first note take its clef.
    for (std::size_t i = 0; i < bass.size() && middles[i] < 0; ++i) bass[i] = current.value_or(false);
    return bass;
  }

  static void Barline(pugi::xml_node measure, const char* location, const char* style, const char* direction) {
    pugi::xml_node barline = measure.append_child("barline");
    barline.append_attribute("location").set_value(location);
    Text(barline, "bar-style", style);
    barline.append_child("repeat").append_attribute("direction").set_value(direction);
  }

  // The tempo marks from `first` that fall in `measure`; returns the first after it. The mark
  // counts the metre's beat as a reader counts it: a dotted quarter in 12/8, a half in 2/2.
  std::size_t Tempos(pugi::xml_node measure_node, const Measure& measure, std::size_t first) const {
    const std::uint64_t end = measure.start + measure.length;
    const std::uint64_t beat = BeatOf(measure, score_.divisions);
    const NoteValue* unit = BeatUnit(beat);
    for (; first < score_.tempos.size() && score_.tempos[first].at < end; ++first) {
      const TempoMark& mark = score_.tempos[first];
      pugi::xml_node direction = measure_node.append_child("direction");
      direction.append_attribute("placement").set_value("above");
      pugi::xml_node metronome = direction.append_child("direction-type").append_child("metronome");
      const double per_minute = unit ? mark.bpm * score_.divisions / static_cast<double>(beat) : mark.bpm;
      Text(metronome, "beat-unit", unit ? unit->type : "quarter");
      if (unit && unit->dotted) metronome.append_child("beat-unit-dot");
      Text(metronome, "per-minute", Number(std::round(per_minute)));
      if (mark.at > measure.start) Text(direction, "offset", static_cast<long long>(mark.at - measure.start));
      direction.append_child("sound").append_attribute("tempo").set_value(Number(mark.bpm).c_str());
    }
    return first;
  }

  // The note value `beat` divisions long, if one is.
  const NoteValue* BeatUnit(std::uint64_t beat) const {
    for (const NoteValue& value : kNoteValues)
      if (value.sixty_fourths == beat * 16 / score_.divisions && beat * 16 % score_.divisions == 0) return &value;
    return nullptr;
  }

  void WholeRest(pugi::xml_node measure, std::uint64_t length) const {
    pugi::xml_node note = measure.append_child("note");
    note.append_child("rest").append_attribute("measure").set_value("yes");
    Text(note, "duration", static_cast<long long>(length));
    Text(note, "voice", 1);
  }

  std::uint64_t Offset(const Measure& measure, std::uint64_t at) const {
    return OffsetInBar(measure, at, score_.divisions);
  }

  std::vector<const NoteValue*> Values(const Measure& measure, std::uint64_t at, std::uint64_t length) const {
    return ValuesOf(Offset(measure, at), length, BeatOf(measure, score_.divisions), score_.divisions);
  }

  void Rest(pugi::xml_node node, const Measure& measure, std::uint64_t at, std::uint64_t length,
            bool hidden = false) const {
    // A rest begun within a bar of an even count of beats stops at its middle, where the eye
    // looks for the second half.
    const std::uint64_t full = measure.beats * 4ull * score_.divisions / measure.beat_type;
    const std::uint64_t beats = full / BeatOf(measure, score_.divisions);
    const std::uint64_t offset = Offset(measure, at);
    if (beats % 2 == 0 && offset > 0 && offset < full / 2 && offset + length > full / 2) {
      Rest(node, measure, at, full / 2 - offset, hidden);
      return Rest(node, measure, at + full / 2 - offset, length - (full / 2 - offset), hidden);
    }
    for (const NoteValue* value : Values(measure, at, length)) {
      pugi::xml_node note = node.append_child("note");
      if (hidden) note.append_attribute("print-object").set_value("no");
      note.append_child("rest");
      Text(note, "duration", value->sixty_fourths * score_.divisions / 16);
      Text(note, "voice", 1);
      Type(note, *value);
    }
  }

  static void Type(pugi::xml_node note, const NoteValue& value) {
    Text(note, "type", value.type);
    if (value.dotted) note.append_child("dot");
  }

  // The chord's keys from `from` until `until`, tied across a bar line before or after.
  void Notes(pugi::xml_node measure, const Measure& bar, const Chord& chord, std::uint64_t from, std::uint64_t until) {
    const std::uint64_t bar_end = bar.start + bar.length;
    const bool struck = from == chord.start;
    if (struck) {
      for (const std::uint8_t grace : chord.graces) {
        pugi::xml_node note = measure.append_child("note");
        note.append_child("grace").append_attribute("slash").set_value("yes");
        Key(note, grace);
        Text(note, "voice", 1);
        Text(note, "type", "eighth");
      }
    }
    const std::vector<const NoteValue*> values = Values(bar, from, until - from);
    for (std::size_t v = 0; v < values.size(); ++v) {
      const bool tied_in = v > 0 || !struck;
      const bool tied_on = v + 1 < values.size() || (until == bar_end && chord.start + chord.length > bar_end);
      std::set<std::string> lines;  // a drum chord's: two keys of one kind are one stroke on one line
      for (std::size_t k = 0; k < chord.keys.size(); ++k) {
        const std::uint8_t key = chord.keys[k];
        if (part_.percussion && !lines.insert(LineOf(key)).second) continue;
        pugi::xml_node note = measure.append_child("note");
        if (k > 0) note.append_child("chord");
        Key(note, key);
        Text(note, "duration", values[v]->sixty_fourths * score_.divisions / 16);
        if (tied_in) note.append_child("tie").append_attribute("type").set_value("stop");
        if (tied_on) note.append_child("tie").append_attribute("type").set_value("start");
        if (part_.percussion)
          note.append_child("instrument").append_attribute("id").set_value(InstrumentId(index_, line_keys_.at(LineOf(key))).c_str());
        Text(note, "voice", 1);
        Type(note, *values[v]);
        if (part_.percussion) Text(note, "notehead", std::string(DrumLineOf(key).notehead));
        const bool arpeggio = struck && v == 0 && chord.arpeggio;
        const bool trill = struck && v == 0 && chord.trill && k == 0;
        const bool staccato = struck && v == 0 && chord.staccato;
        if (!tied_in && !tied_on && !arpeggio && !trill && !staccato) continue;
        pugi::xml_node notations = note.append_child("notations");
        if (tied_in) notations.append_child("tied").append_attribute("type").set_value("stop");
        if (tied_on) notations.append_child("tied").append_attribute("type").set_value("start");
        if (staccato) notations.append_child("articulations").append_child("staccato");
        if (trill) notations.append_child("ornaments").append_child("trill-mark");
        if (arpeggio) notations.append_child("arpeggiate").append_attribute("direction").set_value(chord.arpeggio_down ? "down" : "up");
      }
    }
  }

  void Key(pugi::xml_node note, std::uint8_t key) const {
    if (!part_.percussion) return Pitch(note, key, fifths_);
    const DrumLine line = DrumLineOf(key);
    pugi::xml_node unpitched = note.append_child("unpitched");
    Text(unpitched, "display-step", std::string(1, line.step));
    Text(unpitched, "display-octave", line.octave);
  }

  const Score& score_;
  std::size_t index_;
  const Part& part_;
  StringWriter& out_;
  std::vector<bool> bass_;  // a measure's: in the bass clef, else the treble
  std::map<std::string, std::uint8_t> line_keys_;
  int fifths_ = 0;
};

// The part's entry in the part list: its name and, for drums, an instrument a key.
void PartEntry(pugi::xml_node list, const Part& part, std::size_t index) {
  pugi::xml_node entry = list.append_child("score-part");
  entry.append_attribute("id").set_value(("P" + std::to_string(index + 1)).c_str());
  Text(entry, "part-name", Printable(part.name));
  if (!part.percussion) {
    // One instrument, so that a score editor plays the part on the track's channel.
    const std::string id = "P" + std::to_string(index + 1) + "-I1";
    pugi::xml_node instrument = entry.append_child("score-instrument");
    instrument.append_attribute("id").set_value(id.c_str());
    Text(instrument, "instrument-name", Printable(part.name));
    pugi::xml_node midi = entry.append_child("midi-instrument");
    midi.append_attribute("id").set_value(id.c_str());
    Text(midi, "midi-channel", part.channel + 1);
    return;
  }
  std::set<std::uint8_t> keys;
  for (const auto& [line, key] : LineKeys(part)) keys.insert(key);
  for (const std::uint8_t key : keys) {
    pugi::xml_node instrument = entry.append_child("score-instrument");
    instrument.append_attribute("id").set_value(InstrumentId(index, key).c_str());
    Text(instrument, "instrument-name", std::string(DrumLineOf(key).name) + " " + std::to_string(key));
  }
  for (const std::uint8_t key : keys) {
    pugi::xml_node instrument = entry.append_child("midi-instrument");
    instrument.append_attribute("id").set_value(InstrumentId(index, key).c_str());
    Text(instrument, "midi-channel", 10);
    Text(instrument, "midi-unpitched", key + 1);
  }
}

}  // namespace

std::string MusicXmlDocument(const Score& score, const std::string& fallback_title) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("UTF-8");
  declaration.append_attribute("standalone").set_value("no");
  document.append_child(pugi::node_doctype).set_value(kDoctype);
  pugi::xml_node root = document.append_child("score-partwise");
  root.append_attribute("version").set_value("3.1");
  Text(root.append_child("work"), "work-title", Printable(score.title.empty() ? fallback_title : score.title));
  Text(root.append_child("identification").append_child("encoding"), "software", "korvane");
  // A staff 5 mm high, a conductor's score's, so that two systems of a song's nine parts fit a
  // page: at MuseScore's 7 mm, one does, over a page's height each.
  pugi::xml_node scaling = root.append_child("defaults").append_child("scaling");
  Text(scaling, "millimeters", kStaffMillimeters);
  Text(scaling, "tenths", 40);
  pugi::xml_node list = root.append_child("part-list");
  for (std::size_t i = 0; i < score.parts.size(); ++i) PartEntry(list, score.parts[i], i);
  StringWriter writer;
  document.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
  // The parts go before the root's end tag, each written as it is made.
  const std::string end = "</score-partwise>\n";
  writer.text.resize(writer.text.size() - end.size());
  for (std::size_t i = 0; i < score.parts.size(); ++i) PartWriter(score, i, writer).Write();
  writer.text += end;
  return writer.text;
}

}  // namespace korvane::score
