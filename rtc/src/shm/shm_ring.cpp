#include "shm/shm_ring.h"

#include <cstring>

namespace RTC {
namespace shm {

namespace {

const std::uint32_t kMagic = 0x52544352;  // marks a ring
// 2: the reader sleeps on its port's bell, not on a word of the ring.
const std::uint32_t kVersion = 2;

// The start of the ring. What the writer and what the reader change each
// have a cache line of their own.
struct Header {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t slots;
  std::uint32_t slot_size;
  unsigned char pad0[48];
  std::uint64_t head;  // records published
  std::uint32_t writer_closed;
  unsigned char pad1[52];
  std::uint64_t lost;     // records the reader found written over before it took them
  std::uint32_t waiting;  // 1 while the reader sleeps on the bell, or is about to
  std::uint32_t reader_closed;
  std::int32_t reader_pid;  // 0 until a reader has taken the ring
  unsigned char pad2[44];
};
static_assert(sizeof(Header) == 192, "the header is three cache lines");

struct Slot {
  std::uint64_t stamp;  // record number + 1; 0 while the slot is written
  std::uint32_t size;
  std::uint32_t pad;
  // then slot_size bytes of the record
};

template <class T>
T load(const T* word, int order) {
  return __atomic_load_n(word, order);
}
template <class T>
void store(T* word, T value, int order) {
  __atomic_store_n(word, value, order);
}

std::size_t strideOf(const RingGeometry& g) { return (sizeof(Slot) + g.slot_size + 63) / 64 * 64; }

Slot* slotAt(unsigned char* base, std::size_t stride, const RingGeometry& g, std::uint64_t record) {
  return reinterpret_cast<Slot*>(base + sizeof(Header) + (record % g.slots) * stride);
}

std::uint64_t* wordsOf(Slot* slot) { return reinterpret_cast<std::uint64_t*>(slot + 1); }

}  // namespace

bool ringGeometry(std::size_t slots, std::size_t record_size, RingGeometry& out, std::string& error) {
  if (slots == 0 || slots > kMaxSlots) {
    error = "a ring holds from 1 to " + std::to_string(kMaxSlots) + " records, not " + std::to_string(slots);
    return false;
  }
  if (record_size == 0 || record_size > kMaxSlotSize) {
    error = "a ring's records take from 1 to " + std::to_string(kMaxSlotSize) + " bytes, not " +
            std::to_string(record_size);
    return false;
  }
  out.slots = static_cast<std::uint32_t>(slots);
  out.slot_size = static_cast<std::uint32_t>((record_size + 7) / 8 * 8);
  return true;
}

std::size_t ringBytes(const RingGeometry& geometry) {
  return sizeof(Header) + static_cast<std::size_t>(geometry.slots) * strideOf(geometry);
}

RingWriter::RingWriter(void* base, const RingGeometry& geometry, Bell bell)
    : base_(static_cast<unsigned char*>(base)), geometry_(geometry), stride_(strideOf(geometry)), bell_(bell) {
  auto* header = reinterpret_cast<Header*>(base_);
  store(&header->slots, geometry.slots, __ATOMIC_RELAXED);
  store(&header->slot_size, geometry.slot_size, __ATOMIC_RELAXED);
  store(&header->version, kVersion, __ATOMIC_RELAXED);
  store(&header->magic, kMagic, __ATOMIC_RELEASE);
}

bool RingWriter::write(const unsigned char* data, std::size_t size) {
  bool wake = false;
  const bool stored = put(data, size, wake);
  if (wake) bell_.ring();
  return stored;
}

bool RingWriter::put(const unsigned char* data, std::size_t size, bool& wake) {
  if (size > geometry_.slot_size) {
    ++too_big_;
    return false;
  }
  auto* header = reinterpret_cast<Header*>(base_);
  const std::uint64_t record = next_;
  Slot* slot = slotAt(base_, stride_, geometry_, record);
  store(&slot->stamp, std::uint64_t{0}, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  store(&slot->size, static_cast<std::uint32_t>(size), __ATOMIC_RELAXED);
  std::uint64_t* words = wordsOf(slot);
  const std::size_t whole = size / 8;
  for (std::size_t i = 0; i < whole; ++i) {
    std::uint64_t word;
    std::memcpy(&word, data + i * 8, 8);
    store(&words[i], word, __ATOMIC_RELAXED);
  }
  if (size % 8 != 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + whole * 8, size % 8);
    store(&words[whole], word, __ATOMIC_RELAXED);
  }
  store(&slot->stamp, record + 1, __ATOMIC_RELEASE);
  next_ = record + 1;
  store(&header->head, next_, __ATOMIC_SEQ_CST);
  // The head is published before the word is looked at, and the reader says
  // it sleeps before it looks at the head: one of the two sees the other.
  // The word is cleared so that the records after this one, written before
  // the reader is up, cost no call.
  if (load(&header->waiting, __ATOMIC_SEQ_CST) != 0) {
    store(&header->waiting, std::uint32_t{0}, __ATOMIC_SEQ_CST);
    wake = true;
  }
  return true;
}

void RingWriter::close() {
  auto* header = reinterpret_cast<Header*>(base_);
  store(&header->writer_closed, std::uint32_t{1}, __ATOMIC_SEQ_CST);
  bell_.ringAll();
}

std::uint64_t RingWriter::dropped() const {
  return load(&reinterpret_cast<const Header*>(base_)->lost, __ATOMIC_RELAXED);
}

std::int32_t RingWriter::readerPid() const {
  return load(&reinterpret_cast<const Header*>(base_)->reader_pid, __ATOMIC_ACQUIRE);
}

bool RingWriter::readerClosed() const {
  return load(&reinterpret_cast<const Header*>(base_)->reader_closed, __ATOMIC_ACQUIRE) != 0;
}

bool RingReader::open(const void* base, std::size_t size, Bell bell, std::string& error) {
  if (size < sizeof(Header) || reinterpret_cast<std::uintptr_t>(base) % 8 != 0) {
    error = "the ring's memory is too small or misaligned";
    return false;
  }
  const auto* header = static_cast<const Header*>(base);
  if (load(&header->magic, __ATOMIC_ACQUIRE) != kMagic) {
    error = "the memory holds no ring";
    return false;
  }
  if (load(&header->version, __ATOMIC_RELAXED) != kVersion) {
    error = "the ring is of version " + std::to_string(load(&header->version, __ATOMIC_RELAXED)) + ", not " +
            std::to_string(kVersion);
    return false;
  }
  // Read once: the reader never looks at the geometry in the memory again.
  RingGeometry geometry;
  geometry.slots = load(&header->slots, __ATOMIC_RELAXED);
  geometry.slot_size = load(&header->slot_size, __ATOMIC_RELAXED);
  if (geometry.slots == 0 || geometry.slots > kMaxSlots || geometry.slot_size == 0 ||
      geometry.slot_size > kMaxSlotSize || geometry.slot_size % 8 != 0) {
    error = "the ring's geometry is out of bounds (" + std::to_string(geometry.slots) + " slots of " +
            std::to_string(geometry.slot_size) + " bytes)";
    return false;
  }
  if (ringBytes(geometry) > size) {
    error = "the ring claims " + std::to_string(ringBytes(geometry)) + " bytes of " + std::to_string(size);
    return false;
  }
  base_ = static_cast<unsigned char*>(const_cast<void*>(base));
  geometry_ = geometry;
  stride_ = strideOf(geometry);
  bell_ = bell;
  next_ = 0;
  copy_.assign(geometry.slot_size / 8, 0);
  return true;
}

RingReader::Take RingReader::take(std::size_t& size) {
  auto* header = reinterpret_cast<Header*>(base_);
  const std::uint64_t head = load(&header->head, __ATOMIC_ACQUIRE);
  if (head == next_) return Take::Empty;
  const std::uint64_t ahead = head - next_;
  // Told before any later record is handed over, so that what the writer
  // counts as dropped and what arrived add up to what it wrote.
  auto countLost = [&](std::uint64_t records) {
    lost_ += records;
    store(&header->lost, lost_, __ATOMIC_RELEASE);
  };
  if (ahead > (std::uint64_t{1} << 63)) {
    // A head behind the reader is none the writer published.
    ++refused_;
    next_ = head;
    return Take::Refused;
  }
  if (ahead > geometry_.slots) {
    // Lapped: the records before the last `slots` are written over.
    countLost(ahead - geometry_.slots);
    next_ = head - geometry_.slots;
    return Take::Lapped;
  }
  Slot* slot = slotAt(base_, stride_, geometry_, next_);
  const std::uint64_t stamp = load(&slot->stamp, __ATOMIC_ACQUIRE);
  const std::uint32_t length = load(&slot->size, __ATOMIC_RELAXED);
  // A stamp of 0 is a slot being written, whatever record number wraps to it.
  const bool sound = stamp != 0 && stamp == next_ + 1 && length <= geometry_.slot_size;
  if (sound) {
    const std::uint64_t* words = wordsOf(slot);
    const std::size_t count = (length + 7) / 8;
    for (std::size_t i = 0; i < count; ++i) copy_[i] = load(&words[i], __ATOMIC_RELAXED);
  }
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  if (sound && load(&slot->stamp, __ATOMIC_RELAXED) == stamp) {
    size = length;
    ++next_;
    return Take::Record;
  }
  // Written over while it was copied (the writer is a whole ring ahead),
  // or never sound.
  const std::uint64_t now = load(&header->head, __ATOMIC_ACQUIRE) - next_;
  ++next_;
  if (now >= geometry_.slots && now <= (std::uint64_t{1} << 63)) {
    countLost(1);
    return Take::Lapped;
  }
  ++refused_;
  return Take::Refused;
}

bool RingReader::hasNew() const {
  return load(&reinterpret_cast<const Header*>(base_)->head, __ATOMIC_SEQ_CST) != next_;
}

bool RingReader::waitForRecord(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
  auto* header = reinterpret_cast<Header*>(base_);
  // The ticket before the look: a ring after it ends the sleep at once.
  const std::uint32_t ticket = bell_.ticket();
  store(&header->waiting, std::uint32_t{1}, __ATOMIC_SEQ_CST);
  if (!hasNew() && !stop.load() && !writerClosed() && std::chrono::steady_clock::now() < deadline)
    bell_.sleep(ticket, deadline);
  store(&header->waiting, std::uint32_t{0}, __ATOMIC_SEQ_CST);
  return hasNew();
}

void RingReader::wake() { bell_.ringAll(); }

bool RingReader::writerClosed() const {
  return load(&reinterpret_cast<const Header*>(base_)->writer_closed, __ATOMIC_SEQ_CST) != 0;
}

bool RingReader::accept(std::int32_t pid) {
  std::int32_t none = 0;
  return __atomic_compare_exchange_n(&reinterpret_cast<Header*>(base_)->reader_pid, &none, pid, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

void RingReader::close() {
  store(&reinterpret_cast<Header*>(base_)->reader_closed, std::uint32_t{1}, __ATOMIC_SEQ_CST);
}

}  // namespace shm
}  // namespace RTC
