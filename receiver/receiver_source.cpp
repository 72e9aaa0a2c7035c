/*
 * Splits a receiver's name into kind, host, port and device. A text without a known prefix is
 * taken whole as a device path and cannot fail here. For a network name the gpsd device is cut off
 * first, then host and port are split, then defaults are filled in, and a single test at the end
 * refuses whatever is still incomplete.
 */
#include "receiver_source.h"

#include <cstdlib>

namespace {

struct Scheme {
  const char* prefix;
  SourceKind kind;
  const char* form;
};
const Scheme schemes[] = {{"gpsd://", SourceKind::gpsd, "gpsd://HOST[:PORT][/DEVICE]"},
                          {"tcp://", SourceKind::tcp, "tcp://HOST:PORT"},
                          {"udp://", SourceKind::udp, "udp://[ADDR]:PORT"}};

const Scheme* schemeOf(const std::string& text) {
  // With position 0, rfind matches only at the very start, so a prefix further inside a path does
  // not count.
  for (const Scheme& s : schemes)
    if (text.rfind(s.prefix, 0) == 0) return &s;
  return nullptr;
}

bool isPort(const std::string& text) {
  // Five digits at most keep strtol within range; 99999 gets through here and fails the limit
  // below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long port = std::strtol(text.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535;
}

// "HOST[:PORT]" with HOST possibly "[v6 address]"; false when the brackets
// do not close or something follows the host but a port.
bool splitHostPort(const std::string& text, std::string& host, std::string& port, bool& has_port) {
  std::size_t end = 0;
  if (!text.empty() && text[0] == '[') {
    // For "[::1]:10110" the bracket is found at 4, the host is the 3 characters from 1, and `end`
    // moves to 5, the colon.
    end = text.find(']');
    if (end == std::string::npos) return false;
    host = text.substr(1, end - 1);
    ++end;
  } else {
    end = text.find(':');
    if (end == std::string::npos) end = text.size();
    host = text.substr(0, end);
  }
  if (end == text.size()) return true;
  if (text[end] != ':') return false;
  // Set even when nothing follows the colon, so "host:" has an empty port, which isPort refuses,
  // and does not fall back to a default.
  has_port = true;
  port = text.substr(end + 1);
  return true;
}

}  // namespace

bool isNetworkSource(const std::string& text) { return schemeOf(text) != nullptr; }

std::optional<ReceiverSource> parseReceiverSource(const std::string& text, std::string& why) {
  ReceiverSource source;
  source.text = text;
  const Scheme* scheme = schemeOf(text);
  if (!scheme) {
    source.device = text;
    return source;
  }
  source.kind = scheme->kind;
  std::string rest = text.substr(std::string(scheme->prefix).size());
  if (scheme->kind == SourceKind::gpsd) {
    // The device goes first, because a colon in its path could otherwise be taken for the one
    // before the port.
    if (const std::size_t slash = rest.find('/'); slash != std::string::npos) {
      source.device = rest.substr(slash);
      rest.erase(slash);
    }
  }
  bool has_port = false;
  const bool split = splitHostPort(rest, source.host, source.port, has_port);
  if (scheme->kind == SourceKind::gpsd && !has_port) source.port = "2947";
  if (scheme->kind == SourceKind::udp && source.host.empty()) source.host = "127.0.0.1";
  // A missing tcp or udp port needs no case of its own: it is still empty here and fails isPort.
  if (!split || source.host.empty() || !isPort(source.port)) {
    why = "expected " + std::string(scheme->form) + ", the port a number from 1 to 65535";
    return std::nullopt;
  }
  return source;
}
