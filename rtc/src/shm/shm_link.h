// One connection of an out-port through a ring in shared memory: the
// writer's own thread copies each record into the ring, and no thread of
// the layer runs for it. Made with the connector, offered to the in-port
// in the connector's properties, and kept only when the in-port took it.
#ifndef RTC_SRC_SHM_LINK_H
#define RTC_SRC_SHM_LINK_H

#include <RTCRemote.hh>

#include "shm/shm_bell.h"
#include "shm/shm_ring.h"
#include "shm/shm_segment.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RTC {
namespace shm {

// The connector property that says how records travel, and its values.
extern const char* const kInterfaceType;
extern const char* const kSharedMemory;
extern const char* const kCorbaCdr;

// What an in-port needs to read a ring offered in a connector.
struct RingOffer {
  std::string host;  // hostKey() of the writer
  pid_t pid = 0;     // the writer's process
  int fd = -1;       // its memory file
  std::size_t bytes = 0;
  std::uint64_t inode = 0;  // the memory file's, so that no other file by that number is taken
  int bell_fd = -1;         // the memory file of the out-port's bell, of kBellBytes
  std::uint64_t bell_inode = 0;
};
// The offer in a connector's properties; false when there is none, or one
// that cannot be read or of a ring larger than `most_bytes` (then `error`
// says why).
bool readOffer(const Remote::NameValueList& properties, std::size_t most_bytes, RingOffer& offer, std::string& error);
// The properties with the offer taken out and `interface_type` set.
void agree(Remote::NameValueList& properties, const char* interface_type);

// The bell of one out-port, which the readers of all its rings sleep on:
// its memory file stays open while the port has it, for readers to come.
class PortBell {
 public:
  // Null, with the reason, when the system gives no memory file.
  static std::shared_ptr<PortBell> create(std::string& error);
  const Bell& bell() const { return bell_; }
  int fd() const { return segment_->fd(); }
  std::uint64_t inode() const { return segment_->inode(); }

 private:
  explicit PortBell(std::unique_ptr<Segment> segment);
  std::unique_ptr<Segment> segment_;
  Bell bell_;
};

class RingLink {
 public:
  // A ring of `slots` records of up to `slot_size` bytes, `most_bytes` at
  // most, whose reader sleeps on `bell`, for a connector being made; null,
  // with the reason, when there can be none.
  static std::unique_ptr<RingLink> offer(std::size_t slots, std::size_t slot_size, std::size_t most_bytes,
                                         std::shared_ptr<PortBell> bell, std::string& error);
  ~RingLink();  // closes the ring: its reader ends
  RingLink(const RingLink&) = delete;
  RingLink& operator=(const RingLink&) = delete;

  // Puts the offer into a connector's properties.
  void addOffer(Remote::NameValueList& properties) const;
  // After attach: true when the in-port reads the ring.
  bool taken() const { return writer_.readerPid() > 0; }
  // The ring is the connector's: its reader is watched, and the memory
  // file is let go (the reader has mapped it).
  void keep(const Remote::ConnectorProfile& connector);

  // One record, in the writer's thread (under the port's lock): copied into
  // the ring; never waits, never wakes. A record too big for a slot is
  // dropped and counted, with one warning per connection. True when the
  // reader sleeps: the port's bell is to be rung.
  bool write(const unsigned char* data, std::size_t size);
  // True once the in-port has let go of the ring or its process has ended.
  bool gone() const;
  std::uint64_t dropped() const { return writer_.dropped() + writer_.tooBig(); }

  const Remote::ConnectorProfile& connector() const { return connector_; }
  std::string id() const { return std::string(connector_.id.in()); }

 private:
  RingLink(std::unique_ptr<Segment> segment, const RingGeometry& geometry, std::shared_ptr<PortBell> bell);

  std::unique_ptr<Segment> segment_;
  std::shared_ptr<PortBell> bell_;
  RingWriter writer_;
  Remote::ConnectorProfile connector_;
  std::unique_ptr<ProcessWatch> reader_;
  bool warned_ = false;
};

// One record into every ring of an out-port, in the writer's thread: the
// readers that sleep are woken together by one ring of `bell`, and none
// is rung when none sleeps.
void writeRings(const std::vector<std::unique_ptr<RingLink>>& rings, const PortBell& bell, const unsigned char* data,
                std::size_t size);

}  // namespace shm
}  // namespace RTC

#endif
