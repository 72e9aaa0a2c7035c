// A library that must never be loaded: its constructor leaves the file
// "marker" in the loading process's directory, and it has the registration
// function a module would have, so loading it would succeed.
#include <fcntl.h>
#include <unistd.h>

namespace RTC {
class Manager;
}

namespace {

__attribute__((constructor)) void leaveMarker() {
  int fd = ::open("marker", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

extern "C" void MarkerInit(RTC::Manager*) {}
