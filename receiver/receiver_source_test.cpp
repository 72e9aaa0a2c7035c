// What gps.device names: a device path, or a network source in one of
// its three forms, with what is wrong in a malformed one.
#include "gps_keys.h"
#include "receiver_source.h"

#include <gtest/gtest.h>

namespace {

// A name and the parts it must be split into; an empty string stands for a part that stays unset.
struct Named {
  const char* text;
  SourceKind kind;
  const char* host;
  const char* port;
  const char* device;
};

// gpsd without a port gets 2947, and udp without an address gets 127.0.0.1. Brackets around an
// IPv6 host are dropped, and the device after a gpsd host keeps its leading slash. A plain
// "ttyGPS" shows that a device name needs no slash at all.
const Named well_formed[] = {
    {"/dev/ttyUSB0", SourceKind::device, "", "", "/dev/ttyUSB0"},
    {"ttyGPS", SourceKind::device, "", "", "ttyGPS"},
    {"gpsd://127.0.0.1", SourceKind::gpsd, "127.0.0.1", "2947", ""},
    {"gpsd://localhost:3000", SourceKind::gpsd, "localhost", "3000", ""},
    {"gpsd://127.0.0.1:2947/dev/ttyACM0", SourceKind::gpsd, "127.0.0.1", "2947", "/dev/ttyACM0"},
    {"gpsd://[::1]/dev/ttyACM0", SourceKind::gpsd, "::1", "2947", "/dev/ttyACM0"},
    {"tcp://192.0.2.7:10110", SourceKind::tcp, "192.0.2.7", "10110", ""},
    {"tcp://[::1]:10110", SourceKind::tcp, "::1", "10110", ""},
    {"udp://:10110", SourceKind::udp, "127.0.0.1", "10110", ""},
    {"udp://0.0.0.0:10110", SourceKind::udp, "0.0.0.0", "10110", ""},
};

TEST(ReceiverSource, NamesAreReadInEachForm) {
  for (const Named& n : well_formed) {
    std::string why;
    const std::optional<ReceiverSource> s = parseReceiverSource(n.text, why);
    // Ends the test at the first name not read, as the checks below dereference the result.
    ASSERT_TRUE(s) << n.text << ": " << why;
    EXPECT_EQ(s->kind, n.kind) << n.text;
    EXPECT_EQ(s->text, n.text);
    EXPECT_EQ(s->host, n.host) << n.text;
    EXPECT_EQ(s->port, n.port) << n.text;
    EXPECT_EQ(s->device, n.device) << n.text;
    EXPECT_EQ(isNetworkSource(n.text), n.kind != SourceKind::device) << n.text;
  }
}

struct Malformed {
  const char* text;
  const char* why;
};

const Malformed malformed[] = {
    {"tcp://127.0.0.1", "expected tcp://HOST:PORT, the port a number from 1 to 65535"},
    {"tcp://:10110", "expected tcp://HOST:PORT, the port a number from 1 to 65535"},
    {"tcp://127.0.0.1:0", "expected tcp://HOST:PORT, the port a number from 1 to 65535"},
    {"tcp://127.0.0.1:65536", "expected tcp://HOST:PORT, the port a number from 1 to 65535"},
    {"tcp://[::1:10110", "expected tcp://HOST:PORT, the port a number from 1 to 65535"},
    {"udp://", "expected udp://[ADDR]:PORT, the port a number from 1 to 65535"},
    {"udp://:nmea", "expected udp://[ADDR]:PORT, the port a number from 1 to 65535"},
    {"gpsd://", "expected gpsd://HOST[:PORT][/DEVICE], the port a number from 1 to 65535"},
    {"gpsd://host:", "expected gpsd://HOST[:PORT][/DEVICE], the port a number from 1 to 65535"},
};

TEST(ReceiverSource, MalformedNetworkNamesSayTheirForm) {
  for (const Malformed& m : malformed) {
    std::string why;
    EXPECT_FALSE(parseReceiverSource(m.text, why)) << m.text;
    // Compares the whole message, so a change to a form in the parser's table has to be made here
    // too.
    EXPECT_EQ(why, m.why) << m.text;
  }
}

// The program refuses a malformed name before it starts, as any bad key.
TEST(ReceiverSource, GpsDeviceKeyChecksTheName) {
  // Looks the key up by name, so its place in the table does not matter.
  for (const RTC::config::Key& key : gpsKeyTable()) {
    if (key.name != "gps.device") continue;
    std::string why;
    EXPECT_TRUE(key.check("udp://:10110", why));
    EXPECT_FALSE(key.check("udp://:0", why));
    // Checked before the next call, because the check of a device path writes to `why` even when
    // it passes.
    EXPECT_EQ(why, "expected udp://[ADDR]:PORT, the port a number from 1 to 65535");
    EXPECT_TRUE(key.check("/dev/ttyACM0", why));
    // Leaving here means the key was found; the failure below is reached only when the table has
    // no such key.
    return;
  }
  FAIL() << "no gps.device key";
}

}  // namespace
