// A ring of records in memory that two processes share: one writer that
// never waits, one reader that may sleep until there is more. The reader
// sleeps on its out-port's bell (shm_bell.h), which the rings of every
// reader of that port share, and says in its ring that it sleeps.
//
// Each slot carries a stamp (record number + 1, 0 while it is written): the
// writer clears it, writes the bytes, sets it and publishes the head; the
// reader copies a slot and takes it only if the stamp is the same before and
// after. A writer that laps the reader overwrites the oldest records; the
// reader then skips ahead to the oldest intact one. The reader trusts
// nothing in the memory but the geometry it checked when it opened the
// ring: every length, stamp and head it reads is checked before use, so a
// corrupt ring yields refused records, never a read outside it.
//
// Every access to shared words is atomic (relaxed for the bytes, ordered by
// the stamps), so a reader and a writer in one process are no data race.
#ifndef RTC_SRC_SHM_RING_H
#define RTC_SRC_SHM_RING_H

#include "shm/shm_bell.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RTC {
namespace shm {

struct RingGeometry {
  std::uint32_t slots = 0;      // records the ring holds
  std::uint32_t slot_size = 0;  // bytes of one record at most, a multiple of 8
};

// The largest ring there can be; bigger ones are refused.
const std::uint32_t kMaxSlots = 1u << 24;
const std::uint32_t kMaxSlotSize = 1u << 20;

// The geometry for `slots` records of up to `record_size` bytes (rounded up
// to whole words); false, with the reason, when it is out of bounds.
bool ringGeometry(std::size_t slots, std::size_t record_size, RingGeometry& out, std::string& error);
// Bytes of memory a ring of that geometry takes.
std::size_t ringBytes(const RingGeometry& geometry);

// The writer's side. Not thread-safe: one writer at a time.
class RingWriter {
 public:
  // Lays out an empty ring over `base` (ringBytes(geometry) bytes,
  // 8-aligned), whose reader sleeps on `bell`.
  RingWriter(void* base, const RingGeometry& geometry, Bell bell);

  // Copies one record into the ring and publishes it; never waits, never
  // wakes. False (and counted as too big) when it does not fit a slot. A
  // full ring loses its oldest record. `wake` is set when the reader sleeps
  // or is about to: then the bell is to be rung, once for all the rings it
  // serves.
  bool put(const unsigned char* data, std::size_t size, bool& wake);
  // put(), and the bell rung when the reader sleeps.
  bool write(const unsigned char* data, std::size_t size);
  // Tells the reader that no more records come, and wakes it.
  void close();
  // The reader's process once a reader has taken the ring, else 0.
  std::int32_t readerPid() const;
  // True once the reader has said it reads no more.
  bool readerClosed() const;

  // Records written over before the reader took them, as the reader counts
  // them: with those it took, what it has read of the ring adds up. Any
  // thread.
  std::uint64_t dropped() const;
  std::uint64_t tooBig() const { return too_big_.load(std::memory_order_relaxed); }
  std::uint32_t slotSize() const { return geometry_.slot_size; }

 private:
  unsigned char* base_;
  RingGeometry geometry_;
  std::size_t stride_;
  Bell bell_;
  std::uint64_t next_ = 0;  // the writer's own count, never read back from the ring
  std::atomic<std::uint64_t> too_big_{0};
};

// The reader's side. Not thread-safe: one reader at a time; wake() may be
// called from any thread.
class RingReader {
 public:
  // Takes the ring at `base` (`size` bytes), whose writer rings `bell`:
  // false, with the reason, when it is not a ring, of another version, or
  // larger than `size`.
  bool open(const void* base, std::size_t size, Bell bell, std::string& error);

  // Hands each record not yet read to deliver(data, size), in order, at
  // most `most` of them; the number handed over. The data is the reader's
  // copy, valid during the call only.
  template <class Deliver>
  std::size_t drain(Deliver&& deliver, std::size_t most);

  // Sleeps until the writer publishes, closes the ring or rings the bell
  // for another ring of its port, wake() is called, `stop` is set or
  // `deadline` has passed; returns at once when records are waiting. True
  // when records are waiting. The one place a reader sleeps.
  bool waitForRecord(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop);
  // Ends a waitForRecord() of another thread (and wakes the port's other
  // sleepers, who find nothing new and sleep again).
  void wake();
  // True once the writer has closed the ring.
  bool writerClosed() const;
  // Tells the writer that this process reads the ring; false when another
  // reader has taken it already (one ring is one connection).
  bool accept(std::int32_t pid);
  // Tells the writer that no more records are read.
  void close();

  const RingGeometry& geometry() const { return geometry_; }
  std::uint64_t lost() const { return lost_; }        // overwritten before they were read
  std::uint64_t refused() const { return refused_; }  // slots that were not sound
  // True when the writer has published a record not read yet.
  bool hasNew() const;

 private:
  enum class Take { Record, Refused, Lapped, Empty };
  Take take(std::size_t& size);

  unsigned char* base_ = nullptr;
  RingGeometry geometry_;
  std::size_t stride_ = 0;
  Bell bell_;
  std::uint64_t next_ = 0;
  std::uint64_t lost_ = 0;
  std::uint64_t refused_ = 0;
  std::vector<std::uint64_t> copy_;
};

template <class Deliver>
std::size_t RingReader::drain(Deliver&& deliver, std::size_t most) {
  std::size_t handed = 0;
  // Laps count towards `most` too, so that a writer that keeps lapping the
  // reader cannot hold it here: its thread looks at its stop flag between.
  std::size_t laps = 0;
  while (handed < most && laps < most) {
    std::size_t size = 0;
    switch (take(size)) {
      case Take::Empty:
        return handed;
      case Take::Record:
        deliver(reinterpret_cast<const unsigned char*>(copy_.data()), size);
        ++handed;
        break;
      case Take::Refused:
        ++handed;
        break;
      case Take::Lapped:
        ++laps;
        break;
    }
  }
  return handed;
}

}  // namespace shm
}  // namespace RTC

#endif
