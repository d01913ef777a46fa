/*
 * Recognises a GYMX header and copies its fixed-offset fields into the caller's LogInfo, handing
 * back the loop start and packed size as numbers.
 */
#include "logs/gymx_header.h"

#include <cstring>

#include "logs/little_endian.h"

namespace korvane {

namespace {

// Layout: NUL-padded text fields, then little-endian 32-bit numbers.
constexpr char kGymxMagic[4] = {'G', 'Y', 'M', 'X'};
struct TextField {
  std::size_t offset;
  std::size_t size;
  const char* name;
};
// Song and game must stay first: ParseGymxHeader takes title and game from tags 0 and 1, so
// `info.tags` must arrive empty.
constexpr TextField kTextFields[] = {
    {0x004, 32, "song"},     {0x024, 32, "game"},   {0x044, 32, "publisher"},
    {0x064, 32, "emulator"}, {0x084, 32, "dumper"}, {0x0A4, 256, "comment"},
};
constexpr std::size_t kLoopStartOffset = 0x1A4;
constexpr std::size_t kPackedSizeOffset = 0x1A8;
// The last field ends at 424 + 4 = 428, so one size check covers every read.
static_assert(kPackedSizeOffset + 4 == kGymxHeaderSize);

}  // namespace

bool HasGymxMagic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kGymxMagic && std::memcmp(bytes.data(), kGymxMagic, sizeof kGymxMagic) == 0;
}

Result<GymxHeader> ParseGymxHeader(std::span<const std::uint8_t> bytes, const std::string& file, LogInfo& info) {
  if (bytes.size() < kGymxHeaderSize) {
    return Error{file, "damaged GYMX header: the file is " + std::to_string(bytes.size()) +
                           " bytes, shorter than the " + std::to_string(kGymxHeaderSize) + "-byte header"};
  }
  info.has_header = true;
  for (const TextField& field : kTextFields) {
    const auto* text = reinterpret_cast<const char*>(bytes.data() + field.offset);
    // A text filling its whole field has no NUL; the bound stops it running into the next field.
    info.tags.push_back({field.name, std::string(text, strnlen(text, field.size))});
  }
  info.title = info.tags[0].value;
  info.game = info.tags[1].value;
  GymxHeader header{Le32(bytes, kLoopStartOffset), Le32(bytes, kPackedSizeOffset)};
  // Widened before multiplying, so a large frame count cannot wrap at 32 bits.
  if (header.loop_start != 0) info.loop_sample = std::uint64_t{header.loop_start} * kSamplesPerFrame;
  return header;
}

}  // namespace korvane
