// The watch over our names: a name server that was restarted without its
// data has forgotten them, and nobody would find our components again.
#include "naming/naming.h"

#include "base/log.h"

#include <chrono>

namespace RTC {

namespace {
// A check is only a resolve; a name server that takes longer is as good as down.
const unsigned kProbeTimeoutMs = 1000;
}  // namespace

Naming::~Naming() { stopWatching(); }

void Naming::watch(double seconds) {
  if (watcher_.joinable() || seconds <= 0) return;
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  watcher_ = std::thread([this, period] {
    std::unique_lock<std::mutex> lock(watch_mutex_);
    while (!watch_wake_.wait_for(lock, period, [this] { return watch_stop_; })) {
      lock.unlock();
      recheck();
      lock.lock();
    }
  });
}

void Naming::stopWatching() {
  {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    watch_stop_ = true;
  }
  watch_wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void Naming::recheck() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_.empty()) return;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    const std::string again = recheck(i);
    if (!again.empty()) {
      RTC_LOG(Info, "the name server at %s had lost our names; bound again:%s",
              config::addressText(servers_[i].address).c_str(), again.c_str());
    }
  }
}

std::string Naming::recheck(std::size_t index) {
  Server& server = servers_[index];
  const std::string where = config::addressText(server.address);
  std::string again;
  try {
    if (CORBA::is_nil(server.probe.in())) {
      CORBA::Object_var obj = orb_->string_to_object(config::corbaloc(server.address).c_str());
      omniORB::setClientCallTimeout(obj.in(), kProbeTimeoutMs);
      server.probe = CosNaming::NamingContext::_unchecked_narrow(obj.in());
    }
    for (Held& held : held_) {
      try {
        CORBA::Object_var holder = server.probe->resolve(makeName(host_, held.name, held.kind));
        if (holder->_is_equivalent(held.obj.in())) {
          held.yielded[index] = false;
          continue;
        }
      } catch (const CosNaming::NamingContext::NotFound&) {
        // Our name, or our host's context, is missing: a server without its data.
        server.host = CosNaming::NamingContext::_nil();
      }
      if (CORBA::is_nil(server.root.in())) {
        // Not reached at start: a root with the usual time-out for binding.
        CORBA::Object_var obj = orb_->string_to_object(config::corbaloc(server.address).c_str());
        omniORB::setClientCallTimeout(obj.in(), kNamingCallTimeoutMs);
        server.root = CosNaming::NamingContext::_unchecked_narrow(obj.in());
      }
      bool held_by_live = false;
      if (take(server, held.name, held.kind, held.obj.in(), held_by_live)) {
        again += " " + held.name + "." + held.kind;
        held.yielded[index] = false;
      } else if (!held.yielded[index]) {
        held.yielded[index] = true;
        RTC_LOG(Warn, "%s.host_cxt/%s.%s at %s is held by another live object; ours stays unbound there", host_.c_str(),
                held.name.c_str(), held.kind.c_str(), where.c_str());
      }
    }
    if (!server.answering) RTC_LOG(Info, "the name server at %s answers again", where.c_str());
    server.answering = true;
  } catch (const CORBA::Exception& e) {
    // Gone or hung: try again next time, from the root (a new server has new contexts).
    server.host = CosNaming::NamingContext::_nil();
    if (server.answering) {
      RTC_LOG(Warn, "the name server at %s does not answer (%s); our names are checked again when it does",
              where.c_str(), e._name());
    }
    server.answering = false;
  }
  return again;
}

}  // namespace RTC
