/*
 * Turns the layer's settings about reading records into state on one component's in-ports.
 * applyPortKeys sets the spin time, then gives each in-port the layer-wide read choice, lets
 * per-port entries override it, switches the chosen ports to a queue and last fills the wait list.
 * Per-port entries and the wait list both find their port through inPortNamed, so a bad name gives
 * the same reason under a different key. The ports must be registered beforehand, since the
 * lookups walk the component's current list.
 */
#include "component/port_keys.h"

#include "base/access.h"
#include "base/log.h"
#include "component/component_impl.h"

#include <algorithm>
#include <cctype>

namespace RTC {

namespace {

std::string inPortList(const RTObject_impl& component) {
  std::string list;
  for (PortBase* port : component.ports()) {
    if (port->inPort() == nullptr) continue;
    list += (list.empty() ? "" : ", ") + port->name();
  }
  return list.empty() ? "it has none" : "its in-ports: " + list;
}

}  // namespace

InPortBase* inPortNamed(const RTObject_impl& component, const std::string& name, std::string& why) {
  const std::vector<PortBase*>& ports = component.ports();
  const std::string who = component.getInstanceName();
  PortBase* found = nullptr;
  if (name.size() > 1 && name[0] == '#' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // At most five digits are converted, so std::stoul cannot overflow; a longer word gets
    // ports.size(), which the next test treats as not found.
    const std::size_t index = name.size() < 7 ? std::stoul(name.substr(1)) : ports.size();
    if (index < ports.size()) found = ports[index];
  } else {
    for (PortBase* port : ports) {
      if (port->name() != name) continue;
      if (found != nullptr) {
        why = who + " has two ports named " + name + ": name one by its index (#N)";
        return nullptr;
      }
      found = port;
    }
  }
  // An out-port that matches by name or index ends here too, with the in-ports listed as the
  // choices.
  if (found == nullptr || found->inPort() == nullptr) {
    why = who + " has no in-port " + name + " (" + inPortList(component) + ")";
    return nullptr;
  }
  return found->inPort();
}

bool applyPortKeys(RTObject_impl& component, const config::LayerSettings& layer, std::vector<InPortBase*>& wait_on,
                   std::string& why) {
  implOf(component).cycle_signal.setSpin(layer.spin_us);
  std::vector<std::pair<InPortBase*, bool>> reads;
  for (PortBase* port : component.ports())
    if (port->inPort() != nullptr) reads.emplace_back(port->inPort(), layer.queue_read);
  for (const auto& read : layer.port_reads) {
    std::string which;
    InPortBase* port = inPortNamed(component, read.first, which);
    if (port == nullptr) {
      why = "dataport.read." + read.first + ": " + which;
      return false;
    }
    // Entries apply in order, so when "in" and "#0" mean the same port, the later one decides.
    for (auto& entry : reads)
      if (entry.first == port) entry.second = read.second;
  }
  for (const auto& entry : reads) {
    if (entry.second && !Access::useQueue(*entry.first, layer.queue_length))
      RTC_LOG(Warn, "%s:%s reads the newest record: its buffer holds one, so it is no queue",
              component.getInstanceName().c_str(), entry.first->name().c_str());
  }
  wait_on.clear();
  for (const std::string& name : layer.wait_on) {
    std::string which;
    InPortBase* port = inPortNamed(component, name, which);
    if (port == nullptr) {
      why = "exec_cxt.wait_on: " + which;
      return false;
    }
    // A port listed twice, once by name and once by index, is waited on once.
    if (std::find(wait_on.begin(), wait_on.end(), port) == wait_on.end()) wait_on.push_back(port);
  }
  if (layer.wait_on.empty())
    for (const auto& entry : reads) wait_on.push_back(entry.first);
  return true;
}

}  // namespace RTC
