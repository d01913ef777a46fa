#include "io/input_bytes.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace korvane {

namespace {

// The mappings the SIGBUS handler may mend: a file truncated by another program while it is
// mapped raises SIGBUS on its lost pages, which must not end a program that only reads it.
struct MappedRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr std::size_t kMappedRanges = 256;  // beyond that, files are read instead
std::array<MappedRange, kMappedRanges> g_ranges;
struct sigaction g_previous_bus {};
std::uintptr_t g_page_size = 4096;  // read once, outside the handler

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (MappedRange& range : g_ranges) {
    if (address >= range.begin.load() && address < range.end.load()) {
      // A page of zeros where the lost page was; the read that faulted then goes on.
      void* at = reinterpret_cast<void*>(address & ~(g_page_size - 1));
      if (::mmap(at, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        range.cut.store(true);
        return;
      }
    }
  }
  // Not ours: whatever handled it before, or the default, which ends the program.
  if (g_previous_bus.sa_flags & SA_SIGINFO) {
    if (g_previous_bus.sa_sigaction) return g_previous_bus.sa_sigaction(signal, info, context);
  } else if (g_previous_bus.sa_handler != SIG_DFL && g_previous_bus.sa_handler != SIG_IGN) {
    return g_previous_bus.sa_handler(signal);
  }
  ::signal(SIGBUS, SIG_DFL);  // the fault comes again on return, and ends the program
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous_bus);
  });
}

int TakeSlot(std::uintptr_t begin, std::uintptr_t end) {
  for (std::size_t i = 0; i < kMappedRanges; ++i) {
    std::uintptr_t free = 0;
    if (g_ranges[i].begin.compare_exchange_strong(free, begin)) {
      g_ranges[i].cut.store(false);
      g_ranges[i].end.store(end);
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

InputBytes::InputBytes(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {}

std::optional<InputBytes> InputBytes::Map(int fd, std::size_t size) {
  if (size == 0) return InputBytes();
  InstallBusHandler();
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return std::nullopt;
  const auto begin = reinterpret_cast<std::uintptr_t>(map);
  const int slot = TakeSlot(begin, begin + size);
  if (slot < 0) {
    ::munmap(map, size);
    return std::nullopt;
  }
  ::madvise(map, size, MADV_SEQUENTIAL);  // read once, front to back
  InputBytes bytes;
  bytes.mapped_ = static_cast<const std::uint8_t*>(map);
  bytes.mapped_size_ = size;
  bytes.slot_ = slot;
  return bytes;
}

InputBytes::InputBytes(InputBytes&& other) noexcept
    : owned_(std::move(other.owned_)), mapped_(other.mapped_), mapped_size_(other.mapped_size_), slot_(other.slot_) {
  other.mapped_ = nullptr;
  other.mapped_size_ = 0;
  other.slot_ = -1;
}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
  if (this != &other) {
    Release();
    owned_ = std::move(other.owned_);
    mapped_ = other.mapped_;
    mapped_size_ = other.mapped_size_;
    slot_ = other.slot_;
    other.mapped_ = nullptr;
    other.mapped_size_ = 0;
    other.slot_ = -1;
  }
  return *this;
}

InputBytes::~InputBytes() { Release(); }

void InputBytes::Release() {
  if (!mapped_) return;
  // Out of the handler's table first: the range may be mapped again by anyone once unmapped.
  g_ranges[slot_].end.store(0);
  g_ranges[slot_].begin.store(0);
  ::munmap(const_cast<std::uint8_t*>(mapped_), mapped_size_);
  mapped_ = nullptr;
  mapped_size_ = 0;
  slot_ = -1;
}

bool InputBytes::cut_short() const { return mapped_ && g_ranges[slot_].cut.load(); }

}  // namespace korvane
