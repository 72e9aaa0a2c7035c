/*
 * Finds what a process listens on in two steps: it collects the inodes of the sockets among the
 * process's open descriptors, then scans the kernel's socket tables for rows with those inodes.
 * The match is needed because the tables under a pid's net directory cover its whole network
 * namespace, not that process alone. Rows that pass become Listener values, which the remaining
 * functions filter or turn into text for messages. Nothing is kept between calls, so a caller
 * waiting for a socket to appear has to ask again.
 */
#include "listening.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace security_testing {

namespace {

// The inodes of the sockets among the process's open files.
std::set<unsigned long> socketInodes(pid_t pid) {
  std::set<unsigned long> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  // A vanished process, or one whose descriptors may not be read, yields an empty set; then no
  // table row can match and the caller sees no listeners.
  if (fds == nullptr) return inodes;
  while (dirent* entry = readdir(fds)) {
    char target[64] = {};
    const std::string link = dir + "/" + entry->d_name;
    // readlink adds no terminating zero, so the last byte of the zeroed buffer is held back for
    // sscanf. Entries that are not links, such as "." and "..", fail here.
    if (readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(fds);
  return inodes;
}

// An address as the socket tables print it: the bytes of the address in
// hex, each 32-bit word in host order.
Listener decode(const std::string& protocol, const std::string& hex_address, const std::string& hex_port) {
  Listener l;
  l.protocol = protocol;
  l.port = static_cast<int>(std::stoul(hex_port, nullptr, 16));
  unsigned char bytes[16] = {};
  const std::size_t words = hex_address.size() / 8;
  for (std::size_t w = 0; w < words && w < 4; ++w) {
    // Copying the parsed word back to memory restores the address's byte order: on a little-endian
    // machine 0100007F becomes the bytes 7F 00 00 01, which is 127.0.0.1.
    const auto word = static_cast<std::uint32_t>(std::stoul(hex_address.substr(w * 8, 8), nullptr, 16));
    std::memcpy(bytes + w * 4, &word, 4);
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (words == 1) {
    inet_ntop(AF_INET, bytes, text, sizeof text);
    l.loopback = bytes[0] == 127;
  } else {
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // An IPv6 socket may hold an IPv4 loopback address in mapped form, such as ::ffff:127.0.0.1.
    l.loopback = std::memcmp(bytes, one, 16) == 0 || (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
  }
  l.address = text;
  return l;
}

}  // namespace

std::vector<Listener> listeners(pid_t pid) {
  const std::set<unsigned long> inodes = socketInodes(pid);
  std::vector<Listener> found;
  for (const char* protocol : {"tcp", "tcp6", "udp", "udp6"}) {
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + protocol);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (!fields || inodes.count(inode) == 0) continue;
      const bool tcp = protocol[0] == 't';
      // UDP has no listening state, so each UDP socket of the process counts.
      if (tcp && state != "0A")  // LISTEN
        continue;
      // For example, 0100007F:1388 splits into the address and port 5000.
      const std::size_t colon = local.find(':');
      found.push_back(decode(protocol, local.substr(0, colon), local.substr(colon + 1)));
    }
  }
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, path;
    unsigned long inode = 0;
    fields >> num >> refs >> protocol >> flags >> type >> state >> inode;
    // Tested before the path is read, since a missing path also puts the stream in a failed state.
    if (!fields || inodes.count(inode) == 0) continue;
    fields >> path;                                                          // none for an unnamed socket
    const bool listening = (std::stoul(flags, nullptr, 16) & 0x10000) != 0;  // __SO_ACCEPTCON
    if (!listening) continue;
    Listener l;
    l.protocol = "unix";
    l.address = path;
    found.push_back(l);
  }
  return found;
}

std::vector<Listener> network(const std::vector<Listener>& list) {
  std::vector<Listener> out;
  for (const Listener& l : list)
    if (l.protocol != "unix") out.push_back(l);
  return out;
}

std::string describe(const std::vector<Listener>& list) {
  std::string text;
  for (const Listener& l : list)
    text += (text.empty() ? "" : ", ") + l.protocol + " " + l.address +
            (l.protocol == "unix" ? "" : ":" + std::to_string(l.port));
  return text.empty() ? "nothing" : text;
}

}  // namespace security_testing
