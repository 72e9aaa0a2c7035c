// SIGINT and SIGTERM turned into calls in a thread of the layer's own, so
// that the program ends in order whatever its other threads are doing.
#ifndef RTC_SRC_SIGNALS_H
#define RTC_SRC_SIGNALS_H

#include <functional>

namespace RTC {

// The handler runs in a dedicated thread, once per signal received.
// Installed once per process.
void catchTerminationSignals(std::function<void(int signo)> handler);

}  // namespace RTC

#endif
