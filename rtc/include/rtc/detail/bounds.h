// What the layer takes from a remote peer: strings it keeps or prints, and
// how long one call may hold a server thread. A connector kept for a peer
// is then at most about 10 KB (its id, two port names, its properties and
// two port references), so with dataport.max_connections at its 32 a
// port's connectors take some 320 KB of a profile, well inside omniORB's
// 2 MB message, whatever its peers hand in.
#ifndef RTC_DETAIL_BOUNDS_H
#define RTC_DETAIL_BOUNDS_H

#include <cstddef>
#include <string>

namespace RTC {
namespace bounds {

// The longest name, id or type a peer may hand in, in bytes.
constexpr std::size_t kMaxName = 256;
// The longest path (a module's), in bytes.
constexpr std::size_t kMaxPathName = 4096;
// The most properties a connector may carry (ours carry six).
constexpr std::size_t kMaxProperties = 8;
// The longest a wait_for_state call waits on the server's side; a client
// that wants longer asks again.
constexpr double kMaxWaitSeconds = 60;

// Empty when `value` has at most `most` bytes; else why not, naming `what`
// and showing the start of the value: "the connector id "abc..." has
// 921600 bytes, more than 256".
std::string tooLong(const std::string& what, const char* value, std::size_t most = kMaxName);

}  // namespace bounds
}  // namespace RTC

#endif
