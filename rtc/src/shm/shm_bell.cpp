#include "shm/shm_bell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace RTC {
namespace shm {

namespace {

const std::uint32_t kMagic = 0x52544342;  // marks a bell
const std::uint32_t kVersion = 1;

struct Layout {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t word;   // the futex word: how often the bell has rung
  std::uint32_t relay;  // 1 from a ring until a sleeper up has woken the others
  unsigned char pad[48];
};
static_assert(sizeof(Layout) == kBellBytes, "a bell is one cache line");

}  // namespace

Bell Bell::lay(void* base) {
  auto* layout = static_cast<Layout*>(base);
  __atomic_store_n(&layout->word, std::uint32_t{0}, __ATOMIC_RELAXED);
  __atomic_store_n(&layout->relay, std::uint32_t{0}, __ATOMIC_RELAXED);
  __atomic_store_n(&layout->version, kVersion, __ATOMIC_RELAXED);
  __atomic_store_n(&layout->magic, kMagic, __ATOMIC_RELEASE);
  return Bell(&layout->word);
}

bool Bell::open(void* base, std::size_t size, Bell& out, std::string& error) {
  if (size < kBellBytes || reinterpret_cast<std::uintptr_t>(base) % 8 != 0) {
    error = "the bell's memory is too small or misaligned";
    return false;
  }
  auto* layout = static_cast<Layout*>(base);
  if (__atomic_load_n(&layout->magic, __ATOMIC_ACQUIRE) != kMagic) {
    error = "the memory holds no bell";
    return false;
  }
  const std::uint32_t version = __atomic_load_n(&layout->version, __ATOMIC_RELAXED);
  if (version != kVersion) {
    error = "the bell is of version " + std::to_string(version) + ", not " + std::to_string(kVersion);
    return false;
  }
  out = Bell(&layout->word);
  return true;
}

std::uint32_t Bell::ticket() const { return word_ == nullptr ? 0 : __atomic_load_n(word_, __ATOMIC_SEQ_CST); }

void Bell::sleep(std::uint32_t ticket, Clock::time_point deadline) const {
  const auto since = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec until{
      static_cast<time_t>(seconds.count()),
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
  if (word_ == nullptr) {
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    return;
  }
  // A bitset wait takes its deadline on the monotonic clock, the steady
  // clock's; shared, not private: the writer is another process.
  syscall(SYS_futex, word_, FUTEX_WAIT_BITSET, ticket, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
  // Whoever is up first after a ring, woken by it or not, wakes the rest.
  // The relay is set after the word moved, so the wake-up comes after it
  // too: a sleeper with an older ticket is then either asleep and woken,
  // or finds the word moved and does not sleep.
  std::uint32_t* relay = word_ + 1;
  if (__atomic_load_n(relay, __ATOMIC_SEQ_CST) != 0 && __atomic_exchange_n(relay, 0u, __ATOMIC_SEQ_CST) != 0)
    syscall(SYS_futex, word_, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void Bell::ring() const {
  if (word_ == nullptr) return;
  __atomic_add_fetch(word_, 1, __ATOMIC_SEQ_CST);
  __atomic_store_n(word_ + 1, 1u, __ATOMIC_SEQ_CST);
  syscall(SYS_futex, word_, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void Bell::ringAll() const {
  if (word_ == nullptr) return;
  __atomic_add_fetch(word_, 1, __ATOMIC_SEQ_CST);
  syscall(SYS_futex, word_, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace shm
}  // namespace RTC
