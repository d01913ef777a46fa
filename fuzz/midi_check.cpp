#include "midi_check.h"

#include <array>

namespace korvane::fuzz {

namespace {

// MThd, 6, format 0, 1 track, division 30, MTrk: everything before the track length.
constexpr std::array<std::uint8_t, 18> kHead = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00,
                                                0x00, 0x00, 0x01, 0x00, 0x1E, 0x4D, 0x54, 0x72, 0x6B};
constexpr std::size_t kTrackStart = 22;
constexpr std::size_t kMaxDeltaBytes = 4;
constexpr std::uint32_t kLargestDelta = 0x0FFFFFFF;
constexpr std::uint8_t kHighestNote = 116;  // block 7, highest F-number range
constexpr std::uint8_t kHiHat = 42;
constexpr std::uint8_t kPanController = 10;

std::string At(std::size_t offset, const std::string& what) { return "byte " + std::to_string(offset) + ": " + what; }

bool IsVelocity(std::uint8_t value) { return value == 0 || value == 127; }
bool IsPan(std::uint8_t value) { return value == 31 || value == 63 || value == 95; }

// Reads one delta time at `at`, moving `at` past it; returns a fault or empty.
std::string ReadDelta(std::span<const std::uint8_t> file, std::size_t& at, std::uint32_t& delta) {
  const std::size_t start = at;
  delta = 0;
  for (std::size_t count = 1;; ++count) {
    if (at >= file.size()) return At(start, "delta time runs past the end of the file");
    const std::uint8_t byte = file[at++];
    if (count == 1 && byte == 0x80) return At(start, "delta time has a leading zero group");
    delta = delta << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return {};
    if (count == kMaxDeltaBytes) return At(start, "delta time is longer than four bytes");
  }
}

// Checks the event whose status byte is at `at`, moving `at` past it.
std::string ReadEvent(std::span<const std::uint8_t> file, std::size_t& at, std::uint32_t delta, bool& ended) {
  const std::size_t start = at;
  const auto need = [&](std::size_t bytes) { return file.size() - at >= bytes; };
  if (!need(1)) return At(start, "event missing after its delta time");
  const std::uint8_t status = file[at];
  const std::uint8_t kind = status & 0xF0;
  const std::uint8_t channel = status & 0x0F;

  if (status == 0xFF) {
    if (!need(3)) return At(start, "meta event cut off");
    const std::uint8_t type = file[at + 1];
    const std::uint8_t length = file[at + 2];
    at += 3;
    if (type == 0x2F && length == 0) {
      if (delta != 0) return At(start, "end-of-track event has a delta time");
      if (at != file.size()) return At(start, "end-of-track event is not the last event");
      ended = true;
      return {};
    }
    if (type == 0x01 && length == 0) {
      if (delta != kLargestDelta) return At(start, "empty text event carries less than the largest delta");
      return {};
    }
    return At(start, "unexpected meta event");
  }
  if (kind == 0xC0) {
    if (channel > 7) return At(start, "program change on a channel above 8");
    if (!need(2)) return At(start, "program change cut off");
    if (file[at + 1] != 0) return At(start, "program change to a program other than 0");
    at += 2;
    return {};
  }
  if (!need(3)) return At(start, "event cut off");
  const std::uint8_t data1 = file[at + 1];
  const std::uint8_t data2 = file[at + 2];
  at += 3;
  if (kind == 0x90 && channel <= 7) {
    if (data1 > kHighestNote) return At(start, "note number above 116");
    if (!IsVelocity(data2)) return At(start, "velocity other than 0 or 127");
    return {};
  }
  if (status == 0x99) {
    if (data1 != kHiHat) return At(start, "percussion note other than the hi-hat");
    if (!IsVelocity(data2)) return At(start, "velocity other than 0 or 127");
    return {};
  }
  if (kind == 0xB0 && (channel <= 7 || channel == 9)) {
    if (data1 != kPanController) return At(start, "controller other than pan");
    if (!IsPan(data2)) return At(start, "pan value other than 31, 63 or 95");
    return {};
  }
  return At(start, "unexpected status byte");
}

}  // namespace

std::string FindMidiFault(std::span<const std::uint8_t> file) {
  if (file.size() < kTrackStart) return "the file is " + std::to_string(file.size()) + " bytes, shorter than the head";
  for (std::size_t i = 0; i < kHead.size(); ++i) {
    if (file[i] != kHead[i]) return At(i, "head differs from MThd 6, format 0, 1 track, division 30, MTrk");
  }
  const std::uint64_t length = std::uint64_t{file[18]} << 24 | file[19] << 16 | file[20] << 8 | file[21];
  if (length != file.size() - kTrackStart) {
    return At(18, "track length " + std::to_string(length) + " but " + std::to_string(file.size() - kTrackStart) +
                      " bytes follow");
  }

  bool ended = false;
  for (std::size_t at = kTrackStart; !ended;) {
    if (at == file.size()) return "the track has no end-of-track event";
    std::uint32_t delta = 0;
    if (auto fault = ReadDelta(file, at, delta); !fault.empty()) return fault;
    if (auto fault = ReadEvent(file, at, delta, ended); !fault.empty()) return fault;
  }
  return {};
}

namespace {

std::uint32_t BigEndian(std::span<const std::uint8_t> file, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | file[at + i];
  return value;
}

// A variable-length quantity of at most four bytes at `at`, ending before `end`.
std::string ReadLength(std::span<const std::uint8_t> file, std::size_t& at, std::size_t end, std::uint32_t& value) {
  const std::size_t start = at;
  value = 0;
  for (std::size_t count = 1;; ++count) {
    if (at >= end) return At(start, "a variable-length number runs past the end of its track");
    const std::uint8_t byte = file[at++];
    value = value << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return {};
    if (count == kMaxDeltaBytes) return At(start, "a variable-length number is longer than four bytes");
  }
}

// Data bytes of a channel message, by the high nibble of its status.
std::size_t DataBytes(std::uint8_t status) { return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2; }

std::string CheckTrack(std::span<const std::uint8_t> file, std::size_t at, std::size_t end) {
  std::uint8_t running = 0;
  while (at < end) {
    std::uint32_t delta = 0;
    if (auto fault = ReadLength(file, at, end, delta); !fault.empty()) return fault;
    if (at >= end) return At(at, "a delta time without its event");
    const std::size_t event = at;
    std::uint8_t status = file[at];
    if (status == 0xFF) {
      if (end - at < 2) return At(event, "a meta event cut off");
      const std::uint8_t type = file[at + 1];
      at += 2;
      std::uint32_t length = 0;
      if (auto fault = ReadLength(file, at, end, length); !fault.empty()) return fault;
      if (end - at < length) return At(event, "a meta event runs past the end of its track");
      at += length;
      running = 0;
      if (type == 0x2F) {
        if (length != 0) return At(event, "an end-of-track event with data");
        if (at != end) return At(event, "an end-of-track event before the end of its track");
        return {};
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      ++at;
      std::uint32_t length = 0;
      if (auto fault = ReadLength(file, at, end, length); !fault.empty()) return fault;
      if (end - at < length) return At(event, "a system exclusive event runs past the end of its track");
      at += length;
      running = 0;
      continue;
    }
    if (status & 0x80) {
      if (status >= 0xF0) return At(event, "a system message in a track");
      running = status;
      ++at;
    } else if (running == 0) {
      return At(event, "data without a status byte");
    }
    const std::size_t data = DataBytes(running);
    if (end - at < data) return At(event, "a channel message cut off");
    for (std::size_t i = 0; i < data; ++i) {
      if (file[at + i] & 0x80) return At(at + i, "a data byte of 0x80 or more");
    }
    at += data;
  }
  return At(end, "a track without its end-of-track event");
}

}  // namespace

std::string FindSmfFault(std::span<const std::uint8_t> file) {
  if (file.size() < 14 || BigEndian(file, 0, 4) != 0x4D546864) return At(0, "no header chunk");
  if (BigEndian(file, 4, 4) != 6) return At(4, "a header chunk not of length 6");
  const std::uint32_t format = BigEndian(file, 8, 2);
  const std::uint32_t tracks = BigEndian(file, 10, 2);
  if (format > 1) return At(8, "format " + std::to_string(format));
  if (format == 0 && tracks != 1) return At(10, "format 0 with " + std::to_string(tracks) + " tracks");
  if (BigEndian(file, 12, 2) == 0) return At(12, "division 0");
  std::size_t at = 14;
  for (std::uint32_t track = 0; track < tracks; ++track) {
    if (file.size() - at < 8 || BigEndian(file, at, 4) != 0x4D54726B) return At(at, "a missing track chunk");
    const std::uint32_t length = BigEndian(file, at + 4, 4);
    at += 8;
    if (file.size() - at < length) return At(at - 4, "a track chunk runs past the end of the file");
    if (auto fault = CheckTrack(file, at, at + length); !fault.empty()) return fault;
    at += length;
  }
  if (at != file.size()) return At(at, "bytes after the last track");
  return {};
}

}  // namespace korvane::fuzz
