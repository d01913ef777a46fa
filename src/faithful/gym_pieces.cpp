#include "faithful/gym_pieces.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "chips/register_changes.h"
#include "common/processor_share.h"
#include "logs/gym_reader.h"
#include "logs/read_log.h"

namespace korvane::faithful {

namespace {

constexpr std::size_t kMostPieces = 8;
constexpr std::size_t kLeastPieces = 3;  // on their own processors
// A parse begun at any byte falls in with the commands' own within a few commands: a piece
// starts this far on from where the log is cut, where both parses must meet.
constexpr std::size_t kFallInBytes = 1024;
// A piece's progress reaches the status line every so many bytes.
constexpr std::uint64_t kReportBytes = 16 << 10;
// A piece's writes are read so many bytes at a time, so that reading stops soon once the DAC
// is found playing anywhere.
constexpr std::size_t kReadBytes = 256 << 10;
constexpr std::chrono::milliseconds kProgressInterval{15};

// The first write, reading from `from` as if a command started there, that comes right after a
// frame at least kFallInBytes on: where a piece may start. 0: none before `until`.
std::size_t PieceStartAfter(std::span<const std::uint8_t> commands, std::size_t from, std::size_t until) {
  bool after_frame = false;
  for (std::size_t i = from; i < until;) {
    const std::uint8_t command = commands[i];
    const bool fm = command == gym::kPort0Write || command == gym::kPort1Write;
    if ((fm || command == gym::kPsgWrite) && after_frame && i >= from + kFallInBytes) return i;
    after_frame = command == gym::kFrame;
    i += fm ? 3 : command == gym::kPsgWrite ? 2 : 1;
  }
  return 0;
}

// What a piece's writes leave in the chips, taken as the faithful interpreter takes them.
class ChangesWriter {
 public:
  explicit ChangesWriter(std::atomic<bool>& dac_seen) : dac_seen_(dac_seen) {}
  void Begin(const LogInfo&) {}
  void Wait(std::uint64_t) {}
  [[gnu::always_inline]] void FmWrite(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    const FmWriteRole& role = kFmWriteRoles[port & 1][reg];
    if (role.patch_mark == FmWriteRole::kRare) [[unlikely]] return RareFmWrite(role.route, port, reg, data);
    fm.Store(role.route, data);
  }
  void PsgWrite(std::uint8_t data) { psg.Write(data); }

  FmChanges fm;
  PsgChanges psg;

 private:
  [[gnu::noinline]] void RareFmWrite(FmRoute route, std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    switch (RegisterAt(port & 1, reg).kind) {
      case FmRegisterKind::kKeyOnOff:
        if (Ym2612Registers::KeyChannel(data) >= 0) fm.KeyOnOff(data);
        return;
      case FmRegisterKind::kDacData:
        return;  // not kept in the registers
      case FmRegisterKind::kDacEnable:
        if (FieldOf(data, kDacEnable) != 0) dac_seen_.store(true, std::memory_order_relaxed);
        return fm.Store(route, data);
      default:
        return fm.Store(route, data);
    }
  }

  std::atomic<bool>& dac_seen_;  // by any piece: the DAC was turned on
};

// A piece's progress, for the thread that shows it.
class PieceStatus final : public StatusLine {
 public:
  explicit PieceStatus(std::uint64_t start) : reached_(start) {}
  void SetText(std::string_view) override {}
  void ProcessPendingEvents() override {}
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t) override {
    reached_.store(position, std::memory_order_relaxed);
    return position + kReportBytes;
  }
  std::uint64_t Reached() const { return reached_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> reached_;
};

// The status line, told only of positions past those it was shown: a decoding in one after
// the pieces' progress starts behind it.
class OnwardStatus final : public StatusLine {
 public:
  OnwardStatus(StatusLine& status, std::uint64_t shown) : status_(status), shown_(shown) {}
  void SetText(std::string_view text) override { status_.SetText(text); }
  void ProcessPendingEvents() override { status_.ProcessPendingEvents(); }
  std::uint64_t ShowProgress(std::uint64_t position, std::uint64_t length) override {
    if (position <= shown_) return shown_ + 1;
    shown_ = position;
    return status_.ShowProgress(position, length);
  }

 private:
  StatusLine& status_;
  std::uint64_t shown_;
};

struct Piece {
  Piece(std::size_t start_at, std::atomic<bool>& dac_seen)
      : start(start_at), changes(dac_seen), reading(start_at), decoding(start_at) {}
  std::size_t start;
  std::size_t end = 0;
  // Read first: what its writes leave, and whether its last command is a frame, after which
  // the next piece starts.
  ChangesWriter changes;
  PieceStatus reading;
  std::uint64_t frames = 0;
  bool cut_after_frame = false;  // and read to its end
  // Then where it starts: the chips' registers and the samples passed.
  Ym2612Registers fm;
  Sn76489Registers psg;
  std::uint64_t position = 0;
  // Then decoded, the first piece into the caller's interpreter.
  std::unique_ptr<FaithfulInterpreter> resumed;
  PieceStatus decoding;
  std::optional<Error> error;
  std::uint64_t strays = 0;
  std::uint64_t last_position = 0;
  std::exception_ptr failure;
};

// The log's pieces, or none where it is too short to cut or too few processors are to be had
// for them; `processors` then holds those they run on.
std::vector<std::unique_ptr<Piece>> CutIntoPieces(std::span<const std::uint8_t> commands, const PieceOptions& options,
                                                  std::atomic<bool>& dac_seen, ProcessorShare& processors) {
  const std::size_t longest = commands.size() / std::max<std::size_t>(options.least_piece_bytes, 1);
  std::size_t wanted = std::min(options.most_pieces, longest);
  if (options.most_pieces == 0) {
    if (longest < kLeastPieces) return {};
    // A thread a piece, each on a processor no other holds.
    processors = ProcessorShare(std::min(kMostPieces, longest));
    wanted = processors.count();
    // Reading a piece's writes takes most of what decoding it does: two pieces gain nothing.
    if (wanted < kLeastPieces) return {};
  }
  std::vector<std::unique_ptr<Piece>> pieces;
  if (wanted < 2) return pieces;
  pieces.push_back(std::make_unique<Piece>(0, dac_seen));
  for (std::size_t k = 1; k < wanted; ++k) {
    const std::size_t cut = commands.size() / wanted * k;
    const std::size_t start = PieceStartAfter(commands, cut, commands.size() / wanted * (k + 1));
    if (start != 0) pieces.push_back(std::make_unique<Piece>(start, dac_seen));
  }
  for (std::size_t k = 0; k < pieces.size(); ++k)
    pieces[k]->end = k + 1 < pieces.size() ? pieces[k + 1]->start : commands.size();
  if (pieces.size() < 2) pieces.clear();
  return pieces;
}

// The writes of a piece, into what they leave in the registers; none past the DAC turned on.
void ReadChanges(Piece& piece, std::span<const std::uint8_t> commands, const std::string& file, bool last,
                 const std::atomic<bool>& dac_seen) {
  GymDecoder<ChangesWriter> decoder(file, piece.changes, piece.reading, piece.end, piece.start);
  for (std::size_t at = piece.start; at < piece.end;) {
    if (dac_seen.load(std::memory_order_relaxed)) return;
    const std::size_t to = std::min(piece.end, at + kReadBytes);
    auto fed = decoder.Feed(commands.subspan(at, to - at), to == piece.end);
    // A write cut off by the log's end is the last piece's error, told when it is decoded.
    if (!fed) return;
    at += *fed;
  }
  const std::uint64_t written_frames = decoder.frames();
  decoder.Finish();
  piece.frames = decoder.frames();
  piece.cut_after_frame = !last && decoder.frames() > written_frames;
}

// The registers each piece starts from, read off the writes of those before it; false where a
// piece did not end as the next one's parse began (the two never fell in) or the DAC played.
bool StartPieces(std::vector<std::unique_ptr<Piece>>& pieces, const std::atomic<bool>& dac_seen) {
  if (dac_seen.load(std::memory_order_relaxed)) return false;
  Ym2612Registers fm;
  Sn76489Registers psg;
  std::uint64_t frames = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& piece = *pieces[k];
    if (piece.failure || (k + 1 < pieces.size() && !piece.cut_after_frame)) return false;
    piece.fm = fm;
    piece.psg = psg;
    piece.position = frames * kSamplesPerFrame;
    piece.changes.fm.ApplyTo(fm);
    piece.changes.psg.ApplyTo(psg);
    frames += piece.frames;
  }
  return true;
}

void DecodePiece(Piece& piece, FaithfulInterpreter& interpreter, std::span<const std::uint8_t> commands,
                 const std::string& file, bool last) {
  GymDecoder<FaithfulInterpreter> decoder(file, interpreter, piece.decoding, commands.size(), piece.start);
  auto fed = decoder.Feed(commands.subspan(piece.start, piece.end - piece.start), true);
  if (!fed) {
    piece.error = fed.error();
    return;
  }
  decoder.Finish();
  if (last) interpreter.Finish();  // what the writes after the last frame left
  piece.strays = decoder.stray_bytes();
  piece.last_position = decoder.last_position();
}

}  // namespace

Result<std::size_t> DecodeFaithfully(LoadedLog& log, const std::string& file, FaithfulInterpreter& interpreter,
                              StatusLine& status, const PieceOptions& options) {
  const auto in_one = [&](StatusLine& shown) -> Result<std::size_t> {
    if (auto decoded = DecodeLog(log, file, interpreter, shown); !decoded) return decoded.error();
    return 1;
  };
  if (log.info.format != LogFormat::kGym || log.gzipped || log.packed_size != 0) return in_one(status);
  const std::span<const std::uint8_t> commands = log.commands();
  std::atomic<bool> dac_seen{false};
  ProcessorShare processors;
  std::vector<std::unique_ptr<Piece>> pieces = CutIntoPieces(commands, options, dac_seen, processors);
  if (pieces.empty()) {
    processors = ProcessorShare();
    return in_one(status);
  }
  if (auto chips = CheckGenesisChips(log.info, file); !chips) return chips.error();
  interpreter.Begin(log.info);

  // Each piece's writes are read first; when all are, the registers each starts from are
  // worked out, while the threads wait; then each piece is decoded.
  std::atomic<bool> all_threads{true};
  bool started = false;
  std::barrier meet(static_cast<std::ptrdiff_t>(pieces.size()),
                    [&]() noexcept { started = all_threads && StartPieces(pieces, dac_seen); });
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;
  const auto work = [&](std::size_t k) {
    Piece& piece = *pieces[k];
    const bool last = k + 1 == pieces.size();
    try {
      ReadChanges(piece, commands, file, last, dac_seen);
    } catch (...) {
      piece.failure = std::current_exception();
    }
    meet.arrive_and_wait();
    if (started) {
      try {
        FaithfulInterpreter* into = &interpreter;
        if (k != 0) {
          piece.resumed = std::make_unique<FaithfulInterpreter>(interpreter.spill());
          piece.resumed->Begin(log.info);
          piece.resumed->ResumeAt(piece.fm, piece.psg, piece.position);
          into = piece.resumed.get();
        }
        DecodePiece(piece, *into, commands, file, last);
      } catch (...) {
        piece.failure = std::current_exception();
      }
    }
    const std::lock_guard lock(mutex);
    ++done;
    finished.notify_one();
  };
  std::vector<std::thread> threads;
  threads.reserve(pieces.size());
  try {
    for (std::size_t k = 0; k < pieces.size(); ++k) threads.emplace_back(work, k);
  } catch (const std::system_error&) {
    // No thread to spare: those started must not wait at the barrier for the others.
    all_threads = false;
    for (std::size_t k = threads.size(); k < pieces.size(); ++k) meet.arrive_and_drop();
  }
  // Meanwhile the bytes decoded are shown, as far as the status line asks.
  std::uint64_t reported = 0;
  {
    std::uint64_t wanted = 1;
    std::unique_lock lock(mutex);
    while (done < threads.size()) {
      if (wanted > commands.size()) {
        finished.wait(lock, [&] { return done == threads.size(); });
        break;
      }
      finished.wait_for(lock, kProgressInterval);
      lock.unlock();
      // Both passes over each piece, read and decoded, as one.
      std::uint64_t reached = 0;
      for (const auto& piece : pieces)
        reached += piece->reading.Reached() + piece->decoding.Reached() - 2 * piece->start;
      reached /= 2;
      if (reached >= wanted && reached != reported) {
        wanted = status.ShowProgress(reached, commands.size());
        reported = reached;
      }
      lock.lock();
    }
  }
  for (std::thread& thread : threads) thread.join();
  processors = ProcessorShare();  // for the joining's tasks
  for (const auto& piece : pieces)
    if (piece->failure) std::rethrow_exception(piece->failure);
  if (!started) {
    OnwardStatus onward(status, reported);
    return in_one(onward);
  }
  for (const auto& piece : pieces)
    if (piece->error) return *piece->error;

  std::uint64_t frames = 0;
  std::uint64_t strays = 0;
  std::size_t decoded_in = pieces.size();
  if (interpreter.ResumableAfter()) {
    std::vector<FaithfulInterpreter*> resumed;
    for (const auto& piece : pieces) {
      if (piece->resumed) resumed.push_back(piece->resumed.get());
      frames += piece->frames;
      strays += piece->strays;
    }
    interpreter.Append(resumed);
    const std::uint64_t last = pieces.back()->last_position;
    if (last != 0 && last != reported) status.ShowProgress(last, commands.size());
  } else {
    // The writes are still compared where the first piece ends: the rest is decoded on from it,
    // the later pieces' records given up first.
    for (const auto& piece : pieces) piece->resumed.reset();
    OnwardStatus onward(status, reported);
    GymDecoder<FaithfulInterpreter> decoder(file, interpreter, onward, commands.size(), pieces[1]->start);
    if (auto fed = decoder.Feed(commands.subspan(pieces[1]->start), true); !fed) return fed.error();
    decoder.Finish();
    frames = pieces[0]->frames + decoder.frames();
    strays = pieces[0]->strays + decoder.stray_bytes();
    decoded_in = 1;
  }
  log.info.total_samples = frames * kSamplesPerFrame;
  detail::WarnGymStrays(strays, strays != commands.size(), log.info);
  if (auto whole = detail::CheckNotCutShort(log, file); !whole) return whole.error();
  return decoded_in;
}

}  // namespace korvane::faithful
