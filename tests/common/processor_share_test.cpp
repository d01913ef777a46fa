// The process's processors shared out: no more than there are, and each given back.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <utility>

#include "common/processor_share.h"

namespace korvane {
namespace {

constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

TEST(ProcessorShare, HandsOutNoMoreThanThereAreAndTakesEachBack) {
  const std::size_t processors = ProcessorShare::Processors();
  ASSERT_GE(processors, 1u);
  {
    ProcessorShare one(1);
    EXPECT_EQ(one.count(), 1u);
    ProcessorShare rest(kAll);
    EXPECT_EQ(rest.count(), processors - 1);
    EXPECT_EQ(ProcessorShare(1).count(), 0u);  // none left
    ProcessorShare moved(std::move(one));
    EXPECT_EQ(moved.count(), 1u);
    EXPECT_EQ(one.count(), 0u);  // NOLINT(bugprone-use-after-move): a moved share holds none
    moved = ProcessorShare();  // given back
    EXPECT_EQ(ProcessorShare(kAll).count(), 1u);
  }
  // All given back when the shares are gone.
  EXPECT_EQ(ProcessorShare(kAll).count(), processors);
  EXPECT_EQ(ProcessorShare(0).count(), 0u);
}

}  // namespace
}  // namespace korvane
