// Any log, GYM, GYMX, VGM or VGZ, decoded into a ChipWriter: the one path from a log to its writes.
#pragma once

#include <string>

#include "common/result.h"
#include "common/status_line.h"
#include "logs/chip_writes.h"
#include "logs/gym_reader.h"
#include "logs/log_file.h"
#include "logs/vgm_reader.h"

namespace korvane {

// Calls writer.Begin with what the header says, then drives `writer` with every command of
// `log`, reporting on `status`. Afterwards log.info is complete: the tags, the loop, the
// samples read and the warnings. `file` names the log in errors.
template <ChipWriter W>
Result<void> DecodeLog(LoadedLog& log, const std::string& file, W& writer, StatusLine& status) {
  writer.Begin(log.info);
  if (log.info.format == LogFormat::kVgm) return DecodeVgm(log.bytes, log.vgm, log.info, writer, status);
  struct Counting {  // the samples a GYM log lasts, which its header does not say
    W& writer;
    std::uint64_t samples = 0;
    void Begin(const LogInfo&) {}
    void Wait(std::uint64_t n) {
      samples += n;
      writer.Wait(n);
    }
    void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) { writer.FmWrite(port, reg, data); }
    void PsgWrite(std::uint8_t data) { writer.PsgWrite(data); }
  } counting{writer};
  auto decoded = DecodeGym(log.commands(), file, counting, status);
  log.info.total_samples = counting.samples;
  return decoded;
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
