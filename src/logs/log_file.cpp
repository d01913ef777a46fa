#include "logs/log_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "io/read_file.h"
#include "logs/gymx_header.h"
#include "logs/little_endian.h"
#include "logs/packed_stream.h"
#include "logs/read_log.h"

namespace korvane {

namespace {

// What ReadLogInfo decodes a log into: its length and warnings are all it is decoded for.
struct DroppedWrites {
  static constexpr bool kIgnoresDacData = true;
  void Begin(const LogInfo&) {}
  void Wait(std::uint64_t) {}
  void FmWrite(std::uint8_t, std::uint8_t, std::uint8_t) {}
  void PsgWrite(std::uint8_t) {}
};

// What ParseVgm and the GYMX header need of a gzip file, found by inflating it once: its first
// bytes, its GD3 block (when it is a VGM), its inflated size; and all of it, when it is kept whole.
struct GzipScan {
  std::vector<std::uint8_t> head;  // the first kGymxHeaderSize bytes, all of them when fewer
  std::vector<std::uint8_t> gd3;   // from the GD3 offset on, as far as ParseVgm reads
  std::uint64_t size = 0;
  std::vector<std::string> warnings;
  std::vector<std::uint8_t> whole;  // every byte, where the scan was asked to keep them
};

// A gzip file is read through in pieces of this many bytes.
constexpr std::uint64_t kScanPieceSize = 64 << 10;

Result<GzipScan> ScanGzip(std::span<const std::uint8_t> bytes, const std::string& file, Gzipped how) {
  InflateStream stream(bytes, 0, file, kGzipStreamName);
  GzipScan scan;
  std::optional<std::uint64_t> gd3_at;
  std::size_t gd3_wanted = kGd3HeaderSize;
  bool gd3_sized = false;  // gd3_wanted counts the block's texts
  // Keeps the bytes of [gd3_at, gd3_at + gd3_wanted) among those of `piece`, which start at `at`.
  auto keep_gd3 = [&](std::span<const std::uint8_t> piece, std::uint64_t at) {
    const std::uint64_t from = *gd3_at + scan.gd3.size();
    const std::uint64_t to = std::min(*gd3_at + gd3_wanted, at + piece.size());
    if (from < at || from >= to) return;
    const auto kept = piece.subspan(static_cast<std::size_t>(from - at), static_cast<std::size_t>(to - from));
    scan.gd3.insert(scan.gd3.end(), kept.begin(), kept.end());
  };
  if (how == Gzipped::kWhole && bytes.size() >= 4) {
    // Room for what the trailer says its last member inflates to, which a damaged or joined
    // file may get wrong: room only, as the bytes are not written until they come.
    const std::uint64_t declared = Le32(bytes.data() + bytes.size() - 4);
    scan.whole.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, kMaxInflatedBytes)));
  }
  bool header_read = false;
  std::uint64_t at = 0;
  auto scanned = FeedInflated(
      stream, 0, std::numeric_limits<std::uint64_t>::max(), kScanPieceSize, 0,
      [&](std::span<const std::uint8_t> piece, bool) -> Result<Fed> {
        const std::size_t to_head = std::min(piece.size(), kGymxHeaderSize - scan.head.size());
        scan.head.insert(scan.head.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(to_head));
        if (!header_read && scan.head.size() >= kVgmHeaderMinSize) {
          header_read = true;
          if (HasVgmMagic(scan.head)) gd3_at = VgmGd3Offset(scan.head);
        }
        // The block may start inside the head, which earlier pieces filled; its length is known
        // once its own head is kept.
        for (int round = 0; gd3_at && round < 2; ++round) {
          keep_gd3(scan.head, 0);
          keep_gd3(piece, at);
          if (gd3_sized || scan.gd3.size() < kGd3HeaderSize) break;
          gd3_sized = true;
          gd3_wanted = Gd3BytesRead(scan.gd3);
        }
        at += piece.size();
        if (how == Gzipped::kWhole) scan.whole.insert(scan.whole.end(), piece.begin(), piece.end());
        return Fed{piece.size(), false};
      });
  if (!scanned) return scanned.error();
  scan.size = stream.total();
  scan.warnings = stream.warnings();
  return scan;
}

// Where a GYM log's commands start, and what they inflate to when packed (0: stored as they are).
struct GymCommands {
  std::size_t start = 0;
  std::uint32_t packed_size = 0;
};

// Reads the GYMX header `head` opens with, if it has one, into `info`.
Result<GymCommands> ReadGymHeader(std::span<const std::uint8_t> head, const std::string& file, LogInfo& info) {
  if (!HasGymxMagic(head)) return GymCommands{};
  auto header = ParseGymxHeader(head, file, info);
  if (!header) return header.error();
  info.packed = header->packed_size != 0;
  return GymCommands{kGymxHeaderSize, header->packed_size};
}

// The loaders of each format take `bytes` as read, and `scan`, what inflating them found, when
// they are gzipped (else null).
Result<LoadedLog> LoadGym(InputBytes bytes, const GzipScan* scan, const std::string& file, LogInfo info) {
  const std::span<const std::uint8_t> head = scan ? std::span<const std::uint8_t>(scan->head) : bytes;
  auto commands = ReadGymHeader(head, file, info);
  if (!commands) return commands.error();
  if (commands->packed_size > kMaxInflatedBytes) {
    return Error{file, "the GYMX header declares " + std::to_string(commands->packed_size) +
                           " packed bytes, more than the " + std::to_string(kMaxInflatedBytes) +
                           " bytes (256 MiB) this program reads"};
  }
  const auto end = static_cast<std::size_t>(scan ? scan->size : bytes.size());
  return LoadedLog{std::move(info), std::move(bytes), commands->start, end, commands->packed_size, {}};
}

Result<LoadedLog> LoadVgm(InputBytes bytes, const GzipScan* scan, const std::string& file, LogInfo info) {
  auto layout = scan ? ParseVgm(std::span<const std::uint8_t>(scan->head).first(
                                    std::min(scan->head.size(), kVgmHeaderMaxSize)),
                                scan->gd3, scan->size, file, info)
                     : ParseVgm(bytes, file, info);
  if (!layout) return layout.error();
  return LoadedLog{std::move(info), std::move(bytes), 0, 0, 0, *layout};
}

// The kinds of file most often handed over by mistake, by their first bytes; a RIFF file by
// its form too, at byte 8.
struct ForeignMagic {
  std::string_view magic;
  std::string_view form;  // empty: any
  std::string_view kind;
};
constexpr std::size_t kRiffFormAt = 8;
constexpr ForeignMagic kForeignMagics[] = {
    {"MThd", "", "a MIDI file"},
    {"\x89PNG\r\n\x1A\n", "", "a PNG image"},
    {"\xFF\xD8\xFF", "", "a JPEG image"},
    {"RIFF", "WAVE", "a WAV file"},
    {"RIFF", "", "a RIFF file"},
    {"ID3", "", "an MP3 file"},
    {"fLaC", "", "a FLAC file"},
    {"OggS", "", "an Ogg file"},
    {"PK\x03\x04", "", "a ZIP archive"},
    {"PK\x05\x06", "", "a ZIP archive"},  // an empty one
    {"%PDF-", "", "a PDF document"},
    {"\x7F" "ELF", "", "an ELF program"},
    // A conversion's own outputs, where their bytes say what they are (a TFI or DMP file's do not).
    {"<?xml", "", "an XML document"},
    {"\xEF\xBB\xBF<?xml", "", "an XML document"},
    {"<svg", "", "an SVG picture"},
    {"//MiOPMdrv", "", "a VOPM patch bank"},
    {"WOPN2-B2NK", "", "a WOPN patch bank"},
    {"WOPN2-BANK", "", "a WOPN patch bank"},
    {"FINS", "", "a Furnace instrument"},
    {"-Furnace instr.", "", "a Furnace instrument"},
};

// The kinds of file a conversion writes, by their names' extensions: never read back as a log,
// whatever their bytes, so that a batch run over a folder of its own outputs converts no output.
struct OutputKind {
  std::string_view extension;  // lower case
  std::string_view kind;
};
constexpr OutputKind kOutputKinds[] = {
    {".mid", "a MIDI file"},           {".svg", "an SVG picture"},
    {".png", "a PNG image"},           {".tfi", "a TFI instrument"},
    {".dmp", "a DefleMask preset"},    {".fui", "a Furnace instrument"},
    {".opm", "a VOPM patch bank"},     {".wopn", "a WOPN patch bank"},
    {".sf2", "a SoundFont"},           {".musicxml", "a MusicXML score"},
    {".mxl", "a MusicXML score"},
};

bool HasAt(std::span<const std::uint8_t> head, std::size_t at, std::string_view bytes) {
  return bytes.empty() || (head.size() >= at + bytes.size() && std::memcmp(head.data() + at, bytes.data(), bytes.size()) == 0);
}

// What kind of file `head` opens, when it is one of kForeignMagics.
std::optional<std::string_view> ForeignKind(std::span<const std::uint8_t> head) {
  for (const ForeignMagic& foreign : kForeignMagics) {
    if (HasAt(head, 0, foreign.magic) && HasAt(head, kRiffFormAt, foreign.form)) return foreign.kind;
  }
  return std::nullopt;
}

}  // namespace

Result<void> CheckNotForeign(std::span<const std::uint8_t> head, const std::string& file) {
  if (auto kind = ForeignKind(head)) return Error{file, "is " + std::string(*kind) + ", not a log"};
  return {};
}

Result<void> CheckNotOutputName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const OutputKind& output : kOutputKinds) {
    if (extension == output.extension)
      return Error{path, "is named as " + std::string(output.kind) + " (" + std::string(output.extension) +
                             "), which a conversion writes, not as a log"};
  }
  return {};
}

Result<void> CheckNotForeignFile(const std::string& path) {
  auto head = ReadFilePrefix(path, kForeignMagicBytes);
  if (!head) return head.error();
  // What the bytes say first: "is a MIDI file" says more than its name's extension.
  if (auto checked = CheckNotForeign(*head, path); !checked) return checked;
  return CheckNotOutputName(path);
}

Result<void> CheckGenesisChips(const LogInfo& info, const std::string& file) {
  if (info.fm_clock != 0 || info.psg_clock != 0) return {};
  return Error{file, "the log is for neither a YM2612 nor an SN76489, the Genesis's sound chips: nothing to convert"};
}

Result<LoadedLog> LoadLog(InputBytes bytes, const std::string& file, Gzipped how) {
  if (auto checked = CheckNotForeign(bytes, file); !checked) return checked.error();
  LogInfo info;
  std::optional<GzipScan> scan;
  if (HasGzipMagic(bytes)) {
    auto scanned = ScanGzip(bytes, file, how);
    if (!scanned) return scanned.error();
    scan = std::move(*scanned);
    if (auto kind = ForeignKind(scan->head)) return Error{file, "is " + std::string(*kind) + ", gzipped, not a log"};
    info.gzipped = true;
    info.warnings = std::move(scan->warnings);
    if (how == Gzipped::kWhole) {
      // Held whole, it is read from here on as a log read plain.
      bytes = InputBytes(std::move(scan->whole));
      scan.reset();
    }
  }
  const GzipScan* inflated = scan ? &*scan : nullptr;
  const bool vgm = HasVgmMagic(inflated ? std::span<const std::uint8_t>(inflated->head) : bytes);
  auto log = vgm ? LoadVgm(std::move(bytes), inflated, file, std::move(info))
                 : LoadGym(std::move(bytes), inflated, file, std::move(info));
  if (log) log->gzipped = inflated != nullptr;
  return log;
}

namespace {

// What `stream` inflates to, all of it.
Result<std::vector<std::uint8_t>> InflateAll(InflateStream& stream) {
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kPiece = 1 << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + kPiece);
    auto got = stream.Read(std::span(bytes).subspan(had));
    if (!got) return got.error();
    bytes.resize(had + *got);
    if (*got == 0) return bytes;
  }
}

}  // namespace

Result<std::vector<std::string>> InflateWhole(LoadedLog& log, const std::string& file) {
  if (log.gzipped) {
    // Its stream was checked when it was loaded.
    InflateStream gzip(log.bytes, 0, file, kGzipStreamName);
    auto plain = InflateAll(gzip);
    if (!plain) return plain.error();
    log.bytes = InputBytes(std::move(*plain));
    log.gzipped = false;
  }
  if (log.packed_size == 0) return std::vector<std::string>{};
  InflateStream packed(log.commands(), log.packed_size, file, "the packed commands");
  auto commands = InflateAll(packed);
  if (!commands) return commands.error();
  log.bytes = InputBytes(std::move(*commands));
  log.commands_start = 0;
  log.commands_end = log.bytes.size();
  log.packed_size = 0;
  return packed.warnings();
}

Result<LoadedLog> ReadLogFile(const std::string& path, Gzipped how) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.error();
  if (auto checked = CheckNotForeign(*bytes, path); !checked) return checked.error();
  if (auto named = CheckNotOutputName(path); !named) return named.error();
  return LoadLog(std::move(*bytes), path, how);
}

Result<LoadedLog> ReadLogInput(LogInput input, StatusLine& status, Gzipped how) {
  status.SetText(kReadingGymText);
  status.ProcessPendingEvents();
  if (input.bytes) return LoadLog(std::move(*input.bytes), input.path, how);
  return ReadLogFile(input.path, how);
}

Result<LogInfo> ReadLogInfo(const std::string& path) {
  auto log = ReadLogFile(path);
  if (!log) return log.error();
  DroppedWrites writer;
  UnwatchedStatus unwatched;
  if (auto decoded = DecodeLog(*log, path, writer, unwatched); !decoded) return decoded.error();
  return std::move(log->info);
}

}  // namespace korvane
