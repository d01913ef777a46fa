#include "preview/piano_roll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "faithful/drum_kinds.h"
#include "preview/cell_font.h"
#include "preview/lane_notes.h"
#include "preview/song_clock.h"

namespace korvane::preview {

namespace {

constexpr std::uint8_t kDrumChannel = 9;  // MIDI channel 10
constexpr Colour kBackground{0xff, 0xff, 0xff};
constexpr Colour kInk{0x22, 0x22, 0x22};
constexpr Colour kQuietInk{0x70, 0x70, 0x70};
constexpr Colour kGround{0xf7, 0xf8, 0xfa};
constexpr Colour kOtherGround{0xee, 0xf0, 0xf3};
constexpr Colour kBarLine{0xa8, 0xa8, 0xa8};
constexpr Colour kBeatLine{0xe2, 0xe2, 0xe2};
constexpr Colour kOctaveLine{0xe4, 0xe6, 0xea};
constexpr Colour kLoopShade{0xff, 0xc8, 0x3d};
constexpr Colour kLoopEdge{0xe0, 0x90, 0x00};
constexpr double kLoopOpacity = 0.18;
constexpr double kLaneGap = 3;
constexpr double kLeastLaneHeight = 30;  // room for its name and its range
// A drum lane labels its rows where each holds its label's cell and a gap, under a band that
// holds the lane's name alone: beside the labels there is no room for it across.
constexpr double kLabelledRow = kCellHeight + 2;
constexpr double kDrumNameBand = 2 * kCellHeight + 2;
constexpr double kLegendLeft = 10;
constexpr double kLeastBarSpacing = 4;
constexpr double kLeastBeatSpacing = 6;
constexpr double kLeastNumberSpacing = 56;
constexpr double kLeastSecondsSpacing = 90;
// Bars beyond this many are not looked for: at 1,380 pixels they could not be told apart.
constexpr std::size_t kMostBars = 1 << 16;
constexpr int kLeastPitchRows = 12;
// A lane's name as its layer's, in full up to this many characters.
constexpr std::size_t kMostLayerName = 256;
constexpr int kNoLane = -1;

struct Lane {
  std::string name;
  std::size_t track = 0;
  std::uint8_t channel = 0;
  bool drums = false;
  int low = 0, high = 0;    // pitched: the keys shown, bottom and top rows
  std::vector<int> keys;    // drums: a row for each, the lowest at the bottom
  double top = 0, height = 0;

  int Rows() const { return drums ? static_cast<int>(keys.size()) : high - low + 1; }
  bool Labelled() const { return drums && (height - kDrumNameBand) / Rows() >= kLabelledRow; }
  // Where the rows begin: a labelled drum lane's below its name.
  double RowsTop() const { return Labelled() ? top + kDrumNameBand : top; }
  // A key's row: for pitched notes counted from the top row, for drums from the bottom one.
  int Row(std::uint8_t key) const {
    if (!drums) return high - key;
    return static_cast<int>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
  }
};

// The format must take exactly one double; text beyond 63 characters is cut.
std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The header tells the song's metre and tempo, not those of a pickup bar or of a few beats
// bridging two tempos: the metre that holds the most ticks, and the tempos that hold at least
// this share of the time, or the one that holds the most.
constexpr double kHeldTempoShare = 0.1;

midi::MeterChange HeldMeter(const midi::MidiSong& song) {
  midi::MeterChange held;
  std::uint64_t longest = 0;
  for (std::size_t i = 0; i < song.meters.size(); ++i) {
    const std::uint64_t from = song.meters[i].tick;
    const std::uint64_t to = i + 1 < song.meters.size() ? song.meters[i + 1].tick : std::max(song.end, from);
    if (i == 0 || to - from > longest) {
      held = song.meters[i];
      longest = to - from;
    }
  }
  return held;
}

// The slowest and fastest of the tempos held, in quarter notes a minute.
std::pair<double, double> HeldTempos(const midi::MidiSong& song) {
  if (song.tempos.empty()) return {120, 120};
  std::vector<double> held_us(song.tempos.size());  // microseconds each holds
  double total = 0;
  for (std::size_t i = 0; i < song.tempos.size(); ++i) {
    const std::uint64_t from = song.tempos[i].tick;
    const std::uint64_t to = i + 1 < song.tempos.size() ? song.tempos[i + 1].tick : std::max(song.end, from);
    held_us[i] = static_cast<double>(to - from) * song.tempos[i].us_per_quarter;
    total += held_us[i];
  }
  const std::size_t most = static_cast<std::size_t>(std::max_element(held_us.begin(), held_us.end()) - held_us.begin());
  double slowest = 6e7 / song.tempos[most].us_per_quarter;
  double fastest = slowest;
  for (std::size_t i = 0; i < song.tempos.size(); ++i) {
    if (held_us[i] < kHeldTempoShare * total) continue;
    slowest = std::min(slowest, 6e7 / song.tempos[i].us_per_quarter);
    fastest = std::max(fastest, 6e7 / song.tempos[i].us_per_quarter);
  }
  return {slowest, fastest};
}

// "2:05" from 125.4 seconds; "1:02:05" past an hour.
std::string MinutesSeconds(double seconds) {
  // Rounded to whole seconds before it is split, so 59.6 shows as 1:00 and not as 0:60. Negative
  // times count as 0.
  const auto whole = static_cast<long long>(std::floor(std::max(seconds, 0.0) + 0.5));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// "C4" for key 60.
std::string KeyName(int key) {
  static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // 60 / 12 - 1 = 4 puts middle C in octave 4; key 0 is C-1 and key 127 is G9.
  return kNames[key % 12] + std::to_string(key / 12 - 1);
}

// At most `most` characters of `text`, the cut shown by "..".
std::string Shortened(const std::string& text, std::size_t most) {
  // Measured in code points, not bytes, so that the cut falls between characters. With room for
  // 10, a longer text keeps 8 and gets the two dots.
  std::u32string points = CodePoints(text);
  if (points.size() <= most) return text;
  points.resize(most > 2 ? most - 2 : 0);
  return Utf8(points) + "..";
}

std::vector<Lane> LanesOf(const midi::MidiSong& song) {
  std::vector<Lane> lanes;
  for (std::size_t index = 0; index < song.tracks.size(); ++index) {
    const midi::SongTrack& track = song.tracks[index];
    std::map<std::uint8_t, std::vector<int>> channels;  // channel: the keys it plays
    for (std::uint8_t channel = 0; channel < track.keys.size(); ++channel) {
      for (int key = 0; key < 128; ++key)
        if (track.keys[channel].test(static_cast<std::size_t>(key))) channels[channel].push_back(key);
    }
    const std::string name = track.name.empty() ? "track " + std::to_string(index + 1) : track.name;
    for (auto& [channel, keys] : channels) {
      Lane lane;
      lane.name = channels.size() > 1 ? name + " ch " + std::to_string(channel + 1) : name;
      lane.track = index;
      lane.channel = channel;
      lane.drums = channel == kDrumChannel;
      if (lane.drums) {
        lane.keys = keys;
      } else {
        // Cropped to what is played, widened evenly to an octave at least, inside 0-127.
        lane.low = keys.front();
        lane.high = keys.back();
        while (lane.high - lane.low + 1 < kLeastPitchRows) {
          if (lane.low > 0) --lane.low;
          if (lane.high - lane.low + 1 < kLeastPitchRows && lane.high < 127) ++lane.high;
        }
      }
      lanes.push_back(std::move(lane));
    }
  }
  return lanes;
}

// Shares the plot's height among the lanes by how many rows each shows, within bounds; a drum
// lane short of the room its labels take gets it from the others while they keep their least.
void PlaceLanes(std::vector<Lane>& lanes, double top, double bottom) {
  if (lanes.empty()) return;
  std::vector<double> weights;
  double total = 0;
  for (const Lane& lane : lanes) {
    // A drum lane's rows hold diamonds, which need more room than a bar's height.
    const double rows = lane.drums ? std::min(lane.Rows() * 2.0, 30.0) : lane.Rows();
    weights.push_back(std::clamp(rows, 14.0, 40.0));
    total += weights.back();
  }
  const double room = bottom - top - kLaneGap * static_cast<double>(lanes.size() - 1);
  std::vector<double> heights, labelled(lanes.size(), 0);
  double wanted = 0, spare = 0;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    heights.push_back(room * weights[i] / total);
    if (lanes[i].drums) labelled[i] = kDrumNameBand + lanes[i].Rows() * kLabelledRow;
    if (heights[i] < labelled[i]) {
      wanted += labelled[i] - heights[i];
    } else {
      spare += std::max(0.0, heights[i] - kLeastLaneHeight);
    }
  }
  if (wanted > 0 && wanted <= spare) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (heights[i] < labelled[i]) {
        heights[i] = labelled[i];
      } else if (heights[i] > kLeastLaneHeight) {
        heights[i] -= (heights[i] - kLeastLaneHeight) * wanted / spare;
      }
    }
  }
  double y = top;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    lanes[i].top = y;
    lanes[i].height = heights[i];
    y += lanes[i].height + kLaneGap;
  }
}

// A drum row's label: its kind, and its key where another key of the lane is of that kind too.
std::string DrumLabel(const Lane& lane, int key) {
  const faithful::DrumKind kind = faithful::KindOfNote(key);
  const std::string name(faithful::DrumKindName(kind));
  const bool shared = std::any_of(lane.keys.begin(), lane.keys.end(),
                                  [&](int other) { return other != key && faithful::KindOfNote(other) == kind; });
  return shared ? name + " " + std::to_string(key) : name;
}

// The shown lanes' notes, read from the file as they end and placed across the plot.
class LaneFiller final : public midi::SongNoteSink {
 public:
  LaneFiller(const midi::MidiSong& song, const std::vector<Lane>& lanes, const std::function<double(std::uint64_t)>& x,
             LaneNotes& notes)
      : lanes_(lanes), x_(x), notes_(notes), lane_of_(song.tracks.size()) {
    for (auto& channels : lane_of_) channels.fill(kNoLane);
    for (std::size_t i = 0; i < lanes.size(); ++i) lane_of_[lanes[i].track][lanes[i].channel] = static_cast<int>(i);
  }
  void Note(std::size_t track, std::size_t order, const midi::SongNote& note) override {
    const int lane = lane_of_[track][note.channel];
    if (lane == kNoLane) return;
    notes_.Add(static_cast<std::size_t>(lane), order, lanes_[static_cast<std::size_t>(lane)].Row(note.key), x_(note.start),
               x_(note.end));
  }

 private:
  const std::vector<Lane>& lanes_;
  const std::function<double(std::uint64_t)>& x_;
  LaneNotes& notes_;
  std::vector<std::array<int, 16>> lane_of_;  // a track's channel's lane, if shown
};

class Roll {
 public:
  Roll(std::span<const std::uint8_t> midi, const midi::MidiSong& song, const std::string& file_name)
      : midi_(midi), song_(song), clock_(song), file_name_(file_name) {
    length_ = std::max(clock_.Seconds(song.end), 1e-3);
  }

  Picture Draw() {
    std::vector<Lane> lanes = LanesOf(song_);
    const std::size_t hidden = lanes.size() > kMostLanes ? lanes.size() - kMostLanes : 0;
    lanes.resize(std::min(lanes.size(), kMostLanes));
    const double needed = kPlotTop + static_cast<double>(lanes.size()) * (kLeastLaneHeight + kLaneGap) + kPlotBottomMargin;
    picture_.width = kRollWidth;
    picture_.height = std::max(kRollLeastHeight, static_cast<int>(std::ceil(needed)));
    picture_.background = kBackground;
    bottom_ = picture_.height - kPlotBottomMargin;
    PlaceLanes(lanes, kPlotTop, bottom_);
    std::vector<LaneRows> rows;
    for (const Lane& lane : lanes) rows.push_back({lane.Rows(), lane.drums});
    LaneNotes notes(std::move(rows), kPlotLeft, static_cast<int>(kPlotRight - kPlotLeft));
    const std::function<double(std::uint64_t)> x = [this](std::uint64_t tick) { return X(tick); };
    LaneFiller filler(song_, lanes, x, notes);
    midi::ReadSongNotes(midi_, filler);

    DrawGrounds(lanes);
    DrawLoop();
    DrawBars();
    DrawSeconds();
    for (std::size_t i = 0; i < lanes.size(); ++i) DrawLane(lanes[i], i, notes, kLaneColours[i % kLaneColours.size()]);
    DrawTitle(lanes.size(), hidden);
    return std::move(picture_);
  }

 private:
  double X(std::uint64_t tick) const {
    // Works in seconds, not ticks, so a slower passage takes more width for the same number of
    // ticks.
    return kPlotLeft + clock_.Seconds(tick) / length_ * (kPlotRight - kPlotLeft);
  }
  Layer& Add(std::string role, std::string name = {}) {
    // Fill the returned layer before adding the next one, since growing the list may move it.
    return picture_.layers.emplace_back(Layer{std::move(role), std::move(name), {}});
  }

  void DrawGrounds(const std::vector<Lane>& lanes) {
    Layer& grounds = Add("grounds");
    for (std::size_t i = 0; i < lanes.size(); ++i)
      grounds.shapes.push_back(Box{kPlotLeft, lanes[i].top, kPlotRight - kPlotLeft, lanes[i].height,
                                   i % 2 ? kOtherGround : kGround});
    if (lanes.empty()) {
      grounds.shapes.push_back(Box{kPlotLeft, kPlotTop, kPlotRight - kPlotLeft, bottom_ - kPlotTop, kGround});
      grounds.shapes.push_back(Label{(kPlotLeft + kPlotRight) / 2, (kPlotTop + bottom_) / 2 - 8, "no notes",
                                     kQuietInk, 2, Anchor::kMiddle});
    }
  }

  // The first loopStart and the loopEnd after it: the part a player repeats.
  void DrawLoop() {
    const midi::SongMarker* start = nullptr;
    const midi::SongMarker* end = nullptr;
    for (const midi::SongMarker& marker : song_.markers) {
      if (!start && marker.text == "loopStart") start = &marker;
      if (start && !end && marker.text == "loopEnd" && marker.tick >= start->tick) end = &marker;
    }
    if (!start) return;
    loop_ = {clock_.Seconds(start->tick), clock_.Seconds(end ? end->tick : song_.end)};
    const double x0 = X(start->tick), x1 = X(end ? end->tick : song_.end);
    Layer& loop = Add("loop");
    loop.shapes.push_back(Box{x0, kPlotTop, x1 - x0, bottom_ - kPlotTop, kLoopShade, kLoopOpacity});
    loop.shapes.push_back(Line{x0, kPlotTop - 6, x0, bottom_, kLoopEdge, 2});
    if (end) loop.shapes.push_back(Line{x1, kPlotTop - 6, x1, bottom_, kLoopEdge, 2});
  }

  void DrawBars() {
    const std::vector<Bar> bars = Bars(song_, kMostBars);
    const double average = (kPlotRight - kPlotLeft) / static_cast<double>(std::max<std::size_t>(bars.size(), 1));
    // Strides of 1, 2, 4, 8 ... bars, as phrases go.
    unsigned stride = 1;
    while (average * stride < kLeastBarSpacing) stride *= 2;
    // Doubling from stride keeps this a multiple of it, so each number stands on a drawn bar line.
    // With bars 3 pixels apart, stride is 2 and numbered is 32: bars 1, 33, 65 and so on.
    unsigned numbered = stride;
    while (average * numbered < kLeastNumberSpacing) numbered *= 2;

    // Built aside so that one pass over the bars can fill all three; they join the picture
    // together at the end.
    Layer beats{"beats", {}, {}}, lines{"bars", {}, {}}, numbers{"bar-numbers", {}, {}};
    for (std::size_t i = 0; i < bars.size(); ++i) {
      const Bar& bar = bars[i];
      if ((bar.number - 1) % stride != 0) continue;
      const double x = std::round(X(bar.tick)) + 0.5;  // on a pixel's middle, one column wide
      lines.shapes.push_back(Line{x, kPlotTop, x, bottom_, kBarLine});
      if ((bar.number - 1) % numbered == 0) {
        numbers.shapes.push_back(Line{x, kPlotTop - 6, x, kPlotTop, kQuietInk});
        numbers.shapes.push_back(Label{x + 3, kPlotTop - 22, std::to_string(bar.number), kInk, 2});
      }
      // Beats are drawn just when no bar line is skipped; otherwise they would be denser than the
      // bars.
      if (stride != 1) continue;
      const double next = i + 1 < bars.size() ? static_cast<double>(bars[i + 1].tick)
                                              : static_cast<double>(bar.tick) + bar.beat_ticks * bar.beats;
      for (unsigned beat = 1; beat < bar.beats; ++beat) {
        const double tick = static_cast<double>(bar.tick) + bar.beat_ticks * beat;
        // A bar can be cut short by the next one, and its remaining beats would then fall inside
        // that bar.
        if (tick >= next) break;
        const double at = X(static_cast<std::uint64_t>(std::llround(tick)));
        // Beat n must lie at least 6 * n pixels from its bar line. The first that does not ends
        // the beats of this bar.
        if (at - X(bar.tick) < kLeastBeatSpacing * beat) break;
        beats.shapes.push_back(Line{std::round(at) + 0.5, kPlotTop, std::round(at) + 0.5, bottom_, kBeatLine});
      }
    }
    for (Layer* layer : {&beats, &lines, &numbers}) picture_.layers.push_back(std::move(*layer));
  }

  void DrawSeconds() {
    static constexpr double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // Stays when no listed step is wide enough; the loop further down then doubles it to 2, 4, 8
    // hours.
    double step = kSteps[std::size(kSteps) - 1];
    for (const double candidate : kSteps) {
      // The first step that fits wins. On a plot 1,200 pixels wide, a song of 180 seconds gets
      // steps of 15: 10 would take 67 pixels, 15 takes 100.
      if (candidate / length_ * (kPlotRight - kPlotLeft) >= kLeastSecondsSpacing) {
        step = candidate;
        break;
      }
    }
    while (step / length_ * (kPlotRight - kPlotLeft) < kLeastSecondsSpacing) step *= 2;
    Layer& seconds = Add("seconds");
    seconds.shapes.push_back(Line{kPlotLeft, bottom_ + 0.5, kPlotRight, bottom_ + 0.5, kQuietInk});
    // The small allowance keeps a label that falls exactly on the song's end despite rounding in
    // the division or the sums.
    for (double at = 0; at <= length_ + 1e-9; at += step) {
      const double x = std::round(kPlotLeft + at / length_ * (kPlotRight - kPlotLeft)) + 0.5;
      seconds.shapes.push_back(Line{x, bottom_, x, bottom_ + 6, kQuietInk});
      seconds.shapes.push_back(Label{x, bottom_ + 10, MinutesSeconds(at), kQuietInk, 2, Anchor::kMiddle});
    }
  }

  void DrawLane(const Lane& lane, std::size_t index, LaneNotes& notes, const Colour& colour) {
    Layer& layer = Add("track", Shortened(lane.name, kMostLayerName));
    const double rows = lane.Rows();
    const double top = lane.RowsTop();
    const double row = (lane.top + lane.height - top) / rows;
    const bool labelled = lane.Labelled();
    // The legend: a swatch and the name in the lane's colour, the keys it spans below, or a
    // labelled drum lane's name over its labels.
    const int scale = lane.height >= kLeastLaneHeight ? 2 : 1;
    const double name_top = labelled ? lane.top : lane.top + std::max(0.0, (lane.height - (scale == 2 ? 28 : 8)) / 2);
    layer.shapes.push_back(Box{kLegendLeft, name_top + (scale == 2 ? 2 : 0), 12, scale == 2 ? 12.0 : 8.0, colour});
    const std::size_t room = static_cast<std::size_t>((kPlotLeft - kLegendLeft - 22) / (kCellWidth * scale));
    layer.shapes.push_back(Label{kLegendLeft + 18, name_top, Shortened(lane.name, room), colour, scale});
    if (scale == 2 && !labelled) {
      const std::string range = lane.drums ? std::to_string(lane.keys.size()) + " drum" + (lane.keys.size() > 1 ? "s" : "")
                                           : KeyName(lane.low) + "-" + KeyName(lane.high);
      layer.shapes.push_back(Label{kLegendLeft + 18, name_top + 20, range, kQuietInk, 1});
    }

    if (labelled) {
      for (std::size_t place = 0; place < lane.keys.size(); ++place) {
        const double y = top + (rows - static_cast<double>(place) - 0.5) * row;
        layer.shapes.push_back(Label{kPlotLeft - 4, y - 4, DrumLabel(lane, lane.keys[place]), kQuietInk, 1, Anchor::kEnd});
      }
    }
    if (!lane.drums) {
      for (int key = lane.low; key <= lane.high; ++key) {
        if (key % 12 != 0 || key == lane.low) continue;
        const double y = std::round(top + (lane.high - key + 1) * row) + 0.5;
        layer.shapes.push_back(Line{kPlotLeft, y, kPlotRight, y, kOctaveLine});
      }
    }
    const double gap = row >= 4 ? 1 : 0;
    const double radius = std::clamp(row * 0.48, 1.5, 5.0);
    notes.Shapes(index, [&](int place, double x0, double x1) {
      if (lane.drums) {
        const double y = top + (rows - static_cast<double>(place) - 0.5) * row;
        layer.shapes.push_back(Diamond{x0, y, radius, colour});
      } else {
        layer.shapes.push_back(Box{x0, top + place * row, x1 - x0, row - gap, colour});
      }
    });
  }

  void DrawTitle(std::size_t lane_count, std::size_t hidden) {
    Layer& title = Add("title");
    const bool conductor = song_.tracks.size() > 1 && !song_.tracks.front().HasNotes() && !song_.tracks.front().name.empty();
    const std::string name = conductor ? song_.tracks.front().name : file_name_;

    std::string about = MinutesSeconds(length_);
    const midi::MeterChange meter = HeldMeter(song_);
    about += "  " + std::to_string(meter.numerator) + "/" + std::to_string(meter.denominator);
    const auto [slowest, fastest] = HeldTempos(song_);
    about += std::lround(slowest) == std::lround(fastest) ? Formatted("  %.0f bpm", slowest)
                                                            : Formatted("  %.0f-", slowest) + Formatted("%.0f bpm", fastest);
    if (loop_) about += "  loop " + MinutesSeconds(loop_->first) + "-" + MinutesSeconds(loop_->second);
    about += "  " + std::to_string(lane_count) + (lane_count == 1 ? " voice" : " voices");
    if (hidden) about += " (" + std::to_string(hidden) + " more not shown)";
    title.shapes.push_back(Label{kPlotRight, 18, about, kQuietInk, 2, Anchor::kEnd});
    const double room = kPlotRight - kLegendLeft - static_cast<double>(CodePoints(about).size() * kCellWidth * 2) - 24;
    const std::size_t characters = static_cast<std::size_t>(std::max(room, 0.0) / (kCellWidth * 3));
    title.shapes.push_back(Label{kLegendLeft, 12, Shortened(name, characters), kInk, 3});
  }

  std::span<const std::uint8_t> midi_;
  const midi::MidiSong& song_;
  SongClock clock_;
  std::string file_name_;
  double length_ = 1;
  double bottom_ = 0;
  // Start and end of the loop, set by DrawLoop and read by DrawTitle; empty when the song has no
  // loopStart.
  std::optional<std::pair<double, double>> loop_;  // seconds
  Picture picture_;
};

}  // namespace

Picture PianoRoll(std::span<const std::uint8_t> midi, const midi::MidiSong& song, const std::string& file_name) {
  return Roll(midi, song, file_name).Draw();
}

}  // namespace korvane::preview
