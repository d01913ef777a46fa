// Resident memory of the window around one classic conversion, clicked as a user clicks it:
// before the conversion, at its peak, and once it is over. Each input is converted in a fresh
// process (offscreen unless told otherwise), which reads its own figures from /proc.
//   usage: window_memory_bench [FOLDER]   (FOLDER for the made-up inputs; the system's temporary folder by default)
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostile_inputs.h"
#include "window_driver.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr const char* kWindow = "--window";  // the child's arguments: --window NAME LOG MIDI

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return -1;
}

// From now on VmHWM is the peak from here, not from the process's start.
bool ResetPeak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

int ConvertInWindow(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bool failed = false;
  const auto window = korvane::bench::ReadyWindow(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), failed);
  if (!window) return 1;
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const double before = StatusMiB("VmRSS");
  const bool reset = ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  korvane::bench::Convert(*window);
  QCoreApplication::processEvents();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = StatusMiB("VmHWM");
  const double after = StatusMiB("VmRSS");
  std::printf("%-36s %-10s %9.1f %9.1f%s %9.1f %9.1f %9.1f %7.2f s\n", argv[2], failed ? "failed" : "converted", before,
              peak, reset ? " " : "*", after, peak - before, after - before, seconds);
  return failed ? 1 : 0;
}

void Measure(const char* name, const std::filesystem::path& log, const std::filesystem::path& midi) {
  std::filesystem::remove(midi);
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/proc/self/exe", "window_memory_bench", kWindow, name, log.c_str(), midi.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("%-36s did not convert\n", name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == kWindow) return ConvertInWindow(argc, argv);
  const std::filesystem::path folder =
      std::filesystem::path(argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string()) /
      ("korvane-window-memory-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  const auto drums = folder / "drums-256MiB.vgz";
  {
    const std::vector<std::uint8_t> vgz = korvane::testing::DrumVgz(256 * kMiB);
    std::ofstream(drums, std::ios::binary).write(reinterpret_cast<const char*>(vgz.data()), vgz.size());
  }
  const auto frames = folder / "frames-1GiB.gym";
  korvane::testing::WriteSparseFile(frames, kGiB, {0x01, 0x28, 0x00});
  const std::string drums_name =
      ".vgz of drums, " + std::to_string(std::filesystem::file_size(drums) / 1024) + " KiB";

  std::printf("resident memory of the window, MiB (* peak since the process started)\n");
  std::printf("%-36s %-10s %9s %9s  %9s %9s %9s %9s\n", "input", "outcome", "before", "peak", "after", "peak-bef",
              "after-bef", "time");
  Measure(drums_name.c_str(), drums, folder / "drums.mid");
  Measure("1 GiB of frames, then a key-off", frames, folder / "frames.mid");
  const auto midi_size = [&](const char* name) {
    std::error_code error;
    return std::filesystem::file_size(folder / name, error) / 1e9;
  };
  std::printf("MIDI files: %.2f GB, %.2f GB\n", midi_size("drums.mid"), midi_size("frames.mid"));
  std::filesystem::remove_all(folder);
  return 0;
}
