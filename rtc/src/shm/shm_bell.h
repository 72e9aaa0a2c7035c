// The word every reader of one out-port sleeps on, in a memory file of the
// writer's that each reader maps beside its ring. A writer that finds some
// of its readers asleep wakes them all with one system call, however many
// rings it has written; one that finds none asleep makes no call at all.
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
  // Lays out a new bell over `base` (kBellBytes, 4-aligned), for the writer.
  static Bell lay(void* base);
  // The bell at `base` (`size` bytes), for a reader: false, with the
  // reason, when it is none or of another version.
  static bool open(void* base, std::size_t size, Bell& out, std::string& error);

  // What a sleeper holds before it looks whether it need sleep.
  std::uint32_t ticket() const;
  // Sleeps while the bell has not rung since `ticket` was taken, until
  // `deadline` at most; returns at once when it has.
  void sleep(std::uint32_t ticket, Clock::time_point deadline) const;
  // Wakes every sleeper with one call. Any thread, any process of the bell.
  void ring() const;

 private:
  explicit Bell(std::uint32_t* word) : word_(word) {}
  std::uint32_t* word_ = nullptr;
};

}  // namespace shm
}  // namespace RTC

#endif
