// Any log, GYM, GYMX, VGM or VGZ, decoded into a ChipWriter: the one path from a log to its writes.
#pragma once

#include <algorithm>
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

// Inflates `log`'s packed commands a piece at a time into `decoder`: the stream is never held
// whole, whatever it inflates to.
template <ChipWriter W>
Result<void> DecodePackedGym(LoadedLog& log, const std::string& file, GymDecoder<W>& decoder) {
  constexpr std::size_t kPiece = 1 << 20;
  InflateStream stream(log.commands(), log.packed_size, file, "the packed commands");
  std::vector<std::uint8_t> buffer(gym::kLongestCommand + kPiece);
  std::size_t held = 0;  // a command cut off by the previous piece, at the buffer's start
  for (;;) {
    auto got = stream.Read(std::span(buffer).subspan(held, kPiece));
    if (!got) return got.error();
    const bool last = *got == 0;
    held += *got;
    auto fed = decoder.Feed(std::span(buffer).first(held), last);
    if (!fed) return fed.error();
    if (last) break;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(*fed), buffer.begin() + static_cast<std::ptrdiff_t>(held),
              buffer.begin());
    held -= *fed;
  }
  const auto& warnings = stream.warnings();
  log.info.warnings.insert(log.info.warnings.end(), warnings.begin(), warnings.end());
  return {};
}

}  // namespace detail

// Calls writer.Begin with what the header says, then drives `writer` with every command of
// `log`, reporting on `status`. Afterwards log.info is complete: the tags, the loop, the
// samples read and the warnings. `file` names the log in errors, among them a file that another
// program truncated while it was being read.
template <ChipWriter W>
Result<void> DecodeLog(LoadedLog& log, const std::string& file, W& writer, StatusLine& status) {
  writer.Begin(log.info);
  if (log.info.format == LogFormat::kVgm) {
    if (auto decoded = DecodeVgm(log.bytes, log.vgm, log.info, writer, status); !decoded) return decoded;
  } else {
    const std::uint64_t length = log.packed_size != 0 ? log.packed_size : log.commands().size();
    GymDecoder<W> decoder(file, writer, status, length);
    if (log.packed_size != 0) {
      if (auto decoded = detail::DecodePackedGym(log, file, decoder); !decoded) return decoded;
    } else if (auto fed = decoder.Feed(log.commands(), true); !fed) {
      return fed.error();
    }
    decoder.Finish();
    log.info.total_samples = decoder.frames() * kSamplesPerFrame;  // a GYM header does not say
  }
  // Pages lost to a truncation read as zeros: what was made of them is not the log.
  if (log.bytes.cut_short()) return Error{file, "was cut short by another program while it was being read"};
  return {};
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
