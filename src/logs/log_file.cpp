#include "logs/log_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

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

Result<LoadedLog> LoadGym(InputBytes bytes, const std::string& file, LogInfo info) {
  LoadedLog log{std::move(info), {}, 0, 0, 0, {}};
  if (!HasGymxMagic(bytes)) {
    log.bytes = std::move(bytes);
    log.commands_end = log.bytes.size();
    return log;
  }
  auto header = ParseGymxHeader(bytes, file, log.info);
  if (!header) return header.error();
  if (header->packed_size > kMaxInflatedBytes) {
    return Error{file, "the GYMX header declares " + std::to_string(header->packed_size) +
                           " packed bytes, more than the " + std::to_string(kMaxInflatedBytes) +
                           " bytes (256 MiB) this program reads"};
  }
  log.bytes = std::move(bytes);
  log.commands_start = kGymxHeaderSize;
  log.commands_end = log.bytes.size();
  log.packed_size = header->packed_size;
  log.info.packed = log.info.packed || header->packed_size != 0;
  return log;
}

}  // namespace

Result<LoadedLog> LoadLog(InputBytes bytes, const std::string& file) {
  LogInfo info;
  if (HasGzipMagic(bytes)) {
    auto inflated = Inflate(bytes, 0, file, "the gzip data");
    if (!inflated) return inflated.error();
    info.packed = true;
    AddWarnings(info, inflated->warnings);
    bytes = InputBytes(std::move(inflated->bytes));
  }
  if (HasVgmMagic(bytes)) return LoadVgm(std::move(bytes), file, std::move(info));
  return LoadGym(std::move(bytes), file, std::move(info));
}

Result<LoadedLog> ReadLogFile(const std::string& path) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.error();
  return LoadLog(std::move(*bytes), path);
}

std::uint64_t LogFootprint(const std::string& path) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) return 0;
  auto head = ReadFilePrefix(path, kGymxHeaderSize);
  if (!head) return size;
  LogInfo ignored;
  if (HasGymxMagic(*head)) {
    auto header = ParseGymxHeader(*head, path, ignored);
    return size + (header ? std::min<std::uint64_t>(header->packed_size, kMaxInflatedBytes) : 0);
  }
  if (HasGzipMagic(*head) && size >= 4) {
    std::ifstream file(path, std::ios::binary);
    std::uint8_t trailer[4] = {};
    file.seekg(static_cast<std::streamoff>(size - 4));
    file.read(reinterpret_cast<char*>(trailer), sizeof trailer);
    const std::uint64_t inflated = Le32(trailer);
    return size + std::min(inflated, kMaxInflatedBytes);
  }
  return size;
}

Result<LogInfo> ReadLogInfo(const std::string& path) {
  auto head = ReadFilePrefix(path, kGymxHeaderSize);
  if (!head) return head.error();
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
