// The servant of an in-port, handed to registerPort.
#ifndef RTC_DATAINPORT_H
#define RTC_DATAINPORT_H

#include <rtc/InPort.h>
#include <rtc/PortBase.h>

namespace RTC {

class DataInPort : public PortBase {
 public:
  template <class T, template <class> class Buffer>
  DataInPort(const char* name, InPort<T, Buffer>& port) : PortBase(name, port) {}
};

}  // namespace RTC

#endif
