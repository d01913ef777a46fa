#include "logs/vgm_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "logs/vgm_chips.h"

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

// The commands start at kVgmHeaderMinSize at the earliest, so no field read here is a command's.
static_assert(std::max({kEofOffsetField, kVersionField, kPsgClockField, kYm2413ClockField, kGd3OffsetField,
                        kTotalSamplesField, kLoopSamplesField, kLoopOffsetField, kRateField, kYm2612ClockField,
                        kDataOffsetField}) + 4 <= kVgmHeaderMinSize);

// Bit 30 of a clock asks for a second chip, bit 31 names a variant (T6W28, YM3438).
constexpr std::uint32_t kClockMask = 0x3FFFFFFF;

// The header's fields, of a file of `file_size` bytes.
class Header {
 public:
  Header(std::span<const std::uint8_t> head, std::uint64_t file_size) : head_(head), file_size_(file_size) {}

  std::uint32_t Field(std::size_t at) const { return Le32(head_, at); }

  // Where a pointer field points, absolutely; empty for 0 (nothing) or a point past the file.
  std::optional<std::size_t> Pointer(std::size_t at) const {
    const std::uint32_t relative = Field(at);
    if (relative == 0) return std::nullopt;
    const std::uint64_t target = std::uint64_t{at} + relative;
    if (target >= file_size_) return std::nullopt;
    return static_cast<std::size_t>(target);
  }

 private:
  std::span<const std::uint8_t> head_;  // the fields read here all lie in the first 0x40 bytes
  std::uint64_t file_size_;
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

// Reads the GD3 block at `at` into `info` from `gd3`, its bytes as far as Gd3BytesRead asks, of
// the `available` the file holds from `at` on; returns whether it was whole, else warns.
bool ReadGd3(std::span<const std::uint8_t> gd3, std::uint64_t at, std::uint64_t available, LogInfo& info) {
  std::string damage;
  if (available < kGd3HeaderSize) {
    damage = "the block is cut off by the end of the file";
  } else if (std::memcmp(gd3.data(), kGd3Magic.data(), kGd3Magic.size()) != 0) {
    damage = "no \"Gd3 \" at byte " + std::to_string(at + 1);
  } else if (const std::uint32_t length = Le32(gd3, kGd3LengthField); length > available - kGd3HeaderSize) {
    damage = "the block's length runs past the end of the file";
  } else if (length > kMaxGd3Bytes) {
    damage = "the block holds " + std::to_string(length) + " bytes of texts, more than the " +
             std::to_string(kMaxGd3Bytes) + " (1 MiB) this program reads";
  } else {
    Gd3Texts texts = DecodeGd3Texts(gd3.subspan(kGd3HeaderSize, length));
    damage = std::move(texts.damage);
    if (damage.empty()) {
      info.title = !texts.texts[kTrack].empty() ? texts.texts[kTrack] : texts.texts[kTrackJapanese];
      info.game = !texts.texts[kGame].empty() ? texts.texts[kGame] : texts.texts[kGameJapanese];
      for (std::size_t index = 0; index < kGd3Names.size(); ++index) {
        if (!texts.texts[index].empty()) info.tags.push_back({std::string(kGd3Names[index]), texts.texts[index]});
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

std::optional<std::uint64_t> VgmGd3Offset(std::span<const std::uint8_t> head) {
  if (head.size() < kVgmHeaderMinSize || Le32(head, kGd3OffsetField) == 0) return std::nullopt;
  return std::uint64_t{kGd3OffsetField} + Le32(head, kGd3OffsetField);
}

std::size_t Gd3BytesRead(std::span<const std::uint8_t> gd3_head) {
  return kGd3HeaderSize + std::min<std::size_t>(Le32(gd3_head, kGd3LengthField), kMaxGd3Bytes);
}

Result<VgmLayout> ParseVgm(std::span<const std::uint8_t> file, const std::string& name, LogInfo& info) {
  std::span<const std::uint8_t> gd3;
  if (auto at = VgmGd3Offset(file); at && *at < file.size()) {
    gd3 = file.subspan(static_cast<std::size_t>(*at));
    if (gd3.size() >= kGd3HeaderSize) gd3 = gd3.first(std::min(gd3.size(), Gd3BytesRead(gd3)));
  }
  return ParseVgm(file.first(std::min(file.size(), kVgmHeaderMaxSize)), gd3, file.size(), name, info);
}

Result<VgmLayout> ParseVgm(std::span<const std::uint8_t> head, std::span<const std::uint8_t> gd3,
                           std::uint64_t file_size, const std::string& name, LogInfo& info) {
  if (file_size < kVgmHeaderMinSize) {
    return Error{name, "the VGM header is cut off: " + std::to_string(file_size) + " bytes, fewer than the " +
                           std::to_string(kVgmHeaderMinSize) + " every header has"};
  }
  VgmLayout layout;
  layout.version = Le32(head, kVersionField);
  std::uint64_t data_start = kVgmHeaderMinSize;
  if (layout.version >= kDataOffsetVersion && Le32(head, kDataOffsetField) != 0) {
    data_start = kDataOffsetField + std::uint64_t{Le32(head, kDataOffsetField)};
  }
  if (data_start < kVgmHeaderMinSize) {
    return Error{name, "the VGM header is cut off: its commands start at byte " + std::to_string(data_start + 1) +
                           ", inside the " + std::to_string(kVgmHeaderMinSize) + " bytes every header has"};
  }
  if (data_start > file_size) {
    return Error{name, "the VGM commands start at byte " + std::to_string(data_start + 1) +
                           ", past the end of the file (" + std::to_string(file_size) + " bytes)"};
  }
  layout.data_start = static_cast<std::size_t>(data_start);
  const Header header(head, file_size);
  layout.named_chips = vgm::NamedChips(head, layout.data_start, layout.version);

  info.format = LogFormat::kVgm;
  info.has_header = true;
  info.version = VersionText(layout.version);
  info.psg_clock = header.Field(kPsgClockField) & kClockMask;
  info.fm_clock =
      header.Field(layout.version >= kYm2612ClockVersion ? kYm2612ClockField : kYm2413ClockField) & kClockMask;
  info.rate = layout.version >= kRateVersion ? header.Field(kRateField) : 0;
  info.total_samples = header.Field(kTotalSamplesField);

  // Rips whose end field is 0 or wrong are common enough: the file's own end is the fallback.
  layout.data_end = static_cast<std::size_t>(file_size);
  const std::uint64_t declared_end = std::uint64_t{kEofOffsetField} + header.Field(kEofOffsetField);
  if (declared_end > layout.data_start && declared_end <= file_size) layout.data_end = declared_end;
  if (header.Field(kEofOffsetField) != 0 && declared_end > file_size)
    info.warnings.push_back("the file ends after " + std::to_string(file_size) + " bytes, before the " +
                            std::to_string(declared_end) + " its header gives: it is converted as far as it goes");

  if (auto at = header.Pointer(kGd3OffsetField)) {
    // A whole GD3 block after the first command marks where the commands end at the latest.
    if (ReadGd3(gd3, *at, file_size - *at, info) && *at >= layout.data_start && *at < layout.data_end) {
      layout.data_end = *at;
    }
  } else if (header.Field(kGd3OffsetField) != 0) {
    info.warnings.push_back("the GD3 tags are unreadable (their offset points past the end of the file)");
  }

  if (auto loop = header.Pointer(kLoopOffsetField); loop && *loop >= layout.data_start && *loop < layout.data_end) {
    layout.loop_offset = *loop;
    // What the header says, for showing before decoding; decoding finds the exact sample.
    const std::uint32_t loop_samples = header.Field(kLoopSamplesField);
    if (loop_samples <= info.total_samples) info.loop_sample = info.total_samples - loop_samples;
  } else if (const std::uint32_t relative = header.Field(kLoopOffsetField); relative != 0) {
    info.warnings.push_back("the loop offset points to byte " + std::to_string(std::uint64_t{kLoopOffsetField} + relative) +
                            ", outside the commands (bytes " + std::to_string(layout.data_start) + " to " +
                            std::to_string(layout.data_end) + "): the log is taken as not looping");
  }
  return layout;
}

}  // namespace korvane
