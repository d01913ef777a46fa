/*
 * Forks, re-executes the running binary in the child, then turns the child's exit status and
 * resource usage into one printed table row.
 */
#include "child_measure.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace korvane::bench {

void Measure(const char* name, const std::filesystem::path& input, const std::filesystem::path& output,
             const std::filesystem::path& picture) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (picture.empty()) {
      ::execl("/proc/self/exe", "limits_bench", kConvert, input.c_str(), output.c_str(), nullptr);
    } else {
      ::execl("/proc/self/exe", "limits_bench", kPreview, input.c_str(), output.c_str(), picture.c_str(), nullptr);
    }
    ::_exit(127);
  }
  int wait_status = 0;
  // wait4 reports this child alone; getrusage's figure for children would keep the largest peak of
  // all earlier runs.
  rusage usage{};
  ::wait4(child, &wait_status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 127 is the child's own exit after a failed exec; a death by signal has no exit status, so it
  // is tested first.
  const char* outcome = !WIFEXITED(wait_status)            ? "crashed"
                        : WEXITSTATUS(wait_status) == 0   ? "converted"
                        : WEXITSTATUS(wait_status) == 127 ? "not run"
                                                          : "refused";
  // Linux gives ru_maxrss in KiB. With their units the numbers fill 12 and 10 columns, as in the
  // callers' headings.
  std::printf("%-44s %-10s %8.1f MiB %8.2f s", name, outcome, usage.ru_maxrss / 1024.0, seconds);
  std::error_code error;
  constexpr double kMiB = 1 << 20;
  if (!picture.empty()) std::printf("  picture %.1f MiB", static_cast<double>(std::filesystem::file_size(picture, error)) / kMiB);
  std::printf("\n");
}

}  // namespace korvane::bench
