// The program's keys about how a component takes its records, applied once
// its ports are registered: which in-ports read a queue, how long a wait
// looks before it sleeps, and the in-ports a data-driven cycle waits on.
#ifndef RTC_SRC_PORT_KEYS_H
#define RTC_SRC_PORT_KEYS_H

#include <rtc/Config.h>
#include <rtc/RTObject.h>

#include <string>
#include <vector>

namespace RTC {

// The in-port `name` names, as rtc-ctl names ports ("in", or "#1": the
// port registered second); null, with the reason, when it names none or
// two.
InPortBase* inPortNamed(const RTObject_impl& component, const std::string& name, std::string& why);

// Applies the keys; the in-ports a data-driven cycle waits on (every
// in-port unless exec_cxt.wait_on names some) go to `wait_on`. False, with
// the key and what is wrong, when a key names no in-port of the component.
bool applyPortKeys(RTObject_impl& component, const config::LayerSettings& layer, std::vector<InPortBase*>& wait_on,
                   std::string& why);

}  // namespace RTC

#endif
