// A typed out-port bound to a record of the component. write() sends the
// bound record to every connected in-port and never blocks.
#ifndef RTC_OUTPORT_H
#define RTC_OUTPORT_H

#include <rtc/PortBase.h>
#include <rtc/RingBuffer.h>

namespace RTC {

// The buffer parameter is kept for the component code's sake; each
// connection has its own queue in the layer.
template <class T, template <class> class Buffer = RingBuffer>
class OutPort : public OutPortBase {
 public:
  OutPort(const char* name, T& value) : OutPortBase(name, dataTypeOf<T>()), value_(value) {}

  void write() { write(value_); }
  // Encoded once here; every connection sends the same bytes.
  void write(const T& value) { publish(RecordBytes::encode(value)); }

 private:
  T& value_;
};

}  // namespace RTC

#endif
