#include "remote_watch.h"

#include <rtc/client/client.h>

#include <iterator>

namespace navsys {

RemoteWatch::RemoteWatch(std::string nameserver, double period, double call_timeout)
    : nameserver_(std::move(nameserver)), period_(period), call_timeout_(call_timeout), thread_([this] { run(); }) {}

RemoteWatch::~RemoteWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RemoteWatch::ask(std::map<std::string, long> instances) {
  std::lock_guard<std::mutex> lock(mutex_);
  instances_ = std::move(instances);
}

Answers RemoteWatch::answers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

namespace {

template <class Map>
void forgetOthers(Map& map, const std::map<std::string, long>& instances) {
  for (auto it = map.begin(); it != map.end();) it = instances.count(it->first) == 0 ? map.erase(it) : std::next(it);
}

}  // namespace

void RemoteWatch::run() {
  rtc_client::Options o;
  o.nameservers = {nameserver_};
  o.call_timeout = call_timeout_;
  o.ping_timeout = call_timeout_;
  o.keep_references = true;
  // The references it keeps reach the components while the name server
  // does not answer.
  rtc_client::Client client(o);
  Answers found;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    const std::map<std::string, long> instances = instances_;
    lock.unlock();
    using Clock = std::chrono::steady_clock;
    try {
      // The names alone: a list would also ask every object bound there.
      client.countBound();
      found.names_silent_since.reset();
    } catch (const rtc_client::Error&) {
      if (!found.names_silent_since) found.names_silent_since = Clock::now();
    }
    for (const auto& [instance, pid] : instances) {
      if (stop_) break;  // ended after one call at most
      try {
        const rtc_client::ComponentInfo info = client.profile(instance);
        found.silent_since.erase(instance);
        auto& counters = found.counters[instance];
        counters.clear();
        for (const rtc_client::PortInfo& port : info.ports)
          for (const auto& [name, value] : port.counters) counters[port.name][name] = value;
        found.properties[instance] = info.properties;
      } catch (const rtc_client::Error& error) {
        // Only silence counts: a component that is not there (yet) is
        // the supervisor's to tell.
        const auto silent = found.silent_since.find(instance);
        if (error.kind() != rtc_client::Error::Kind::Unreachable)
          found.silent_since.erase(instance);
        else if (silent == found.silent_since.end() || silent->second.pid != pid)
          found.silent_since[instance] = {Clock::now(), pid};
        // Its counts are not known now: none rather than old ones.
        found.counters.erase(instance);
        found.properties.erase(instance);
      }
    }
    // Instances no longer asked (their program ended) are forgotten.
    forgetOthers(found.silent_since, instances);
    forgetOthers(found.counters, instances);
    forgetOthers(found.properties, instances);
    ++found.rounds;
    lock.lock();
    answers_ = found;
    wake_.wait_for(lock, std::chrono::duration<double>(period_), [this] { return stop_.load(); });
  }
}

}  // namespace navsys
