/*
 * Sets up the writer's end of a connection through a shared-memory ring and feeds records into it.
 * The ring's memory file is described to the in-port as text properties, and readOffer parses them
 * back into checked numbers without opening anything. The order is offer, addOffer, then keep once
 * the in-port has taken the ring, since keep closes the file whose descriptor the offer names. For
 * a record, writeRings copies into every ring first and rings the port's shared bell at most once
 * afterwards.
 */
#include "shm/shm_link.h"

#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace RTC {
namespace shm {

const char* const kInterfaceType = "dataport.interface_type";
const char* const kSharedMemory = "shared_memory";
const char* const kCorbaCdr = "corba_cdr";

namespace {

const char* const kOfferHost = "dataport.shared_memory.host";
const char* const kOfferPid = "dataport.shared_memory.pid";
const char* const kOfferFd = "dataport.shared_memory.fd";
const char* const kOfferBytes = "dataport.shared_memory.bytes";
const char* const kOfferInode = "dataport.shared_memory.inode";
const char* const kOfferBellFd = "dataport.shared_memory.bell_fd";
const char* const kOfferBellInode = "dataport.shared_memory.bell_inode";

// The 23 characters are the whole prefix with its last dot, so a setting such as
// dataport.shared_memory.slot_size matches too, and agree drops it with the offer.
bool isOffer(const char* name) { return std::strncmp(name, "dataport.shared_memory.", 23) == 0; }

// Appends without looking for the name. As find returns the first match, a second entry of one
// name would stay hidden, so agree filters the old entry out before it sets a new one.
void set(Remote::NameValueList& properties, const char* name, const std::string& value) {
  CORBA::ULong n = properties.length();
  properties.length(n + 1);
  properties[n].name = name;
  properties[n].value = value.c_str();
}

// The pointer belongs to the list and holds only while that entry is unchanged. An absent name
// gives null, which number refuses.
const char* find(const Remote::NameValueList& properties, const char* name) {
  for (CORBA::ULong i = 0; i < properties.length(); ++i) {
    if (std::strcmp(properties[i].name.in(), name) == 0) return properties[i].value.in();
  }
  return nullptr;
}

// A whole number from 0 to `most`, nothing else.
bool number(const char* text, unsigned long long most, unsigned long long& out) {
  // strtoull alone would skip blanks and take a sign, turning "-1" into the largest value, so the
  // first character must be a digit.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  // errno catches a value too large for the type, and the end pointer catches trailing text such
  // as "12x".
  return errno == 0 && *end == '\0' && out <= most;
}

std::string tooLarge(std::size_t bytes, std::size_t most) {
  return "a ring of " + std::to_string(bytes) + " bytes, more than the " + std::to_string(most) +
         " this program maps (dataport.shared_memory.max_ring_size)";
}

}  // namespace

bool readOffer(const Remote::NameValueList& properties, std::size_t most_bytes, RingOffer& offer, std::string& error) {
  const char* host = find(properties, kOfferHost);
  // Returns with `error` untouched, which tells a connector that offers no ring from one whose
  // offer is refused.
  if (host == nullptr) return false;
  unsigned long long pid = 0, fd = 0, bytes = 0, inode = 0;
  // The upper bounds keep the casts below from turning negative or losing bits. Descriptor 0 is
  // valid, while a pid or inode of 0 is refused.
  if (!number(find(properties, kOfferPid), 0x7fffffff, pid) || pid == 0 ||
      !number(find(properties, kOfferFd), 0x7fffffff, fd) ||
      !number(find(properties, kOfferBytes), std::size_t(-1), bytes) ||
      !number(find(properties, kOfferInode), ~0ull, inode) || inode == 0) {
    error = "the connector's offer of shared memory is not readable";
    return false;
  }
  // Refused before anything is opened or mapped: a forged offer may name
  // a sparse file of terabytes.
  if (bytes > most_bytes) {
    error = "the connector offers " + tooLarge(bytes, most_bytes);
    return false;
  }
  unsigned long long bell_fd = 0, bell_inode = 0;
  if (find(properties, kOfferBellFd) == nullptr) {
    error = "the connector offers a ring of another version of the layer (one without a bell)";
    return false;
  }
  if (!number(find(properties, kOfferBellFd), 0x7fffffff, bell_fd) ||
      !number(find(properties, kOfferBellInode), ~0ull, bell_inode) || bell_inode == 0) {
    error = "the connector's offer of shared memory is not readable";
    return false;
  }
  // Filled in only after every check has passed, so a refused offer leaves the caller's struct as
  // it was.
  offer.host = host;
  offer.pid = static_cast<pid_t>(pid);
  offer.fd = static_cast<int>(fd);
  offer.bytes = static_cast<std::size_t>(bytes);
  offer.inode = inode;
  offer.bell_fd = static_cast<int>(bell_fd);
  offer.bell_inode = bell_inode;
  return true;
}

void agree(Remote::NameValueList& properties, const char* interface_type) {
  Remote::NameValueList kept;
  for (CORBA::ULong i = 0; i < properties.length(); ++i) {
    const char* name = properties[i].name.in();
    if (!isOffer(name) && std::strcmp(name, kInterfaceType) != 0) set(kept, name, properties[i].value.in());
  }
  set(kept, kInterfaceType, interface_type);
  properties = kept;
}

std::shared_ptr<PortBell> PortBell::create(std::string& error) {
  auto segment = Segment::create(kBellBytes, error, "rtc-bell");
  if (!segment) return nullptr;
  return std::shared_ptr<PortBell>(new PortBell(std::move(segment)));
}

// segment_ must stay declared before bell_: members are initialised in that order, and the bell is
// laid over the segment's memory.
PortBell::PortBell(std::unique_ptr<Segment> segment)
    : segment_(std::move(segment)), bell_(Bell::lay(segment_->base())) {}

std::unique_ptr<RingLink> RingLink::offer(std::size_t slots, std::size_t slot_size, std::size_t most_bytes,
                                          std::shared_ptr<PortBell> bell, std::string& error) {
  RingGeometry geometry;
  if (!ringGeometry(slots, slot_size, geometry, error)) return nullptr;
  // Measured before any memory is created. For 10 slots of 100 bytes the slot size rounds up to
  // 104, a slot with its 16-byte head takes 128, and the ring needs 192 + 10 * 128 = 1472 bytes.
  if (ringBytes(geometry) > most_bytes) {
    error = "the connection would need " + tooLarge(ringBytes(geometry), most_bytes) +
            " (dataport.queue_length records of dataport.shared_memory.slot_size bytes)";
    return nullptr;
  }
  auto segment = Segment::create(ringBytes(geometry), error);
  if (!segment) return nullptr;
  return std::unique_ptr<RingLink>(new RingLink(std::move(segment), geometry, std::move(bell)));
}

RingLink::RingLink(std::unique_ptr<Segment> segment, const RingGeometry& geometry, std::shared_ptr<PortBell> bell)
    : segment_(std::move(segment)), bell_(std::move(bell)), writer_(segment_->base(), geometry, bell_->bell()) {}

// Runs while the segment and the bell are still held, as closing writes into the ring and then
// wakes the bell's sleepers.
RingLink::~RingLink() { writer_.close(); }

void RingLink::addOffer(Remote::NameValueList& properties) const {
  set(properties, kOfferHost, hostKey());
  set(properties, kOfferPid, std::to_string(getpid()));
  set(properties, kOfferFd, std::to_string(segment_->fd()));
  set(properties, kOfferBytes, std::to_string(segment_->size()));
  set(properties, kOfferInode, std::to_string(segment_->inode()));
  set(properties, kOfferBellFd, std::to_string(bell_->fd()));
  set(properties, kOfferBellInode, std::to_string(bell_->inode()));
}

// Call only after taken() is true, because until a reader has accepted the ring its pid reads 0
// and there is no process to watch.
void RingLink::keep(const Remote::ConnectorProfile& connector) {
  segment_->closeFile();
  reader_.reset(new ProcessWatch(writer_.readerPid()));
  connector_ = connector;
}

bool RingLink::write(const unsigned char* data, std::size_t size) {
  bool wake = false;
  // put fails only for a record larger than a slot, and then leaves `wake` false. Later failures
  // return here without another warning.
  if (writer_.put(data, size, wake) || warned_) return wake;
  warned_ = true;
  RTC_LOG(Warn,
          "a record of %zu bytes does not fit the %u-byte slots of the shared memory from %s to %s: dropped, as "
          "every such record (dataport.shared_memory.slot_size)",
          size, writer_.slotSize(), connector_.out_name.in(), connector_.in_name.in());
  return wake;
}

void writeRings(const std::vector<std::unique_ptr<RingLink>>& rings, const PortBell& bell, const unsigned char* data,
                std::size_t size) {
  bool wake = false;
  // The write stands left of the `||` on purpose: the other way round, the first sleeping reader
  // would make the loop skip the writes to the rings after it.
  for (const auto& ring : rings) wake = ring->write(data, size) || wake;
  if (wake) bell.bell().ring();
}

// Before keep there is no process watch, so only the reader's closed flag counts.
bool RingLink::gone() const { return writer_.readerClosed() || (reader_ && !reader_->alive()); }

}  // namespace shm
}  // namespace RTC
