// The causes the command line gives for the system's errors: its own words, in one form.
#include "common/errno_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace korvane {
namespace {

TEST(ErrnoText, CommonCausesInPlainWords) {
  struct Case {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "no such file or folder"},
      // The system's words were "Too many open files" and "Too many levels of symbolic links".
      {EMFILE, "this program has too many files open (see ulimit -n)"},
      {ENFILE, "the system has too many files open"},
      {ELOOP, "the path goes through too many symbolic links (a loop of them?)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrnoText(c.error), c.text) << c.error;
}

TEST(ErrnoText, TheSystemsTextForTheRestStartsWithASmallLetter) {
  // Messages read "FILE: cannot be opened: CAUSE": a capital would start a sentence within one.
  for (const int error : {EHOSTDOWN, ENOLINK, EILSEQ}) {
    std::string expected = std::strerror(error);
    ASSERT_TRUE(std::isupper(static_cast<unsigned char>(expected[0]))) << expected;
    expected[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(expected[0])));
    EXPECT_EQ(ErrnoText(error), expected);
  }
}

}  // namespace
}  // namespace korvane
