// Writes the faithful files of the real logs and the made one into a folder, for the tests that
// hand them to real MIDI clients; beside each NAME.mid, NAME.seconds holds the log's length.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "conversion/convert_log.h"
#include "game_like_log.h"
#include "test_support.h"

namespace {

bool Write(const std::vector<std::uint8_t>& log, const std::string& name, const std::filesystem::path& folder) {
  korvane::testing::SilentStatus status;
  const std::string stem = std::filesystem::path(name).stem().string();
  auto converted = korvane::ConvertLog({log, name}, korvane::MidiTarget::File((folder / (stem + ".mid")).string()),
                                       {.faithful = korvane::FaithfulOptions{}}, status);
  if (!converted) {
    std::cerr << converted.error().Message() << '\n';
    return false;
  }
  std::ofstream(folder / (stem + ".seconds")) << converted->info.total_samples / double(korvane::kSampleRate) << '\n';
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_faithful_files FOLDER\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  bool ok = Write(korvane::faithful::testing::GameLikeLog(), "game-like.gym", folder);
  for (const char* fixture : {"arrow-flash.gym", "genesis-song.vgz"}) {
    const std::string path = korvane::testing::FixturePath(fixture);
    if (std::filesystem::exists(path)) ok = Write(korvane::testing::ReadBytes(path), fixture, folder) && ok;
  }
  return ok ? 0 : 1;
}
