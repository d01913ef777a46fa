#include "conversion/gym_reader.h"

#include "conversion/fm_interpreter.h"
#include "io/read_file.h"

namespace korvane {

namespace {

// GYM command bytes.
constexpr std::uint8_t kFrame = 0x00;
constexpr std::uint8_t kPort0Write = 0x01;
constexpr std::uint8_t kPort1Write = 0x02;
constexpr std::uint8_t kPsgWrite = 0x03;
constexpr std::uint8_t kPort1Base = 4;  // port 1's channel registers address slots 4-6

void Show(StatusLine& status, std::string_view text) {
  status.SetText(text);
  status.ProcessPendingEvents();
}

}  // namespace

Result<void> ConvertGym(basKorvane& module, const std::string& path, StatusLine& status) {
  Show(status, kReadingGymText);
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.error();
  return ConvertGymBytes(module, std::move(*bytes), path, status);
}

Result<void> ConvertGymBytes(basKorvane& module, std::vector<std::uint8_t> bytes, const std::string& file,
                             StatusLine& status) {
  auto gym = ParseGym(std::move(bytes), file);
  if (!gym) return gym.error();
  module.GymData = std::move(gym->commands);
  module.Tags = std::move(gym->tags);
  Show(status, kConvertingGymText);
  return DecodeGymData(module, file, status);
}

Result<void> DecodeGymData(basKorvane& module, const std::string& file, StatusLine& status) {
  module.TrackData.Clear();
  module.PendingDelta = 0;

  const std::uint8_t* const data = module.GymData.data();
  const std::uint64_t length = module.GymData.size();
  std::uint64_t next_report = 0;  // the status line's wish, as a position counted from 1
  std::uint64_t reported = 0;
  std::uint64_t last = 0;  // position of the last byte the latest command consumed
  // Frames since the last write, kept out of the module so that a run of frames counts in a
  // register; a write hands them on before the interpreter reads PendingDelta.
  std::uint64_t frames = 0;
  for (std::uint64_t i = 0; i < length; ++i) {
    // Two branches, and none between frames and skipped bytes: game logs mix the commands too
    // irregularly for a jump table over the command byte to be predicted well.
    const std::uint8_t command = data[i];
    if (command == kPort0Write || command == kPort1Write) {
      if (length - i < 3) {
        return Error{file, "register write at byte " + std::to_string(i + 1) +
                               " is cut off by the end of the file (" + std::to_string(length) + " bytes)"};
      }
      module.PendingDelta += frames;
      frames = 0;
      InterpretWrite(module, data[i + 1], data[i + 2], command == kPort1Write ? kPort1Base : 0);
      i += 2;
    } else if (command == kPsgWrite) {
      ++i;  // the PSG's data byte is skipped unread, even past the end
    } else {
      frames += command == kFrame;
    }
    last = i + 1;
    if (last >= next_report) {
      next_report = status.ShowProgress(last, length);
      reported = last;
    }
  }
  module.PendingDelta += frames;
  if (last != reported) status.ShowProgress(last, length);
  return {};
}

}  // namespace korvane
