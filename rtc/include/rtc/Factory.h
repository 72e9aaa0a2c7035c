// Factory functions as a component type registers them.
#ifndef RTC_FACTORY_H
#define RTC_FACTORY_H

#include <rtc/RTObject.h>

namespace RTC {

class Manager;

typedef RTObject_impl RtcBase;
typedef RtcBase* (*RtcNewFunc)(Manager* manager);
typedef void (*RtcDeleteFunc)(RtcBase* rtc);

template <class T>
RtcBase* Create(Manager* manager) {
  return new T(manager);
}

template <class T>
void Delete(RtcBase* rtc) {
  delete rtc;
}

}  // namespace RTC

#endif
