#include "logs/log_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <optional>
#include <string_view>

#include "io/read_file.h"
#include "logs/gymx_header.h"
#include "logs/little_endian.h"
#include "logs/packed_stream.h"

namespace korvane {

namespace {

void AddWarnings(LogInfo& info, std::vector<std::string>& warnings) {
  info.warnings.insert(info.warnings.end(), warnings.begin(), warnings.end());
}

Result<LoadedLog> LoadVgm(InputBytes bytes, const std::string& file, LogInfo info) {
  auto layout = ParseVgm(bytes, file, info);
  if (!layout) return layout.error();
  return LoadedLog{std::move(info), std::move(bytes), 0, 0, 0, *layout};
}

Result<void> CheckPackedSize(const GymxHeader& header, const std::string& file) {
  if (header.packed_size <= kMaxInflatedBytes) return {};
  return Error{file, "the GYMX header declares " + std::to_string(header.packed_size) + " packed bytes, more than the " +
                         std::to_string(kMaxInflatedBytes) + " bytes (256 MiB) this program reads"};
}

// What ParseVgm and the GYMX header need of a gzip file, found by inflating it once without
// keeping it: its first bytes, its GD3 block (when it is a VGM), its inflated size.
struct GzipScan {
  std::vector<std::uint8_t> head;  // the first kGymxHeaderSize bytes, all of them when fewer
  std::vector<std::uint8_t> gd3;   // from the GD3 offset on, as far as ParseVgm reads
  std::uint64_t size = 0;
  std::vector<std::string> warnings;
};

Result<GzipScan> ScanGzip(std::span<const std::uint8_t> bytes, const std::string& file) {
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
  std::vector<std::uint8_t> chunk(64 << 10);
  bool header_read = false;
  for (std::uint64_t at = 0;;) {
    auto got = stream.Read(chunk);
    if (!got) return got.error();
    if (*got == 0) break;
    const std::span<const std::uint8_t> piece = std::span(chunk).first(*got);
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
  }
  scan.size = stream.total();
  scan.warnings = stream.warnings();
  return scan;
}

Result<LoadedLog> LoadGym(InputBytes bytes, const std::string& file, LogInfo info) {
  LoadedLog log{std::move(info), {}, 0, 0, 0, {}};
  if (!HasGymxMagic(bytes)) {
    log.bytes = std::move(bytes);
    log.commands_end = log.bytes.size();
    return log;
  }
  auto header = ParseGymxHeader(bytes, file, log.info);
  if (!header) return header.error();
  if (auto bounded = CheckPackedSize(*header, file); !bounded) return bounded.error();
  log.bytes = std::move(bytes);
  log.commands_start = kGymxHeaderSize;
  log.commands_end = log.bytes.size();
  log.packed_size = header->packed_size;
  log.info.packed = log.info.packed || header->packed_size != 0;
  return log;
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

Result<void> CheckNotForeignFile(const std::string& path) {
  auto head = ReadFilePrefix(path, kForeignMagicBytes);
  if (!head) return head.error();
  return CheckNotForeign(*head, path);
}

Result<void> CheckGenesisChips(const LogInfo& info, const std::string& file) {
  if (info.fm_clock != 0 || info.psg_clock != 0) return {};
  return Error{file, "the log is for neither a YM2612 nor an SN76489, the Genesis's sound chips: nothing to convert"};
}

Result<LoadedLog> LoadLog(InputBytes bytes, const std::string& file) {
  if (auto checked = CheckNotForeign(bytes, file); !checked) return checked.error();
  if (!HasGzipMagic(bytes)) {
    if (HasVgmMagic(bytes)) return LoadVgm(std::move(bytes), file, LogInfo{});
    return LoadGym(std::move(bytes), file, LogInfo{});
  }
  auto scan = ScanGzip(bytes, file);
  if (!scan) return scan.error();
  if (auto kind = ForeignKind(scan->head)) return Error{file, "is " + std::string(*kind) + ", gzipped, not a log"};
  LogInfo info;
  info.packed = true;
  AddWarnings(info, scan->warnings);
  const std::span<const std::uint8_t> head = scan->head;
  if (HasVgmMagic(head)) {
    auto layout = ParseVgm(head.first(std::min(head.size(), kVgmHeaderMaxSize)), scan->gd3, scan->size, file, info);
    if (!layout) return layout.error();
    LoadedLog log{std::move(info), std::move(bytes), 0, 0, 0, *layout};
    log.gzipped = true;
    return log;
  }
  std::size_t commands_start = 0;
  std::uint32_t packed_size = 0;
  if (HasGymxMagic(head)) {
    auto header = ParseGymxHeader(head, file, info);
    if (!header) return header.error();
    if (auto bounded = CheckPackedSize(*header, file); !bounded) return bounded.error();
    commands_start = kGymxHeaderSize;
    packed_size = header->packed_size;  // packed twice over: inflated in turn
  }
  LoadedLog log{std::move(info), std::move(bytes), commands_start, static_cast<std::size_t>(scan->size), packed_size, {}};
  log.gzipped = true;
  return log;
}

Result<LoadedLog> ReadLogFile(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.error();
  return LoadLog(std::move(*bytes), path);
}

std::uint64_t LogFootprint(const std::string& path, bool keeps_writes) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) return 0;
  if (!keeps_writes) return size;
  std::uint64_t unpacked = 0;
  auto head = ReadFilePrefix(path, kGymxHeaderSize);
  if (!head) return 2 * size;
  LogInfo ignored;
  if (HasGymxMagic(*head)) {
    auto header = ParseGymxHeader(*head, path, ignored);
    unpacked = header ? std::min<std::uint64_t>(header->packed_size, kMaxInflatedBytes) : 0;
  } else if (HasGzipMagic(*head) && size >= 4) {
    std::ifstream file(path, std::ios::binary);
    std::uint8_t trailer[4] = {};
    file.seekg(static_cast<std::streamoff>(size - 4));
    file.read(reinterpret_cast<char*>(trailer), sizeof trailer);
    unpacked = std::min<std::uint64_t>(Le32(trailer), kMaxInflatedBytes);
  }
  return 2 * (size + unpacked);
}

Result<LogInfo> ReadLogInfo(const std::string& path) {
  auto head = ReadFilePrefix(path, kGymxHeaderSize);
  if (!head) return head.error();
  if (auto checked = CheckNotForeign(*head, path); !checked) return checked.error();
  if (HasGzipMagic(*head) || HasVgmMagic(*head)) {
    auto log = ReadLogFile(path);
    if (!log) return log.error();
    return std::move(log->info);
  }
  LogInfo info;
  if (HasGymxMagic(*head)) {
    auto header = ParseGymxHeader(*head, path, info);
    if (!header) return header.error();
    info.packed = header->packed_size != 0;
  }
  return info;
}

}  // namespace korvane
