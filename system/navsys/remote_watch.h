// The remote calls of the watch, made by a thread of their own with a
// client of its own and short time-outs: a stopped name server or
// component holds that thread, never navsys's loop, which takes the last
// answers as they are.
#ifndef NAVSYS_REMOTE_WATCH_H
#define NAVSYS_REMOTE_WATCH_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace navsys {

// What the thread last found.
struct Answers {
  // Rounds done; 0 before the first answer.
  long rounds = 0;
  // The name server did not answer the last call, since then (steady clock).
  std::optional<std::chrono::steady_clock::time_point> names_silent_since;
  // Instances whose last call failed: since when, and the pid of the
  // program that was to hold them then (an answer about an earlier one is
  // no answer about its restart).
  struct Silence {
    std::chrono::steady_clock::time_point since;
    long pid = 0;
  };
  std::map<std::string, Silence> silent_since;
  // Port counters ("GPSDATA" -> "received" -> value) and status properties
  // of each instance that answered.
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> counters;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> properties;
};

class RemoteWatch {
 public:
  // Asks the name server at `nameserver` and the instances given to ask()
  // every `period` seconds, each call cut off after `call_timeout`.
  explicit RemoteWatch(std::string nameserver, double period = 1, double call_timeout = 1);
  ~RemoteWatch();
  RemoteWatch(const RemoteWatch&) = delete;
  RemoteWatch& operator=(const RemoteWatch&) = delete;

  // The instances to ask from now on ("vm/Waycalc0"), each with the pid
  // of the program that holds it.
  void ask(std::map<std::string, long> instances);
  Answers answers() const;

 private:
  void run();

  std::string nameserver_;
  double period_, call_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::map<std::string, long> instances_;
  Answers answers_;
  std::thread thread_;
};

}  // namespace navsys

#endif
