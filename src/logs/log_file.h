// A log loaded for decoding: its format told by its first bytes, unpacked, its header read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/status_line.h"
#include "io/input_bytes.h"
#include "logs/log_info.h"
#include "logs/vgm_file.h"

namespace korvane {

struct LoadedLog {
  LogInfo info;
  InputBytes bytes;  // the log as read, or as it inflated
  // GYM: where the commands are in `bytes`, behind any GYMX header.
  std::size_t commands_start = 0;
  std::size_t commands_end = 0;
  // GYM: when not 0, the commands are a zlib or gzip stream that inflates to this many bytes,
  // as the GYMX header declares; they are inflated a piece at a time while they are decoded.
  std::uint32_t packed_size = 0;
  VgmLayout vgm;  // VGM: where its header says the commands are
  // When set, `bytes` is a gzip file, and the commands' places above count in what it inflates
  // to: it is inflated again, a piece at a time, while it is decoded, and never held whole (a
  // packed stream inside it is inflated in turn).
  bool gzipped = false;

  // GYM: the command bytes as `bytes` holds them; none for a gzipped log, which holds them packed.
  std::span<const std::uint8_t> commands() const {
    if (gzipped) return {};
    return std::span<const std::uint8_t>(bytes).subspan(commands_start, commands_end - commands_start);
  }
};

// Fails, naming `file`, when `head` (a file's first bytes, kForeignMagicBytes of them when it
// has them) opens as a file of another common kind, which a headerless GYM log would take it
// for: "is a MIDI file, not a log", or the kind's name (PNG, JPEG, RIFF/WAV, ID3/MP3, FLAC, Ogg,
// ZIP, PDF, ELF), or as one of a conversion's own outputs whose bytes say what it is (XML or SVG
// text, a VOPM bank, a WOPN bank, a Furnace instrument; RIFF above). No GYM log begins so: none
// of these begins with a GYM command.
inline constexpr std::size_t kForeignMagicBytes = 16;
Result<void> CheckNotForeign(std::span<const std::uint8_t> head, const std::string& file);

// Fails, naming `path`, when its name is that of a conversion's own output (.mid, .svg, .png,
// .tfi, .dmp, .fui, .opm, .wopn, .sf2, .musicxml, .mxl, in any letter case), whatever it holds.
Result<void> CheckNotOutputName(const std::string& path);

// CheckNotOutputName, then CheckNotForeign on the first bytes of the file at `path`, for refusing
// it before any work.
Result<void> CheckNotForeignFile(const std::string& path);

// Fails, naming `file`, when the log is for neither a YM2612 nor an SN76489 (a VGM whose header
// gives neither clock): nothing in it would convert.
Result<void> CheckGenesisChips(const LogInfo& info, const std::string& file);

// What loading keeps of a gzipped file it inflates: only its header and tags, for a conversion
// that inflates it again, a piece at a time, as it decodes it; or all it inflates to, held
// whole (at most kMaxInflatedBytes), for one that decodes it more than once.
enum class Gzipped { kInPieces, kWhole };

// Tells the format by its magic bytes, whatever the file is called: gzip (a .vgz, or any log
// gzipped), "Vgm ", "GYMX", else a headerless GYM log, and reads the header into `info`. A
// gzipped file is inflated once here, kept as `how` says (held whole, the log is no longer
// `gzipped`, though info.gzipped says it was); a packed GYMX log's commands are left packed,
// inside a gzip file too. Fails, naming `file`, on a file of another kind (CheckNotForeign,
// gzipped or not), a damaged header or gzip stream or one inflating past its bound. What
// converts anyway but is not as it should be (data after a stream, unreadable tags) goes to
// info.warnings.
Result<LoadedLog> LoadLog(InputBytes bytes, const std::string& file, Gzipped how = Gzipped::kInPieces);

// Inflates a gzipped or packed log whole, once, for a conversion that decodes it more than once:
// afterwards `log` holds the plain bytes (at most kMaxInflatedBytes a stream) and decodes as a
// log read plain. Returns what a packed stream warns of at its end (data after it, a size that
// is not the one declared), which decoding a packed log adds after its own warnings. Errors name
// `file` and the cause: a damaged or cut-off stream, or one inflating past its bound.
Result<std::vector<std::string>> InflateWhole(LoadedLog& log, const std::string& file);

// Reads the file at `path` and loads it; a file named as an output is refused (CheckNotOutputName).
Result<LoadedLog> ReadLogFile(const std::string& path, Gzipped how = Gzipped::kInPieces);

// The log a conversion reads: the file at `path`, or bytes already in memory that `path` names.
struct LogInput {
  LogInput(std::string file) : path(std::move(file)) {}  // NOLINT: a path is as good as its file
  LogInput(const char* file) : path(file) {}             // NOLINT
  LogInput(std::vector<std::uint8_t> log, std::string name) : path(std::move(name)), bytes(std::move(log)) {}

  std::string path;                                // names the log in messages
  std::optional<std::vector<std::uint8_t>> bytes;  // the log itself, when it is in memory
};

// Shows "reading .gym data...", then reads the log's file, or loads its bytes, and its header.
// Errors name the log and the cause.
Result<LoadedLog> ReadLogInput(LogInput input, StatusLine& status, Gzipped how = Gzipped::kInPieces);

// What a log says about itself and how long it is, for showing without converting: the file is
// read once (a pipe too) and decoded to its end, its writes dropped, so that total_samples is
// what was read and the warnings are those a conversion would give. Fails as a conversion would
// on an unreadable or damaged log, and a file of another kind is refused as LoadLog refuses it.
Result<LogInfo> ReadLogInfo(const std::string& path);

}  // namespace korvane
