/*
 * Splits a port address as a user types it and finds the ports it means, working only on port
 * lists the caller has already fetched. The port part is matched by index or by name against one
 * component's ports. For a connect, the matches on each side are then narrowed by kind and, where
 * more than one pair remains, by data type. Nothing is kept between calls, and failures leave as
 * Error with a text that shows the accepted forms or the ports to choose from.
 */
#include <rtc/client/address.h>

#include <cctype>

namespace rtc_client {
namespace {

const char* const kForms = "write a port as Instance:port or Instance:#index (e.g. Waycalc0:in, Waycalc0:#1)";

std::string kindName(PortKind kind) { return kind == PortKind::Out ? "out-port" : "in-port"; }

// Puts a line break before each port, so the result can be appended directly to the end of a
// message.
std::string listing(const std::vector<PortInfo>& ports) {
  std::string text;
  for (const auto& p : ports) text += "\n  " + describePort(p);
  return text;
}

std::vector<PortInfo> ofKind(const std::vector<PortInfo>& ports, PortKind kind) {
  std::vector<PortInfo> out;
  for (const auto& p : ports)
    if (p.kind == kind) out.push_back(p);
  return out;
}

// Narrows the ports an address names to those of the wanted kind.
std::vector<PortInfo> sideOf(const PortAddress& address, const std::vector<PortInfo>& ports, PortKind kind) {
  auto named = portsNamed(address, ports);
  auto fitting = ofKind(named, kind);
  // portsNamed has already thrown if nothing matched, so an empty list here means that the address
  // names only ports of the other kind, as when the two arguments are swapped.
  if (fitting.empty())
    throw Error(Error::Kind::NotFound, address.text + " names no " + kindName(kind) +
                                           " (connect takes the out-port first, then the in-port); it names" +
                                           listing(named));
  return fitting;
}

}  // namespace

PortAddress parsePortAddress(const std::string& text) {
  // The last colon divides the text: "vm/Waycalc0:#1" gives instance "vm/Waycalc0" and port part
  // "#1", which becomes index 1. Both parts must be non-empty, which also makes port[0] below
  // valid.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw Error(Error::Kind::BadAddress, "cannot read the port address \"" + text + "\": " + kForms);
  PortAddress address;
  address.text = text;
  address.instance = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (port[0] != '#') {
    address.port = port;
    return address;
  }
  const std::string digits = port.substr(1);
  // At most five digits, so the largest index is 99999 and stoi cannot overflow. A bare "#" is
  // refused for having no digits.
  bool all_digits = !digits.empty() && digits.size() < 6;
  for (char c : digits) all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
  if (!all_digits) throw Error(Error::Kind::BadAddress, "cannot read the port index in \"" + text + "\": " + kForms);
  address.index = std::stoi(digits);
  return address;
}

std::string describePort(const PortInfo& port) {
  return port.owner + ":#" + std::to_string(port.index) + " " + kindName(port.kind) + " \"" + port.name + "\" of " +
         port.data_type;
}

std::vector<PortInfo> portsNamed(const PortAddress& address, const std::vector<PortInfo>& ports) {
  std::vector<PortInfo> out;
  for (const auto& p : ports) {
    // An index fits one port, but a name may be shared, so several ports can come back in the
    // order given.
    if (address.index >= 0 ? static_cast<int>(p.index) == address.index : p.name == address.port) out.push_back(p);
  }
  if (out.empty()) {
    const std::string what =
        address.index >= 0 ? "no port #" + std::to_string(address.index) : "no port named \"" + address.port + "\"";
    throw Error(Error::Kind::NotFound,
                address.instance + " has " + what +
                    (ports.empty() ? std::string(" (it has no ports)") : "; its ports are" + listing(ports)));
  }
  return out;
}

PortPair choosePorts(const PortAddress& out_address, const std::vector<PortInfo>& out_ports,
                     const PortAddress& in_address, const std::vector<PortInfo>& in_ports) {
  const auto outs = sideOf(out_address, out_ports, PortKind::Out);
  const auto ins = sideOf(in_address, in_ports, PortKind::In);
  if (outs.size() == 1 && ins.size() == 1) return {outs[0], ins[0]};

  // Compares repository ids over every pair. If "in" names a gpsdata and a targetdata port and the
  // other side has one gpsdata out-port, only the gpsdata pair is left and is returned.
  std::vector<PortPair> fitting;
  for (const auto& o : outs)
    for (const auto& i : ins)
      if (o.repository_id == i.repository_id) fitting.push_back({o, i});
  if (fitting.size() == 1) return fitting[0];

  std::string candidates = listing(outs) + listing(ins);
  if (fitting.empty())
    throw Error(Error::Kind::NotFound, "no port of " + out_address.text + " has the data type of a port of " +
                                           in_address.text + "; the candidates are" + candidates);
  throw Error(Error::Kind::Ambiguous,
              "connecting " + out_address.text + " to " + in_address.text +
                  " is ambiguous: name the ports by index (Instance:#index); the candidates are" + candidates);
}

}  // namespace rtc_client
