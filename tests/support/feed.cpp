#include "support/feed.h"

#include <stdexcept>

namespace support {

namespace {

// The first object of type T bound as <any host>.host_cxt/<leaf>.
template <class T>
typename T::_ptr_type bound(NameServer& names, const std::string& leaf, const char* what) {
  const std::string tail = "/" + leaf;
  for (const auto& path : names.names()) {
    if (path.size() <= tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) continue;
    CORBA::Object_var obj = names.resolve(path);
    typename T::_var_type found = T::_narrow(obj);
    if (!CORBA::is_nil(found)) return found._retn();
  }
  throw std::runtime_error(std::string("no ") + what + " " + leaf + " is bound in " + names.address());
}

}  // namespace

RTC::Remote::RTComponent_ptr component(NameServer& names, const std::string& instance) {
  return bound<RTC::Remote::RTComponent>(names, instance + ".rtc", "component");
}

RTC::Remote::Manager_ptr manager(NameServer& names, const std::string& name) {
  return bound<RTC::Remote::Manager>(names, name + ".mgr", "manager");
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
