// A faithful conversion runs on the thread that calls it and needs no temporary file: every
// thread the process starts is counted here, where pthread_create is taken in front of libc's.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "conversion/convert_log.h"
#include "test_support.h"

namespace {

std::atomic<int> threads_started{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  ++threads_started;
  return create(thread, attr, start, arg);
}

namespace korvane {
namespace {

TEST(FaithfulConversion, StartsNoThreadAndNeedsNoTemporaryFolder) {
  const char* had = std::getenv("TMPDIR");
  const std::string kept = had != nullptr ? had : "";
  ::setenv("TMPDIR", "/nonexistent/korvane-nowhere", 1);
  // A GYM log, a gzipped VGM (inflated once), a VGM of streamed drums, each looped three times.
  for (const char* fixture : {"arrow-flash.gym", "genesis-song.vgz", "city-lights.vgm"}) {
    testing::SilentStatus status;
    FaithfulOptions options;
    options.loops = 3;
    const int before = threads_started;
    auto converted = ConvertLog({testing::ReadBytes(testing::FixturePath(fixture)), fixture}, MidiTarget::Memory(),
                                {.faithful = options}, status);
    ASSERT_TRUE(converted) << fixture << ": " << converted.error().Message();
    EXPECT_FALSE(converted->midi.empty()) << fixture;
    EXPECT_EQ(threads_started - before, 0) << fixture;
  }
  if (had != nullptr) ::setenv("TMPDIR", kept.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace korvane
