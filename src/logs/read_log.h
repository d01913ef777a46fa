// Any log, GYM, GYMX, VGM or VGZ, decoded into a ChipWriter: the one path from a log to its writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/status_line.h"
#include "logs/chip_writes.h"
#include "logs/gym_reader.h"
#include "logs/log_file.h"
#include "logs/packed_stream.h"
#include "logs/vgm_reader.h"

namespace korvane {

namespace detail {

// A headerless GYM log is any file that is not another log: what in it is no command says
// whether it is one.
inline void WarnGymStrays(std::uint64_t strays, bool any_command, LogInfo& info) {
  if (info.has_header) return;
  if (!any_command) {
    info.warnings.push_back(strays == 0 ? "the log is empty: it holds no command"
                                        : "the file holds no GYM command at all: its " + std::to_string(strays) +
                                              " bytes were skipped");
  } else if (strays != 0) {
    info.warnings.push_back(std::to_string(strays) + " bytes that are no GYM command were skipped");
  }
}
template <ChipWriter W>
void WarnGymStrays(const GymDecoder<W>& decoder, LogInfo& info) {
  WarnGymStrays(decoder.stray_bytes(), decoder.any_command(), info);
}

// Room for a command cut off by the end of a piece, in the pieces FeedInflated hands on.
inline constexpr std::size_t kCarry = std::max(gym::kLongestCommand, vgm::kLongestCommand);

// The decoding of a log that is gzipped, or whose GYMX commands are packed.
template <ChipWriter W>
Result<void> DecodeInflated(LoadedLog& log, const std::string& file, W& writer, StatusLine& status) {
  // A gzip file's stream was checked when it was loaded.
  std::optional<InflateStream> gzip;
  if (log.gzipped) gzip.emplace(log.bytes, 0, file, kGzipStreamName);
  if (log.info.format == LogFormat::kVgm) {  // packed only as a gzip file
    VgmDecoder<W> decoder(log.vgm, log.info, writer, status);
    auto fed = FeedInflated(*gzip, log.vgm.data_start, log.vgm.data_end, log.vgm.data_end, kCarry,
                            [&](std::span<const std::uint8_t> piece, bool last) -> Result<Fed> {
                              const std::size_t taken = decoder.Feed(piece, last);
                              return Fed{taken, decoder.ended()};
                            });
    if (!fed) return fed;
    decoder.Finish();
    return {};
  }
  // The commands: a GYMX log's packed stream, a gzip file's inflated bytes, or a packed stream
  // inside a gzip file, inflated in turn. A packed stream is checked now.
  std::optional<InflateStream> packed;
  if (log.packed_size != 0) {
    if (gzip) {
      packed.emplace(InflatedBytes(*gzip, log.commands_start), log.packed_size, file, "the packed commands");
    } else {
      packed.emplace(log.commands(), log.packed_size, file, "the packed commands");
    }
  }
  InflateStream& stream = packed ? *packed : *gzip;
  const std::uint64_t start = packed ? 0 : log.commands_start;
  const std::uint64_t end = packed ? std::numeric_limits<std::uint64_t>::max() : log.commands_end;
  const std::uint64_t length = packed ? log.packed_size : end - start;
  GymDecoder<W> decoder(file, writer, status, length);
  auto fed = FeedInflated(stream, start, end, length, kCarry, [&](std::span<const std::uint8_t> piece, bool last) -> Result<Fed> {
    auto taken = decoder.Feed(piece, last);
    if (!taken) return taken.error();
    return Fed{*taken, last};
  });
  if (!fed) return fed;
  decoder.Finish();
  log.info.total_samples = decoder.frames() * kSamplesPerFrame;  // a GYM header does not say
  WarnGymStrays(decoder, log.info);
  if (packed) {
    const auto& warnings = packed->warnings();
    log.info.warnings.insert(log.info.warnings.end(), warnings.begin(), warnings.end());
  }
  return {};
}

// A loop of less than a beat at the log's very end (a beat at 180 bpm, the fastest counted) is
// a driver's last few ticks, not a song's loop; one that starts at or past the end plays
// nothing. Either way the log is taken as not looping, whatever shows or converts it.
inline void DropLoopOfNoLength(LogInfo& info) {
  constexpr std::uint64_t kShortestLoop = 44100 / 3;  // samples
  if (!info.loop_sample || *info.loop_sample + kShortestLoop <= info.total_samples) return;
  info.short_loop_sample = info.loop_sample;
  info.loop_sample.reset();
}

// Pages lost to a truncation read as zeros: what was made of them is not the log.
inline Result<void> CheckNotCutShort(const LoadedLog& log, const std::string& file) {
  if (log.bytes.cut_short()) return Error{file, "was cut short by another program while it was being read"};
  return {};
}

}  // namespace detail

// Calls writer.Begin with what the header says, then drives `writer` with every command of
// `log`, reporting on `status`. Afterwards log.info is complete: the tags, the loop, the
// samples read and the warnings (a headerless GYM log's bytes that are no command among them).
// `file` names the log in errors, among them a log for neither Genesis chip (CheckGenesisChips),
// refused before Begin, and a file that another program truncated while it was being read.
template <ChipWriter W>
Result<void> DecodeLog(LoadedLog& log, const std::string& file, W& writer, StatusLine& status) {
  if (auto chips = CheckGenesisChips(log.info, file); !chips) return chips;
  writer.Begin(log.info);
  if (log.gzipped || log.packed_size != 0) {
    if (auto decoded = detail::DecodeInflated(log, file, writer, status); !decoded) return decoded;
  } else if (log.info.format == LogFormat::kVgm) {
    DecodeVgm(log.bytes, log.vgm, log.info, writer, status);
  } else {
    GymDecoder<W> decoder(file, writer, status, log.commands().size());
    if (auto fed = decoder.Feed(log.commands(), true); !fed) return fed.error();
    decoder.Finish();
    log.info.total_samples = decoder.frames() * kSamplesPerFrame;  // a GYM header does not say
    detail::WarnGymStrays(decoder, log.info);
  }
  detail::DropLoopOfNoLength(log.info);
  return detail::CheckNotCutShort(log, file);
}

// Reads the log at `path` and decodes it into `writer`; the complete LogInfo on success.
template <ChipWriter W>
Result<LogInfo> ReadLog(const std::string& path, W& writer, StatusLine& status) {
  auto log = ReadLogFile(path);
  if (!log) return log.error();
  if (auto decoded = DecodeLog(*log, path, writer, status); !decoded) return decoded.error();
  return std::move(log->info);
}

}  // namespace korvane
