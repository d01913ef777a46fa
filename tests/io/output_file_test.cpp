// OutputFile into regular files: pieces, patches, refusals, names at the length limit, symlinks,
// kept permissions, and the registry a signal handler empties.
#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "io/rename_no_replace.h"
#include "io/temporary_registry.h"
#include "test_support.h"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const Bytes kOld = {'o', 'l', 'd', '\n'};

// Bytes 0, 1, 2, ... 255, 0, 1, ...: every piece differs from its neighbours.
Bytes Counting(std::size_t count, std::uint8_t first = 0) {
  Bytes bytes(count);
  // The cast wraps modulo 256, so Counting(10, 200) runs from 200 to 209, and in a longer run 255
  // is followed by 0.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// The entries of `folder` whose name begins with "." and ends with ".tmp".
Names Temporaries(const ScratchFolder& folder) {
  Names found;
  for (const std::string& name : folder.Entries()) {
    // Both ends of the name are tested, so a finished song.mid is not counted.
    if (name.starts_with(".") && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

// The hidden temporary files of a file system without O_TMPFILE.
class NamedTemporaries : public ::testing::Test {
 protected:
  void SetUp() override { OutputFile::AllowUnnamedTemporaries(false); }
  void TearDown() override { OutputFile::AllowUnnamedTemporaries(true); }
};

// Where the file system has O_TMPFILE, the file being written has no name at all: nothing a
// SIGKILL could leave behind. Replacing or not, it reaches the target whole at Commit.
TEST(OutputFile, AnUnnamedTemporaryShowsNowhereUntilCommit) {
  for (const bool replace : {true, false}) {
    ScratchFolder folder;
    const std::string path = (folder / "song.mid").string();
    if (replace) WriteBytes(path, kOld);
    auto file = OutputFile::Open(path, {.replace = replace});
    ASSERT_TRUE(file) << file.error().Message();
    ASSERT_TRUE(file->Write(Counting(100000)));
    ASSERT_TRUE(file->Finish());
    EXPECT_EQ(folder.Entries(), replace ? Names{"song.mid"} : Names{}) << replace;
    EXPECT_FALSE(file->Write(Counting(1))) << "a finished file takes no more bytes";
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(ReadBytes(path), Counting(100000));
    EXPECT_EQ(folder.Entries(), Names{"song.mid"});
  }
  // Without replace a file that appeared meanwhile is kept: the link itself refuses.
  ScratchFolder folder;
  const std::string path = (folder / "song.mid").string();
  auto file = OutputFile::Open(path, {.replace = false});
  ASSERT_TRUE(file && file->Write(Counting(10)));
  WriteBytes(path, kOld);
  auto committed = file->Commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind, korvane::ErrorKind::kExists);
  EXPECT_EQ(ReadBytes(path), kOld);
  EXPECT_EQ(folder.Entries(), Names{"song.mid"});
}

TEST_F(NamedTemporaries, PiecesAndAPatchReachTheTargetOnlyAtCommit) {
  ScratchFolder folder;
  const std::string path = (folder / "song.mid").string();
  WriteBytes(path, kOld);
  auto file = OutputFile::Open(path, {});
  ASSERT_TRUE(file) << file.error().Message();

  // 100 bytes, then 70,000 (more than the 64 KiB buffer at once), then 10 small ones.
  const Bytes head = Counting(100), middle = Counting(70000, 7), tail = Counting(10, 200);
  ASSERT_TRUE(file->Write(head));
  ASSERT_TRUE(file->Write(middle));
  for (std::uint8_t byte : tail) ASSERT_TRUE(file->Write(Bytes{byte}));
  EXPECT_EQ(file->size(), 70110u);
  ASSERT_TRUE(file->WriteAt(4, Bytes{0xAA, 0xBB}));                 // in the part already on disk
  ASSERT_TRUE(file->WriteAt(70108, Bytes{0xCC, 0xDD}));             // the last two bytes
  EXPECT_FALSE(file->WriteAt(70109, Bytes{0x00, 0x00}));            // one past the end
  EXPECT_EQ(file->size(), 70110u) << "a patch adds nothing";

  EXPECT_EQ(ReadBytes(path), kOld) << "nothing reaches the target before Commit";
  EXPECT_EQ(Temporaries(folder).size(), 1u);
  ASSERT_TRUE(file->Commit());

  Bytes expected = head;
  expected.insert(expected.end(), middle.begin(), middle.end());
  expected.insert(expected.end(), tail.begin(), tail.end());
  expected[4] = 0xAA, expected[5] = 0xBB, expected[70108] = 0xCC, expected[70109] = 0xDD;
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(folder.Entries(), Names{"song.mid"});
  EXPECT_FALSE(file->Write(head)) << "a committed file is spent";
  EXPECT_FALSE(file->Commit());
}

// What a picture of the file is drawn from: the finished bytes, the buffered tail and a patch
// included, read from the temporary (unnamed or hidden) before the target changes, and still
// whole once it is committed.
TEST(OutputFile, ReadBackGivesTheFinishedBytesBeforeAndAfterCommit) {
  for (const bool unnamed : {true, false}) {
    OutputFile::AllowUnnamedTemporaries(unnamed);
    ScratchFolder folder;
    const std::string path = (folder / "song.mid").string();
    WriteBytes(path, kOld);
    auto file = OutputFile::Open(path, {});
    ASSERT_TRUE(file) << file.error().Message();
    Bytes expected = Counting(70000, 3);
    ASSERT_TRUE(file->Write(expected));
    ASSERT_TRUE(file->Write(Counting(10, 100)));  // still in the buffer
    ASSERT_TRUE(file->WriteAt(2, Bytes{0xAA}));
    const Bytes tail = Counting(10, 100);
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected[2] = 0xAA;
    auto read = file->ReadBack();
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_EQ(Bytes(read->data(), read->data() + read->size()), expected) << unnamed;
    EXPECT_EQ(ReadBytes(path), kOld) << unnamed;
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(Bytes(read->data(), read->data() + read->size()), expected) << unnamed;
    EXPECT_FALSE(file->ReadBack()) << "a committed file is spent";
  }
  OutputFile::AllowUnnamedTemporaries(true);
}

TEST_F(NamedTemporaries, DroppedBeforeCommitLeavesTheOldFileAndNoTemporary) {
  ScratchFolder folder;
  const std::string path = (folder / "song.mid").string();
  WriteBytes(path, kOld);
  {
    auto file = OutputFile::Open(path, {});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write(Counting(200000)));
    // Moved twice: only the last owner removes the file, once.
    OutputFile moved = std::move(*file);
    OutputFile again = std::move(moved);
    EXPECT_EQ(Temporaries(folder).size(), 1u);
  }
  EXPECT_EQ(ReadBytes(path), kOld);
  EXPECT_EQ(folder.Entries(), Names{"song.mid"});
}

TEST_F(NamedTemporaries, WithoutReplaceAFileThatAppearsMeanwhileIsKept) {
  ScratchFolder folder;
  const std::string path = (folder / "song.mid").string();
  auto file = OutputFile::Open(path, {.replace = false});
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write(Counting(50)));
  WriteBytes(path, kOld);  // another program, during the conversion

  auto committed = file->Commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().Message(), path + ": already exists");
  EXPECT_EQ(committed.error().kind, korvane::ErrorKind::kExists);
  EXPECT_EQ(ReadBytes(path), kOld);
  file = OutputFile::Open(path, {.replace = true});  // the old object goes, its temporary with it
  EXPECT_EQ(Temporaries(folder).size(), 1u) << "only the new object's";

  auto refused = OutputFile::Open(path, {.replace = false});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), path + ": already exists");
  EXPECT_EQ(refused.error().kind, korvane::ErrorKind::kExists);
}

TEST(OutputFile, LinkInPlaceNeverReplaces) {
  // The way without renameat2's RENAME_NOREPLACE, tried directly: no file system here lacks it.
  ScratchFolder folder;
  WriteBytes(folder / "new", Bytes{1});
  WriteBytes(folder / "taken", kOld);
  const int fd = ::open(folder.path().c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(LinkInPlace(fd, "new", fd, "taken"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadBytes(folder / "taken"), kOld);
  EXPECT_EQ(LinkInPlace(fd, "new", fd, "free"), 0);
  EXPECT_EQ(RenameNoReplace(fd, "free", "taken"), -1);
  EXPECT_EQ(errno, EEXIST);
  ::close(fd);
  EXPECT_EQ(folder.Entries(), (Names{"free", "taken"}));
  EXPECT_EQ(ReadBytes(folder / "free"), Bytes{1});
}

TEST_F(NamedTemporaries, EveryNameThatFitsHasATemporaryThatFits) {
  const std::string two_byte = "\xC3\xA9";  // é
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"one byte", "a"},
      {"233 bytes: the temporary just fits uncut", std::string(233, 'a')},
      {"234 bytes: one byte cut", std::string(234, 'b')},
      {"255 bytes, the most", std::string(255, 'c')},
      {"255 bytes of two-byte characters and one more", [&] {
         std::string name;
         for (int i = 0; i < 127; ++i) name += two_byte;
         return name + "d";
       }()},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    const std::string path = (folder / c.name).string();
    auto file = OutputFile::Open(path, {});
    ASSERT_TRUE(file) << c.what << ": " << file.error().cause;
    const Names temporaries = Temporaries(folder);
    ASSERT_EQ(temporaries.size(), 1u) << c.what;
    const std::string& temporary = temporaries[0];
    EXPECT_LE(temporary.size(), 255u) << c.what;
    // "." and a start of the name that ends between characters, then ".", 16 digits and ".tmp".
    const std::string kept = temporary.substr(1, temporary.size() - 22);
    EXPECT_TRUE(c.name.starts_with(kept)) << c.what;
    EXPECT_TRUE(kept.size() == c.name.size() || (static_cast<unsigned char>(c.name[kept.size()]) & 0xC0) != 0x80)
        << c.what << ": cut inside a character";
    ASSERT_TRUE(file->Write(Counting(3)));
    ASSERT_TRUE(file->Commit()) << c.what;
    EXPECT_EQ(ReadBytes(path), Counting(3)) << c.what;
  }
}

TEST(OutputFile, ASymlinkLeadsToTheFileReplacedAndStays) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name -> what it points at
    const char* written;                                     // the file that gets the bytes
  } cases[] = {
      {"to a file in another folder", {{"song.mid", "sub/real.mid"}}, "sub/real.mid"},
      {"through two links", {{"song.mid", "hop"}, {"hop", "sub/real.mid"}}, "sub/real.mid"},
      {"absolute", {{"song.mid", "ABSOLUTE/sub/real.mid"}}, "sub/real.mid"},
      {"to nothing yet", {{"song.mid", "sub/new.mid"}}, "sub/new.mid"},
      {"relative to the link's own folder", {{"sub/link.mid", "real.mid"}}, "sub/real.mid"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    fs::create_directory(folder / "sub");
    WriteBytes(folder / "sub/real.mid", kOld);
    ::chmod((folder / "sub/real.mid").c_str(), 0640);
    // The pair is bound by value, because `to` may be rewritten below while `c` is const.
    for (auto [name, to] : c.links) {
      // The scratch folder's path is not known when the table is built, so "ABSOLUTE/" stands in
      // for it. Its 9 characters are dropped, and "sub/real.mid" is joined to the real folder.
      if (to.starts_with("ABSOLUTE/")) to = (folder / to.substr(9)).string();
      // Making a symlink does not look at its target, so "song.mid" can point at "hop" before
      // "hop" exists, and at sub/new.mid, which is not there at all.
      fs::create_symlink(to, folder / name);
    }
    // The first link listed is the one opened; further ones are stops on the way.
    const std::string link = (folder / c.links[0].first).string();
    auto file = OutputFile::Open(link, {});
    ASSERT_TRUE(file) << c.what << ": " << file.error().Message();
    ASSERT_TRUE(file->Write(Counting(5)));
    ASSERT_TRUE(file->Commit()) << c.what;

    // is_symlink looks at the link itself. A move onto the link's own path would have put a
    // regular file in its place, and the target in "sub" would still hold the old bytes.
    EXPECT_TRUE(fs::is_symlink(link)) << c.what << ": the link stays";
    EXPECT_EQ(ReadBytes(folder / c.written), Counting(5)) << c.what;
    EXPECT_EQ(ReadBytes(link), Counting(5)) << c.what;
    // Only real.mid existed before with mode 0640; sub/new.mid has no earlier permissions to keep.
    if (std::string(c.written) == "sub/real.mid") {
      struct stat info;
      ASSERT_EQ(::stat((folder / c.written).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u) << c.what << ": the old permission bits";
    }
  }
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionsAndOwner) {
  ScratchFolder folder;
  const std::string path = (folder / "song.mid").string();
  const bool root = ::geteuid() == 0;
  struct Case {
    mode_t mode;
    uid_t owner;
    gid_t group;
  } cases[] = {{0600, 0, 0}, {0444, 0, 0}, {0755, 4321, 8765}};
  for (const Case& c : cases) {
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // Without root the file already belongs to the user running the test, so the expected ids are
    // that user's own and the table's are ignored.
    const uid_t owner = root ? c.owner : ::geteuid();
    const gid_t group = root ? c.group : ::getegid();
    if (root) {
      ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    }
    auto file = OutputFile::Open(path, {});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write(Counting(9)));
    // Mode 0444 must not stop the replacement: the new file is moved over the old name, which
    // needs write permission on the folder rather than on the file.
    ASSERT_TRUE(file->Commit());
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask 07777 drops the file type from st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << c.mode;
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
  }
  // The skip comes after the loop, so the permission bits are checked for ordinary users as well
  // before the test is reported as skipped.
  if (!root) GTEST_SKIP() << "the owner part needs root, who may give files away";
}

TEST(OutputFile, WhatKeepsAWriteFromStartingIsToldAtOpen) {
  ScratchFolder folder;
  fs::create_directory(folder / "album");
  fs::create_directory_symlink("album", folder / "link");
  WriteBytes(folder / "file", kOld);
  const std::string base = folder.path().string();
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {base + "/none/x.mid", base + "/none/x.mid: the folder " + base + "/none does not exist"},
      {base + "/album", base + "/album: is a folder, not a file"},
      {base + "/link", base + "/link: is a folder, not a file"},  // not "already exists"
      {base + "/file/x.mid", base + "/file/x.mid: " + base + "/file is not a folder"},
      {"", "(no name): no output file was given"},
  };
  for (const Case& c : cases) {
    auto file = OutputFile::Open(c.path, {.replace = false});
    ASSERT_FALSE(file) << c.path;
    EXPECT_EQ(file.error().Message(), c.message);
    EXPECT_EQ(file.error().kind, korvane::ErrorKind::kOther) << c.path;
  }
  EXPECT_EQ(folder.Entries(), (Names{"album", "file", "link"}));
}

TEST_F(NamedTemporaries, TheRegistryRemovesTheFilesBeingWrittenAndForgetsCommittedOnes) {
  ScratchFolder folder;
  auto committed = OutputFile::Open((folder / "done.mid").string(), {});
  auto pending = OutputFile::Open((folder / "song.mid").string(), {});
  ASSERT_TRUE(committed && pending);
  ASSERT_TRUE(committed->Write(Counting(4)));
  ASSERT_TRUE(committed->Commit());
  ASSERT_TRUE(pending->Write(Counting(4)));
  ASSERT_EQ(Temporaries(folder).size(), 1u);

  // What the handler of SIGINT does, in a child: afterwards no temporary may be made, and the
  // tests that follow in this process still make theirs.
  const pid_t child = ::fork();
  if (child == 0) {
    RemoveRegisteredTemporaries();
    const bool refused = !OutputFile::Open((folder / "late.mid").string(), {});
    ::_exit(refused ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a temporary made once the process was ending";

  EXPECT_EQ(folder.Entries(), Names{"done.mid"}) << "the committed file is no longer a temporary";
  EXPECT_FALSE(pending->Commit()) << "its file is gone";
}

TEST(TemporaryRegistry, RemovalWaitsForACreationUnderWay) {
  ScratchFolder folder;
  const pid_t child = ::fork();
  if (child == 0) {
    // A creation begins and registers its name, then the cleanup starts while the file is not
    // made yet: the cleanup must wait for it, and then remove it.
    if (!BeginTemporaryCreation()) ::_exit(2);
    const int folder_fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    // The name is registered before the file exists, so there is no moment at which a file is on
    // disk and unknown to the cleanup.
    RegisterTemporary(folder_fd, ".late.tmp");
    std::thread creator([&] {
      // The pause gives the main thread time to enter the cleanup while the file is still missing.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::close(::openat(folder_fd, ".late.tmp", O_WRONLY | O_CREAT | O_EXCL, 0600));
      // This ends the creation that the cleanup is waiting for; by then the file exists and can be
      // removed.
      EndTemporaryCreation();
    });
    // A cleanup that did not wait would try to remove a name not yet on disk, and the file made
    // some 50 ms later would stay.
    RemoveRegisteredTemporaries();
    // The join must come before _exit. If the cleanup returned early and the process ended at
    // once, the file would never be made and the test would pass for the wrong reason.
    creator.join();
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit code 2 would mean that the creation was refused at the start, so an empty folder would
  // prove nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(folder.Entries(), Names{}) << "a file made during the cleanup outlived it";
}

}  // namespace
}  // namespace korvane::testing
