// A network source of GPS (gpsd://, tcp://, udp://): a thread of its own
// holds one connection, splits what comes into sentences and keeps them for
// the cycles, every one or the newest alone; it connects again with a
// growing pause (1, 2, 4 ... 30 s) when the source goes away or says nothing
// for the silence time. Its state goes to `tell` whenever it changes:
// "connecting", "connected", "silent", "gone, trying again in 2 s" ...
// Nothing of it blocks its caller: connects time out, and stopping is seen
// within a tenth of a second.
#ifndef GPS_NET_RECEIVER_H
#define GPS_NET_RECEIVER_H

#include "receiver_source.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class NetReceiver {
 public:
  using Tell = std::function<void(const std::string& state)>;
  NetReceiver(ReceiverSource source, std::chrono::milliseconds silence, bool keep_every, Tell tell);
  ~NetReceiver();
  NetReceiver(const NetReceiver&) = delete;
  NetReceiver& operator=(const NetReceiver&) = delete;

  // Every sentence kept since the last take, in order (each ends in '\n',
  // as a line read from the device does).
  std::vector<std::string> takeAll();
  // The newest sentence since the last take (the newest RMC one with
  // `rmc_only`), waiting up to `wait` for one. The sentences of other kinds
  // that came before it go to `others` in order (what GGA and GSA tell of
  // the fix); the rest are dropped.
  std::optional<std::string> takeNewest(bool rmc_only, std::chrono::milliseconds wait,
                                        std::vector<std::string>* others = nullptr);

 private:
  enum class Ended { stopped, closed, silent };
  void run();
  // A connected descriptor, or -1 with `why`.
  int connect(std::string& why);
  void disconnect(int fd);
  // Reads sentences until the source closes, goes silent or we stop.
  Ended readFrom(int fd, std::string& why);
  void keep(std::string sentence);
  void setState(const std::string& state);
  // Waits `pause` unless stopped first; false when stopped.
  bool pause(std::chrono::seconds pause);

  const ReceiverSource source_;
  const std::chrono::milliseconds silence_;
  const bool keep_every_;
  const Tell tell_;
  std::atomic<bool> stopping_{false};
  void* gpsd_ = nullptr;  // gpsd's client state while connected through it
  bool heard_ = false;    // a sentence came on the current connection

  std::mutex mutex_;
  std::condition_variable came_;
  std::deque<std::string> kept_;
  std::string state_;
  std::thread thread_;
};

#endif
