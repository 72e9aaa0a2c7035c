// The shared-memory ring on its own: order, drop-oldest and its counts,
// damaged memory refused slot by slot, a writer racing the reader, the
// segment's checks, and a writer in another process, ending or killed.
#include "shm/shm_link.h"
#include "shm/shm_receiver.h"
#include "shm/shm_ring.h"
#include "shm/shm_segment.h"

#include <support/temp_dir.h>
#include <support/wait.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace RTC::shm;
using namespace std::chrono_literals;

// Record `number`: 8 bytes of its number, then bytes that follow from it,
// 8 to slot_size bytes long.
std::vector<unsigned char> record(std::uint64_t number, std::uint32_t slot_size) {
  std::vector<unsigned char> bytes(8 + number * 7 % (slot_size - 7));
  std::memcpy(bytes.data(), &number, 8);
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(number * 31 + i);
  return bytes;
}

// The number of a record, or -1 when its bytes are not what record() made.
long long numberOf(const unsigned char* data, std::size_t size, std::uint32_t slot_size) {
  if (size < 8) return -1;
  std::uint64_t number;
  std::memcpy(&number, data, 8);
  auto expected = record(number, slot_size);
  if (expected.size() != size || std::memcmp(expected.data(), data, size) != 0) return -1;
  return static_cast<long long>(number);
}

RingGeometry geometryOf(std::size_t slots, std::size_t record_size) {
  RingGeometry g;
  std::string error;
  EXPECT_TRUE(ringGeometry(slots, record_size, g, error)) << error;
  return g;
}

// A ring and its bell in zeroed memory of this process.
struct LocalRing {
  explicit LocalRing(const RingGeometry& g)
      : memory(ringBytes(g) / 8), bell(Bell::lay(bell_memory)), writer(memory.data(), g, bell) {}
  unsigned char* bytes() { return reinterpret_cast<unsigned char*>(memory.data()); }
  std::vector<std::uint64_t> memory;
  std::uint64_t bell_memory[kBellBytes / 8] = {};
  Bell bell;
  RingWriter writer;
};

// A ring in a memory file and its port's bell, as an out-port makes them;
// open() maps both again as an in-port of this process would.
struct FileRing {
  explicit FileRing(const RingGeometry& g) {
    std::string error;
    segment = Segment::create(ringBytes(g), error);
    EXPECT_TRUE(segment) << error;
    bell = PortBell::create(error);
    EXPECT_TRUE(bell) << error;
    if (segment && bell) writer.reset(new RingWriter(segment->base(), g, bell->bell()));
  }
  std::unique_ptr<Segment> openRing(std::string& error) {
    return Segment::open(getpid(), segment->fd(), segment->size(), error);
  }
  std::unique_ptr<Segment> openBell(std::string& error) {
    return Segment::open(getpid(), bell->fd(), kBellBytes, error, bell->inode());
  }
  std::unique_ptr<Segment> segment;
  std::shared_ptr<PortBell> bell;
  std::unique_ptr<RingWriter> writer;
};

std::vector<long long> drainNumbers(RingReader& reader) {
  std::vector<long long> numbers;
  reader.drain(
      [&](const unsigned char* d, std::size_t n) { numbers.push_back(numberOf(d, n, reader.geometry().slot_size)); },
      SIZE_MAX);
  return numbers;
}

// Mappings of this process of rings and of bells.
int ringMappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    count += line.find("memfd:rtc-ring") != std::string::npos || line.find("memfd:rtc-bell") != std::string::npos;
  return count;
}

TEST(ShmRing, ReadsInOrderAndDropsTheOldestWhenLapped) {
  struct Case {
    const char* legend;
    std::size_t slots, record_size, written;
  } cases[] = {
      {"one slot, one record", 1, 8, 1},    {"one slot, lapped", 1, 8, 5},
      {"under capacity", 4, 24, 3},         {"exactly full", 4, 24, 4},
      {"lapped twice and a bit", 4, 24, 9}, {"slot size rounded up to words", 16, 13, 40},
      {"the default queue", 64, 1024, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    const RingGeometry g = geometryOf(c.slots, c.record_size);
    LocalRing ring(g);
    for (std::uint64_t n = 0; n < c.written; ++n) {
      auto r = record(n, g.slot_size);
      ASSERT_TRUE(ring.writer.write(r.data(), r.size()));
    }
    RingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(ring.bytes(), ring.memory.size() * 8, ring.bell, error)) << error;
    const std::size_t kept = std::min(c.slots, c.written);
    std::vector<long long> expected;
    for (std::size_t n = c.written - kept; n < c.written; ++n) expected.push_back(static_cast<long long>(n));
    EXPECT_EQ(drainNumbers(reader), expected);
    EXPECT_EQ(reader.lost(), c.written - kept);
    EXPECT_EQ(ring.writer.dropped(), c.written - kept);
    EXPECT_EQ(reader.refused(), 0u);
    // The next record comes after the lap as any other.
    auto r = record(c.written, reader.geometry().slot_size);
    ring.writer.write(r.data(), r.size());
    EXPECT_EQ(drainNumbers(reader), std::vector<long long>{static_cast<long long>(c.written)});
  }
}

TEST(ShmRing, RecordTooBigForASlotIsCountedAndGoesNowhere) {
  LocalRing ring(geometryOf(4, 16));
  std::vector<unsigned char> big(17, 1), fits = record(1, 16);
  EXPECT_FALSE(ring.writer.write(big.data(), big.size()));
  EXPECT_TRUE(ring.writer.write(fits.data(), fits.size()));
  EXPECT_EQ(ring.writer.tooBig(), 1u);
  RingReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(ring.bytes(), ring.memory.size() * 8, ring.bell, error)) << error;
  EXPECT_EQ(drainNumbers(reader), std::vector<long long>{1});
}

// The header: magic (offset 0), version (4), slots (8), slot size (12).
TEST(ShmRing, OpenRefusesMemoryThatHoldsNoSoundRing) {
  const RingGeometry g = geometryOf(4, 32);
  struct Case {
    const char* legend;
    std::size_t offset;
    std::uint32_t value;
    std::size_t size_less;  // bytes of the memory not given to open
    const char* says;
  } cases[] = {
      {"no magic", 0, 0, 0, "holds no ring"},
      {"an older version", 4, 1, 0, "version 1, not 2"},
      {"a newer version", 4, 3, 0, "version 3, not 2"},
      {"no slots", 8, 0, 0, "out of bounds"},
      {"more slots than a ring may have", 8, kMaxSlots + 1, 0, "out of bounds"},
      {"slots beyond the memory", 8, 5, 0, "claims"},
      {"a slot size of no whole words", 12, 12, 0, "out of bounds"},
      {"a slot size beyond the memory", 12, 56, 0, "claims"},
      {"memory shorter than the ring", 0, 0x52544352, 8, "claims"},
      {"memory shorter than a header", 0, 0x52544352, ringBytes(g) - 100, "too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    LocalRing ring(g);
    std::memcpy(ring.bytes() + c.offset, &c.value, 4);
    RingReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(ring.bytes(), ringBytes(g) - c.size_less, ring.bell, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A slot: stamp (8 bytes), length (4), 4 unused, then the record; slots
// follow the 192 bytes of the header, each on whole cache lines.
TEST(ShmRing, DamagedSlotsAreRefusedOneByOne) {
  const RingGeometry g = geometryOf(8, 40);
  const std::size_t stride = 64;
  auto slot = [&](LocalRing& ring, int i) { return ring.bytes() + 192 + i * stride; };
  struct Case {
    const char* legend;
    std::size_t offset_in_slot;
    std::uint64_t value;
    int width;
  } cases[] = {
      {"a length beyond the slot", 8, 41, 4},
      {"the largest length", 8, 0xffffffff, 4},
      {"a stamp of another record", 0, 12, 8},
      {"a stamp of a slot being written", 0, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    LocalRing ring(g);
    for (std::uint64_t n = 0; n < 4; ++n) {
      auto r = record(n, g.slot_size);
      ring.writer.write(r.data(), r.size());
    }
    std::memcpy(slot(ring, 2) + c.offset_in_slot, &c.value, c.width);
    RingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(ring.bytes(), ring.memory.size() * 8, ring.bell, error)) << error;
    EXPECT_EQ(drainNumbers(reader), (std::vector<long long>{0, 1, 3}));
    EXPECT_EQ(reader.refused(), 1u);
  }
  // A head behind the reader, or far ahead of it (or so far that it wraps
  // to behind): nothing is taken as a record, and once the writer writes
  // again the reader follows it.
  for (std::uint64_t head : {std::uint64_t{1}, std::uint64_t{4} + (std::uint64_t{1} << 40), ~std::uint64_t{0}}) {
    SCOPED_TRACE("head " + std::to_string(head));
    LocalRing ring(g);
    auto write = [&](std::uint64_t n) {
      auto r = record(n, g.slot_size);
      ring.writer.write(r.data(), r.size());
    };
    for (std::uint64_t n = 0; n < 4; ++n) write(n);
    RingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(ring.bytes(), ring.memory.size() * 8, ring.bell, error)) << error;
    EXPECT_EQ(drainNumbers(reader).size(), 4u);
    std::memcpy(ring.bytes() + 64, &head, 8);
    EXPECT_TRUE(drainNumbers(reader).empty());
    EXPECT_GT(reader.refused() + reader.lost(), 0u);
    write(4);
    drainNumbers(reader);
    write(5);
    EXPECT_EQ(drainNumbers(reader), std::vector<long long>{5});
  }
}

// Records of one writer thread through a receiver: every record handed
// over intact, in order; those that are missing are counted as lost by the
// reader, which the writer sees as its dropped ones.
TEST(ShmRing, AWriterRacingTheReaderNeverTearsARecord) {
  for (std::size_t slots : {std::size_t{4}, std::size_t{1024}}) {
    SCOPED_TRACE(std::to_string(slots) + " slots");
    const RingGeometry g = geometryOf(slots, 200);
    std::string error;
    FileRing ring(g);
    ASSERT_TRUE(ring.writer);
    RingWriter& writer = *ring.writer;
    auto mine = ring.openRing(error);
    ASSERT_TRUE(mine) << error;
    std::atomic<long long> last{-1};
    std::atomic<int> torn{0}, out_of_order{0};
    auto receiver = RingReceiver::start(
        std::move(mine), ring.openBell(error), getpid(),
        [&](const unsigned char* d, std::size_t n) {
          if (d == nullptr) return;  // a refused slot: counted below
          long long number = numberOf(d, n, g.slot_size);
          if (number < 0) ++torn;
          if (number <= last) ++out_of_order;
          last = number;
        },
        nullptr, error);
    ASSERT_TRUE(receiver) << error;
    const std::uint64_t count = 50000;
    for (std::uint64_t n = 0; n < count; ++n) {
      auto r = record(n, g.slot_size);
      writer.write(r.data(), r.size());
    }
    writer.close();
    ASSERT_TRUE(support::waitUntil([&] { return receiver->end() == RingReceiver::End::Closed; }, 10s));
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(out_of_order, 0);
    EXPECT_EQ(last, static_cast<long long>(count - 1));
    EXPECT_EQ(receiver->delivered() + receiver->lost(), count);
    EXPECT_EQ(writer.dropped(), receiver->lost());
    EXPECT_EQ(receiver->refused(), 0u);
  }
}

TEST(ShmRing, TheReceiverTellsTheWriterThatItReadsAndThatItStopped) {
  const RingGeometry g = geometryOf(8, 64);
  std::string error;
  FileRing ring(g);
  ASSERT_TRUE(ring.writer);
  RingWriter& writer = *ring.writer;
  auto receiver = RingReceiver::start(
      ring.openRing(error), ring.openBell(error), getpid(), [](const unsigned char*, std::size_t) {}, nullptr, error);
  ASSERT_TRUE(receiver) << error;
  EXPECT_EQ(writer.readerPid(), getpid());
  EXPECT_FALSE(writer.readerClosed());
  receiver->stop();
  EXPECT_TRUE(support::waitUntil([&] { return writer.readerClosed(); }, 10s));
  EXPECT_EQ(receiver->end(), RingReceiver::End::Stopped);
}

TEST(ShmSegment, OpenTakesOnlyThisUsersSealedMemoryOfTheAgreedSize) {
  support::TempDir dir;
  std::string error;
  auto good = Segment::create(4096, error);
  ASSERT_TRUE(good) << error;
  auto open = [&](int fd, std::size_t bytes, std::uint64_t inode = 0) {
    error.clear();
    return Segment::open(getpid(), fd, bytes, error, inode) != nullptr;
  };
  EXPECT_TRUE(open(good->fd(), 4096)) << error;

  struct Case {
    const char* legend;
    int fd;
    std::size_t bytes;
    const char* says;
  };
  int plain = ::open(dir.write("plain", std::string(4096, 'x')).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(fchmod(plain, 0600), 0);
  int unsealed = memfd_create("rtc-ring", MFD_CLOEXEC);
  int shared = memfd_create("rtc-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_EQ(ftruncate(unsealed, 4096), 0);
  ASSERT_EQ(ftruncate(shared, 4096), 0);
  ASSERT_EQ(fcntl(shared, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);
  ASSERT_EQ(fchmod(unsealed, 0600), 0);
  ASSERT_EQ(fchmod(shared, 0640), 0);
  Case cases[] = {
      {"another size than agreed", good->fd(), 8192, "4096 bytes, not 8192"},
      {"a plain file", plain, 4096, "not sealed"},
      {"memory that can shrink", unsealed, 4096, "not sealed"},
      {"memory open to the group", shared, 4096, "not this user's alone"},
      {"no such file", 999999, 4096, "cannot open"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(open(c.fd, c.bytes)) << c.legend;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.legend << ": " << error;
  }
  for (int fd : {plain, unsealed, shared}) ::close(fd);

  // The number of a file the writer has let go of may name another one by
  // the time the reader looks: only the offered file is taken.
  EXPECT_TRUE(open(good->fd(), 4096, good->inode())) << error;
  auto other = Segment::create(4096, error);
  ASSERT_TRUE(other) << error;
  EXPECT_FALSE(open(good->fd(), 4096, other->inode()));
  EXPECT_NE(error.find("another file than the one offered"), std::string::npos) << error;
}

// One ring is one connection: a second in-port that maps it is refused,
// and the first reads on.
TEST(ShmRing, ARingIsReadByOneReaderOnly) {
  const RingGeometry g = geometryOf(8, 64);
  std::string error;
  FileRing ring(g);
  ASSERT_TRUE(ring.writer);
  RingWriter& writer = *ring.writer;
  auto none = [](const unsigned char*, std::size_t) {};
  auto first = RingReceiver::start(ring.openRing(error), ring.openBell(error), getpid(), none, nullptr, error);
  ASSERT_TRUE(first) << error;
  std::string why;
  auto second = RingReceiver::start(ring.openRing(why), ring.openBell(why), getpid(), none, nullptr, why);
  EXPECT_FALSE(second);
  EXPECT_NE(why.find("read by another in-port"), std::string::npos) << why;
  EXPECT_EQ(writer.readerPid(), getpid());
  EXPECT_FALSE(writer.readerClosed());
}

// A child that makes a ring and its bell, says their files' numbers on
// `to_parent`, waits for a byte on `from_parent`, writes `count` records
// and closes the ring (or, when `hold`, waits to be killed). Only what is
// safe after fork.
[[noreturn]] void childWriter(int to_parent, int from_parent, const RingGeometry& g, std::uint64_t count, bool hold) {
  FileRing ring(g);
  if (!ring.writer) _exit(1);
  RingWriter& writer = *ring.writer;
  int fds[2] = {ring.segment->fd(), ring.bell->fd()};
  char go;
  if (write(to_parent, fds, sizeof fds) != sizeof fds || read(from_parent, &go, 1) != 1) _exit(1);
  for (std::uint64_t n = 0; n < count; ++n) {
    auto r = record(n, g.slot_size);
    writer.write(r.data(), r.size());
  }
  if (hold) {
    for (;;) pause();
  }
  writer.close();
  _exit(0);
}

struct ChildRing {
  pid_t pid = -1;
  int fd = -1;
  int bell_fd = -1;
  int go = -1;
  ~ChildRing() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (go >= 0) close(go);
  }
};

void startChild(ChildRing& child, const RingGeometry& g, std::uint64_t count, bool hold) {
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) childWriter(up[1], down[0], g, count, hold);
  close(up[1]);
  close(down[0]);
  int fds[2];
  ASSERT_EQ(read(up[0], fds, sizeof fds), static_cast<ssize_t>(sizeof fds));
  child.fd = fds[0];
  child.bell_fd = fds[1];
  close(up[0]);
  child.go = down[1];
  ASSERT_GE(child.fd, 0);
}

TEST(ShmRing, RecordsOfAnotherProcessArriveAllInOrder) {
  const RingGeometry g = geometryOf(16384, 64);
  ChildRing child;
  startChild(child, g, 10000, false);
  std::string error;
  auto segment = Segment::open(child.pid, child.fd, ringBytes(g), error);
  ASSERT_TRUE(segment) << error;
  std::mutex mutex;
  std::vector<long long> numbers;
  auto receiver = RingReceiver::start(
      std::move(segment), Segment::open(child.pid, child.bell_fd, kBellBytes, error), child.pid,
      [&](const unsigned char* d, std::size_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        numbers.push_back(numberOf(d, n, g.slot_size));
      },
      nullptr, error);
  ASSERT_TRUE(receiver) << error;
  ASSERT_EQ(write(child.go, "g", 1), 1);
  ASSERT_TRUE(support::waitUntil([&] { return receiver->end() == RingReceiver::End::Closed; }, 20s));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(numbers.size(), 10000u);
  for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<long long>(i));
  EXPECT_EQ(receiver->lost(), 0u);
}

// SIGKILL says nothing: the reader finds the writer gone on its own, takes
// what it wrote, and once it lets go of the segment nothing is left of it.
TEST(ShmRing, AKilledWriterIsNoticedAndLeavesNothingBehind) {
  const RingGeometry g = geometryOf(64, 64);
  const int before = ringMappings();
  {
    ChildRing child;
    startChild(child, g, 3, true);
    std::string error;
    auto segment = Segment::open(child.pid, child.fd, ringBytes(g), error);
    ASSERT_TRUE(segment) << error;
    std::atomic<int> ended{0};
    auto receiver = RingReceiver::start(
        std::move(segment), Segment::open(child.pid, child.bell_fd, kBellBytes, error), child.pid,
        [](const unsigned char*, std::size_t) {}, [&](RingReceiver::End why) { ended = static_cast<int>(why); }, error);
    ASSERT_TRUE(receiver) << error;
    EXPECT_EQ(ringMappings(), before + 2);
    ASSERT_EQ(write(child.go, "g", 1), 1);
    ASSERT_TRUE(support::waitUntil([&] { return receiver->delivered() == 3; }, 10s));
    // Not reaped yet: a zombie is gone all the same.
    ASSERT_EQ(kill(child.pid, SIGKILL), 0);
    ASSERT_TRUE(support::waitUntil([&] { return receiver->end() == RingReceiver::End::WriterGone; }, 10s));
    // The end is told after it is recorded, from the receiver's thread.
    EXPECT_TRUE(
        support::waitUntil([&] { return ended.load() == static_cast<int>(RingReceiver::End::WriterGone); }, 10s))
        << "told " << ended.load();
  }
  EXPECT_EQ(ringMappings(), before);
}

// What an out-port offers in a connector: read only when every part is
// there and a number in range, and the ring no larger than the bound;
// agreeing takes the offer out again.
TEST(ShmLink, AnOfferIsReadOnlyWhenWholeAndAgreeingTakesItOut) {
  auto properties = [](std::vector<std::pair<const char*, const char*>> entries) {
    RTC::Remote::NameValueList list;
    list.length(static_cast<CORBA::ULong>(entries.size()));
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
      list[i].name = entries[i].first;
      list[i].value = entries[i].second;
    }
    return list;
  };
  const char* host = "dataport.shared_memory.host";
  const char* pid = "dataport.shared_memory.pid";
  const char* fd = "dataport.shared_memory.fd";
  const char* bytes = "dataport.shared_memory.bytes";
  const char* inode = "dataport.shared_memory.inode";
  const char* bell = "dataport.shared_memory.bell_fd";
  const char* bell_inode = "dataport.shared_memory.bell_inode";
  const std::size_t most = 4194304;
  RingGeometry top;
  std::string why;
  ASSERT_TRUE(ringGeometry(kMaxSlots, kMaxSlotSize, top, why)) << why;
  const std::string largest = std::to_string(ringBytes(top));
  struct Case {
    const char* legend;
    std::vector<std::pair<const char*, const char*>> entries;
    bool read;
    bool says_why;
  } cases[] = {
      {"a whole offer",
       {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4288"}, {inode, "9"}, {bell, "8"}, {bell_inode, "10"}},
       true,
       false},
      {"an older layer's offer, without a bell",
       {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4288"}, {inode, "9"}},
       false,
       true},
      {"a bell without its inode",
       {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4288"}, {inode, "9"}, {bell, "8"}},
       false,
       true},
      {"a negative bell",
       {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4288"}, {inode, "9"}, {bell, "-8"}, {bell_inode, "10"}},
       false,
       true},
      {"no offer at all", {{"other", "x"}}, false, false},
      {"no process", {{host, "h"}, {fd, "7"}, {bytes, "4288"}, {inode, "9"}}, false, true},
      {"process 0", {{host, "h"}, {pid, "0"}, {fd, "7"}, {bytes, "4288"}, {inode, "9"}}, false, true},
      {"a negative file", {{host, "h"}, {pid, "42"}, {fd, "-1"}, {bytes, "4288"}, {inode, "9"}}, false, true},
      {"a process beyond pid_t",
       {{host, "h"}, {pid, "4294967338"}, {fd, "7"}, {bytes, "4288"}, {inode, "9"}},
       false,
       true},
      {"words after the number",
       {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4288 bytes"}, {inode, "9"}},
       false,
       true},
      {"a size beyond any",
       {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "99999999999999999999999"}, {inode, "9"}},
       false,
       true},
      {"no file's inode", {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4288"}}, false, true},
      {"inode 0", {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4288"}, {inode, "0"}}, false, true},
      {"the largest ring there can be, past the bound",
       {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, largest.c_str()}, {inode, "9"}},
       false,
       true},
      {"a byte past the bound", {{host, "h"}, {pid, "42"}, {fd, "7"}, {bytes, "4194305"}, {inode, "9"}}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    RingOffer offer;
    std::string error;
    EXPECT_EQ(readOffer(properties(c.entries), most, offer, error), c.read);
    EXPECT_EQ(!error.empty(), c.says_why) << error;
    if (c.says_why && std::string(c.legend).find("bound") != std::string::npos) {
      EXPECT_NE(error.find("more than the 4194304 this program maps (dataport.shared_memory.max_ring_size)"),
                std::string::npos)
          << error;
    }
    if (std::string(c.legend).find("older layer") != std::string::npos) {
      EXPECT_NE(error.find("a ring of another version of the layer"), std::string::npos) << error;
    }
    if (c.read) {
      EXPECT_EQ(offer.bell_fd, 8);
      EXPECT_EQ(offer.bell_inode, 10u);
      EXPECT_EQ(offer.host, "h");
      EXPECT_EQ(offer.pid, 42);
      EXPECT_EQ(offer.fd, 7);
      EXPECT_EQ(offer.bytes, 4288u);
      EXPECT_EQ(offer.inode, 9u);
    }
  }
  auto agreed = properties({{host, "h"}, {"kept", "1"}, {pid, "42"}, {kInterfaceType, "corba_cdr"}});
  agree(agreed, kSharedMemory);
  ASSERT_EQ(agreed.length(), 2u);
  EXPECT_STREQ(agreed[0].name.in(), "kept");
  EXPECT_STREQ(agreed[1].name.in(), kInterfaceType);
  EXPECT_STREQ(agreed[1].value.in(), "shared_memory");
}

// An out-port offers no ring larger than its own bound: its peers would
// refuse it.
TEST(ShmLink, NoRingLargerThanTheBoundIsOffered) {
  std::string error;
  auto bell = PortBell::create(error);
  ASSERT_TRUE(bell) << error;
  EXPECT_TRUE(RingLink::offer(64, 1024, 4194304, bell, error)) << error;
  EXPECT_FALSE(RingLink::offer(64, 1024, 65536, bell, error));
  EXPECT_NE(error.find("more than the 65536 this program maps (dataport.shared_memory.max_ring_size)"),
            std::string::npos)
      << error;
}

TEST(ShmBell, OpenRefusesMemoryThatHoldsNoBell) {
  // The header: magic (offset 0), version (4).
  struct Case {
    const char* legend;
    std::size_t offset;
    std::uint32_t value;
    std::size_t size;
    const char* says;
  } cases[] = {
      {"a sound bell", 8, 0, kBellBytes, ""},
      {"no magic", 0, 0, kBellBytes, "holds no bell"},
      {"another version", 4, 7, kBellBytes, "version 7, not 1"},
      {"memory shorter than a bell", 8, 0, kBellBytes - 8, "too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    std::uint64_t memory[kBellBytes / 8] = {};
    Bell::lay(memory);
    std::memcpy(reinterpret_cast<unsigned char*>(memory) + c.offset, &c.value, 4);
    Bell bell;
    std::string error;
    EXPECT_EQ(Bell::open(memory, c.size, bell, error), *c.says == '\0');
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(ShmBell, AWriterWhoseReaderIsAwakeRingsNoBell) {
  const RingGeometry g = geometryOf(4, 16);
  LocalRing ring(g);
  RingReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(ring.bytes(), ring.memory.size() * 8, ring.bell, error)) << error;
  for (std::uint64_t n = 0; n < 100; ++n) {
    auto r = record(n, g.slot_size);
    ring.writer.write(r.data(), r.size());
    if (n % 3 == 0) drainNumbers(reader);
  }
  EXPECT_EQ(ring.bell.ticket(), 0u);
  // A reader that finds a record waiting does not sleep, deadline or not.
  auto r = record(100, g.slot_size);
  ring.writer.write(r.data(), r.size());
  std::atomic<bool> stop{false};
  EXPECT_TRUE(reader.waitForRecord(std::chrono::steady_clock::now() + 1h, stop));
}

// The readers of one out-port, each on its own ring and in a thread of its
// own that sleeps until its ring has a record (an hour at most: a wake
// that is lost is never made up for by a timeout), and the port's rings as
// the writer writes them.
struct PortReaders {
  struct Reader {
    std::unique_ptr<Segment> ring_memory, bell_memory;
    RingReader ring;
    std::atomic<long long> last{-1};
    std::atomic<std::uint64_t> taken{0}, lost{0};
    std::atomic<int> wrong{0};  // torn, out of order or refused
    std::thread thread;
  };

  PortReaders(std::size_t count, std::size_t slots) : geometry(geometryOf(slots, 64)) {
    std::string error;
    bell = PortBell::create(error);
    EXPECT_TRUE(bell) << error;
    for (std::size_t i = 0; bell && i < count; ++i) {
      auto link = RingLink::offer(slots, 64, 1 << 20, bell, error);
      EXPECT_TRUE(link) << error;
      if (!link) return;
      // Mapped from the offer, as an in-port maps it.
      RTC::Remote::NameValueList properties;
      link->addOffer(properties);
      RingOffer offer;
      EXPECT_TRUE(readOffer(properties, 1 << 20, offer, error)) << error;
      std::unique_ptr<Reader> r(new Reader);
      r->ring_memory = Segment::open(offer.pid, offer.fd, offer.bytes, error, offer.inode);
      r->bell_memory = Segment::open(offer.pid, offer.bell_fd, kBellBytes, error, offer.bell_inode);
      Bell ringing;
      const bool open = r->ring_memory && r->bell_memory &&
                        Bell::open(r->bell_memory->base(), r->bell_memory->size(), ringing, error) &&
                        r->ring.open(r->ring_memory->base(), r->ring_memory->size(), ringing, error);
      EXPECT_TRUE(open) << error;
      if (!open) return;
      links.push_back(std::move(link));
      readers.push_back(std::move(r));
    }
    for (auto& r : readers) r->thread = std::thread([this, r = r.get()] { read(*r); });
  }
  ~PortReaders() {
    stop = true;
    if (!readers.empty()) readers.front()->ring.wake();
    for (auto& r : readers) r->thread.join();
  }

  void read(Reader& r) {
    while (!stop) {
      r.ring.waitForRecord(std::chrono::steady_clock::now() + 1h, stop);
      r.ring.drain(
          [&](const unsigned char* d, std::size_t n) {
            const long long number = numberOf(d, n, geometry.slot_size);
            if (number <= r.last) ++r.wrong;
            r.last = number;
            ++r.taken;
          },
          SIZE_MAX);
      r.lost = r.ring.lost();
      if (r.ring.refused() != 0) ++r.wrong;
    }
  }
  void write(std::uint64_t n) {
    auto r = record(n, geometry.slot_size);
    writeRings(links, *bell, r.data(), r.size());
  }
  // True once every reader has taken record `n`.
  bool allTook(std::uint64_t n) const {
    return std::all_of(readers.begin(), readers.end(),
                       [n](const auto& r) { return r->last.load() == static_cast<long long>(n); });
  }
  std::uint32_t rings() const { return bell->bell().ticket(); }

  RingGeometry geometry;
  std::shared_ptr<PortBell> bell;
  std::vector<std::unique_ptr<RingLink>> links;
  std::vector<std::unique_ptr<Reader>> readers;
  std::atomic<bool> stop{false};
};

// However many of its readers sleep, a record costs the writer one ring of
// the port's bell at most, and that one ring wakes them all: the writer
// wakes one, the first up wakes the others.
TEST(ShmBell, OneRingWakesEveryReaderOfThePort) {
  PortReaders port(16, 8);
  ASSERT_EQ(port.readers.size(), 16u);
  const std::uint32_t start = port.rings();
  const std::uint64_t count = 40;
  for (std::uint64_t n = 0; n < count; ++n) {
    const std::uint32_t before = port.rings();
    port.write(n);
    EXPECT_LE(port.rings() - before, 1u) << "record " << n;
    ASSERT_TRUE(support::waitUntil([&] { return port.allTook(n); }, 20s)) << "record " << n;
  }
  // They did sleep between records: they were rung awake.
  EXPECT_GT(port.rings() - start, 0u);
  for (const auto& r : port.readers) {
    EXPECT_EQ(r->taken.load(), count);
    EXPECT_EQ(r->wrong.load(), 0);
  }
}

// A writer racing readers that fall asleep and wake: records one at a time
// and in bursts that lap the small rings. Every reader comes to the last
// record, and what it took and lost adds up to what was written.
TEST(ShmBell, ReadersRacingTheirWriterMissNoWake) {
  PortReaders port(4, 4);
  ASSERT_EQ(port.readers.size(), 4u);
  std::uint64_t n = 0;
  for (int round = 0; round < 2000; ++round) {
    const int burst = round % 5 == 0 ? 9 : 1;
    for (int i = 0; i < burst; ++i) port.write(n++);
    const std::uint64_t last = n - 1;
    // Looked at without a pause, so that the next record comes as the
    // readers lie down again.
    ASSERT_TRUE(support::waitUntil([&] { return port.allTook(last); }, 20s, 0ms)) << "round " << round;
  }
  for (const auto& r : port.readers) {
    EXPECT_TRUE(support::waitUntil([&] { return r->taken.load() + r->lost.load() == n; }, 10s))
        << r->taken.load() << " taken and " << r->lost.load() << " lost of " << n;
    EXPECT_EQ(r->wrong.load(), 0);
  }
}

TEST(ProcessWatch, AProcessEndsForItsWatchWhenItDies) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (;;) pause();
  }
  ProcessWatch watch(pid);
  EXPECT_TRUE(watch.alive());
  EXPECT_TRUE(ProcessWatch(getpid()).alive());
  kill(pid, SIGKILL);
  EXPECT_TRUE(support::waitUntil([&] { return !watch.alive(); }, 10s));
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(ProcessWatch(pid).alive());
}

}  // namespace
