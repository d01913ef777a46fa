#include "io/temporary_registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace korvane {

namespace {

// A fixed table, no allocation and no lock: a signal handler may read it at any moment, even
// while another thread is in the middle of registering a file.
constexpr int kSlots = 512;

enum SlotState : int { kFree, kFilling, kInUse };

// A folder's descriptor and a name, not a path: 512 slots take 135 KB, not the 2 MB of PATH_MAX
// each (a whole huge page, resident once touched).
struct Slot {
  std::atomic<int> state{kFree};
  int folder_fd = -1;
  bool is_folder = false;
  char name[NAME_MAX + 1];
};

Slot slots[kSlots];

std::atomic<bool> ending{false};   // the process is ending: no temporary may be created
std::atomic<int> creating{0};      // creations between Begin and End

// How long the handler waits for creations under way: one may be on the handler's own thread,
// interrupted, and would wait for ever.
constexpr int kCreationWaits = 200;
constexpr long kCreationWaitNanoseconds = 1'000'000;

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only read lock-free atomics");

int Register(int folder_fd, const char* name, bool is_folder) {
  const std::size_t length = std::strlen(name);
  if (length > NAME_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    slots[i].folder_fd = folder_fd;
    slots[i].is_folder = is_folder;
    std::memcpy(slots[i].name, name, length + 1);
    slots[i].state.store(kInUse, std::memory_order_release);
    return i;
  }
  return -1;
}

// The folder's files, then the folder, with nothing but system calls: getdents64 in place of
// readdir, which may allocate.
void RemoveFolder(int parent_fd, const char* name) {
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    alignas(8) static char entries[4096];
    for (long got; (got = ::syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0;) {
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        const char* entry_name = entry->d_name;
        const bool dots = entry_name[0] == '.' && (entry_name[1] == 0 || (entry_name[1] == '.' && entry_name[2] == 0));
        if (!dots) ::unlinkat(fd, entry_name, 0);
        at += entry->d_reclen;
      }
    }
    ::close(fd);
  }
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

}  // namespace

int RegisterTemporary(int folder_fd, const char* name) { return Register(folder_fd, name, false); }

int RegisterTemporaryFolder(int folder_fd, const char* name) { return Register(folder_fd, name, true); }

void UnregisterTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  slots[slot].state.store(kFree, std::memory_order_release);
}

bool BeginTemporaryCreation() {
  creating.fetch_add(1);
  if (!ending.load()) return true;
  creating.fetch_sub(1);
  return false;
}

void EndTemporaryCreation() { creating.fetch_sub(1); }

void RemoveRegisteredTemporaries() {
  ending.store(true);
  // A creation that has begun registered its name first: once it ends, its file is in the table.
  for (int wait = 0; wait < kCreationWaits && creating.load() != 0; ++wait) {
    const timespec pause{0, kCreationWaitNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != kInUse) continue;
    if (slot.is_folder) RemoveFolder(slot.folder_fd, slot.name);
    else ::unlinkat(slot.folder_fd, slot.name, 0);
  }
}

}  // namespace korvane
