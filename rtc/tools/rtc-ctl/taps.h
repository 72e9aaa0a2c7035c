// Readers of rtc-ctl's own joined to the out-ports that feed some ports,
// and the records that reach them in arrival order. Every connection is
// ended when the Taps go, also after an error or a stop.
#ifndef RTC_CTL_TAPS_H
#define RTC_CTL_TAPS_H

#include <rtc/client/client.h>
#include <rtc/client/own_port.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rtc_ctl {

struct Arrival {
  std::size_t port = 0;  // which of the ports added, from 0
  CORBA::Any record;
  std::chrono::steady_clock::time_point at;
  std::chrono::system_clock::time_point wall;  // the same moment on the clock of the day
};

class Taps {
 public:
  // `action` starts the messages ("cannot print Waycalc0:in").
  Taps(rtc_client::Client& client, std::string action);
  ~Taps();
  Taps(const Taps&) = delete;
  Taps& operator=(const Taps&) = delete;

  // Joins a reader to `port` when it is an out-port, or to each out-port
  // connected to it when it is an in-port.
  void add(const rtc_client::RemotePort& port);

  // The next record, waiting for it; nothing once SIGINT or SIGTERM has
  // come, or `until` has passed. Throws rtc_client::Error when every
  // connection has ended from the other side (the writers' components
  // have gone).
  std::optional<Arrival> next(std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

 private:
  struct Queue;
  struct Joined {
    rtc_client::RemotePort writer;
    std::string connector_id;
  };
  // What the readers' sinks queue: the bytes, read into an Any by next().
  struct Bytes {
    std::size_t reader = 0;
    std::vector<unsigned char> record;
    std::chrono::steady_clock::time_point at;
    std::chrono::system_clock::time_point wall;
  };

  rtc_client::Client& client_;
  std::string action_;
  std::shared_ptr<Queue> queue_;
  std::vector<std::unique_ptr<rtc_client::OwnPort>> readers_;
  std::vector<std::size_t> port_of_;          // per reader: which of the ports added
  std::vector<CORBA::TypeCode_var> type_of_;  // per reader: its writer's record type
  std::vector<Joined> joined_;
  std::size_t ports_ = 0;
};

}  // namespace rtc_ctl

#endif
