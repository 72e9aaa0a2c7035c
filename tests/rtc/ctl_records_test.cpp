// rtc-ctl's reading and making of records through their TypeCodes alone:
// the line print shows, the JSON, and the fields inject takes.
#include <BasicDataType.hh>
#include <NavData.hh>

#include "rate_window.h"
#include "record_fields.h"
#include "record_json.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace rtc_ctl;

namespace {

// These tests start no component and call the record functions directly. The ORB is shared by the
// suite and serves to build struct types at run time that no IDL header declares.
class CtlRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int argc = 0;
    // No arguments are passed on, so options given to the test program do not reach the ORB.
    orb = CORBA::ORB_init(argc, nullptr);
  }
  static CORBA::ORB_var orb;
};
CORBA::ORB_var CtlRecords::orb;

// The starting record for most tests. The coordinates have six decimals, which shows whether
// digits are lost on the way to text; 315 is a whole number, which the print line shows as 315 and
// JSON as 315.0.
gpsdata fix() {
  gpsdata g{};
  g.tm.sec = 1700000000;
  g.tm.nsec = 250;
  g.data.state = 'A';
  g.data.north = 35.676731;
  g.data.east = 139.756301;
  g.data.angle = 315;
  return g;
}

// Inserting by reference copies the struct into the Any, so the argument may be a temporary.
CORBA::Any anyOf(const gpsdata& g) {
  CORBA::Any a;
  a <<= g;
  return a;
}

// Runs both steps inject needs, since either can refuse: words into JSON, then JSON into a record
// of the type. The result is the message of the refusal, or "" if the record could be made.
// Exceptions of another type pass through and fail the test.
std::string messageOf(CORBA::TypeCode_ptr type, const std::vector<std::string>& words) {
  try {
    recordFromJson(type, assignFields(type, words));
  } catch (const RecordError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST_F(CtlRecords, LineNamesFieldsByTheirUniqueTailAndLeavesTheStampOff) {
  const CORBA::Any a = anyOf(fix());
  // type() hands over a reference that the caller has to release; the _var does so at the end of
  // the test.
  CORBA::TypeCode_var type = a.type();
  EXPECT_EQ(recordLine(type.in(), recordToJson(a)), "gpsdata state=A north=35.676731 east=139.756301 angle=315");

  // A zero char would be invisible (or a terminal's control): escaped.
  gpsdata g = fix();
  g.data.state = '\0';
  g.data.angle = std::numeric_limits<double>::quiet_NaN();
  // The line shows nan, which JSON has no number for; there the same value becomes null.
  EXPECT_EQ(recordLine(type.in(), recordToJson(anyOf(g))),
            "gpsdata state=\\x00 north=35.676731 east=139.756301 angle=nan");

  // Two members of one name are told apart by more of their path.
  CORBA::StructMemberSeq inner;
  // A CORBA sequence starts empty, so its length has to be set before its elements are assigned.
  inner.length(1);
  inner[0].name = "x";
  // The member takes over the reference it is given and releases it later. The duplicate keeps the
  // shared _tc_long constant, and below it the point type used twice, from being released too
  // often.
  inner[0].type = CORBA::TypeCode::_duplicate(CORBA::_tc_long);
  CORBA::TypeCode_var point = orb->create_struct_tc("IDL:point:1.0", "point", inner);
  CORBA::StructMemberSeq outer;
  outer.length(3);
  outer[0].name = "a";
  outer[0].type = CORBA::TypeCode::_duplicate(point.in());
  outer[1].name = "b";
  outer[1].type = CORBA::TypeCode::_duplicate(point.in());
  outer[2].name = "label";
  outer[2].type = CORBA::TypeCode::_duplicate(CORBA::_tc_string);
  CORBA::TypeCode_var pair = orb->create_struct_tc("IDL:pair:1.0", "pair", outer);
  const Json value = Json::parse(R"({"a":{"x":1},"b":{"x":-2},"label":"two words"})");
  // label is unique and keeps its short name, while the two x need a.x and b.x. The string is
  // quoted because it contains a space.
  EXPECT_EQ(recordLine(pair.in(), recordToJson(recordFromJson(pair.in(), value))),
            "pair a.x=1 b.x=-2 label=\"two words\"");
  // The same rule holds for input: a short name that fits two members is refused and not given to
  // the first one, and the path settles it.
  EXPECT_EQ(messageOf(pair.in(), {"x=3"}), "the field name x is shared; name it by more of its path");
  EXPECT_EQ(messageOf(pair.in(), {"b.x=3"}), "");
}

TEST_F(CtlRecords, JsonHasEveryMemberAndReadsBack) {
  gpsdata g = fix();
  g.data.angle = std::numeric_limits<double>::infinity();
  const Json j = recordToJson(anyOf(g));
  EXPECT_EQ(
      jsonLine(j),
      R"({"tm":{"sec":1700000000,"nsec":250},"data":{"state":"A","north":35.676731,"east":139.756301,"angle":null}})");
  // Back from its text: every number exact, the infinity a NaN.
  CORBA::TypeCode_var type = anyOf(g).type();
  // JSON has no infinity, so it was written as null, and null reads back as NaN. Which non-finite
  // value it was is lost in the text.
  const CORBA::Any back = recordFromJson(type.in(), Json::parse(jsonLine(j)));
  const gpsdata* r = nullptr;
  // Extraction gives a pointer into the Any, which keeps ownership, so r is valid only while back
  // exists.
  ASSERT_TRUE(back >>= r);
  EXPECT_EQ(r->tm.sec, g.tm.sec);
  EXPECT_EQ(r->tm.nsec, g.tm.nsec);
  EXPECT_EQ(r->data.state, 'A');
  // Exact equality is intended: the text must carry enough digits to give back the same double.
  EXPECT_EQ(r->data.north, g.data.north);
  EXPECT_EQ(r->data.east, g.data.east);
  EXPECT_TRUE(std::isnan(r->data.angle));
  // A char beyond ASCII stays one character both ways (Latin-1 in the record).
  g.data.state = static_cast<char>(0xE9);
  const Json latin = recordToJson(anyOf(g));
  // 0xE9 in Latin-1 is the character U+00E9, which takes two bytes in UTF-8: C3 and A9.
  EXPECT_EQ(latin["data"]["state"], "\xC3\xA9");
  const CORBA::Any latin_back = recordFromJson(type.in(), latin);
  ASSERT_TRUE(latin_back >>= r);
  // Where char is signed, the stored value would compare as -23 and not 233, hence the cast.
  EXPECT_EQ(static_cast<unsigned char>(r->data.state), 0xE9);
}

TEST_F(CtlRecords, FieldsSetByNameOrPathTheRestZero) {
  CORBA::TypeCode_var type = anyOf(fix()).type();
  const CORBA::Any a =
      recordFromJson(type.in(), assignFields(type.in(), {"north=1.5", "data.east=-2", "state=V", "tm.sec=7"}));
  const gpsdata* r = nullptr;
  ASSERT_TRUE(a >>= r);
  EXPECT_EQ(r->data.north, 1.5);
  EXPECT_EQ(r->data.east, -2);
  EXPECT_EQ(r->data.state, 'V');
  EXPECT_EQ(r->data.angle, 0);
  EXPECT_EQ(r->tm.sec, 7u);
  EXPECT_EQ(r->tm.nsec, 0u);

  // 4294967296 is 2 to the power 32, one more than an unsigned long of CORBA can hold. A char
  // needs exactly one character, so both AB and an empty value are refused.
  struct Row {
    const char* legend;
    std::string word;
    std::string says;
  } rows[] = {
      {"unknown field", "speed=3", "no field named speed"},
      {"no equals sign", "north", "'north' is not FIELD=VALUE"},
      {"not a number", "north=far", "bad value 'far' of north (double)"},
      {"trailing junk", "east=2x", "bad value '2x' of east (double)"},
      {"negative unsigned", "tm.sec=-1", "bad value '-1' of sec (unsigned long)"},
      {"too big for unsigned long", "tm.sec=4294967296", "tm.sec: expected a whole number that fits unsigned long"},
      {"two characters", "state=AB", "data.state: expected one character"},
      {"empty char", "state=", "data.state: expected one character"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    EXPECT_NE(messageOf(type.in(), {row.word}).find(row.says), std::string::npos) << messageOf(type.in(), {row.word});
  }
  // The stamp's members are listed with their path although their names are unique; the members of
  // data go by their short names.
  EXPECT_EQ(
      fieldList(fieldsOf(type.in())),
      "tm.sec (unsigned long), tm.nsec (unsigned long), state (char), north (double), east (double), angle (double)");
}

TEST_F(CtlRecords, RecordingFileReadsBackAndBadFilesSayWhere) {
  const RecordedPort fixes{"Fixreplay0:out", "IDL:gpsdata:1.0", {"Waycalc0:in", "Trackscribe0:in"}};
  const RecordedPort target{"Waycalc0:target", "IDL:targetdata:1.0", {"Waycalc0:target"}};
  // The text has a format line, two port lines, a record, a comment and another record, six lines
  // in all. The comment is there to show that it is skipped but still counted.
  const std::string text = recordingHeader({fixes, target}) + recordingLine(0.5, fixes, recordToJson(anyOf(fix()))) +
                           "# a comment\n" + recordingLine(1.25, target, Json::parse(R"({"data":{"north":1}})"));
  // Cuts the text at the end of the first record's line, found by its offset: 0.5 is written with
  // six decimals.
  EXPECT_EQ(
      text.substr(0, text.find('\n', text.find("0.500000"))),
      "rtc-record 1\n"
      "port Fixreplay0:out IDL:gpsdata:1.0 Waycalc0:in Trackscribe0:in\n"
      "port Waycalc0:target IDL:targetdata:1.0 Waycalc0:target\n"
      "0.500000 Fixreplay0:out IDL:gpsdata:1.0 "
      R"({"tm":{"sec":1700000000,"nsec":250},"data":{"state":"A","north":35.676731,"east":139.756301,"angle":315.0}})");
  std::istringstream in(text);
  const Recording r = readRecording(in, "f.rec");
  ASSERT_EQ(r.ports.size(), 2u);
  EXPECT_EQ(r.ports[0].targets, fixes.targets);
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[1].offset, 1.25);
  // A record refers to its port by position in ports, so 1 is the target port.
  EXPECT_EQ(r.records[1].port, 1u);
  // The line in the file, counted from 1 and including the comment. Messages about a bad record
  // depend on it to point at the right place.
  EXPECT_EQ(r.records[1].line, 6);
  EXPECT_EQ(r.records[1].record["data"]["north"], 1);

  // Messages name the file and, where there is one, the line. An empty file has no line to name.
  struct Row {
    const char* legend;
    std::string text;
    std::string says;
  } rows[] = {
      {"empty", "", "f.rec is empty"},
      {"another file", "hello\n", "f.rec:1: not a recording"},
      {"a later format", "rtc-record 2\n", "f.rec:1: a recording of format 2; this rtc-ctl reads format 1"},
      {"record of an unknown port", "rtc-record 1\n0.1 X:out IDL:x:1.0 {}\n",
       "f.rec:2: the port X:out has no port line"},
      {"type differs from its port line", "rtc-record 1\nport X:out IDL:a:1.0\n0.1 X:out IDL:b:1.0 {}\n",
       "f.rec:3: X:out records IDL:a:1.0, not IDL:b:1.0"},
      {"bad offset", "rtc-record 1\nport X:out IDL:a:1.0\nsoon X:out IDL:a:1.0 {}\n",
       "f.rec:3: expected a time offset"},
      {"broken JSON", "rtc-record 1\nport X:out IDL:a:1.0\n0.1 X:out IDL:a:1.0 {\"data\":\n",
       "f.rec:3: the record is not a JSON object"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    std::istringstream bad(row.text);
    try {
      readRecording(bad, "f.rec");
      // Reached only if the bad text was accepted; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "read";
    } catch (const RecordingError& e) {
      EXPECT_NE(std::string(e.what()).find(row.says), std::string::npos) << e.what();
    }
  }
}

TEST_F(CtlRecords, ValuesBeyondADoublesRangeOnlyWithForce) {
  CORBA::TypeCode_var type = anyOf(fix()).type();
  // The largest double is about 1.8e308, so 1e308 fits and 1e309 turns into infinity. -1e-320 is
  // tiny but still a finite number and is accepted.
  struct Row {
    const char* word;
    bool refused;  // without --force
  } rows[] = {
      {"north=1e308", false}, {"north=1e309", true},    {"north=-inf", true},
      {"north=nan", true},    {"north=-1e-320", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.word);
    const std::string refused = messageOf(type.in(), {row.word});
    if (row.refused)
      EXPECT_NE(refused.find("out of its range (--force writes it all the same)"), std::string::npos) << refused;
    else
      EXPECT_EQ(refused, "");
    // The third argument is the force flag. It lets the same word through, so the refused values
    // arrive as infinity or NaN and the others stay finite.
    const CORBA::Any forced = recordFromJson(type.in(), assignFields(type.in(), {row.word}, true));
    const gpsdata* r = nullptr;
    ASSERT_TRUE(forced >>= r);
    EXPECT_EQ(std::isfinite(r->data.north), !row.refused);
  }
}

TEST_F(CtlRecords, InfoTellsEachPortsRecordsSpanAndRate) {
  const RecordedPort fixes{"Fixreplay0:out", "IDL:gpsdata:1.0", {"Waycalc0:in", "Trackscribe0:in"}};
  const RecordedPort target{"Peer0:target", "IDL:targetdata:1.0", {}};
  std::string text = recordingHeader({fixes, target});
  // Offsets 2.0, 2.5, 3.0, 3.5 and 4.0: five records over 2 s.
  for (int i = 0; i < 5; ++i) text += recordingLine(2.0 + i * 0.5, fixes, recordToJson(anyOf(fix())));
  // Its offset of 3.0 comes after 4.0 in the file, so the span of the whole cannot be taken as
  // last line minus first, which would be 1 s.
  text += recordingLine(3.0, target, Json::parse(R"({"data":{"north":1}})"));
  std::istringstream in(text);
  // The rate counts gaps and not records: (5 - 1) / 2 s is 2.00 for the first port and (6 - 1) / 2
  // s is 2.50 overall. A single record has no gap, so its span is 0 and no rate is shown.
  EXPECT_EQ(recordingSummary(readRecording(in, "f.rec"), "f.rec"),
            "f.rec: 6 records from 2 ports over 2.000 s, 2.50 a second\n"
            "  Fixreplay0:out IDL:gpsdata:1.0: 5 records over 2.000 s, 2.00 a second; played into Waycalc0:in "
            "Trackscribe0:in\n"
            "  Peer0:target IDL:targetdata:1.0: 1 record over 0.000 s; played into nothing (it had no connections: "
            "play --into names in-ports)\n");
  // A header without records is a valid recording; the summary then leaves out both span and rate.
  std::istringstream empty(recordingHeader({fixes}));
  EXPECT_EQ(recordingSummary(readRecording(empty, "e.rec"), "e.rec"),
            "e.rec: 0 records from 1 port\n"
            "  Fixreplay0:out IDL:gpsdata:1.0: 0 records; played into Waycalc0:in Trackscribe0:in\n");
}

TEST(RateWindow, RateAndSpreadOfTheGaps) {
  // Five times make four gaps over 0.4 s, hence 10 Hz and not 12.5. The comparisons allow 1e-9
  // because tenths are not exact in binary.
  const RateFigures even = rateOf({0, 0.1, 0.2, 0.3, 0.4});
  EXPECT_EQ(even.records, 5u);
  EXPECT_NEAR(even.hz, 10, 1e-9);
  EXPECT_NEAR(even.gap_spread, 0, 1e-9);
  EXPECT_EQ(rateLine(even, 10), "10.00 Hz, gaps 0.100 to 0.100 s (std dev 0.0000 s), 5 records in 10 s");
  // Gaps of 0.1 and 0.3 s: a mean of 0.2 s, 5 Hz, spread 0.1 s.
  const RateFigures uneven = rateOf({0, 0.1, 0.4, 0.5, 0.8});
  EXPECT_NEAR(uneven.hz, 5, 1e-9);
  EXPECT_NEAR(uneven.min_gap, 0.1, 1e-9);
  EXPECT_NEAR(uneven.max_gap, 0.3, 1e-9);
  // Each gap is 0.1 s away from the mean, so dividing by the number of gaps gives 0.1. Dividing by
  // one less would give about 0.115.
  EXPECT_NEAR(uneven.gap_spread, 0.1, 1e-9);
  EXPECT_EQ(rateLine(rateOf({}), 10), "0 records in the last 10 s");
  EXPECT_EQ(rateLine(rateOf({3}), 2.5), "1 record in the last 2.5 s");
  // Two records at the same moment span no time. A rate would divide by zero, so the line falls
  // back to the plain count, as it does for none or one.
  EXPECT_EQ(rateLine(rateOf({3, 3}), 10), "2 records in the last 10 s");
}
