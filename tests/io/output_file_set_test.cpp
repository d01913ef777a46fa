// OutputFileSet alone: files kept aside until all are written, moved together, nothing left behind.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "io/output_file.h"
#include "io/output_file_set.h"
#include "io/temporary_registry.h"
#include "test_support.h"

namespace korvane {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

const Bytes kNew = {'n', 'e', 'w'};
const Bytes kOld = {'o', 'l', 'd'};

// Whether files made in `folder` can wait unnamed: the file system has O_TMPFILE.
bool TakesUnnamedFiles(const ScratchFolder& folder) {
  const int fd = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::access("/proc/self/fd", X_OK) == 0;
}

std::string Numbered(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "f%03d", i);
  return name;
}

// Each case both ways: unnamed files where the file system allows them, and the hidden folder
// of one that does not.
class OutputFileSetBothWays : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { OutputFile::AllowUnnamedTemporaries(GetParam()); }
  void TearDown() override { OutputFile::AllowUnnamedTemporaries(true); }
  bool Unnamed(const ScratchFolder& folder) const { return GetParam() && TakesUnnamedFiles(folder); }
};

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileSetBothWays, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "HiddenFolder"; });

TEST_P(OutputFileSetBothWays, NothingAppearsBeforeTheCommitAndNothingStaysWithout) {
  ScratchFolder folder;
  WriteBytes(folder / "b", kOld);
  {
    auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
    ASSERT_TRUE(set) << set.error().Message();
    ASSERT_TRUE(set->Add("a", kNew));
    ASSERT_TRUE(set->Add("b", kNew));
    // "b", and the hidden folder they wait in unless they are unnamed
    EXPECT_EQ(folder.Entries().size(), Unnamed(folder) ? 1u : 2u);
    EXPECT_EQ(ReadBytes(folder / "b"), kOld);
  }  // dropped: a conversion that failed
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"b"});
  EXPECT_EQ(ReadBytes(folder / "b"), kOld);

  auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
  ASSERT_TRUE(set && set->Add("a", kNew) && set->Add("b", kNew));
  ASSERT_TRUE(set->Commit());
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadBytes(folder / "a"), kNew);
  EXPECT_EQ(ReadBytes(folder / "b"), kNew);
  EXPECT_FALSE(set->Commit());  // spent
}

TEST_P(OutputFileSetBothWays, WithoutReplaceAFileMadeMeanwhileStopsTheMoves) {
  ScratchFolder folder;
  WriteBytes(folder / "old", kOld);
  auto set = OutputFileSet::Open(folder.path().string(), {.replace = false});
  ASSERT_TRUE(set);
  auto refused = set->Add("old", kNew);  // told at once
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), (folder / "old").string() + ": already exists");
  EXPECT_EQ(refused.error().kind, korvane::ErrorKind::kExists);
  ASSERT_TRUE(set->Add("first", kNew));
  ASSERT_TRUE(set->Add("taken", kNew));
  ASSERT_TRUE(set->Add("last", kNew));
  WriteBytes(folder / "taken", kOld);  // another program's, after the check
  auto moved = set->Commit();
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().Message(), (folder / "taken").string() + ": already exists");
  EXPECT_EQ(moved.error().kind, korvane::ErrorKind::kExists);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"first", "old", "taken"}));
  EXPECT_EQ(ReadBytes(folder / "first"), kNew);
  EXPECT_EQ(ReadBytes(folder / "taken"), kOld);
}

TEST_P(OutputFileSetBothWays, OnlyPlainFilesAreReplaced) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "dir");
  std::filesystem::create_symlink("elsewhere", folder / "link");
  auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
  ASSERT_TRUE(set);
  for (const char* name : {"dir", "link"}) {
    auto refused = set->Add(name, kNew);
    ASSERT_FALSE(refused) << name;
    EXPECT_NE(refused.error().cause.find("is not a plain file"), std::string::npos) << refused.error().Message();
  }
}

TEST_P(OutputFileSetBothWays, AReplacedFileKeepsItsPermissionBits) {
  ScratchFolder folder;
  WriteBytes(folder / "kept", kOld);
  std::filesystem::permissions(folder / "kept", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
  ASSERT_TRUE(set && set->Add("kept", kNew));
  ASSERT_TRUE(set->Commit());
  EXPECT_EQ(ReadBytes(folder / "kept"), kNew);
  EXPECT_EQ(std::filesystem::status(folder / "kept").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
}

TEST_P(OutputFileSetBothWays, ASignalsCleanupLeavesNothing) {
  // In a child, whose registry is its own: the files wait, the handler's cleanup runs.
  ScratchFolder folder;
  const pid_t child = ::fork();
  if (child == 0) {
    auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
    const bool added = set && set->Add("a", kNew) && set->Add("b", kNew);
    RemoveRegisteredTemporaries();
    ::_exit(added ? 0 : 1);  // as the handler ends the process: no destructor runs
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(folder.Entries().empty());
}

// SIGKILL runs no cleanup at all: only files that have no name are sure to go with the process.
TEST(OutputFileSet, AnEndWithoutAnyCleanupLeavesNothingWhereFilesWaitUnnamed) {
  ScratchFolder folder;
  if (!TakesUnnamedFiles(folder)) GTEST_SKIP() << "the file system has no O_TMPFILE";
  const pid_t child = ::fork();
  if (child == 0) {
    auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
    const bool added = set && set->Add("a", kNew) && set->Add("b", kNew);
    ::_exit(added ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(folder.Entries().empty());
}

// Past the bound of open unnamed files the rest wait in the hidden folder, and the moves still
// go in the order the files were added: a name taken meanwhile stops them there, whichever way
// its file waited.
TEST(OutputFileSet, PastTheBoundOfOpenFilesTheRestWaitInAHiddenFolderInOrder) {
  constexpr int kFiles = static_cast<int>(OutputFileSet::kMostUnnamedFiles) + 40;
  for (const int taken : {100, kFiles - 10}) {
    ScratchFolder folder;
    if (!TakesUnnamedFiles(folder)) GTEST_SKIP() << "the file system has no O_TMPFILE";
    auto set = OutputFileSet::Open(folder.path().string(), {.replace = false});
    ASSERT_TRUE(set);
    for (int i = 0; i < kFiles; ++i) {
      const Bytes bytes = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
      ASSERT_TRUE(set->Add(Numbered(i), bytes)) << i;
      const bool past_bound = i >= static_cast<int>(OutputFileSet::kMostUnnamedFiles);
      ASSERT_EQ(folder.Entries().size(), past_bound ? 1u : 0u) << i;  // the hidden folder, once needed
    }
    WriteBytes(folder / Numbered(taken), kOld);
    auto moved = set->Commit();
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().Message(), (folder / Numbered(taken)).string() + ": already exists");
    std::vector<std::string> expected;
    for (int i = 0; i <= taken; ++i) expected.push_back(Numbered(i));
    EXPECT_EQ(folder.Entries(), expected) << taken;
    for (int i = 0; i < taken; ++i)
      EXPECT_EQ(ReadBytes(folder / Numbered(i)), (Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)}));
    EXPECT_EQ(ReadBytes(folder / Numbered(taken)), kOld);
  }
}

}  // namespace
}  // namespace korvane
