// The default port buffer: the last few records, newest one marked unread
// until it is read. Not locked: the port that owns it locks around it.
#ifndef RTC_RINGBUFFER_H
#define RTC_RINGBUFFER_H

#include <cstddef>
#include <vector>

namespace RTC {

template <class T>
class RingBuffer {
 public:
  static constexpr std::size_t default_length = 8;

  explicit RingBuffer(std::size_t length = default_length)
      : slots_(length ? length : 1), newest_(0), count_(0), new_(false) {}

  // Stores a record; the oldest one is overwritten when the ring is full.
  void put(const T& value) {
    newest_ = count_ == 0 ? 0 : (newest_ + 1) % slots_.size();
    slots_[newest_] = value;
    if (count_ < slots_.size()) ++count_;
    new_ = true;
  }
  // True when the newest record has not been read yet.
  bool isNew() const { return new_; }
  bool isEmpty() const { return count_ == 0; }
  // Copies the newest record and marks it read; false when there is none.
  bool get(T& out) {
    if (count_ == 0) return false;
    out = slots_[newest_];
    new_ = false;
    return true;
  }
  std::size_t length() const { return slots_.size(); }

 private:
  std::vector<T> slots_;
  std::size_t newest_;
  std::size_t count_;
  bool new_;
};

}  // namespace RTC

#endif
