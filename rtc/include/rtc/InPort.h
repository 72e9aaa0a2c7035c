// A typed in-port bound to a record of the component. Records arrive from
// the broker's threads into the buffer (or the component's own thread
// takes them from a ring); the component's thread reads the newest one, or
// each in order. Reads never wait; waitNew waits for a record.
#ifndef RTC_INPORT_H
#define RTC_INPORT_H

#include <rtc/PortBase.h>
#include <rtc/RingBuffer.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace RTC {

namespace detail {
// A buffer that can be read as a queue (RingBuffer); any other stays
// newest-wins.
template <class B, class = void>
struct QueueBuffer : std::false_type {};
template <class B>
struct QueueBuffer<B, std::void_t<decltype(std::declval<B&>().useQueue(std::size_t{})),
                                  decltype(std::declval<const B&>().unread()), decltype(std::declval<B&>().isQueue())>>
    : std::true_type {};
}  // namespace detail

template <class T, template <class> class Buffer = RingBuffer>
class InPort : public InPortBase {
 public:
  InPort(const char* name, T& value) : InPortBase(name, dataTypeOf<T>()), value_(value) {}

  // True when a record has not been read yet.
  bool isNew() {
    pullRing();
    return unread();
  }
  // Waits up to `limit` for a record not read yet; ends at once when the
  // component is asked to end its cycle (deactivated, exited, the program
  // ending). True when there is one. On a port fed by one ring in shared
  // memory, the calling thread waits on the ring and takes the record
  // itself.
  bool waitNew(std::chrono::steady_clock::duration limit) { return waitArrival(limit); }
  bool isEmpty() {
    pullRing();
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_.isEmpty();
  }
  // Copies the newest record (with dataport.read: queue, the oldest unread
  // one) into the bound record and marks it read. Leaves the bound record
  // alone (and returns false) when there is none.
  bool read() {
    pullRing();
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_.get(value_);
  }
  // Reads as a queue of `length` from now on, as dataport.read.PORT: queue
  // would make it, for a component that needs every record whatever the
  // keys say; false when its buffer holds one record and stays newest-wins.
  bool readAsQueue(std::size_t length) { return useQueue(length); }

 protected:
  bool store(const unsigned char* data, std::size_t size) override {
    T record;
    if (!decodeRecord(data, size, record)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if constexpr (std::is_same<decltype(buffer_.put(record)), bool>::value) {
      if (!buffer_.put(record)) countDropped();
    } else {
      buffer_.put(record);
    }
    return true;
  }
  bool unread() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_.isNew();
  }
  std::size_t room() override {
    if constexpr (detail::QueueBuffer<Buffer<T>>::value) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (buffer_.isQueue()) return buffer_.length() - buffer_.unread();
    }
    return SIZE_MAX;
  }
  bool useQueue(std::size_t length) override {
    if constexpr (detail::QueueBuffer<Buffer<T>>::value) {
      std::lock_guard<std::mutex> lock(mutex_);
      buffer_.useQueue(length);
      return true;
    }
    (void)length;
    return false;
  }

 private:
  T& value_;
  std::mutex mutex_;
  Buffer<T> buffer_;
};

}  // namespace RTC

#endif
