// The test kit's own out-port: a writer of the client library's
// (<rtc/client/own_port.h>) in the test's broker that joins one in-port
// through the layer's remote interfaces, as a component's out-port does,
// so the in-port holds the connector the feed puts under.
#ifndef SUPPORT_FEED_PORT_H
#define SUPPORT_FEED_PORT_H

#include <rtc/client/own_port.h>

#include <RTCRemote.hh>

#include <string>

namespace support {

// Joined to `in` on construction (throws RTC::Remote::Failure or a CORBA
// system exception when the in-port refuses or cannot be reached), parted
// from it on destruction.
class FeedPort {
 public:
  explicit FeedPort(RTC::Remote::DataPort_ptr in);
  ~FeedPort();
  FeedPort(const FeedPort&) = delete;
  FeedPort& operator=(const FeedPort&) = delete;

  // One batch of records under the connector; how many the in-port
  // refused for their type.
  CORBA::ULong put(const RTC::Remote::RecordList& records);

 private:
  RTC::Remote::DataPort_var in_;
  rtc_client::OwnPort* port_;  // the process's out-port of the in-port's type
  std::string connector_id_;
  CORBA::ULongLong batch_ = 0;
};

}  // namespace support

#endif
