#include "vgm_streams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace korvane::bench {

namespace {

constexpr double kVgmRate = 44100;
constexpr std::uint8_t kYm2612 = 0x02, kDacRegister = 0x2A, kYm2612PcmBank = 0x00;
constexpr std::uint8_t kEnd = 0x66, kDataBlock = 0x67;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A command's length in bytes with its operands, 0 where the format defines none (a data block's
// is read from it). The reserved ranges keep the lengths the format gives them.
std::size_t CommandLength(std::uint8_t c) {
  if (c >= 0x30 && c <= 0x3F) return 2;
  if (c >= 0x40 && c <= 0x4E) return 3;
  if (c == 0x4F || c == 0x50) return 2;
  if (c >= 0x51 && c <= 0x5F) return 3;
  if (c == 0x61) return 3;
  if (c == 0x62 || c == 0x63 || c == kEnd) return 1;
  if (c == 0x68) return 12;
  if (c >= 0x70 && c <= 0x8F) return 1;
  constexpr std::array<std::size_t, 6> kStream = {5, 5, 6, 11, 2, 5};  // 0x90-0x95
  if (c >= 0x90 && c <= 0x95) return kStream[c - 0x90];
  if (c >= 0xA0 && c <= 0xBF) return 3;
  if (c >= 0xC0 && c <= 0xDF) return 4;
  if (c >= 0xE0) return 5;
  return 0;
}

struct Stream {
  bool on_dac = false;
  std::uint8_t bank = 0;
  std::size_t step = 1;
  double rate = 0;
  bool playing = false, loops = false;
  std::size_t start = 0, at = 0, end = 0;
  double next = 0;  // in 44,100 Hz samples from the log's start
};

class Rewriter {
 public:
  explicit Rewriter(const std::vector<std::uint8_t>& pcm) : pcm_(pcm) {}
  std::vector<std::uint8_t> out;

  // `samples` of waiting, with each playing stream's bytes written to the DAC as they fall due.
  void Wait(std::uint64_t samples) {
    const std::uint64_t until = now_ + samples;
    for (;;) {
      Stream* due = nullptr;
      for (Stream& s : streams_)
        if (s.playing && (due == nullptr || s.next < due->next)) due = &s;
      if (due == nullptr || due->next >= static_cast<double>(until)) break;
      const auto when = std::max(now_, static_cast<std::uint64_t>(std::ceil(due->next)));
      PutWait(when - now_);
      now_ = when;
      out.insert(out.end(), {0x52, kDacRegister, pcm_[due->at]});
      due->at += due->step;
      due->next += kVgmRate / due->rate;
      if (due->at >= due->end) {
        if (due->loops) due->at = due->start;
        else due->playing = false;
      }
    }
    PutWait(until - now_);
    now_ = until;
  }

  // A stream command at `c`; false when it cannot be followed.
  bool Control(const std::vector<std::uint8_t>& log, std::size_t c, const std::vector<std::size_t>& blocks) {
    Stream& s = streams_[log[c + 1]];
    switch (log[c]) {
      case 0x90:  // ss tt pp cc: the chip, port and register it writes
        s.on_dac = (log[c + 2] & 0x7F) == kYm2612 && log[c + 3] == 0 && log[c + 4] == kDacRegister;
        return true;
      case 0x91:  // ss dd ll bb: its data bank and step
        s.bank = log[c + 2];
        s.step = std::max<std::size_t>(1, log[c + 3]);
        return true;
      case 0x92:  // ss ff ff ff ff: its rate in Hz
        s.rate = Le32(log, c + 2);
        return true;
      case 0x93: {  // ss aa aa aa aa mm ll ll ll ll: start at an offset, for a length
        const std::uint32_t offset = Le32(log, c + 2), length = Le32(log, c + 7);
        const std::uint8_t mode = log[c + 6];
        if (offset != 0xFFFFFFFF) s.start = s.at = offset;
        if ((mode & 0x03) == 0) return true;  // only moves its place
        const std::size_t bytes = (mode & 0x03) == 1   ? std::size_t{length} * s.step
                                  : (mode & 0x03) == 2 ? static_cast<std::size_t>(length * s.rate / 1000) * s.step
                                                       : pcm_.size();
        s.end = std::min(pcm_.size(), s.at + bytes);
        s.loops = (mode & 0x80) != 0;
        Start(s);
        return true;
      }
      case 0x94:  // ss: stop (FF: every stream)
        if (log[c + 1] == 0xFF)
          for (Stream& each : streams_) each.playing = false;
        s.playing = false;
        return true;
      case 0x95: {  // ss bb bb ff: start a whole data block
        const std::size_t block = log[c + 2] | log[c + 3] << 8;
        if (block + 1 >= blocks.size()) return false;
        s.start = s.at = blocks[block];
        s.end = blocks[block + 1];
        s.loops = (log[c + 4] & 0x01) != 0;
        Start(s);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void Start(Stream& s) {
    s.playing = s.on_dac && s.bank == kYm2612PcmBank && s.rate > 0 && s.at < s.end;
    s.next = static_cast<double>(now_);
  }

  void PutWait(std::uint64_t samples) {
    for (; samples > 16; samples -= std::min<std::uint64_t>(samples, 0xFFFF)) {
      const auto n = static_cast<unsigned>(std::min<std::uint64_t>(samples, 0xFFFF));
      out.insert(out.end(), {0x61, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)});
    }
    if (samples > 0) out.push_back(static_cast<std::uint8_t>(0x70 + samples - 1));
  }

  const std::vector<std::uint8_t>& pcm_;
  std::array<Stream, 256> streams_{};
  std::uint64_t now_ = 0;
};

}  // namespace

std::vector<std::uint8_t> PlayOutDacStreams(const std::vector<std::uint8_t>& log) {
  if (log.size() < 0x40 || log[0] != 'V' || log[1] != 'g' || log[2] != 'm' || log[3] != ' ') return {};
  const std::uint32_t version = Le32(log, 0x08);
  const std::size_t data = version >= 0x150 && Le32(log, 0x34) != 0 ? 0x34 + std::size_t{Le32(log, 0x34)} : 0x40;
  const std::size_t loop = Le32(log, 0x1C) != 0 ? 0x1C + std::size_t{Le32(log, 0x1C)} : 0;
  const std::size_t gd3 = Le32(log, 0x14) != 0 ? 0x14 + std::size_t{Le32(log, 0x14)} : 0;

  // First the YM2612 PCM bank, the blocks laid end to end (a stream's offsets count from its
  // first byte), and whether there is any stream at all.
  std::vector<std::uint8_t> pcm;
  std::vector<std::size_t> blocks{0};
  bool streams = false;
  std::size_t end = data;
  for (; end < log.size() && log[end] != kEnd;) {
    if (log[end] == kDataBlock) {
      if (end + 7 > log.size()) return {};
      const std::size_t size = Le32(log, end + 3) & 0x7FFFFFFF;
      if (end + 7 + size > log.size()) return {};
      if (log[end + 2] == kYm2612PcmBank) {
        pcm.insert(pcm.end(), log.begin() + static_cast<std::ptrdiff_t>(end + 7),
                   log.begin() + static_cast<std::ptrdiff_t>(end + 7 + size));
        blocks.push_back(pcm.size());
      }
      end += 7 + size;
      continue;
    }
    const std::size_t length = CommandLength(log[end]);
    if (length == 0 || end + length > log.size()) return {};
    streams = streams || (log[end] >= 0x90 && log[end] <= 0x95);
    end += length;
  }
  if (!streams || end >= log.size()) return {};

  Rewriter r(pcm);
  r.out.assign(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(data));
  std::size_t new_loop = 0;
  for (std::size_t c = data; c < end;) {
    if (c == loop) new_loop = r.out.size();
    const std::uint8_t command = log[c];
    const std::size_t length = command == kDataBlock ? 7 + (Le32(log, c + 3) & 0x7FFFFFFF) : CommandLength(command);
    if (command == 0x61) r.Wait(log[c + 1] | log[c + 2] << 8);
    else if (command == 0x62) r.Wait(735);
    else if (command == 0x63) r.Wait(882);
    else if (command >= 0x70 && command <= 0x7F) r.Wait(command - 0x70 + 1);
    else if (command >= 0x80 && command <= 0x8F) r.out.push_back(0x80), r.Wait(command - 0x80);
    else if (command >= 0x90 && command <= 0x95) { if (!r.Control(log, c, blocks)) return {}; }
    else r.out.insert(r.out.end(), log.begin() + static_cast<std::ptrdiff_t>(c),
                      log.begin() + static_cast<std::ptrdiff_t>(c + length));
    c += length;
  }
  if (end == loop) new_loop = r.out.size();
  const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(r.out.size()) - static_cast<std::ptrdiff_t>(end);
  r.out.insert(r.out.end(), log.begin() + static_cast<std::ptrdiff_t>(end), log.end());

  PutLe32(r.out, 0x04, static_cast<std::uint32_t>(r.out.size() - 0x04));
  if (loop != 0) PutLe32(r.out, 0x1C, new_loop != 0 ? static_cast<std::uint32_t>(new_loop - 0x1C) : 0);
  if (gd3 > end) PutLe32(r.out, 0x14, static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(gd3) + moved - 0x14));
  return r.out;
}

}  // namespace korvane::bench
