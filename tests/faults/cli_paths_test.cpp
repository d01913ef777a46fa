// Paths reach the file system as they are: characters a shell would act on are only characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fault_support.h"

namespace korvane::testing {
namespace {

using cli_testing::StartCli;
using cli_testing::WaitFor;

using testing::kSmallLogMidi;

TEST(CliPaths, ShellCharactersInNamesAreOnlyCharacters) {
  struct Case {
    std::string input;
    std::string output;  // empty: the name the program derives, given as `derived`
    std::string derived;
  };
  const Case cases[] = {
      {"song $(touch pwned).gym", "", "song $(touch pwned).mid"},
      {"a;touch pwned;`touch pwned` & | > <.gym", "", "a;touch pwned;`touch pwned` & | > <.mid"},
      {"it's \"quoted\" *?[a].gym", "out $HOME \\ \n newline.mid", ""},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    WriteBytes(folder / c.input, ReadBytes(FixturePath("small-log.gym")));
    std::vector<std::string> args = {"--quiet", c.input};
    if (!c.output.empty()) args = {"--quiet", "--output", c.output, c.input};
    ASSERT_EQ(WaitFor(StartCli(args, folder.path())), 0) << c.input;

    const std::string output = c.output.empty() ? c.derived : c.output;
    EXPECT_EQ(ReadBytes(folder / output), kSmallLogMidi) << output;
    std::vector<std::string> expected = {c.input, output};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Entries(), expected) << c.input;
  }
}

}  // namespace
}  // namespace korvane::testing
