// A component refuses to join ports whose data types differ, whichever
// side is asked, and records nothing of the attempt. Records of a longer
// layout than the port's type are refused too.
#include "support/sandbox.h"

#include <RTCRemote.hh>
#include <rtc/InPort.h>
#include <NavData.hh>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string hostContext() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return std::string(host) + ".host_cxt/";
}

RTC::Remote::DataPort_ptr portOf(support::Sandbox& box, const std::string& instance, CORBA::ULong index) {
  CORBA::Object_var object = box.names().resolve(hostContext() + instance + ".rtc");
  RTC::Remote::RTComponent_var component = RTC::Remote::RTComponent::_narrow(object);
  if (CORBA::is_nil(component)) throw std::runtime_error(instance + " is not in the name server");
  return component->get_port(index);
}

#if defined(BIN_Waycalc) && defined(BIN_Trackscribe) && defined(BIN_Fixreplay)

struct Pair {
  const char* legend;
  const char* out_instance;
  CORBA::ULong out_index;
  const char* in_instance;
  CORBA::ULong in_index;
  const char* out_type;
  const char* in_type;
};

const Pair pairs[] = {
    {"course results into the track log", "Waycalc0", 2, "Trackscribe0", 0, "caldata", "gpsdata"},
    {"fixes into the target port that shares its name with the fix port", "Fixreplay0", 1, "Waycalc0", 1, "gpsdata",
     "targetdata"},
};

TEST(PortTypes, AComponentRefusesToJoinPortsOfDifferentTypesWhicheverSideIsAsked) {
  support::Sandbox box;
  std::vector<support::Process> programs;
  for (const char* program : {BIN_Waycalc, BIN_Trackscribe, BIN_Fixreplay}) programs.push_back(box.start(program));
  for (const char* name : {"Waycalc0.rtc", "Trackscribe0.rtc", "Fixreplay0.rtc"})
    ASSERT_TRUE(box.names().waitForName(name)) << name;

  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.legend);
    RTC::Remote::DataPort_var out = portOf(box, pair.out_instance, pair.out_index);
    RTC::Remote::DataPort_var in = portOf(box, pair.in_instance, pair.in_index);
    for (bool ask_out : {true, false}) {
      SCOPED_TRACE(ask_out ? "asking the out-port" : "asking the in-port");
      try {
        RTC::Remote::ConnectorProfile_var joined = ask_out ? out->connect(in) : in->connect(out);
        ADD_FAILURE() << "joined as " << joined->id.in();
      } catch (const RTC::Remote::Failure& e) {
        const std::string reason = e.reason.in();
        EXPECT_NE(reason.find(pair.out_type), std::string::npos) << reason;
        EXPECT_NE(reason.find(pair.in_type), std::string::npos) << reason;
      }
      RTC::Remote::ConnectorList_var out_list = out->get_connectors();
      RTC::Remote::ConnectorList_var in_list = in->get_connectors();
      EXPECT_EQ(out_list->length(), 0u);
      EXPECT_EQ(in_list->length(), 0u);
    }
  }
}

// A peer that skips the out-port's check cannot join an in-port of another
// type either: the in-port looks at the out-port's type itself.
TEST(PortTypes, AnInPortRefusesAConnectorFromAnOutPortOfAnotherType) {
  support::Sandbox box;
  support::Process waycalc = box.start(BIN_Waycalc);
  support::Process trackscribe = box.start(BIN_Trackscribe);
  ASSERT_TRUE(box.names().waitForName("Waycalc0.rtc"));
  ASSERT_TRUE(box.names().waitForName("Trackscribe0.rtc"));
  RTC::Remote::DataPort_var out = portOf(box, "Waycalc0", 2);     // caldata
  RTC::Remote::DataPort_var in = portOf(box, "Trackscribe0", 0);  // gpsdata

  RTC::Remote::ConnectorProfile connector;
  connector.id = "forged";
  connector.out_name = "Waycalc0:out";
  connector.in_name = "Trackscribe0:in";
  connector.out_port = RTC::Remote::DataPort::_duplicate(out);
  connector.in_port = RTC::Remote::DataPort::_duplicate(in);
  EXPECT_THROW(in->attach(connector), RTC::Remote::Failure);
  RTC::Remote::ConnectorList_var list = in->get_connectors();
  EXPECT_EQ(list->length(), 0u);
}

#endif

// A record that bears gpsdata's layout and more (as a peer of a longer
// gpsdata would send it) must be refused, not read in part as a fix.
TEST(PortTypes, ARecordOfALongerLayoutUnderThePortsTypeIsRefused) {
  gpsdata sent{};
  sent.data.state = 'A';
  sent.data.north = 35.7;
  RTC::RecordStream stream;
  sent >>= stream;
  CORBA::Long(7) >>= stream;

  gpsdata bound{};
  RTC::InPort<gpsdata> port("in", bound);
  EXPECT_FALSE(port.receive(static_cast<const unsigned char*>(stream.bufPtr()), stream.bufSize()));
  EXPECT_FALSE(port.isNew());
  EXPECT_EQ(port.refusedCount(), 1u);
}

}  // namespace
