// The score of MIDI files made in code, read back by XPath against measures written out by hand;
// and the score of every real and made log, checked measure by measure.
#include <gtest/gtest.h>
#include <zip.h>

#include <pugixml.hpp>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "conversion/convert_log.h"
#include "game_like_log.h"
#include "made_song.h"
#include "midi_reader.h"
#include "score/score.h"
#include "test_support.h"
#include "vgm_builder.h"

namespace korvane {
namespace {

using testing::Bytes;

// --- MIDI files made in code -----------------------------------------------------------------

constexpr unsigned kQuarter = 480;
constexpr std::uint64_t kSixteenth = kQuarter / 4;

struct Event {
  std::uint64_t tick;
  Bytes bytes;
};
using Track = std::vector<Event>;

Event Meta(std::uint64_t tick, std::uint8_t type, const std::string& data) {
  Bytes bytes = {0xFF, type, static_cast<std::uint8_t>(data.size())};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return {tick, bytes};
}
Event Name(const std::string& name) { return Meta(0, 0x03, name); }
Event Marker(std::uint64_t tick, const std::string& text) { return Meta(tick, 0x06, text); }
Event Meter(std::uint64_t tick, int beats, int power) {
  return Meta(tick, 0x58, std::string{static_cast<char>(beats), static_cast<char>(power), 24, 8});
}
Event Tempo(std::uint64_t tick, unsigned bpm) {
  const unsigned us = 60000000 / bpm;
  return Meta(tick, 0x51, std::string{static_cast<char>(us >> 16), static_cast<char>(us >> 8), static_cast<char>(us)});
}
void Note(Track& track, std::uint64_t tick, std::uint64_t length, std::uint8_t key, std::uint8_t channel = 0) {
  track.push_back({tick, {static_cast<std::uint8_t>(0x90 | channel), key, 100}});
  track.push_back({tick + length, {static_cast<std::uint8_t>(0x80 | channel), key, 0}});
}

void PutNumber(Bytes& out, std::uint64_t value) {
  Bytes groups = {static_cast<std::uint8_t>(value & 0x7F)};
  while (value >>= 7) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  out.insert(out.end(), groups.begin(), groups.end());
}

// A format 1 file at 480 ticks a quarter; each track's events sorted by tick, those of one tick
// in the order given, then FF 2F 00.
Bytes Smf(std::vector<Track> tracks) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(tracks.size()), kQuarter >> 8,
                kQuarter & 0xFF};
  for (Track& track : tracks) {
    std::stable_sort(track.begin(), track.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    Bytes body;
    std::uint64_t at = 0;
    for (const Event& event : track) {
      PutNumber(body, event.tick - at);
      body.insert(body.end(), event.bytes.begin(), event.bytes.end());
      at = event.tick;
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto size = static_cast<std::uint32_t>(body.size());
    file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                             static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

// --- Reading the score back --------------------------------------------------------------------

struct Document {
  pugi::xml_document xml;
  std::string fault;
};

void Parse(const Bytes& bytes, Document& document) {
  const pugi::xml_parse_result parsed = document.xml.load_buffer(bytes.data(), bytes.size());
  if (!parsed) document.fault = parsed.description();
}

void ScoreOf(const Bytes& midi, Document& document) {
  auto file = ScoreFile(midi, "made.mid", ScoreFormat::kMusicXml);
  if (!file) {
    document.fault = file.error().Message();
    return;
  }
  Parse(*file, document);
}

// Each node's text (an attribute's value), joined by commas.
std::string At(const Document& document, const std::string& xpath) {
  std::string texts;
  for (const pugi::xpath_node& found : document.xml.select_nodes(xpath.c_str())) {
    if (!texts.empty()) texts += ",";
    texts += found.attribute() ? found.attribute().value() : found.node().text().get();
  }
  return texts;
}

std::size_t Count(const Document& document, const std::string& xpath) {
  return document.xml.select_nodes(xpath.c_str()).size();
}

// What is wrong with each measure of each part: notes and rests (chord tones and grace notes
// aside) that do not fill its time signature, a pickup excepted; empty when nothing is.
std::vector<std::string> MeasureFaults(const Document& document) {
  std::vector<std::string> faults;
  for (const pugi::xpath_node& part : document.xml.select_nodes("/score-partwise/part")) {
    long divisions = 0, beats = 0, beat_type = 0;
    for (const pugi::xml_node measure : part.node().children("measure")) {
      const pugi::xml_node attributes = measure.child("attributes");
      if (attributes.child("divisions")) divisions = attributes.child("divisions").text().as_int();
      if (attributes.child("time")) {
        beats = attributes.child("time").child("beats").text().as_int();
        beat_type = attributes.child("time").child("beat-type").text().as_int();
      }
      long length = 0;
      for (const pugi::xml_node note : measure.children("note")) {
        if (!note.child("chord") && !note.child("grace")) length += note.child("duration").text().as_int();
        if (!note.child("grace") && !note.child("rest").attribute("measure") && !note.child("type"))
          faults.push_back(std::string(part.node().attribute("id").value()) + " measure " +
                           measure.attribute("number").value() + ": a note of no type");
      }
      const long metre = beat_type ? beats * 4 * divisions / beat_type : 0;
      if (length != metre && std::string(measure.attribute("implicit").value()) != "yes") {
        faults.push_back(std::string(part.node().attribute("id").value()) + " measure " +
                         measure.attribute("number").value() + ": " + std::to_string(length) + " divisions of " +
                         std::to_string(metre));
      }
    }
  }
  return faults;
}

Track Conductor(const std::string& title, int beats = 4, int power = 2) {
  return {Name(title), Meter(0, beats, power), Tempo(0, 120)};
}

// --- Made songs, their measures written out ----------------------------------------------------

TEST(Score, APickupOfThreeEighthsIsAnIncompleteFirstMeasure) {
  // The faithful file's pickup: a 3/8 bar at 0, the song's 4/4 after it.
  Track conductor = {Name("Pickup"), Meter(0, 3, 3), Meter(720, 4, 2), Tempo(0, 120)};
  Track lead = {Name("Lead")};
  Note(lead, 0, 240, 64);
  Note(lead, 240, 240, 65);
  Note(lead, 480, 240, 67);
  Note(lead, 720, 1920, 72);
  Document score;
  ScoreOf(Smf({conductor, lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//work-title"), "Pickup");
  EXPECT_EQ(At(score, "//part[1]/measure/@number"), "0,1");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/@implicit"), "yes");
  // Shown in the song's metre, the pickup counts three eighths: E, F, G.
  EXPECT_EQ(At(score, "//part[1]/measure[1]/attributes/time/beats"), "4");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/attributes/time/beat-type"), "4");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/pitch/step"), "E,F,G");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), "2,2,2");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/type"), "eighth,eighth,eighth");
  // Then a whole C5 in a bar of no new signature.
  EXPECT_EQ(Count(score, "//part[1]/measure[2]/attributes"), 0u);
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/pitch/octave"), "5");
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/type"), "whole");
  EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
}

TEST(Score, NotesTheGridCannotPartAreAChordOnlyWhenTheySoundTogether) {
  struct Case {
    const char* what;
    std::vector<std::array<std::uint64_t, 3>> notes;  // tick, length, key
    std::string durations, steps, graces;
    std::size_t arpeggios;
  };
  const Case cases[] = {
      // C4, E4, G4 struck a frame (16 ticks) apart on beat 3, each held to beat 4: a rolled chord.
      {"rolled", {{960, 480, 60}, {976, 464, 64}, {992, 448, 67}}, "8,4,4,4,4", "C,E,G", "", 3},
      // The same keys a frame each, one after another: a run into G, which MuseScore shows as
      // grace notes, no chord; G is a staccato quarter, silent for the rest of its beat.
      {"run", {{960, 16, 60}, {976, 16, 64}, {992, 16, 67}}, "8,4,4", "G", "C,E", 0},
      // A bass run down from beat 2 of bar 2: B-flat, G, E, C, the last two within one 16th.
      {"bass run", {{2400, 274, 46}, {2674, 69, 43}, {2743, 68, 40}, {2811, 69, 36}}, "4,2,1,1,8", "B,G,C", "E", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track lead = {Name("Lead")};
    for (const auto& [tick, length, key] : c.notes) Note(lead, tick, length, static_cast<std::uint8_t>(key));
    Document score;
    ScoreOf(Smf({Conductor("Fold"), lead}), score);
    ASSERT_EQ(score.fault, "");
    const std::string bar = c.notes.front()[0] < 1920 ? "1" : "2";
    EXPECT_EQ(At(score, "//part[1]/measure[" + bar + "]/note[not(grace)]/duration"), c.durations);
    EXPECT_EQ(At(score, "//part[1]/measure[" + bar + "]/note[pitch][not(grace)]/pitch/step"), c.steps);
    EXPECT_EQ(At(score, "//part[1]/measure[" + bar + "]/note[grace]/pitch/step"), c.graces);
    EXPECT_EQ(Count(score, "//arpeggiate"), c.arpeggios);
    EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
  }
}

TEST(Score, ANoteLeadingIntoTheNextWithinTheGridIsItsGraceNote) {
  // D4 for 12 ticks just before beat 3, into E4 held to beat 4.
  Track lead = {Name("Lead")};
  Note(lead, 950, 12, 62);
  Note(lead, 962, 466, 64);
  Document score;
  ScoreOf(Smf({Conductor("Grace"), lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[grace]/pitch/step"), "D");
  EXPECT_EQ(Count(score, "//part[1]/measure[1]/note[grace]/duration"), 0u);
  // Half rest, the grace (no duration), E as a quarter on beat 3, a quarter rest.
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), "8,4,4");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[not(grace)]/pitch/step"), "E");
}

TEST(Score, ANoteSilentForTheRestOfItsEighthOrBeatIsWrittenStaccato) {
  struct Case {
    const char* what;
    int beats, power;
    std::vector<std::array<std::uint64_t, 2>> notes;  // tick, length: C5s
    std::string durations, types;
    std::size_t staccatos;
  };
  const Case cases[] = {
      {"16th on the beat", 4, 2, {{0, 120}}, "4,4,8", "quarter,quarter,half", 1},
      {"16th, another an eighth on", 4, 2, {{0, 120}, {240, 240}}, "2,2,4,8", "eighth,eighth,quarter,half", 1},
      // Sounding for more than half its beat, it is a plain quarter.
      {"dotted eighth", 4, 2, {{0, 360}}, "4,4,8", "quarter,quarter,half", 0},
      // A 16th off the eighth starts no longer value: written as played.
      {"16th off the eighth", 4, 2, {{120, 120}}, "1,1,2,4,8", "16th,16th,eighth,quarter,half", 0},
      {"16th on the off-beat", 4, 2, {{240, 120}}, "2,2,4,8", "eighth,eighth,quarter,half", 1},
      // 12/8's beat is a dotted quarter.
      {"eighth in 12/8", 12, 3, {{0, 240}}, "6,6,12", "quarter,quarter,half", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track lead = {Name("Lead")};
    for (const auto& [tick, length] : c.notes) Note(lead, tick, length, 72);
    Document score;
    ScoreOf(Smf({Conductor("Staccato", c.beats, c.power), lead}), score);
    ASSERT_EQ(score.fault, "");
    EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), c.durations);
    EXPECT_EQ(At(score, "//part[1]/measure[1]/note/type"), c.types);
    EXPECT_EQ(Count(score, "//note[pitch]/notations/articulations/staccato"), c.staccatos);
    EXPECT_EQ(Count(score, "//tie"), 0u);
    EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
  }
}

TEST(Score, ADrumIsWrittenToTheNextBeatAtMostNeverTied) {
  // A kick held almost a bar; a snare from the second 16th of bar 2 for two beats, and a
  // hi-hat a 16th later; a crash from beat 4 over the bar line.
  Track drums = {Name("Drums")};
  Note(drums, 0, 1900, 36, 9);
  Note(drums, 1920 + 120, 960, 38, 9);
  Note(drums, 1920 + 240, 960, 42, 9);
  Note(drums, 1920 + 1440, 960, 49, 9);
  Document score;
  ScoreOf(Smf({Conductor("Drums"), drums}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), "4,4,8");
  // A 16th's rest, the snare to the hi-hat, the hi-hat to beat 2 (a quarter of rest), and a
  // quarter of crash.
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/duration"), "1,1,2,4,4,4");
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/type"), "16th,16th,eighth,quarter,quarter,quarter");
  // The crash's bar line is the MIDI file's, and its end a bar of rest.
  EXPECT_EQ(Count(score, "//part[1]/measure"), 3u);
  EXPECT_EQ(Count(score, "//tie"), 0u);
  EXPECT_EQ(Count(score, "//tied"), 0u);
  EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
}

TEST(Score, TwoKeysAlternatingFasterThanTheGridAreATrill) {
  // D5 and C5 by turns, 30 ticks each, for an eighth: a trill on C5, D5 above it.
  Track lead = {Name("Lead")};
  for (int i = 0; i < 8; ++i) Note(lead, 30 * i, 30, i % 2 ? 72 : 74);
  Document score;
  ScoreOf(Smf({Conductor("Trill"), lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[pitch]/pitch/step"), "C");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[pitch]/duration"), "2");
  EXPECT_EQ(Count(score, "//part[1]/measure[1]/note[pitch]/notations/ornaments/trill-mark"), 1u);
}

TEST(Score, ANoteOffTheBeatIsCutAtTheNextBeat) {
  // G4 for a quarter in a pickup of three eighths, whose last eighth is beat 4 of the 4/4 after
  // it; then A4 from the bar's second 16th for two beats.
  Track conductor = {Name("Beats"), Meter(0, 3, 3), Meter(720, 4, 2), Tempo(0, 120)};
  Track lead = {Name("Lead")};
  Note(lead, 0, 480, 67);
  Note(lead, 720 + 120, 960, 69);
  Document score;
  ScoreOf(Smf({conductor, lead}), score);
  ASSERT_EQ(score.fault, "");
  // G for an eighth to the beat, tied to an eighth; an eighth of rest.
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), "2,2,2");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[pitch]/tie/@type"), "start,stop");
  // A 16th rest, A for a dotted eighth to beat 2, tied to a quarter and a 16th; the rest of the bar.
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/duration"), "1,3,4,1,3,4");
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/type"), "16th,eighth,quarter,16th,eighth,quarter");
  EXPECT_EQ(Count(score, "//part[1]/measure[2]/note[dot]"), 2u);
  EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
}

TEST(Score, ANoteOverABarLineIsTiedOverIt) {
  // G4 from beat 4 for two beats.
  Track lead = {Name("Lead")};
  Note(lead, 1440, 960, 67);
  Document score;
  ScoreOf(Smf({Conductor("Tie"), lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), "12,4");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[pitch]/tie/@type"), "start");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[pitch]/notations/tied/@type"), "start");
  // The rest after it to the bar's middle, then a half rest.
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/duration"), "4,4,8");
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note[pitch]/tie/@type"), "stop");
  EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
}

TEST(Score, TheClefFollowsWhereThePartPlays) {
  // Two bars of bass around C3, one high bar (a stray), a low bar, then two bars around C5.
  Track lead = {Name("Lead")};
  const std::uint8_t middles[] = {48, 48, 72, 48, 72, 72};
  for (std::uint64_t bar = 0; bar < 6; ++bar) Note(lead, bar * 1920, 1920, middles[bar]);
  Document score;
  ScoreOf(Smf({Conductor("Clefs"), lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part[1]/measure/attributes/clef/sign"), "F,G");
  EXPECT_EQ(At(score, "//part[1]/measure[attributes/clef]/@number"), "1,5");
}

TEST(Score, TheLoopIsBetweenRepeatBarlines) {
  // An intro bar, a loop of three bars; loopStart a little late, as a log's loop point may be.
  Track conductor = Conductor("Loop");
  conductor.push_back(Marker(1920 + 100, "loopStart"));
  conductor.push_back(Marker(4 * 1920, "loopEnd"));
  Track lead = {Name("Lead")};
  for (int bar = 0; bar < 4; ++bar) Note(lead, bar * 1920, 1920, static_cast<std::uint8_t>(60 + bar));
  Document score;
  ScoreOf(Smf({conductor, lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(Count(score, "//part[1]/measure"), 4u);
  EXPECT_EQ(At(score, "//part[1]/measure[2]/barline[@location='left']/repeat/@direction"), "forward");
  EXPECT_EQ(At(score, "//part[1]/measure[4]/barline[@location='right']/repeat/@direction"), "backward");
  EXPECT_EQ(Count(score, "//part[1]//repeat"), 2u);
}

TEST(Score, TheLoopGetsAKeyOfItsOwn) {
  // An intro bar of C major's scale, then a loop of two bars of D major's.
  Track conductor = Conductor("Keys");
  conductor.push_back(Marker(1920, "loopStart"));
  conductor.push_back(Marker(3 * 1920, "loopEnd"));
  Track lead = {Name("Lead")};
  const std::uint8_t c_major[] = {60, 62, 64, 65, 67, 69, 71, 72};
  const std::uint8_t d_major[] = {62, 64, 66, 67, 69, 71, 73, 74};
  for (std::uint64_t i = 0; i < 8; ++i) {
    Note(lead, 240 * i, 240, c_major[i]);
    Note(lead, 1920 + 480 * i, 480, d_major[i]);
  }
  Document score;
  ScoreOf(Smf({conductor, lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part[1]/measure[attributes/key]/@number"), "1,2");
  EXPECT_EQ(At(score, "//part[1]/measure/attributes/key/fifths"), "0,2");
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/pitch[alter]/step"), "F");
}

TEST(Score, TwelveEightIsCountedInDottedQuarters) {
  // Four dotted quarters, then two dotted halves.
  Track lead = {Name("Lead")};
  for (int beat = 0; beat < 4; ++beat) Note(lead, 720 * beat, 720, 69);
  Note(lead, 2880, 1440, 71);
  Note(lead, 4320, 1440, 72);
  Document score;
  ScoreOf(Smf({Conductor("Compound", 12, 3), lead}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/attributes/time/beats"), "12");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/attributes/time/beat-type"), "8");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), "6,6,6,6");
  EXPECT_EQ(Count(score, "//part[1]/measure[1]/note[type='quarter'][dot]"), 4u);
  EXPECT_EQ(At(score, "//part[1]/measure[2]/note/duration"), "12,12");
  EXPECT_EQ(Count(score, "//part[1]/measure[2]/note[type='half'][dot]"), 2u);
  EXPECT_EQ(Count(score, "//part[1]/measure"), 2u);
  EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
}

TEST(Score, TempoKeyAndDrumsComeFromTheTracks) {
  Track conductor = {Name("Marks"), Meter(0, 4, 2), Tempo(0, 100), Tempo(1920, 150)};
  // D major, up its scale in eighths: F sharp and C sharp.
  Track melody = {Name("Melody")};
  const std::uint8_t scale[] = {62, 64, 66, 67, 69, 71, 73, 74};
  for (int i = 0; i < 8; ++i) Note(melody, 240 * static_cast<std::uint64_t>(i), 240, scale[i]);
  Note(melody, 1920, 1920, 62);
  // A kick, two snares of its two keys, a closed hi-hat, on channel 10.
  Track drums = {Name("Drums")};
  Note(drums, 0, 60, 36, 9);
  Note(drums, 480, 60, 38, 9);
  Note(drums, 960, 60, 40, 9);
  Note(drums, 1440, 60, 42, 9);
  Document score;
  ScoreOf(Smf({conductor, melody, drums}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part-list/score-part/part-name"), "Melody,Drums");
  EXPECT_EQ(At(score, "//part[1]/measure/direction/sound/@tempo"), "100,150");
  EXPECT_EQ(At(score, "//part[1]/measure/direction/direction-type/metronome/per-minute"), "100,150");
  EXPECT_EQ(Count(score, "//part[2]//direction"), 0u);
  EXPECT_EQ(At(score, "//part[1]/measure[1]/attributes/key/fifths"), "2");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/pitch/alter"), "1,1");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[pitch/alter]/pitch/step"), "F,C");
  EXPECT_EQ(At(score, "//part[2]/measure[1]/attributes/clef/sign"), "percussion");
  // One line a kind: both snares on the third space, the kick in the first, the hi-hat a cross above.
  EXPECT_EQ(At(score, "//part[2]/measure[1]/note/unpitched/display-step"), "F,C,C,G");
  EXPECT_EQ(At(score, "//part[2]/measure[1]/note/unpitched/display-octave"), "4,5,5,5");
  EXPECT_EQ(At(score, "//part[2]/measure[1]/note/notehead"), "normal,normal,normal,x");
  // The snare's two keys are one drum, played with the lower.
  EXPECT_EQ(At(score, "//part[2]/measure[1]/note/instrument/@id"), "P2-I37,P2-I39,P2-I39,P2-I43");
  EXPECT_EQ(At(score, "//score-part[@id='P2']/midi-instrument/midi-unpitched"), "37,39,43");
  EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
}

TEST(Score, TheTempoMarkCountsTheMetresBeat) {
  struct Case {
    int beats, power;
    std::vector<std::pair<std::uint64_t, unsigned>> tempos;  // tick, quarters a minute
    std::string unit, dots, per_minute, sounds;
  };
  const Case cases[] = {
      {4, 2, {{0, 120}}, "quarter", "0", "120", "120"},
      // 12/8 reads in dotted quarters: 125 quarters are 83.3 of them. The 111 before it lasts an
      // eighth, a lead-in: the 125 starts the song in its place, never a mark over another.
      {12, 3, {{0, 111}, {240, 125}}, "quarter", "1", "83", "125"},
      // 2/2 in halves.
      {2, 1, {{0, 214}}, "half", "0", "107", "214"},
      // A tempo change a beat long is a mark of its own.
      {4, 2, {{0, 100}, {480, 150}}, "quarter,quarter", "0", "100,150", "100,150"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Track conductor = {Name("Tempo"), Meter(0, c.beats, c.power)};
    for (const auto& [tick, bpm] : c.tempos) conductor.push_back(Tempo(tick, bpm));
    Track lead = {Name("Lead")};
    Note(lead, 0, 1920, 60);
    Document score;
    ScoreOf(Smf({conductor, lead}), score);
    ASSERT_EQ(score.fault, "") << "case " << i;
    EXPECT_EQ(At(score, "//metronome/beat-unit"), c.unit) << "case " << i;
    EXPECT_EQ(std::to_string(Count(score, "//metronome/beat-unit-dot")), c.dots) << "case " << i;
    EXPECT_EQ(At(score, "//metronome/per-minute"), c.per_minute) << "case " << i;
    EXPECT_EQ(At(score, "//sound/@tempo"), c.sounds) << "case " << i;
    EXPECT_EQ(Count(score, "//direction[1]/offset"), 0u) << "case " << i;
  }
}

TEST(Score, WhatIsNoMidiFileIsRefusedNamingIt) {
  const Bytes junk = {'M', 'T', 'h', 'd', 0, 0};
  auto file = ScoreFile(junk, "junk.mid", ScoreFormat::kMusicXml);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().file, "junk.mid");
  // A note days into the song: more bars than a score is read in.
  Track late = {Name("Late")};
  Note(late, 60000ull * 1920, 480, 60);
  auto endless = ScoreFile(Smf({Conductor("Late"), late}), "late.mid", ScoreFormat::kMusicXml);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().Message(), "late.mid: is too long to score: more than 50000 bars");
  // A file of no notes is a score of one part of rests.
  Document score;
  ScoreOf(Smf({Conductor("Silence")}), score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(Count(score, "//part"), 1u);
  EXPECT_EQ(Count(score, "//part/measure/note/rest[@measure='yes']"), 1u);
}

// --- A made log, through the whole conversion ----------------------------------------------------

TEST(Score, AMadeLogsPickupOfThreeEighthsIsItsFirstMeasure) {
  // 24 frames of silence, then a melody's three 8ths (a row a 16th) into bar 1, and 16 bars of
  // 4/4: a chord on each downbeat, a bass on each beat, the melody on each 8th; each note a row
  // less a frame, the bass's and the chord's three. The faithful file makes the silence and
  // the three 8ths a pickup bar of 5/8.
  using faithful::testing::MadeSong;
  MadeSong song;
  song.lead = 24 * MadeSong::kFrame;
  for (int row = 0; row < 6; row += 2)
    song.Note(song.At(row), 0, MadeSong::kMelody[row / 2 % 3], MadeSong::kRow - MadeSong::kFrame);
  for (int first = 6; first < 6 + 16 * 16; first += 16) song.Bar(first);
  testing::SilentStatus status;
  auto converted = ConvertLog({song.Log(44100), "made.vgm"}, MidiTarget::Memory(), {.faithful = FaithfulOptions{}}, status);
  ASSERT_TRUE(converted) << converted.error().Message();
  Document score;
  ScoreOf(converted->midi, score);
  ASSERT_EQ(score.fault, "");
  EXPECT_EQ(At(score, "//part-list/score-part/part-name"), "FM 1,FM 2,FM 3");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/@implicit"), "yes");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/attributes/time/beats"), "4");
  // Two eighths of silence, not shown, then the three 8ths, each played a row (a 16th) and
  // silent a row: staccato eighths.
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note/duration"), "2,2,2,2,2");
  EXPECT_EQ(At(score, "//part[1]/measure[1]/note[rest]/@print-object"), "no,no");
  EXPECT_EQ(Count(score, "//part[1]/measure[1]/note[pitch][type='eighth'][notations/articulations/staccato]"), 3u);
  // Bar 1: the melody's eight; the bass's four beats of three rows and the chord's three rows,
  // more than half a beat each: plain quarters.
  EXPECT_EQ(Count(score, "//part[1]/measure[2]/note[pitch][type='eighth'][notations/articulations/staccato]"), 8u);
  EXPECT_EQ(At(score, "//part[2]/measure[2]/note/duration"), "4,4,4,4");
  EXPECT_EQ(At(score, "//part[3]/measure[2]/note/duration"), "4,4,8");
  EXPECT_EQ(Count(score, "//part[2]//staccato | //part[3]//staccato"), 0u);
  // The pickup, 16 bars, and one for the log's last second of silence.
  EXPECT_EQ(Count(score, "//part[1]/measure"), 18u);
  EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});
}

// --- The compressed file -----------------------------------------------------------------------

std::string Entry(zip_t* archive, const char* name) {
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) != 0) return "(none)";
  zip_file_t* file = zip_fopen(archive, name, 0);
  std::string bytes(stat.size, '\0');
  const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
  zip_fclose(file);
  return read == static_cast<zip_int64_t>(stat.size) ? bytes : "(unreadable)";
}

TEST(Score, AnMxlHoldsTheScoreWhereItsContainerSays) {
  Track lead = {Name("Lead")};
  Note(lead, 0, 480, 60);
  const Bytes midi = Smf({Conductor("Packed"), lead});
  auto plain = ScoreFile(midi, "made.mid", ScoreFormat::kMusicXml);
  auto packed = ScoreFile(midi, "made.mid", ScoreFormat::kMxl);
  ASSERT_TRUE(plain && packed);
  EXPECT_EQ(*ScoreFile(midi, "made.mid", ScoreFormat::kMxl), *packed);  // no clock in it

  zip_error_t error;
  zip_source_t* source = zip_source_buffer_create(packed->data(), packed->size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(archive, nullptr);
  EXPECT_STREQ(zip_get_name(archive, 0, 0), "mimetype");
  zip_stat_t stat;
  ASSERT_EQ(zip_stat_index(archive, 0, 0, &stat), 0);
  EXPECT_EQ(stat.comp_method, ZIP_CM_STORE);
  EXPECT_EQ(Entry(archive, "mimetype"), "application/vnd.recordare.musicxml");
  pugi::xml_document container;
  const std::string listing = Entry(archive, "META-INF/container.xml");
  ASSERT_TRUE(container.load_string(listing.c_str()));
  const std::string root = container.select_node("/container/rootfiles/rootfile/@full-path").attribute().value();
  EXPECT_EQ(Entry(archive, root.c_str()), std::string(plain->begin(), plain->end()));
  zip_close(archive);
}

// --- Every log's score -------------------------------------------------------------------------

struct Log {
  std::string name;
  LogInput input;
};

// The bars of a file: from each time signature on, bars of its length (the last cut short by
// the next signature), until the last track's end.
std::size_t BarsOf(const testing::MidiFile& midi) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> signatures;  // tick, bar length
  std::uint64_t end = 0;
  for (const auto& track : midi.tracks) {
    for (const testing::MidiEvent& event : track) {
      end = std::max(end, event.tick);
      if (event.status == 0xFF && event.meta == 0x58)
        signatures.push_back({event.tick, static_cast<std::uint64_t>(event.text[0]) * 4 * midi.division >> event.text[1]});
    }
  }
  std::sort(signatures.begin(), signatures.end());
  std::size_t bars = 0;
  std::uint64_t bar = 4ull * midi.division;
  std::size_t next = 0;
  for (std::uint64_t at = 0; at < end; ++bars) {
    while (next < signatures.size() && signatures[next].first <= at) bar = signatures[next++].second;
    at = next < signatures.size() ? std::min(at + bar, signatures[next].first) : at + bar;
  }
  return bars;
}

TEST(Score, EveryLogsScoreFillsEachMeasureAndNamesItsParts) {
  std::vector<Log> logs;
  for (const char* fixture : {"arrow-flash.gym", "arrow-flash-packed.gym", "small-log.gym", "genesis-song.vgz", "sor2.vgm",
                              "sonic1.vgm", "city-lights.vgm", "sonic2-emerald-hill.vgm"})
    logs.push_back({fixture, LogInput(testing::FixturePath(fixture))});
  // Made to loop from frame 120.
  logs.push_back({"game-like log", LogInput(faithful::testing::GameLikeLog(), "game-like.gym")});
  for (Log& log : logs) {
    SCOPED_TRACE(log.name);
    testing::SilentStatus status;
    ConversionOptions options;
    options.faithful = FaithfulOptions{};
    auto converted = ConvertLog(std::move(log.input), MidiTarget::Memory(), options, status);
    ASSERT_TRUE(converted) << converted.error().Message();
    Document score;
    ScoreOf(converted->midi, score);
    ASSERT_EQ(score.fault, "");
    EXPECT_EQ(MeasureFaults(score), std::vector<std::string>{});

    // A part a track with notes, named as the track; repeats where the file marks its loop.
    const testing::MidiFile midi = testing::ReadMidi(converted->midi);
    std::string names;
    bool looped = false;
    for (std::size_t t = 0; t < midi.tracks.size(); ++t) {
      bool notes = false;
      for (const testing::MidiEvent& event : midi.tracks[t]) {
        notes = notes || (event.status & 0xF0) == 0x90;
        looped = looped || (event.status == 0xFF && event.meta == 0x06 && event.text == "loopStart");
      }
      if (notes) names += (names.empty() ? "" : ",") + midi.track_names[t];
    }
    EXPECT_EQ(At(score, "//part-list/score-part/part-name"), names);
    EXPECT_EQ(Count(score, "//part[1]/measure"), BarsOf(midi));
    EXPECT_EQ(Count(score, "//part[1]//repeat[@direction='forward']"), looped ? 1u : 0u);
    EXPECT_EQ(Count(score, "//part[1]//repeat[@direction='backward']"), looped ? 1u : 0u);
    if (log.name == "game-like log") {
      EXPECT_TRUE(looped);
    }
  }
}

}  // namespace
}  // namespace korvane
