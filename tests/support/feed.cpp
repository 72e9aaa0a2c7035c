/*
 * Finds remote objects by the end of their bound path and puts single records into in-ports. The
 * feed by instance name looks the component up, asks it for the port and goes on to the feed by
 * object, which joins a FeedPort for one put and parts it on return. Both feeds turn CORBA errors
 * into std::runtime_error.
 */
#include "support/feed.h"

#include "feed_port.h"

#include <rtc/client/records.h>

#include <stdexcept>

namespace support {

namespace {

// The first object of type T bound as <any host>.host_cxt/<leaf>.
template <class T>
typename T::_ptr_type bound(NameServer& names, const std::string& leaf, const char* what) {
  const std::string tail = "/" + leaf;
  for (const auto& path : names.names()) {
    // The slash in `tail` keeps "GPS0.rtc" from matching a path that ends in "XGPS0.rtc". The size
    // test comes first, as the subtraction would wrap round on a shorter path.
    if (path.size() <= tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) continue;
    CORBA::Object_var obj = names.resolve(path);
    typename T::_var_type found = T::_narrow(obj);
    // A name bound to another type of object is passed over. _retn() hands the reference to the
    // caller, who has to release it.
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

namespace {

// Runs call(), its CORBA errors told as std::runtime_error naming `where`.
template <class Call>
auto feeding(const std::string& where, Call call) {
  try {
    return call();
  } catch (const RTC::Remote::Failure& e) {
    // Failure is a CORBA exception as well, so it has to be caught before the general case or its
    // reason would be lost.
    throw std::runtime_error("feeding " + where + ": " + e.reason.in());
  } catch (const CORBA::Exception& e) {
    throw std::runtime_error("feeding " + where + ": CORBA::" + e._name());
  }
}

}  // namespace

void feedAny(RTC::Remote::DataPort_ptr in, const CORBA::Any& record, const std::string& where) {
  const CORBA::ULong refused = feeding(where, [&] {
    FeedPort feed(in);
    RTC::Remote::RecordList list;
    list.length(1);
    list[0] = rtc_client::recordBytes(record);
    return feed.put(list);
  });
  // The list held one record, so any count but 0 means that record.
  if (refused != 0) throw std::runtime_error(where + " refused the record's type");
}

void feedAny(NameServer& names, const std::string& instance, unsigned port, const CORBA::Any& record) {
  const std::string where = instance + " port #" + std::to_string(port);
  RTC::Remote::DataPort_var in = feeding(where, [&] {
    RTC::Remote::RTComponent_var c = component(names, instance);
    return c->get_port(port);
  });
  feedAny(in.in(), record, where);
}

}  // namespace support
