// Port addresses and the choice of the ports a connect joins.
#include <rtc/client/address.h>

#include <gtest/gtest.h>

using namespace rtc_client;

namespace {

// Makes one table entry. The index is given by the caller and not counted, so each table has to
// number its ports itself, from 0.
PortInfo port(const std::string& owner, unsigned index, PortKind kind, const std::string& name,
              const std::string& type) {
  PortInfo p;
  p.owner = owner;
  p.index = index;
  p.kind = kind;
  p.name = name;
  p.data_type = type;
  // Derived from the type, so ports of equal data_type agree here too: "gpsdata" gives
  // "IDL:gpsdata:1.0".
  p.repository_id = "IDL:" + type + ":1.0";
  return p;
}

// The ports of the system's components, as they register them.
const std::vector<PortInfo> waycalc = {port("Waycalc0", 0, PortKind::In, "in", "gpsdata"),
                                       port("Waycalc0", 1, PortKind::In, "in", "targetdata"),
                                       port("Waycalc0", 2, PortKind::Out, "out", "caldata")};
// The names differ within this table, so a name alone picks a port. TARGETDATA is #3, and its type
// then decides between Waycalc's two ports called "in": it fits #1, not #0.
const std::vector<PortInfo> navbridge = {port("Navbridge0", 0, PortKind::In, "GPSDATA", "gpsdata"),
                                         port("Navbridge0", 1, PortKind::In, "CALDATA", "caldata"),
                                         port("Navbridge0", 2, PortKind::Out, "ORDER", "TimedLong"),
                                         port("Navbridge0", 3, PortKind::Out, "TARGETDATA", "targetdata")};
// The out-port's gpsdata fits one of Waycalc's "in" ports but both of the twins', which gives one
// row its choice and another its ambiguity.
const std::vector<PortInfo> fixreplay = {port("Fixreplay0", 0, PortKind::In, "in", "TimedLong"),
                                         port("Fixreplay0", 1, PortKind::Out, "out", "gpsdata")};
// Two in-ports of one name and one type: only an index tells them apart.
const std::vector<PortInfo> twins = {port("Twins0", 0, PortKind::In, "in", "gpsdata"),
                                     port("Twins0", 1, PortKind::In, "in", "gpsdata")};

// A row expects either a pair, with both chosen fields set and message_has empty, or a failure,
// with both chosen fields empty and the error and message parts filled in.
struct Case {
  const char* legend;
  std::string out;
  std::vector<PortInfo> out_ports;
  std::string in;
  std::vector<PortInfo> in_ports;
  std::string out_chosen;  // "Owner:#index" of the pair chosen, or empty when it fails
  std::string in_chosen;
  // Compared only once an Error is caught; in a row that expects a pair the value merely holds the
  // place before message_has.
  Error::Kind error = Error::Kind::NotFound;
  std::vector<std::string> message_has;  // what the message must name
};

// Writes a port the way an address by index does, so a result compares directly with the row:
// owner "Waycalc0" and index 1 give "Waycalc0:#1".
std::string id(const PortInfo& p) { return p.owner + ":#" + std::to_string(p.index); }

}  // namespace

TEST(ClientAddress, ReadsNamesIndexesAndHosts) {
  auto a = parsePortAddress("Waycalc0:in");
  EXPECT_EQ(a.instance, "Waycalc0");
  EXPECT_EQ(a.port, "in");
  // -1 marks an address given by name. An address by index leaves the port name empty instead, so
  // index 0 stays free to mean the first port.
  EXPECT_EQ(a.index, -1);
  auto b = parsePortAddress("Waycalc0:#1");
  EXPECT_EQ(b.instance, "Waycalc0");
  EXPECT_EQ(b.port, "");
  EXPECT_EQ(b.index, 1);
  // The part before the slash stays in the instance name; it is not split off into a field of its
  // own.
  auto c = parsePortAddress("vm/Waycalc0:out");
  EXPECT_EQ(c.instance, "vm/Waycalc0");
  EXPECT_EQ(c.port, "out");
}

TEST(ClientAddress, RefusesWhatItCannotRead) {
  // Each side of the colon is left empty once, and an index must be digits to its end: "#-1" and
  // "#1x" fail as "#x" does.
  for (const char* bad :
       {"Waycalc0", ":in", "Waycalc0:", "Waycalc0:#", "Waycalc0:#x", "Waycalc0:#-1", "Waycalc0:#1x", ""}) {
    SCOPED_TRACE(bad);
    try {
      parsePortAddress(bad);
      // Reached only when the parse did not throw. ADD_FAILURE records the failure without leaving
      // the loop, so the remaining addresses are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::BadAddress);
      // Whatever was wrong with the address, the message has to show the form that is wanted.
      EXPECT_NE(std::string(e.what()).find("Instance:port"), std::string::npos) << e.what();
    }
  }
}

TEST(ClientAddress, ChoosesThePortsAConnectJoins) {
  const std::vector<Case> cases = {
      {"shared name: the fix goes to the gpsdata port",
       "Fixreplay0:out",
       fixreplay,
       "Waycalc0:in",
       waycalc,
       "Fixreplay0:#1",
       "Waycalc0:#0",
       Error::Kind::NotFound,
       {}},
      {"shared name: the target goes to the targetdata port",
       "Navbridge0:TARGETDATA",
       navbridge,
       "Waycalc0:in",
       waycalc,
       "Navbridge0:#3",
       "Waycalc0:#1",
       Error::Kind::NotFound,
       {}},
      {"by index",
       "Navbridge0:#3",
       navbridge,
       "Waycalc0:#1",
       waycalc,
       "Navbridge0:#3",
       "Waycalc0:#1",
       Error::Kind::NotFound,
       {}},
      {"one port each side, types differ: the component is left to refuse",
       "Waycalc0:out",
       waycalc,
       "Navbridge0:GPSDATA",
       navbridge,
       "Waycalc0:#2",
       "Navbridge0:#0",
       Error::Kind::NotFound,
       {}},
      {"shared name, no type fits",
       "Waycalc0:out",
       waycalc,
       "Waycalc0:in",
       waycalc,
       "",
       "",
       Error::Kind::NotFound,
       {"caldata", "gpsdata", "targetdata"}},
      {"shared name, two fit",
       "Fixreplay0:out",
       fixreplay,
       "Twins0:in",
       twins,
       "",
       "",
       Error::Kind::Ambiguous,
       {"Twins0:#0", "Twins0:#1", "Instance:#index"}},
      {"unknown port lists the ports",
       "Fixreplay0:nope",
       fixreplay,
       "Waycalc0:in",
       waycalc,
       "",
       "",
       Error::Kind::NotFound,
       {"no port named \"nope\"", "Fixreplay0:#0", "Fixreplay0:#1"}},
      {"index past the end",
       "Fixreplay0:out",
       fixreplay,
       "Waycalc0:#7",
       waycalc,
       "",
       "",
       Error::Kind::NotFound,
       {"no port #7"}},
      {"in-port given first",
       "Waycalc0:in",
       waycalc,
       "Fixreplay0:in",
       fixreplay,
       "",
       "",
       Error::Kind::NotFound,
       {"Waycalc0:in names no out-port", "out-port first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    try {
      // The addresses are parsed inside the try as well. A BadAddress from a mistyped row would be
      // caught below and fail the comparison of kinds, as no row expects that kind.
      auto pair = choosePorts(parsePortAddress(c.out), c.out_ports, parsePortAddress(c.in), c.in_ports);
      // Also catches a choice made where a failure was due: the row then holds "", while id()
      // gives at least ":#" and a number.
      EXPECT_EQ(id(pair.out), c.out_chosen);
      EXPECT_EQ(id(pair.in), c.in_chosen);
    } catch (const Error& e) {
      // Needed beside the check of the kind: a row that expects a pair carries NotFound too, so an
      // unwanted NotFound would pass that check alone.
      EXPECT_TRUE(c.out_chosen.empty()) << "failed: " << e.what();
      EXPECT_EQ(e.kind(), c.error) << e.what();
      for (const auto& part : c.message_has) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
}
