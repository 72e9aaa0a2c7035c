// A cycle's wait for records on some of its component's in-ports: on the
// ring itself when one port fed by one ring is waited on, else on the
// component's signal as the records are stored by other threads.
#ifndef RTC_SRC_PORT_WAIT_H
#define RTC_SRC_PORT_WAIT_H

#include <rtc/PortBase.h>

#include <chrono>
#include <functional>
#include <vector>

namespace RTC {

class CycleSignal;

// Waits until `ready` (a look at what `ports` have stored), `deadline`,
// `stop` or the signal's ending; returns what `ready` says then.
bool waitForRecords(CycleSignal& signal, const std::vector<InPortBase*>& ports,
                    std::chrono::steady_clock::time_point deadline, const std::function<bool()>& ready,
                    const std::function<bool()>& stop);

// `limit` from now, held short of the clock's end.
std::chrono::steady_clock::time_point deadlineIn(std::chrono::steady_clock::duration limit);

}  // namespace RTC

#endif
