// Records as the data ports carry them: their type codes, and their CDR
// bytes written out field by field.
#include "BasicDataType.hh"
#include "NavData.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Characters are marshalled through the ORB's code sets, which ORB_init sets
// up. No object adapter is started, so nothing listens.
class orb_environment : public testing::Environment {
 public:
  void SetUp() override {
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr);
  }
  void TearDown() override { orb_->destroy(); }

 private:
  CORBA::ORB_var orb_;
};

testing::Environment* const orb = testing::AddGlobalTestEnvironment(new orb_environment);

struct TypeCase {
  CORBA::TypeCode_ptr type;
  const char* id;
  std::vector<std::string> members;     // in order
  std::vector<std::string> member_ids;  // of struct members; "" for basic types
};

TEST(Records, RepositoryIdsAndMemberOrder) {
  const TypeCase cases[] = {
      {RTC::_tc_Time, "IDL:RTC/Time:1.0", {"sec", "nsec"}, {"", ""}},
      {RTC::_tc_TimedLong, "IDL:RTC/TimedLong:1.0", {"tm", "data"}, {"IDL:RTC/Time:1.0", ""}},
      {_tc_gps, "IDL:gps:1.0", {"state", "north", "east", "angle"}, {"", "", "", ""}},
      {_tc_gpsdata, "IDL:gpsdata:1.0", {"tm", "data"}, {"IDL:RTC/Time:1.0", "IDL:gps:1.0"}},
      {_tc_target, "IDL:target:1.0", {"north", "east"}, {"", ""}},
      {_tc_targetdata, "IDL:targetdata:1.0", {"tm", "data"}, {"IDL:RTC/Time:1.0", "IDL:target:1.0"}},
      {_tc_cal, "IDL:cal:1.0", {"d_target", "turn_angle", "direction"}, {"", "", ""}},
      {_tc_caldata, "IDL:caldata:1.0", {"tm", "data"}, {"IDL:RTC/Time:1.0", "IDL:cal:1.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_STREQ(c.type->id(), c.id);
    ASSERT_EQ(c.type->kind(), CORBA::tk_struct);
    ASSERT_EQ(c.type->member_count(), c.members.size());
    for (CORBA::ULong i = 0; i < c.members.size(); ++i) {
      EXPECT_EQ(c.type->member_name(i), c.members[i]);
      CORBA::TypeCode_var member = c.type->member_type(i);
      if (!c.member_ids[i].empty()) {
        EXPECT_STREQ(member->id(), c.member_ids[i].c_str()) << c.members[i];
      }
    }
  }
  // The basic members have the widths the records promise.
  CORBA::TypeCode_var state = _tc_gps->member_type(0), north = _tc_gps->member_type(1);
  CORBA::TypeCode_var sec = RTC::_tc_Time->member_type(0), order = RTC::_tc_TimedLong->member_type(1);
  CORBA::TypeCode_var direction = _tc_cal->member_type(2);
  EXPECT_EQ(state->kind(), CORBA::tk_char);
  EXPECT_EQ(north->kind(), CORBA::tk_double);
  EXPECT_EQ(sec->kind(), CORBA::tk_ulong);
  EXPECT_EQ(order->kind(), CORBA::tk_long);
  EXPECT_EQ(direction->kind(), CORBA::tk_char);
}

// A fix whose time stamp's sec lies beyond the signed range.
gpsdata sample_fix() {
  gpsdata fix{};
  fix.tm = {4000000000u, 999999999u};
  fix.data = {'A', 35.6520575, 139.761315, 123.45};
  return fix;
}

void expect_sample_fix(const gpsdata& got) {
  EXPECT_EQ(got.tm.sec, 4000000000u);
  EXPECT_EQ(got.tm.nsec, 999999999u);
  EXPECT_EQ(got.data.state, 'A');
  EXPECT_EQ(got.data.north, 35.6520575);
  EXPECT_EQ(got.data.east, 139.761315);
  EXPECT_EQ(got.data.angle, 123.45);
}

// A port refuses a record of another type: extraction as the wrong type fails.
TEST(Records, WrongTypeIsNotExtracted) {
  CORBA::Any any;
  any <<= targetdata{};
  const gpsdata* fix = nullptr;
  EXPECT_FALSE(any >>= fix);
  const RTC::TimedLong* order = nullptr;
  any <<= gpsdata{};
  EXPECT_FALSE(any >>= order);
}

// Marshals `sent` into CDR (zeroed, so the padding is known), compares the
// bytes with `expected`, and returns the record read back from `expected`.
// The tables below are CDR in little-endian order (this machine's), from
// offset 0: a change of a record's members, their order or widths shows.
template <class T>
T through_cdr(const T& sent, std::vector<unsigned char> expected) {
  cdrMemoryStream wire(0, true);
  sent >>= wire;
  const auto* bytes = static_cast<const unsigned char*>(wire.bufPtr());
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + wire.bufSize()), expected);
  cdrMemoryStream in(expected.data(), static_cast<CORBA::ULong>(expected.size()));
  T got{};
  got <<= in;
  return got;
}

TEST(Records, GpsdataCdrBytes) {
  const gpsdata got = through_cdr(
      sample_fix(), {
                        0x00, 0x28, 0x6b, 0xee,                          // tm.sec 4000000000 = 0xee6b2800
                        0xff, 0xc9, 0x9a, 0x3b,                          // tm.nsec 999999999 = 0x3b9ac9ff
                        0x41,                                            // data.state 'A'
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // padding to the 8-byte boundary at 16
                        0x46, 0xce, 0xc2, 0x9e, 0x76, 0xd3, 0x41, 0x40,  // data.north 35.6520575 = 0x4041d3769ec2ce46
                        0x89, 0x5e, 0x46, 0xb1, 0x5c, 0x78, 0x61, 0x40,  // data.east 139.761315 = 0x4061785cb1465e89
                        0xcd, 0xcc, 0xcc, 0xcc, 0xcc, 0xdc, 0x5e, 0x40,  // data.angle 123.45 = 0x405edccccccccccd
                    });
  expect_sample_fix(got);
}

TEST(Records, TargetdataCdrBytes) {
  targetdata sent{};
  sent.tm = {7, 8};
  sent.data = {-35.001, -138.99};
  const targetdata got =
      through_cdr(sent, {
                            0x07, 0x00, 0x00, 0x00,  // tm.sec 7
                            0x08, 0x00, 0x00, 0x00,  // tm.nsec 8; data.north is on its boundary at 8
                            0xe3, 0xa5, 0x9b, 0xc4, 0x20, 0x80, 0x41, 0xc0,  // data.north -35.001 = 0xc0418020c49ba5e3
                            0x48, 0xe1, 0x7a, 0x14, 0xae, 0x5f, 0x61, 0xc0,  // data.east -138.99 = 0xc0615fae147ae148
                        });
  EXPECT_EQ(got.tm.sec, 7u);
  EXPECT_EQ(got.tm.nsec, 8u);
  EXPECT_EQ(got.data.north, -35.001);
  EXPECT_EQ(got.data.east, -138.99);
}

TEST(Records, CaldataCdrBytes) {
  caldata sent{};
  sent.tm = {1, 2};
  sent.data = {921.999, 94.701126, 'L'};
  const caldata got = through_cdr(
      sent, {
                0x01, 0x00, 0x00, 0x00,                          // tm.sec 1
                0x02, 0x00, 0x00, 0x00,                          // tm.nsec 2; data.d_target is on its boundary at 8
                0xa2, 0x45, 0xb6, 0xf3, 0xfd, 0xcf, 0x8c, 0x40,  // data.d_target 921.999 = 0x408ccffdf3b645a2
                0x05, 0x18, 0x96, 0x3f, 0xdf, 0xac, 0x57, 0x40,  // data.turn_angle 94.701126 = 0x4057acdf3f961805
                0x4c,                                            // data.direction 'L'; no padding after the end
            });
  EXPECT_EQ(got.tm.sec, 1u);
  EXPECT_EQ(got.tm.nsec, 2u);
  EXPECT_EQ(got.data.d_target, 921.999);
  EXPECT_EQ(got.data.turn_angle, 94.701126);
  EXPECT_EQ(got.data.direction, 'L');
}

TEST(Records, TimedLongCdrBytes) {
  const struct {
    CORBA::Long order;
    std::vector<unsigned char> cdr;
  } cases[] = {
      {-2,
       {
           0x03, 0x00, 0x00, 0x00,  // tm.sec 3
           0x04, 0x00, 0x00, 0x00,  // tm.nsec 4
           0xfe, 0xff, 0xff, 0xff,  // data -2 = 0xfffffffe: signed, four bytes
       }},
      {2147483647,
       {
           0x03, 0x00, 0x00, 0x00,  // tm.sec 3
           0x04, 0x00, 0x00, 0x00,  // tm.nsec 4
           0xff, 0xff, 0xff, 0x7f,  // data 2147483647 = 0x7fffffff
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    RTC::TimedLong sent{};
    sent.tm = {3, 4};
    sent.data = c.order;
    const RTC::TimedLong got = through_cdr(sent, c.cdr);
    EXPECT_EQ(got.tm.sec, 3u);
    EXPECT_EQ(got.tm.nsec, 4u);
    EXPECT_EQ(got.data, c.order);
  }
}

}  // namespace
