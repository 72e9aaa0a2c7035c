#include <rtc/detail/busy_retry.h>
#include <rtc/detail/sockets.h>

#include <omniORB4/minorCode.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace RTC {
namespace sockets {

namespace {

// 1, 2, 4 ... 64 ms, then 100 ms each: about two seconds in all.
const CORBA::ULong kMostRetries = 25;

CORBA::Boolean onTransient(void* cookie, CORBA::ULong retries, const CORBA::TRANSIENT& ex) {
  if (ex.minor() != omni::TRANSIENT_ConnectFailed || retries >= kMostRetries) return false;
  // Nothing listens: the server is gone, and waiting will not bring it.
  if (probe(*static_cast<const std::string*>(cookie)) == Probe::Gone) return false;
  const unsigned ms = std::min(1u << std::min<CORBA::ULong>(retries, 7), 100u);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

// The handler's cookie must outlive every reference that carries it, and
// the threads that call on them at exit: never destroyed.
const std::string* interned(const std::string& path) {
  static std::mutex* mutex = new std::mutex;
  static std::set<std::string>* paths = new std::set<std::string>;
  std::lock_guard<std::mutex> lock(*mutex);
  return &*paths->insert(path).first;
}

}  // namespace

void retryWhileBusy(CORBA::Object_ptr object, const std::string& socket) {
  if (socket.empty() || CORBA::is_nil(object)) return;
  omniORB::installTransientExceptionHandler(object, const_cast<std::string*>(interned(socket)), onTransient);
}

}  // namespace sockets
}  // namespace RTC
