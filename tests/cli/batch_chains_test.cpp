// Inputs that write a file in common are worked one after another, in input order.
#include <gtest/gtest.h>

#include "cli/batch.h"

namespace korvane {
namespace {

TEST(ChainsByKeys, InputsSharingAnyFileShareAChain) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> keys;
    std::vector<Chain> chains;
  };
  const Case cases[] = {
      {"apart", {{"a"}, {"b"}, {"c"}}, {{0}, {1}, {2}}},
      {"one MIDI file", {{"m"}, {"n"}, {"m"}}, {{0, 2}, {1}}},
      // Two logs of one name: their MIDI files apart, their patch files alike.
      {"one stem of patch files", {{"a.mid", "p song"}, {"b.mid", "p song"}, {"c.mid", "p other"}}, {{0, 1}, {2}}},
      // 0 and 2 through their MIDI file, 2 and 3 through their patches: one chain, in order.
      {"linked through a third", {{"m", "p x"}, {"n", "p y"}, {"m", "p z"}, {"o", "p z"}}, {{0, 2, 3}, {1}}},
      // Joined late: 3 links the chain of 0 with the one of 1.
      {"two chains joined", {{"a"}, {"b"}, {"c"}, {"a", "b"}}, {{0, 1, 3}, {2}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChainsByKeys(c.keys), c.chains) << c.what;
}

}  // namespace
}  // namespace korvane
