// OutputFileSet alone: files kept aside until all are written, moved together, nothing left behind.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

TEST(OutputFileSet, NothingAppearsBeforeTheCommitAndNothingStaysWithout) {
  ScratchFolder folder;
  WriteBytes(folder / "b", kOld);
  {
    auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
    ASSERT_TRUE(set) << set.error().Message();
    ASSERT_TRUE(set->Add("a", kNew));
    ASSERT_TRUE(set->Add("b", kNew));
    EXPECT_EQ(folder.Entries().size(), 2u);  // "b" and the hidden folder they wait in
    EXPECT_EQ(ReadBytes(folder / "b"), kOld);
  }  // dropped: a conversion that failed
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"b"});
  EXPECT_EQ(ReadBytes(folder / "b"), kOld);

  auto set = OutputFileSet::Open(folder.path().string(), {.replace = true});
  ASSERT_TRUE(set && set->Add("a", kNew) && set->Add("b", kNew));
  ASSERT_TRUE(set->Commit());
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadBytes(folder / "b"), kNew);
  EXPECT_FALSE(set->Commit());  // spent
}

TEST(OutputFileSet, WithoutReplaceAFileMadeMeanwhileStopsTheMoves) {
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
  EXPECT_EQ(ReadBytes(folder / "taken"), kOld);
}

TEST(OutputFileSet, OnlyPlainFilesAreReplaced) {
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

TEST(OutputFileSet, ASignalsCleanupRemovesTheWaitingFolder) {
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

}  // namespace
}  // namespace korvane
