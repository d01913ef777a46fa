#include "logs/vgm_file.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace korvane {

namespace {

// --- The header -------------------------------------------------------------------------
// Offsets of the header's fields; pointers count from their own field.
constexpr std::size_t kEofOffsetField = 0x04;
constexpr std::size_t kVersionField = 0x08;
constexpr std::size_t kPsgClockField = 0x0C;
constexpr std::size_t kYm2413ClockField = 0x10;  // held the YM2612's clock before 1.10
constexpr std::size_t kGd3OffsetField = 0x14;
constexpr std::size_t kTotalSamplesField = 0x18;
constexpr std::size_t kLoopSamplesField = 0x20;
constexpr std::size_t kLoopOffsetField = 0x1C;
constexpr std::size_t kRateField = 0x24;
constexpr std::size_t kYm2612ClockField = 0x2C;
constexpr std::size_t kDataOffsetField = 0x34;

// The versions that added the fields read here (BCD).
constexpr std::uint32_t kRateVersion = 0x101;
constexpr std::uint32_t kYm2612ClockVersion = 0x110;
constexpr std::uint32_t kDataOffsetVersion = 0x150;

// Bit 30 of a clock asks for a second chip, bit 31 names a variant (T6W28, YM3438).
constexpr std::uint32_t kClockMask = 0x3FFFFFFF;


// The header's fields; bytes at or past the first command belong to the commands and read as 0.
class Header {
 public:
  Header(std::span<const std::uint8_t> file, std::size_t data_start) : file_(file), data_start_(data_start) {}

  std::uint32_t Field(std::size_t at) const { return at + 4 <= data_start_ ? Le32(file_, at) : 0; }

  // Where a pointer field points, absolutely; empty for 0 (nothing) or a point past the file.
  std::optional<std::size_t> Pointer(std::size_t at) const {
    const std::uint32_t relative = Field(at);
    if (relative == 0) return std::nullopt;
    const std::uint64_t target = std::uint64_t{at} + relative;
    if (target >= file_.size()) return std::nullopt;
    return static_cast<std::size_t>(target);
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t data_start_;
};

// "1.50" from 0x150: the BCD digits as they are written.
std::string VersionText(std::uint32_t bcd) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  std::uint32_t major = bcd >> 8;
  do {
    text.insert(text.begin(), kDigits[major & 0xF]);
    major >>= 4;
  } while (major != 0);
  text += '.';
  text += kDigits[(bcd >> 4) & 0xF];
  text += kDigits[bcd & 0xF];
  return text;
}

// --- GD3 tags ---------------------------------------------------------------------------
// "Gd3 ", a version, the length of the texts in bytes, then the texts: UTF-16LE, each ended
// by a 0 unit, in this order.
constexpr std::array<std::uint8_t, 4> kGd3Magic = {'G', 'd', '3', ' '};
constexpr std::size_t kGd3HeaderSize = 12;
constexpr std::size_t kGd3LengthField = 8;
constexpr std::array<std::string_view, 11> kGd3Names = {
    "track", "track (Japanese)", "game",   "game (Japanese)", "system", "system (Japanese)",
    "author", "author (Japanese)", "date", "ripper",          "notes",
};
constexpr std::size_t kTrack = 0, kTrackJapanese = 1, kGame = 2, kGameJapanese = 3;

void AppendUtf8(std::string& text, std::uint32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code >> 18);
    text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;  // for a surrogate without its partner

// The GD3 texts in `block` (its units after the header), or the reason they cannot be read.
struct Gd3Texts {
  std::array<std::string, kGd3Names.size()> texts;
  std::string damage;  // empty when the block is whole
};

Gd3Texts DecodeGd3Texts(std::span<const std::uint8_t> block) {
  Gd3Texts result;
  const std::size_t units = block.size() / 2;
  std::size_t unit = 0;
  auto read = [&](std::size_t at) { return Le16(block.data() + 2 * at); };
  for (std::size_t index = 0; index < kGd3Names.size(); ++index) {
    std::string& text = result.texts[index];
    for (;;) {
      if (unit >= units) {
        result.damage = "the text \"" + std::string(kGd3Names[index]) + "\" runs past the end of the block";
        return result;
      }
      std::uint32_t code = read(unit++);
      if (code == 0) break;
      if (code >= 0xD800 && code < 0xDC00 && unit < units && read(unit) >= 0xDC00 && read(unit) < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (read(unit++) - 0xDC00);
      } else if (code >= 0xD800 && code < 0xE000) {
        code = kReplacement;
      }
      AppendUtf8(text, code);
    }
  }
  return result;
}

// Reads the GD3 block at `at` into `info`; returns whether it was whole, else warns.
bool ReadGd3(std::span<const std::uint8_t> file, std::size_t at, LogInfo& info) {
  std::string damage;
  if (file.size() - at < kGd3HeaderSize) {
    damage = "the block is cut off by the end of the file";
  } else if (std::memcmp(file.data() + at, kGd3Magic.data(), kGd3Magic.size()) != 0) {
    damage = "no \"Gd3 \" at byte " + std::to_string(at + 1);
  } else if (Le32(file, at + kGd3LengthField) > file.size() - at - kGd3HeaderSize) {
    damage = "the block's length runs past the end of the file";
  } else {
    Gd3Texts gd3 = DecodeGd3Texts(file.subspan(at + kGd3HeaderSize, Le32(file, at + kGd3LengthField)));
    damage = std::move(gd3.damage);
    if (damage.empty()) {
      info.title = !gd3.texts[kTrack].empty() ? gd3.texts[kTrack] : gd3.texts[kTrackJapanese];
      info.game = !gd3.texts[kGame].empty() ? gd3.texts[kGame] : gd3.texts[kGameJapanese];
      for (std::size_t index = 0; index < kGd3Names.size(); ++index) {
        if (!gd3.texts[index].empty()) info.tags.push_back({std::string(kGd3Names[index]), gd3.texts[index]});
      }
      return true;
    }
  }
  info.warnings.push_back("the GD3 tags are unreadable (" + damage + ")");
  return false;
}

}  // namespace

bool HasVgmMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), "Vgm ", 4) == 0;
}

Result<VgmLayout> ParseVgm(std::span<const std::uint8_t> file, const std::string& name, LogInfo& info) {
  if (file.size() < kVgmHeaderMinSize) {
    return Error{name, "the VGM header is cut off: " + std::to_string(file.size()) + " bytes, fewer than the " +
                           std::to_string(kVgmHeaderMinSize) + " every header has"};
  }
  VgmLayout layout;
  layout.version = Le32(file, kVersionField);
  std::uint64_t data_start = kVgmHeaderMinSize;
  if (layout.version >= kDataOffsetVersion && Le32(file, kDataOffsetField) != 0) {
    data_start = kDataOffsetField + std::uint64_t{Le32(file, kDataOffsetField)};
  }
  if (data_start < kVgmHeaderMinSize) {
    return Error{name, "the VGM header is cut off: its commands start at byte " + std::to_string(data_start + 1) +
                           ", inside the " + std::to_string(kVgmHeaderMinSize) + " bytes every header has"};
  }
  if (data_start > file.size()) {
    return Error{name, "the VGM commands start at byte " + std::to_string(data_start + 1) +
                           ", past the end of the file (" + std::to_string(file.size()) + " bytes)"};
  }
  layout.data_start = static_cast<std::size_t>(data_start);
  const Header header(file, layout.data_start);

  info.format = LogFormat::kVgm;
  info.has_header = true;
  info.version = VersionText(layout.version);
  info.psg_clock = header.Field(kPsgClockField) & kClockMask;
  info.fm_clock =
      header.Field(layout.version >= kYm2612ClockVersion ? kYm2612ClockField : kYm2413ClockField) & kClockMask;
  info.rate = layout.version >= kRateVersion ? header.Field(kRateField) : 0;
  info.total_samples = header.Field(kTotalSamplesField);

  // Rips whose end field is 0 or wrong are common enough: the file's own end is the fallback.
  layout.data_end = file.size();
  const std::uint64_t declared_end = std::uint64_t{kEofOffsetField} + header.Field(kEofOffsetField);
  if (declared_end > layout.data_start && declared_end <= file.size()) layout.data_end = declared_end;

  if (auto gd3 = header.Pointer(kGd3OffsetField)) {
    // A whole GD3 block after the first command marks where the commands end at the latest.
    if (ReadGd3(file, *gd3, info) && *gd3 >= layout.data_start && *gd3 < layout.data_end) layout.data_end = *gd3;
  } else if (header.Field(kGd3OffsetField) != 0) {
    info.warnings.push_back("the GD3 tags are unreadable (their offset points past the end of the file)");
  }

  if (auto loop = header.Pointer(kLoopOffsetField); loop && *loop >= layout.data_start && *loop < layout.data_end) {
    layout.loop_offset = *loop;
    // What the header says, for showing before decoding; decoding finds the exact sample.
    const std::uint32_t loop_samples = header.Field(kLoopSamplesField);
    if (loop_samples <= info.total_samples) info.loop_sample = info.total_samples - loop_samples;
  }
  return layout;
}

}  // namespace korvane
