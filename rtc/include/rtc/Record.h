// A record as it travels between ports: the CDR encapsulation of the
// port's data type (its byte-order octet first) and nothing else, no
// TypeCode. The type is agreed once, at connect; an out-port encodes each
// write once for every connection, and an in-port decodes the bytes
// straight into its type.
#ifndef RTC_RECORD_H
#define RTC_RECORD_H

#include <omniORB4/CORBA.h>
#include <omniORB4/codeSets.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace RTC {

// The encapsulation records are written into and read from. Its chars and
// strings are ISO 8859-1 and its wide ones UTF-16, whatever the broker is
// told, so both ends agree; and it works before a broker has started (a
// port in a unit test), when a plain stream has no code set to use.
class RecordStream : public cdrEncapsulationStream {
 public:
  RecordStream() { fixCodeSets(); }
  RecordStream(const unsigned char* data, CORBA::ULong size) : cdrEncapsulationStream(data, size) { fixCodeSets(); }

 private:
  void fixCodeSets() {
    static const GIOP::Version giop = {1, 2};
    static omni::omniCodeSet::NCS_C* const ncs_c = omni::omniCodeSet::getNCS_C(omni::omniCodeSet::ID_8859_1);
    static omni::omniCodeSet::TCS_C* const tcs_c = omni::omniCodeSet::getTCS_C(omni::omniCodeSet::ID_8859_1, giop);
    static omni::omniCodeSet::NCS_W* const ncs_w = omni::omniCodeSet::getNCS_W(omni::omniCodeSet::ID_UTF_16);
    static omni::omniCodeSet::TCS_W* const tcs_w = omni::omniCodeSet::getTCS_W(omni::omniCodeSet::ID_UTF_16, giop);
    pd_ncs_c = ncs_c;
    pd_tcs_c = tcs_c;
    pd_ncs_w = ncs_w;
    pd_tcs_w = tcs_w;
  }
};

// The bytes of one encoded record; shared, read only, by every connection.
class RecordBytes {
 public:
  template <class T>
  static std::shared_ptr<const RecordBytes> encode(const T& value) {
    auto bytes = std::make_shared<RecordBytes>();
    value >>= bytes->stream_;
    return bytes;
  }
  const unsigned char* data() const { return static_cast<const unsigned char*>(stream_.bufPtr()); }
  std::size_t size() const { return stream_.bufSize(); }

 private:
  RecordStream stream_;
};

// Decodes the bytes of one record into `out`; false when they are not
// exactly one T (too short, a bad length or enum inside, bytes left over),
// and `out` is then undefined. Never throws.
template <class T>
bool decodeRecord(const unsigned char* data, std::size_t size, T& out) noexcept {
  if (data == nullptr || size == 0 || size > UINT32_MAX) return false;
  try {
    // Copies the bytes when they are not aligned for CDR.
    RecordStream stream(data, static_cast<CORBA::ULong>(size));
    out <<= stream;
    return !stream.checkInputOverrun(1, 1);
  } catch (...) {
    return false;
  }
}

}  // namespace RTC

#endif
