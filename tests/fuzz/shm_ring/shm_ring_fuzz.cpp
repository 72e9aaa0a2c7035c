// A ring the writer made soundly, then bytes of it overwritten anywhere
// (header, stamps, lengths, data), as a faulty or hostile peer could: the
// reader opens it or says why not, reads within the ring's memory (a heap
// block of exactly its size), hands over nothing longer than a slot, and
// once the writer writes again takes its records as written.
//
// Input: slots - 1 (low 4 bits), slot size in words - 1 (low 3 bits),
// records written before the damage, then (offset low, offset high, byte)
// triples, each one byte of damage.
#include "require.h"

#include "shm/shm_ring.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace RTC::shm;

namespace {

// Record `number`: its size and bytes follow from the number alone.
std::vector<unsigned char> record(std::uint64_t number, std::uint32_t slot_size) {
  std::vector<unsigned char> bytes(1 + number * 7 % slot_size);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(number * 31 + i);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  RingGeometry geometry;
  std::string error;
  require(ringGeometry((data[0] & 15) + 1, ((data[1] & 7) + 1) * 8, geometry, error), "a small ring refused");
  const std::size_t bytes = ringBytes(geometry);
  std::unique_ptr<std::uint64_t[]> block(new std::uint64_t[bytes / 8]());
  RingWriter writer(block.get(), geometry, Bell());  // nothing sleeps here
  const unsigned before = data[2];
  for (std::uint64_t n = 0; n < before; ++n) {
    auto r = record(n, geometry.slot_size);
    writer.write(r.data(), r.size());
  }

  auto* memory = reinterpret_cast<unsigned char*>(block.get());
  bool header_hit = false;
  for (std::size_t i = 3; i + 2 < size; i += 3) {
    const std::size_t offset = (data[i] | data[i + 1] << 8) % bytes;
    header_hit = header_hit || offset < 16;
    memory[offset] = data[i + 2];
  }

  RingReader reader;
  if (!reader.open(memory, bytes, Bell(), error)) {
    require(header_hit, "a ring with its header intact was not opened");
    require(!error.empty(), "a ring refused without a reason");
    return 0;
  }
  std::size_t handed = 0;
  auto check = [&](const unsigned char*, std::size_t length) {
    require(length <= reader.geometry().slot_size, "a record longer than a slot");
    ++handed;
  };
  reader.drain(check, SIZE_MAX);
  require(handed <= reader.geometry().slots, "more records than the ring holds");

  // The writer goes on from its own count: after one more drain the reader
  // is where the writer is, and takes its next record as it was written.
  // The reader keeps the geometry it opened; a bigger one claimed in the
  // damaged header would have been refused, a smaller one is the reader's.
  if (reader.geometry().slots != geometry.slots || reader.geometry().slot_size != geometry.slot_size) return 0;
  for (std::uint64_t n = before; n < before + geometry.slots; ++n) {
    auto r = record(n, geometry.slot_size);
    writer.write(r.data(), r.size());
  }
  reader.drain(check, SIZE_MAX);
  const std::uint64_t last = before + geometry.slots;
  const auto expected = record(last, geometry.slot_size);
  writer.write(expected.data(), expected.size());
  std::vector<unsigned char> got;
  std::size_t taken = reader.drain(
      [&](const unsigned char* bytes_read, std::size_t length) { got.assign(bytes_read, bytes_read + length); },
      SIZE_MAX);
  require(taken == 1 && got == expected, "the record written after the damage did not arrive as written");
  return 0;
}
