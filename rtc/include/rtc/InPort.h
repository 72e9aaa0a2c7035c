// A typed in-port bound to a record of the component. Records arrive from
// the broker's threads into the buffer; the component's thread reads the
// newest one. Reads never wait; waitNew waits for a record.
#ifndef RTC_INPORT_H
#define RTC_INPORT_H

#include <rtc/PortBase.h>
#include <rtc/RingBuffer.h>

#include <chrono>
#include <mutex>

namespace RTC {

template <class T, template <class> class Buffer = RingBuffer>
class InPort : public InPortBase {
 public:
  InPort(const char* name, T& value) : InPortBase(name, dataTypeOf<T>()), value_(value) {}

  // True when the newest record has not been read yet.
  bool isNew() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_.isNew();
  }
  // Waits up to `limit` for a record not read yet; ends at once when the
  // component is asked to end its cycle (deactivated, exited, the program
  // ending). True when there is one.
  bool waitNew(std::chrono::steady_clock::duration limit) {
    return waitArrival(limit, [this] { return isNew(); });
  }
  bool isEmpty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_.isEmpty();
  }
  // Copies the newest record into the bound record and marks it read.
  // Leaves the bound record alone (and returns false) when there is none.
  bool read() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffer_.get(value_);
  }

 protected:
  bool store(const unsigned char* data, std::size_t size) override {
    T record;
    if (!decodeRecord(data, size, record)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.put(record);
    return true;
  }

 private:
  T& value_;
  std::mutex mutex_;
  Buffer<T> buffer_;
};

}  // namespace RTC

#endif
