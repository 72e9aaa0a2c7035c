// The word every reader of one out-port sleeps on, in a memory file of the
// writer's that each reader maps beside its ring. A writer that finds some
// of its readers asleep makes one system call that wakes one of them,
// however many rings it has written, and the first reader up wakes all the
// others with one call of its own: the writer pays for one wake-up, not
// one a reader. A writer that finds none asleep makes no call at all.
//
// The word only ever counts up: a sleeper takes a ticket (the word's value)
// before it looks at its ring, and the kernel sleeps it only while the word
// still holds that ticket, so a ring between the look and the sleep is
// never lost.
#ifndef RTC_SRC_SHM_BELL_H
#define RTC_SRC_SHM_BELL_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace RTC {
namespace shm {

// Bytes of a bell's memory.
const std::size_t kBellBytes = 64;

class Bell {
 public:
  using Clock = std::chrono::steady_clock;

  // No bell: ringing it does nothing and a wait on it sleeps to its deadline.
  Bell() = default;
  // Lays out a new bell over `base` (kBellBytes, 8-aligned), for the writer.
  static Bell lay(void* base);
  // The bell at `base` (`size` bytes), for a reader: false, with the
  // reason, when it is none or of another version.
  static bool open(void* base, std::size_t size, Bell& out, std::string& error);

  // What a sleeper holds before it looks whether it need sleep.
  std::uint32_t ticket() const;
  // Sleeps while the bell has not rung since `ticket` was taken, until
  // `deadline` at most; returns at once when it has. The first sleeper up
  // after a ring wakes every other one.
  void sleep(std::uint32_t ticket, Clock::time_point deadline) const;
  // Wakes a sleeper, which wakes the others as it wakes (see sleep), with
  // one call. Any thread, any process of the bell.
  void ring() const;
  // Wakes every sleeper with one call, for news that each must hear at once
  // (a ring closed, a reader stopped).
  void ringAll() const;

 private:
  explicit Bell(std::uint32_t* word) : word_(word) {}
  std::uint32_t* word_ = nullptr;  // its relay word follows it
};

}  // namespace shm
}  // namespace RTC

#endif
