/*
 * Lays out name entries and component details as aligned text on the given stream. Both functions
 * make one pass to find the widest first column and a second to print, and they change nothing but
 * the stream.
 */
#include "print.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace rtc_ctl {

using rtc_client::ComponentInfo;
using rtc_client::Entry;
using rtc_client::PortKind;
using rtc_client::State;

void printEntries(const std::vector<Entry>& entries, std::ostream& out) {
  std::size_t width = 0;
  for (const auto& e : entries) width = std::max(width, e.path.size());
  for (const auto& e : entries) {
    // setw holds for one output only, so it is set on each line. A longest path of 12 characters
    // puts the state at column 14.
    out << std::left << std::setw(static_cast<int>(width) + 2) << e.path;
    // Inactive is treated as a manager's ordinary state and left out; any other is named.
    if (e.kind == Entry::Kind::Manager)
      out << (e.state == State::Inactive ? "manager" : std::string("manager, ") + stateName(e.state));
    else
      out << stateName(e.state);
    out << '\n';
  }
}

void printComponent(const ComponentInfo& info, std::ostream& out) {
  out << info.instance << " (" << info.path << ")\n";
  out << "  state  " << stateName(info.state) << "\n";
  out << "  rate   " << info.rate << " Hz\n";
  out << "  pid    " << info.pid << "\n";
  out << "profile:\n";
  std::size_t width = 0;
  for (const auto& [key, value] : info.properties) width = std::max(width, key.size());
  for (const auto& [key, value] : info.properties)
    out << "  " << std::left << std::setw(static_cast<int>(width) + 2) << key << value << "\n";
  out << "ports:\n";
  for (const auto& p : info.ports) {
    out << "  #" << p.index << " " << (p.kind == PortKind::Out ? "out" : "in ") << " \"" << p.name << "\"  "
        << p.data_type << " (" << p.repository_id << ")";
    for (const auto& kind : p.transfer_kinds) out << " " << kind;
    out << "\n";
    if (!p.counters.empty()) {
      out << "     ";
      // Each pair brings its own leading space, which lines the counters up with the six-space
      // indent of the connections below.
      for (const auto& [name, value] : p.counters) out << " " << name << " " << value;
      out << "\n";
    }
    for (const auto& c : p.connections) {
      out << "      " << c.out_name << " -> " << c.in_name << "  (" << c.id << ")";
      if (!c.interface_type.empty()) out << " " << c.interface_type;
      out << "\n";
    }
  }
}

}  // namespace rtc_ctl
