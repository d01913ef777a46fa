// OutputFile into what is not a regular file: written into through a spool, never replaced.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "io/output_file.h"
#include "test_support.h"

namespace korvane::testing {
namespace {

// A file of more than one spool chunk, patched at its start as a MIDI track's length is.
Bytes Written() {
  // The length is more than twice ReadAll's 65,536-byte buffer, so reads, too, take several
  // rounds. The values repeat every 256 bytes (i * 7 modulo 256), and the pattern alone would give
  // byte 0 the value 0: 0x42 there can only come from the patch.
  Bytes bytes(150000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  bytes[0] = 0x42;
  return bytes;
}

// Sends byte 0 as 0 and patches it to 0x42 afterwards. A pipe or socket cannot be rewound, so the
// other end sees Written() only if the patch lands before the first byte leaves.
Result<void> WriteAndCommit(const std::string& path) {
  auto file = OutputFile::Open(path, {.replace = false});  // not replacing is no obstacle
  if (!file) return file.error();
  Bytes bytes = Written();
  bytes[0] = 0;
  if (auto written = file->Write(bytes); !written) return written;
  if (auto patched = file->WriteAt(0, Bytes{0x42}); !patched) return patched;
  return file->Commit();
}

// Reads until end of file; an error ends the loop the same way, and the comparison with Written()
// then shows the short result. On a pipe the end comes only once every writing descriptor is
// closed.
Bytes ReadAll(int fd) {
  Bytes bytes;
  std::uint8_t buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

// lstat looks at the entry itself, not at what a link points to. The 0 of a failure equals none of
// the file types compared with.
mode_t TypeOf(const std::filesystem::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

TEST(SpecialOutput, AFifoIsWrittenIntoAndStaysAFifo) {
  ScratchFolder folder;
  const auto fifo = folder / "pipe.mid";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes read;
  // Opening a FIFO blocks until its other side is opened too, so reader and writer need a thread
  // each.
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for the writer's open
    read = ReadAll(fd);
    ::close(fd);
  });
  // The result is kept and asserted only after join(): an ASSERT that returned while the thread is
  // still joinable would end the whole test program.
  auto result = WriteAndCommit(fifo.string());
  reader.join();
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(read, Written());
  EXPECT_EQ(TypeOf(fifo), static_cast<mode_t>(S_IFIFO));
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"pipe.mid"});
}

TEST(SpecialOutput, ADeviceIsWrittenIntoAndStaysADevice) {
  ScratchFolder folder;
  const auto device = folder / "nulldev";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "mknod of a null device needs root: " << std::strerror(errno);
  // The null device discards what it is given, so success, the type and the folder's entries are
  // all there is to check.
  ASSERT_TRUE(WriteAndCommit(device.string()));
  EXPECT_EQ(TypeOf(device), static_cast<mode_t>(S_IFCHR)) << "a device must never become a regular file";
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"nulldev"});
}

TEST(SpecialOutput, ASocketGetsTheBytesOverAConnection) {
  ScratchFolder folder;
  const auto path = folder / "listener";
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and at most its size less one is copied, which keeps a NUL at the end.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the writer runs, so its connection is queued even if the thread has
  // not reached accept() yet.
  ASSERT_EQ(::listen(server, 1), 0);
  Bytes read;
  std::thread acceptor([&] {
    const int connection = ::accept(server, nullptr, nullptr);
    read = ReadAll(connection);
    ::close(connection);
  });
  auto result = WriteAndCommit(path.string());
  acceptor.join();
  ::close(server);
  ASSERT_TRUE(result) << result.error().Message();
  EXPECT_EQ(read, Written());
  EXPECT_EQ(TypeOf(path), static_cast<mode_t>(S_IFSOCK));
}

TEST(SpecialOutput, DashIsStandardOutput) {
  ScratchFolder folder;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Only the child's standard output is redirected. It leaves through _exit, so the parent's test
  // state and buffered output are not run or flushed a second time.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    ::_exit(WriteAndCommit("-") ? 0 : 1);
  }
  ::close(ends[1]);
  // The parent has closed its own writing end, or this read would never end. It must come before
  // waitpid: a child blocked on a full pipe would never exit.
  const Bytes read = ReadAll(ends[0]);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read, Written());
}

TEST(SpecialOutput, AClosedPipeIsAWriteErrorNamingStandardOutput) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // The reading end is closed before the fork, so neither process holds one and the child's write
  // must fail.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    ::dup2(ends[1], STDOUT_FILENO);
    // With SIGPIPE ignored the write returns an error; otherwise the signal would kill the child
    // before it could compare the message.
    auto result = WriteAndCommit("-");
    const bool told = !result && result.error().Message() ==
                                     "standard output: cannot be written: the reading end of the pipe is closed";
    ::_exit(told ? 0 : 1);
  }
  ::close(ends[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace korvane::testing
