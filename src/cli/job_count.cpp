#include "cli/job_count.h"

#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace korvane {

namespace {

// A file waits about as long for the disk to keep its output as it takes to convert, so a few
// processors are kept busy by more files than they are; past about 8 the disk is the limit.
constexpr unsigned kLeastDefaultJobs = 8;
// Open at once for one conversion: the output's temporary file and its folder, the input while
// it is mapped, and at the end the patches' folder, the temporary folder they wait in and the
// one patch file being written (--patches).
constexpr rlim_t kDescriptorsPerJob = 6;
// The standard streams, /dev/null, a folder looked at while outputs are told apart, and room.
constexpr rlim_t kDescriptorsBesideJobs = 16;

}  // namespace

unsigned JobCount(unsigned asked) {
  const unsigned wanted = asked != 0 ? asked : std::max(std::thread::hardware_concurrency(), kLeastDefaultJobs);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  const rlim_t room = limit.rlim_cur > kDescriptorsBesideJobs ? limit.rlim_cur - kDescriptorsBesideJobs : 0;
  const rlim_t allowed = std::max<rlim_t>(room / kDescriptorsPerJob, 1);
  return static_cast<unsigned>(std::min<rlim_t>(wanted, allowed));
}

}  // namespace korvane
