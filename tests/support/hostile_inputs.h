// Logs made on the spot: GYMX headers, compressed streams, huge sparse files, zip bombs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace korvane::testing {

// A file of `size` bytes that holds zeros (as a hole, taking no disk) and then `tail`.
void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size, const std::vector<std::uint8_t>& tail = {});

// A compressed stream, zlib- or gzip-wrapped, of `zeros` zero bytes followed by `tail`.
enum class Wrapper { kZlib, kGzip };
std::vector<std::uint8_t> Deflate(std::uint64_t zeros, const std::vector<std::uint8_t>& tail, Wrapper wrapper);

// The bytes a zlib or gzip stream inflates to; throws when it is damaged or cut off.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> packed);

// A compressed stream of `head`, then `unit` `repeats` times: a log of one write over and over.
// `stored`: in deflate's blocks that are not compressed, as large as what they hold.
std::vector<std::uint8_t> DeflateRepeated(const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& unit,
                                          std::uint64_t repeats, Wrapper wrapper, bool stored = false);

// A .vgz of `inflated` bytes: a VGM 1.50 for a YM2612 at the NTSC clock, the DAC on, then stereo writes to its channel, each of
// which strikes a drum in the classic conversion (four events of 4 bytes: a 1.4 GB MIDI file for
// 256 MiB of them).
std::vector<std::uint8_t> DrumVgz(std::uint64_t inflated);

// A GYMX log: the 428-byte header declaring `packed_size`, with `texts` in its text fields in
// their order (song, game, publisher, emulator, dumper, comment) and the loop's start in frames
// (0: none), then `stream`.
std::vector<std::uint8_t> GymxLog(std::uint32_t packed_size, const std::vector<std::uint8_t>& stream,
                                  const std::vector<std::string>& texts = {}, std::uint32_t loop_start = 0);

// A GYM log's command stream, behind its GYMX header if it has one.
std::vector<std::uint8_t> GymCommandsOf(const std::vector<std::uint8_t>& log);

}  // namespace korvane::testing
