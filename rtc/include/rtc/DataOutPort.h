// The servant of an out-port, handed to registerPort.
#ifndef RTC_DATAOUTPORT_H
#define RTC_DATAOUTPORT_H

#include <rtc/OutPort.h>
#include <rtc/PortBase.h>

namespace RTC {

class DataOutPort : public PortBase {
 public:
  template <class T, template <class> class Buffer>
  DataOutPort(const char* name, OutPort<T, Buffer>& port) : PortBase(name, port) {}
};

}  // namespace RTC

#endif
