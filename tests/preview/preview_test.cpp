// The preview: MIDI files built here and the fixtures' conversions, drawn as SVG and PNG and read
// back with the tests' own XML parser and PNG decoder.
#include "preview/preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "conversion/convert_log.h"
#include "midi_reader.h"
#include "picture_decoding.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;

// ---- MIDI files built byte by byte

void AppendQuantity(Bytes& bytes, std::uint32_t value) {
  Bytes groups{static_cast<std::uint8_t>(value & 0x7F)};
  while (value >>= 7) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  bytes.insert(bytes.end(), groups.begin(), groups.end());
}

void AppendBig(Bytes& bytes, std::uint32_t value, int count) {
  for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One track's events, each at a delta from the one before.
class Track {
 public:
  Track& Event(std::uint32_t delta, const Bytes& bytes) {
    AppendQuantity(events_, delta);
    events_.insert(events_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Track& Meta(std::uint32_t delta, std::uint8_t type, const std::string& data) {
    Bytes bytes{0xFF, type};
    AppendQuantity(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return Event(delta, bytes);
  }
  Track& Name(const std::string& name) { return Meta(0, 0x03, name); }
  Track& Tempo(std::uint32_t delta, std::uint32_t us) {
    return Meta(delta, 0x51, std::string{static_cast<char>(us >> 16), static_cast<char>(us >> 8), static_cast<char>(us)});
  }
  Track& Meter(std::uint32_t delta, int numerator, int power) {
    return Meta(delta, 0x58, std::string{static_cast<char>(numerator), static_cast<char>(power), 24, 8});
  }
  // Note-on at `delta`, its note-off `length` ticks later.
  Track& Note(std::uint32_t delta, int channel, int key, std::uint32_t length) {
    Event(delta, {static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(key), 100});
    return Event(length, {static_cast<std::uint8_t>(0x80 | channel), static_cast<std::uint8_t>(key), 0});
  }
  Bytes Chunk(std::uint32_t end_delta = 0) const {
    Bytes chunk{'M', 'T', 'r', 'k'};
    Bytes body = events_;
    AppendQuantity(body, end_delta);
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    AppendBig(chunk, static_cast<std::uint32_t>(body.size()), 4);
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
  }

 private:
  Bytes events_;
};

Bytes MidiFile(const std::vector<Bytes>& tracks, int format = 1, int division = 480) {
  Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  AppendBig(file, static_cast<std::uint32_t>(format), 2);
  AppendBig(file, static_cast<std::uint32_t>(tracks.size()), 2);
  AppendBig(file, static_cast<std::uint32_t>(division), 2);
  for (const Bytes& track : tracks) file.insert(file.end(), track.begin(), track.end());
  return file;
}

// At 120 bpm and 480 ticks a quarter, a second is 960 ticks.
constexpr std::uint32_t kSecond = 960;

// Ten seconds at 120 bpm in 4/4, looped from 4 s to 8 s: a lead note from 2 s to 4 s on
// channel 1, a kick drum at 5 s on channel 10.
Bytes TenSeconds(const std::string& lead_name = "Lead") {
  Track conductor;
  conductor.Name("Ten Seconds").Tempo(0, 500000).Meter(0, 4, 2).Meta(4 * kSecond, 0x06, "loopStart")
      .Meta(4 * kSecond, 0x06, "loopEnd");
  Track lead;
  lead.Name(lead_name).Note(2 * kSecond, 0, 60, 2 * kSecond);
  Track drums;
  drums.Name("Drums").Note(5 * kSecond, 9, 36, 60);
  return MidiFile({conductor.Chunk(2 * kSecond), lead.Chunk(), drums.Chunk()});
}

// Where the plot puts `seconds` of a song `length` seconds long (the plot's edges are the header's).
double PlotX(double seconds, double length) { return 200 + seconds / length * (1580 - 200); }

testing::XmlElement Svg(const Bytes& midi) {
  auto svg = PreviewFile(midi, "song.mid", PreviewFormat::kSvg);
  if (!svg) ADD_FAILURE() << svg.error().Message();
  if (!svg) return {};
  const testing::XmlReading reading = testing::ReadXml(std::string(svg->begin(), svg->end()));
  EXPECT_EQ(reading.fault, "");
  return reading.root;
}

testing::PngImage Png(const Bytes& midi) {
  auto png = PreviewFile(midi, "song.mid", PreviewFormat::kPng);
  if (!png) ADD_FAILURE() << png.error().Message();
  if (!png) return {};
  testing::PngImage image = testing::DecodePng(*png);
  EXPECT_EQ(image.fault, "");
  return image;
}

std::vector<double> BarXs(const testing::XmlElement& svg) {
  std::vector<double> xs;
  for (const auto* bars : svg.Find("g", "class", "bars")) {
    for (const auto& line : bars->children) xs.push_back(std::stod(line.attributes.at("x1")));
  }
  return xs;
}

// ---- SVG

TEST(PreviewSvg, HasALayerForEachVoiceNamedForIt) {
  const testing::XmlElement svg = Svg(TenSeconds());
  EXPECT_EQ(svg.name, "svg");
  EXPECT_EQ(svg.attributes.at("width"), "1600");
  const auto tracks = svg.Find("g", "class", "track");
  ASSERT_EQ(tracks.size(), 2u);  // the conductor plays nothing
  EXPECT_EQ(tracks[0]->attributes.at("data-name"), "Lead");
  EXPECT_EQ(tracks[1]->attributes.at("data-name"), "Drums");
  EXPECT_EQ(tracks[0]->Find("rect").size(), 2u);   // the legend's swatch and the note
  EXPECT_EQ(tracks[1]->Find("path").size(), 1u);   // the kick's diamond
  // The title is the conductor's name.
  bool titled = false;
  for (const auto* text : svg.Find("text")) titled = titled || text->text == "Ten Seconds";
  EXPECT_TRUE(titled);
}

TEST(PreviewSvg, ALoopIsShadedBetweenItsMarkers) {
  const testing::XmlElement svg = Svg(TenSeconds());
  const auto loops = svg.Find("g", "class", "loop");
  ASSERT_EQ(loops.size(), 1u);
  const auto shade = loops[0]->Find("rect");
  ASSERT_EQ(shade.size(), 1u);
  const double x = std::stod(shade[0]->attributes.at("x")), width = std::stod(shade[0]->attributes.at("width"));
  EXPECT_NEAR(x, PlotX(4, 10), 0.01);
  EXPECT_NEAR(x + width, PlotX(8, 10), 0.01);
}

// Bar lines fall where the meter and the tempo map put them; each row gives the conductor's
// events, the song's end (as a delta after its last event) and the bars' starts in seconds,
// worked out by hand.
TEST(PreviewSvg, BarLinesFollowTheMeterAndTheTempoMap) {
  struct Case {
    const char* what;
    Track conductor;
    std::uint32_t end;  // ticks after the conductor's last event
    std::vector<double> bars;
  };
  std::vector<Case> cases;
  // 4/4 at 120 bpm: a bar every 2 s, the last one at the end.
  cases.push_back({"4/4, 120 bpm", Track().Tempo(0, 500000).Meter(0, 4, 2), 10 * kSecond, {0, 2, 4, 6, 8, 10}});
  // No tempo and no meter: 120 bpm and 4/4, as the format says.
  cases.push_back({"no tempo", Track(), 6 * kSecond, {0, 2, 4, 6}});
  // Twice as fast from bar 3 (tick 3840, 4 s): bars of 1 s after it.
  cases.push_back({"faster from bar 3", Track().Tempo(0, 500000).Tempo(3840, 250000), 3840, {0, 2, 4, 5, 6}});
  // 3/4: 1,440 ticks, 1.5 s a bar.
  cases.push_back({"3/4", Track().Meter(0, 3, 2), 6 * kSecond, {0, 1.5, 3, 4.5, 6}});
  // 4/4 for one bar, then 3/4 (2 s, then 1.5 s a bar); 6/8 counts eighths: 3 quarters a bar too.
  cases.push_back({"4/4 then 3/4", Track().Meter(0, 4, 2).Meter(1920, 3, 2), 2880, {0, 2, 3.5, 5}});
  cases.push_back({"6/8", Track().Meter(0, 6, 3), 2880, {0, 1.5, 3}});
  // Two tempos at one tick: the later holds (60 bpm, 4 s a bar of 1,920 ticks).
  cases.push_back({"later tempo holds", Track().Tempo(0, 500000).Tempo(0, 1000000), 3840, {0, 4, 8}});
  // A meter that falls inside a bar starts a new one there.
  cases.push_back({"meter mid-bar", Track().Meter(960, 2, 2), 1920, {0, 1, 2, 3}});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Case& c = cases[i];
    Track notes;
    notes.Note(0, 0, 60, 10);
    const testing::XmlElement svg = Svg(MidiFile({c.conductor.Chunk(c.end), notes.Chunk()}));
    const std::vector<double> xs = BarXs(svg);
    ASSERT_EQ(xs.size(), c.bars.size()) << "case " << i << ": " << c.what;
    const double length = c.bars.back();
    for (std::size_t bar = 0; bar < xs.size(); ++bar)
      EXPECT_NEAR(xs[bar], PlotX(c.bars[bar], length), 1.0) << "case " << i << ": " << c.what << ", bar " << bar + 1;
  }
}

// The header names the metre and the tempo the song holds, not its pickup's or a bridge's; each
// row gives the conductor's events, the song's end after them and what the header says of both.
TEST(PreviewSvg, TheHeaderTellsTheMetreAndTempoTheSongHolds) {
  struct Case {
    const char* what;
    Track conductor;
    std::uint32_t end;
    const char* told;
  };
  std::vector<Case> cases;
  cases.push_back({"one of each", Track().Tempo(0, 500000).Meter(0, 3, 2), 20 * kSecond, "3/4  120 bpm"});
  // A 64th's pickup at 130 bpm (30 ticks), then 3/4 at 124.6 bpm.
  cases.push_back({"a pickup", Track().Tempo(0, 461496).Meter(0, 1, 6).Tempo(30, 481554).Meter(0, 3, 2), 72000,
                   "3/4  125 bpm"});
  // Half at 100 bpm, half at 150: both held.
  cases.push_back({"two halves", Track().Tempo(0, 600000).Tempo(19200, 400000), 19200, "4/4  100-150 bpm"});
  // Two beats at 60 bpm bridge two long stretches at 140.
  cases.push_back({"a bridge", Track().Tempo(0, 428571).Tempo(38400, 1000000).Tempo(960, 428571), 38400,
                   "4/4  140 bpm"});
  cases.push_back({"no tempo, no meter", Track(), 4 * kSecond, "4/4  120 bpm"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track notes;
    notes.Note(0, 0, 60, 10);
    const testing::XmlElement svg = Svg(MidiFile({c.conductor.Chunk(c.end), notes.Chunk()}));
    std::string header;
    for (const auto* text : svg.Find("text"))
      if (text->text.find("bpm") != std::string::npos) header = text->text;
    EXPECT_NE(header.find(c.told), std::string::npos) << header;
  }
}

TEST(PreviewSvg, LongSongsShowEveryNthBarOnly) {
  // 1,000 bars of 2 s: at 1,380 pixels one bar in every 4 keeps them 4 pixels apart at least.
  Track notes;
  notes.Note(0, 0, 60, 10);
  const testing::XmlElement svg = Svg(MidiFile({Track().Chunk(999 * 1920), notes.Chunk()}));
  const std::vector<double> xs = BarXs(svg);
  EXPECT_GE(xs.size(), 100u);
  EXPECT_LE(xs.size(), 1380u / 4 + 1);
  for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 4.0) << i;
  EXPECT_LE(svg.Find("text").size(), 200u);  // a label a bar would be a thousand
}

// Names come from the log's tags: markup, quotes, control bytes and broken UTF-8 included.
TEST(PreviewSvg, HostileNamesStayText) {
  const std::string hostile = "<g class=\"track\">&amp;'\x01\x1b[31m\x7f\xff\xc3\x28 \xe2\x80\xae</svg>";
  const testing::XmlElement svg = Svg(TenSeconds(hostile));
  const auto tracks = svg.Find("g", "class", "track");
  ASSERT_EQ(tracks.size(), 2u);
  // Markup is text; each control byte and each byte that is not UTF-8 one U+FFFD; U+202E is allowed.
  const std::string replacement = "\xef\xbf\xbd";
  EXPECT_EQ(tracks[0]->attributes.at("data-name"), "<g class=\"track\">&amp;'" + replacement + replacement +
                                                       "[31m" + replacement + replacement + replacement +
                                                       "( \xe2\x80\xae</svg>");
  for (const auto* text : tracks[0]->Find("text")) EXPECT_EQ(text->children.size(), 0u);
}

// ---- PNG

TEST(PreviewPng, DecodesToThePictureWithTheNotesInPlace) {
  const testing::PngImage image = Png(TenSeconds());
  ASSERT_EQ(image.width, 1600);
  ASSERT_EQ(image.height, 900);
  // The lanes' first two colours (the header's palette): blue, orange.
  constexpr std::uint32_t kLead = 0x1f77b4, kDrums = 0xff7f0e;
  const auto column_has = [&image](double x, std::uint32_t colour) {
    for (int y = 76; y < 900 - 44; ++y)
      if (image.Pixel(static_cast<int>(x), y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(column_has(PlotX(3, 10), kLead));   // the note sounds from 2 s to 4 s
  EXPECT_TRUE(column_has(PlotX(2.2, 10), kLead));
  EXPECT_FALSE(column_has(PlotX(1.5, 10), kLead));
  EXPECT_FALSE(column_has(PlotX(4.5, 10), kLead));
  EXPECT_TRUE(column_has(PlotX(5, 10), kDrums));  // the kick at 5 s, a diamond of at most 5 pixels
  EXPECT_FALSE(column_has(PlotX(5, 10) + 8, kDrums));
  EXPECT_FALSE(column_has(PlotX(4.5, 10), kDrums));
  // The loop's shade warms the lanes' ground between 4 s and 8 s.
  const int y = 800;
  const std::uint32_t outside = image.Pixel(static_cast<int>(PlotX(9.2, 10)), y);
  const std::uint32_t inside = image.Pixel(static_cast<int>(PlotX(7.2, 10)), y);
  EXPECT_NE(inside, outside);
  EXPECT_GT(inside >> 16, (inside & 0xFF) + 10) << std::hex << inside;  // more red than blue
  EXPECT_EQ(image.Pixel(1599, 899), 0xffffffu);  // the margin is white
}

TEST(PreviewPng, ManyLanesMakeATallerPicture) {
  std::vector<Bytes> tracks{Track().Chunk()};
  for (int i = 0; i < 40; ++i) tracks.push_back(Track().Name("voice " + std::to_string(i)).Note(0, i % 9, 60, 480).Chunk());
  const testing::PngImage image = Png(MidiFile(tracks));
  EXPECT_EQ(image.width, 1600);
  EXPECT_GT(image.height, 900);
  const testing::XmlElement svg = Svg(MidiFile(tracks));
  EXPECT_EQ(svg.Find("g", "class", "track").size(), 40u);
}

// ---- A song too long to draw note by note

// 300,000 notes a tick long, a tick apart, climbing an octave over and over: more than the
// budget, 217 to a pixel column.
Bytes EndlessNotes() {
  Track lead;
  lead.Name("Lead");
  for (int i = 0; i < 300'000; ++i) lead.Note(i == 0 ? 0 : 1, 0, 60 + i % 12, 1);
  return MidiFile({lead.Chunk()});
}

TEST(PreviewBudget, ALongSongKeepsToTheBudgetAndIsDrawnToItsEnd) {
  const Bytes midi = EndlessNotes();
  auto svg_bytes = PreviewFile(midi, "song.mid", PreviewFormat::kSvg);
  ASSERT_TRUE(svg_bytes) << svg_bytes.error().Message();
  EXPECT_LT(svg_bytes->size(), std::size_t{32} << 20);
  const testing::XmlReading svg = testing::ReadXml(std::string(svg_bytes->begin(), svg_bytes->end()));
  ASSERT_EQ(svg.fault, "");
  const auto tracks = svg.root.Find("g", "class", "track");
  ASSERT_EQ(tracks.size(), 1u);
  // Every key sounds in every pixel column: a bar a key across the plot, and the swatch.
  const auto rects = tracks[0]->Find("rect");
  ASSERT_EQ(rects.size(), 13u);
  for (std::size_t i = 1; i < rects.size(); ++i) {
    EXPECT_EQ(rects[i]->attributes.at("x"), "200") << i;
    EXPECT_EQ(rects[i]->attributes.at("width"), "1380") << i;
  }
  const testing::PngImage image = Png(midi);
  const auto column_has = [&image](double x, std::uint32_t colour) {
    for (int y = 76; y < 900 - 44; ++y)
      if (image.Pixel(static_cast<int>(x), y) == colour) return true;
    return false;
  };
  for (const double share : {0.001, 0.5, 0.999}) EXPECT_TRUE(column_has(PlotX(share, 1), 0x1f77b4)) << share;
}

// ---- Reading the MIDI file

TEST(PreviewReading, RefusesFilesItCannotRead) {
  const Bytes good = TenSeconds();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes long_delta = MidiFile({Track().Event(0, {0x90, 60, 1}).Chunk()});
  long_delta[22] = 0xFF, long_delta[23] = 0xFF, long_delta[24] = 0xFF, long_delta[25] = 0xFF;  // five-byte delta
  Bytes no_status = MidiFile({Track().Event(0, {60, 1}).Chunk()});  // running status with nothing to run
  Bytes long_chunk = good;
  long_chunk[21] = 0xF0;  // the first track claims far more than the file holds
  const std::vector<Case> cases = {
      {"empty", {}},
      {"a log", testing::ReadBytes(testing::FixturePath("small-log.gym"))},
      {"header cut off", Bytes(good.begin(), good.begin() + 10)},
      {"a track missing", Bytes(good.begin(), good.begin() + 14)},
      {"a chunk longer than the file", long_chunk},
      {"a delta of five bytes", long_delta},
      {"a data byte with no status", no_status},
      {"division 0", MidiFile({Track().Chunk()}, 1, 0)},
      {"format 3", MidiFile({Track().Chunk()}, 3)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto svg = PreviewFile(cases[i].bytes, "dir/song.mid", PreviewFormat::kSvg);
    ASSERT_FALSE(svg) << "case " << i << ": " << cases[i].what;
    EXPECT_EQ(svg.error().file, "dir/song.mid") << "case " << i;
    EXPECT_FALSE(svg.error().cause.empty()) << "case " << i;
  }
}

TEST(PreviewReading, EveryCutOfAFileIsReadOrRefused) {
  const Bytes good = TenSeconds();
  for (std::size_t size = 0; size < good.size(); ++size) {
    auto png = PreviewFile(std::span(good).first(size), "song.mid", PreviewFormat::kPng);
    if (png) {
      EXPECT_EQ(testing::DecodePng(*png).fault, "") << size;
    }
  }
}

TEST(PreviewReading, ClosesNotesAtTheirTrackEndAndOnARestrike) {
  // A note struck twice before one note-off, and one never ended: three bars in the lane.
  Track lead;
  lead.Event(0, {0x90, 60, 100}).Event(960, {0x90, 60, 100}).Event(960, {0x80, 60, 0}).Event(0, {0x90, 62, 100});
  const testing::XmlElement svg = Svg(MidiFile({lead.Chunk(960)}, 0));
  const auto tracks = svg.Find("g", "class", "track");
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]->attributes.at("data-name"), "track 1");  // no name of its own
  EXPECT_EQ(tracks[0]->Find("rect").size(), 1u + 3u);
}

TEST(PreviewFormat, IsToldByTheExtension) {
  EXPECT_EQ(PreviewFormatOf("song.svg"), PreviewFormat::kSvg);
  EXPECT_EQ(PreviewFormatOf("dir.png/Song.SVG"), PreviewFormat::kSvg);
  EXPECT_EQ(PreviewFormatOf("a.b.PNG"), PreviewFormat::kPng);
  EXPECT_EQ(PreviewFormatOf("song.mid"), std::nullopt);
  EXPECT_EQ(PreviewFormatOf("svg"), std::nullopt);
  EXPECT_EQ(PreviewFormatOf("song.svg.gz"), std::nullopt);
}

// ---- The fixtures' conversions

Bytes Converted(const std::string& fixture, bool faithful) {
  testing::SilentStatus status;
  ConversionOptions options;
  if (faithful) options.faithful = FaithfulOptions{};
  auto converted = ConvertLog(testing::FixturePath(fixture), MidiTarget::Memory(), options, status);
  if (!converted) ADD_FAILURE() << converted.error().Message();
  return converted ? converted->midi : Bytes{};
}

// The seconds at `tick` through the file's tempo events, worked out here from the strict reader.
double SecondsAt(const testing::MidiFile& file, std::uint64_t tick) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;
  for (const auto& track : file.tracks)
    for (const auto& event : track)
      if (event.status == 0xFF && event.meta == 0x51)
        tempos.emplace_back(event.tick, std::uint32_t{static_cast<std::uint8_t>(event.text[0])} << 16 |
                                            std::uint32_t{static_cast<std::uint8_t>(event.text[1])} << 8 |
                                            static_cast<std::uint8_t>(event.text[2]));
  std::stable_sort(tempos.begin(), tempos.end(), [](auto& a, auto& b) { return a.first < b.first; });
  double seconds = 0;
  std::uint64_t at = 0;
  std::uint32_t us = 500000;
  for (const auto& [when, tempo] : tempos) {
    if (when >= tick) break;
    seconds += static_cast<double>(when - at) * us / 1e6 / file.division;
    at = when;
    us = tempo;
  }
  return seconds + static_cast<double>(tick - at) * us / 1e6 / file.division;
}

// Where each bar starts, up to `end`, from the file's time signatures: a bar of n/2^d lasts
// n x 4 / 2^d quarter notes, and a signature takes effect at the bar line it stands on.
std::vector<std::uint64_t> BarTicks(const testing::MidiFile& file, std::uint64_t end) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lengths;  // from tick, a bar's ticks
  for (const auto& track : file.tracks)
    for (const auto& event : track)
      if (event.status == 0xFF && event.meta == 0x58 && event.text.size() >= 2)
        lengths.push_back({event.tick, static_cast<std::uint64_t>(event.text[0]) * 4 * file.division >>
                                           static_cast<unsigned>(event.text[1])});
  std::stable_sort(lengths.begin(), lengths.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::uint64_t> bars;
  std::uint64_t length = 4 * static_cast<std::uint64_t>(file.division);  // 4/4 until said otherwise
  std::size_t next = 0;
  for (std::uint64_t at = 0; at <= end; at += length) {
    while (next < lengths.size() && lengths[next].first <= at) length = lengths[next++].second;
    bars.push_back(at);
  }
  return bars;
}

TEST(PreviewFixtures, FaithfulFilesShowEachVoiceAndEveryBar) {
  for (const char* fixture : {"arrow-flash.gym", "genesis-song.vgz", "sor2.vgm"}) {
    SCOPED_TRACE(fixture);
    const Bytes midi = Converted(fixture, true);
    const testing::MidiFile file = testing::ReadMidi(midi);
    std::vector<std::string> voices;
    std::uint64_t end = 0;
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
      bool plays = false;
      for (const auto& event : file.tracks[t]) {
        plays = plays || ((event.status & 0xF0) == 0x90 && event.data2 > 0);
        end = std::max(end, event.tick);
      }
      if (plays) voices.push_back(file.track_names[t]);
    }
    const testing::XmlElement svg = Svg(midi);
    std::vector<std::string> names;
    for (const auto* track : svg.Find("g", "class", "track")) names.push_back(track->attributes.at("data-name"));
    EXPECT_EQ(names, voices);

    const std::vector<double> xs = BarXs(svg);
    const std::vector<std::uint64_t> bars = BarTicks(file, end);
    ASSERT_EQ(xs.size(), bars.size());
    const double length = SecondsAt(file, end);
    for (std::size_t i = 0; i < xs.size(); i += 7)
      EXPECT_NEAR(xs[i], PlotX(SecondsAt(file, bars[i]), length), 1.0) << "bar " << i + 1;

    const testing::PngImage image = Png(midi);
    EXPECT_EQ(image.width, 1600);
    EXPECT_EQ(image.height, 900);
  }
}

// Where a text of the SVG lies: the raster font's cells, 6 by 8 pixels a character at scale 1,
// its baseline 7 down (as svg_picture writes it), placed by its anchor.
struct TextBox {
  double left, top, right, bottom;
  std::string text;
};
TextBox BoxOf(const testing::XmlElement& text) {
  const double scale = std::stod(text.attributes.at("font-size")) / 10;
  double width = 6 * scale * static_cast<double>(text.text.size());
  double left = std::stod(text.attributes.at("x"));
  const std::string& anchor = text.attributes.at("text-anchor");
  if (anchor == "middle") left -= width / 2;
  if (anchor == "end") left -= width;
  const double top = std::stod(text.attributes.at("y")) - 7 * scale;
  return {left, top, left + width, top + 8 * scale, text.text};
}

// The drum keys each track strikes on channel 10, by its name.
std::map<std::string, std::set<int>> DrumKeysOf(const testing::MidiFile& file) {
  std::map<std::string, std::set<int>> keys;
  for (std::size_t t = 0; t < file.tracks.size(); ++t)
    for (const auto& event : file.tracks[t])
      if (event.status == 0x99 && event.data2 > 0) keys[file.track_names[t]].insert(event.data1);
  return keys;
}

TEST(PreviewFixtures, TheLegendsLabelEveryDrumKeyApartAndOverlapNothing) {
  // sonic2 strikes two kicks and two mid toms on the DAC; sor2's DAC lane of six drums and its
  // FM drums' of three are short lanes beside the pitched ones.
  for (const char* fixture : {"sonic2-emerald-hill.vgm", "sor2.vgm"}) {
    SCOPED_TRACE(fixture);
    const Bytes midi = Converted(fixture, true);
    const auto drum_keys = DrumKeysOf(testing::ReadMidi(midi));
    ASSERT_FALSE(drum_keys.empty());
    const testing::XmlElement svg = Svg(midi);
    std::vector<TextBox> legend;
    for (const auto* track : svg.Find("g", "class", "track")) {
      const std::string& name = track->attributes.at("data-name");
      std::set<std::string> labels;
      std::size_t label_count = 0;
      for (const auto* text : track->Find("text")) {
        legend.push_back(BoxOf(*text));
        if (text->attributes.at("text-anchor") != "end") continue;
        labels.insert(text->text);
        ++label_count;
      }
      const auto keys = drum_keys.find(name);
      if (keys == drum_keys.end()) continue;
      EXPECT_EQ(label_count, keys->second.size()) << name << ": a label for each key";
      EXPECT_EQ(labels.size(), label_count) << name << ": two keys labelled alike";
    }
    for (std::size_t i = 0; i < legend.size(); ++i) {
      EXPECT_LE(legend[i].right, 200) << legend[i].text << " runs into the plot";
      for (std::size_t j = i + 1; j < legend.size(); ++j) {
        const TextBox& a = legend[i];
        const TextBox& b = legend[j];
        const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        EXPECT_TRUE(apart) << '"' << a.text << "\" over \"" << b.text << '"';
      }
    }
  }
}

TEST(PreviewSvg, DrumKeysOfOneKindAreLabelledWithTheirKeys) {
  // Two kicks of General MIDI (35 and 36) and a snare (38): the kind alone would say "kick" twice.
  Track drums;
  drums.Name("Drums").Note(0, 9, 35, 60).Note(0, 9, 36, 60).Note(0, 9, 38, 60);
  const testing::XmlElement svg = Svg(MidiFile({drums.Chunk(4 * kSecond)}));
  std::vector<std::string> labels;
  for (const auto* text : svg.Find("text"))
    if (text->attributes.at("text-anchor") == "end" && std::stod(text->attributes.at("x")) < 200) labels.push_back(text->text);
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"kick 35", "kick 36", "snare"}));
}

TEST(PreviewFixtures, TheClassicFileShowsALaneAChannel) {
  const Bytes midi = Converted("arrow-flash.gym", false);
  const testing::MidiFile file = testing::ReadMidi(midi);
  ASSERT_EQ(file.tracks.size(), 1u);
  std::set<int> channels;
  for (const auto& event : file.tracks[0])
    if ((event.status & 0xF0) == 0x90 && event.data2 > 0) channels.insert(event.status & 0x0F);
  const testing::XmlElement svg = Svg(midi);
  const auto tracks = svg.Find("g", "class", "track");
  ASSERT_EQ(tracks.size(), channels.size());
  EXPECT_EQ(tracks[0]->attributes.at("data-name"), "track 1 ch " + std::to_string(*channels.begin() + 1));
}

}  // namespace
}  // namespace korvane
