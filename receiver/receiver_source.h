// Where GPS reads its receiver: a device path, as ever, or a network
// source named as gps.device (and navsys up --receiver) takes it:
//   gpsd://HOST[:PORT][/DEVICE]  gpsd's NMEA (port 2947 unless named)
//   tcp://HOST:PORT              NMEA served over TCP
//   udp://[ADDR]:PORT            NMEA datagrams to that port, on loopback
//                                unless an address is named
#ifndef RECEIVER_RECEIVER_SOURCE_H
#define RECEIVER_RECEIVER_SOURCE_H

#include <optional>
#include <string>

enum class SourceKind { device, gpsd, tcp, udp };

struct ReceiverSource {
  SourceKind kind = SourceKind::device;
  std::string text;    // as named
  std::string host;    // gpsd, tcp: where to connect; udp: the address to listen on
  std::string port;    // network sources: the port, in digits
  std::string device;  // a device path, or the device gpsd is asked for ("" for all)
};

// Whether `text` names a network source (gpsd://, tcp://, udp://), well
// formed or not: such a name is no path.
bool isNetworkSource(const std::string& text);

// The source `text` names; nullopt with `why` (what is wrong and what is
// expected) for a network name that is not well formed.
std::optional<ReceiverSource> parseReceiverSource(const std::string& text, std::string& why);

#endif
