// A symbolic link to the terminal, for readers that want a fixed path.
#ifndef NMEA_SIM_LINK_H
#define NMEA_SIM_LINK_H

#include <string>

class TerminalLink {
 public:
  // Makes `path` point at `target`, replacing an old symbolic link there
  // (left by a run that was killed); refuses anything else. Throws
  // std::runtime_error. An empty path makes no link.
  TerminalLink(std::string path, std::string target);
  // Removes the link, unless something else has taken its place meanwhile.
  ~TerminalLink();
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

 private:
  std::string path_, target_;
};

#endif
