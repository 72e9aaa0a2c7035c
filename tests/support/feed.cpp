#include "support/feed.h"

#include <stdexcept>

namespace support {

RTC::Remote::RTComponent_ptr component(NameServer& names, const std::string& instance) {
  const std::string leaf = "/" + instance + ".rtc";
  for (const auto& path : names.names()) {
    if (path.size() <= leaf.size() || path.compare(path.size() - leaf.size(), leaf.size(), leaf) != 0) continue;
    CORBA::Object_var obj = names.resolve(path);
    RTC::Remote::RTComponent_var c = RTC::Remote::RTComponent::_narrow(obj);
    if (!CORBA::is_nil(c)) return c._retn();
  }
  throw std::runtime_error("no component " + instance + " is bound in " + names.address());
}

void feedAny(NameServer& names, const std::string& instance, unsigned port, const CORBA::Any& record) {
  try {
    RTC::Remote::RTComponent_var c = component(names, instance);
    RTC::Remote::DataPort_var p = c->get_port(port);
    RTC::Remote::RecordList list;
    list.length(1);
    list[0] = record;
    // No connector: the batch order check is skipped.
    if (p->put("", 0, list) != 0)
      throw std::runtime_error(instance + " port #" + std::to_string(port) + " refused the record's type");
  } catch (const RTC::Remote::Failure& e) {
    throw std::runtime_error("feeding " + instance + " port #" + std::to_string(port) + ": " + e.reason.in());
  } catch (const CORBA::Exception& e) {
    throw std::runtime_error("feeding " + instance + " port #" + std::to_string(port) + ": CORBA::" + e._name());
  }
}

}  // namespace support
