#include <rtc/client/records.h>

#include <rtc/client/types.h>

#include <rtc/Record.h>

#include <omniORB4/internal/tcParser.h>

#include <cstdint>

namespace rtc_client {

RTC::Remote::Record recordBytes(const CORBA::Any& record) {
  RTC::RecordStream stream;
  record.NP_marshalDataOnly(stream);  // the value alone, walked by its TypeCode
  RTC::Remote::Record bytes;
  stream.setOctetSeq(bytes);
  return bytes;
}

CORBA::Any recordAny(CORBA::TypeCode_ptr type, const unsigned char* data, std::size_t size, const std::string& action) {
  try {
    if (data == nullptr || size == 0 || size > UINT32_MAX) throw CORBA::MARSHAL();
    RTC::RecordStream in(data, static_cast<CORBA::ULong>(size));
    // An Any reads its TypeCode and then the value: ours, then the bytes
    // re-marshalled by the parser, which checks every length on the way.
    cdrMemoryStream whole;
    CORBA::TypeCode::marshalTypeCode(type, whole);
    omni::tcParser::copyStreamToStream(type, in, whole);
    if (in.checkInputOverrun(1, 1)) throw CORBA::MARSHAL();
    whole.rewindInputPtr();
    CORBA::Any record;
    record <<= whole;
    return record;
  } catch (const CORBA::SystemException&) {
    throw Error(Error::Kind::Refused, action + ": a record of " + std::to_string(size) + " bytes is not one " +
                                          type->name() + " (" + type->id() + ")");
  }
}

}  // namespace rtc_client
