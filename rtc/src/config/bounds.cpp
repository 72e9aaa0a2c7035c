#include <rtc/detail/bounds.h>

#include <cstring>

namespace RTC {
namespace bounds {

std::string tooLong(const std::string& what, const char* value, std::size_t most) {
  const std::size_t size = value != nullptr ? std::strlen(value) : 0;
  if (size <= most) return "";
  // A few bytes are enough to recognise it; all of it would flood the log.
  const std::size_t shown = 32;
  return what + " \"" + std::string(value, shown) + "...\" has " + std::to_string(size) + " bytes, more than " +
         std::to_string(most);
}

}  // namespace bounds
}  // namespace RTC
