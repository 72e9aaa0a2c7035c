// The default port buffer: the last few records. Read newest-wins (the
// newest one, marked unread until it is read) or as a queue (every record
// in order, the oldest unread first). Not locked: the port that owns it
// locks around it.
#ifndef RTC_RINGBUFFER_H
#define RTC_RINGBUFFER_H

#include <cstddef>
#include <vector>

namespace RTC {

template <class T>
class RingBuffer {
 public:
  static constexpr std::size_t default_length = 8;

  explicit RingBuffer(std::size_t length = default_length) : slots_(length ? length : 1) {}

  // Reads hand out every record in order from now on, up to `length`
  // unread ones held; what was stored before is dropped.
  void useQueue(std::size_t length) {
    slots_.assign(length ? length : 1, T());
    newest_ = count_ = unread_ = 0;
    queue_ = true;
  }
  bool isQueue() const { return queue_; }

  // Stores a record; the oldest one is overwritten when the ring is full.
  // False when that one was a queue's unread record (a drop).
  bool put(const T& value) {
    newest_ = count_ == 0 ? 0 : (newest_ + 1) % slots_.size();
    slots_[newest_] = value;
    if (count_ < slots_.size()) ++count_;
    if (!queue_) {
      unread_ = 1;
      return true;
    }
    if (unread_ < slots_.size()) {
      ++unread_;
      return true;
    }
    return false;
  }
  // True when a record has not been read yet.
  bool isNew() const { return unread_ > 0; }
  bool isEmpty() const { return count_ == 0; }
  // Unread records (at most 1 newest-wins).
  std::size_t unread() const { return unread_; }
  // Copies the newest record (a queue: the oldest unread one) and marks it
  // read; false when there is none. A queue with none unread hands out
  // nothing.
  bool get(T& out) {
    if (count_ == 0) return false;
    if (!queue_) {
      out = slots_[newest_];
      unread_ = 0;
      return true;
    }
    if (unread_ == 0) return false;
    out = slots_[(newest_ + slots_.size() - (unread_ - 1)) % slots_.size()];
    --unread_;
    return true;
  }
  std::size_t length() const { return slots_.size(); }

 private:
  std::vector<T> slots_;
  std::size_t newest_ = 0;
  std::size_t count_ = 0;
  std::size_t unread_ = 0;
  bool queue_ = false;
};

}  // namespace RTC

#endif
