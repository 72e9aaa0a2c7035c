// The sockets a process listens on (TCP, Unix) or has bound (UDP), read
// from /proc: the kernel's socket tables, matched to the process's own file
// descriptors by inode.
#ifndef SECURITY_LISTENING_H
#define SECURITY_LISTENING_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace security_testing {

struct Listener {
  std::string protocol;  // "tcp", "tcp6", "udp", "udp6", "unix"
  std::string address;   // "127.0.0.1", "::1", "0.0.0.0"; a Unix socket's path
  int port = 0;
  bool loopback = false;
};

// What `pid` listens on now; empty when it listens on nothing (or is gone).
std::vector<Listener> listeners(pid_t pid);

// Only the network ones (TCP and UDP) of a list.
std::vector<Listener> network(const std::vector<Listener>& list);

// "tcp 127.0.0.1:5000, tcp6 :::2809, unix /run/x/names"
std::string describe(const std::vector<Listener>& list);

}  // namespace security_testing

#endif
