/*
 * Keeps a table of failures to simulate, keyed by operation name, which one side fills and calls
 * of that operation consult and count down through fire. A mutex guards the table, and an atomic
 * flag beside it lets fire return early while nothing is planted. The text form is only a parser
 * in front of plant.
 */
#include <rtc/detail/faults.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include <rtc/Config.h>

namespace RTC {
namespace faults {

namespace {
struct Planted {
  std::string reason;
  // Failures left: negative means no limit, 0 means used up. A used-up entry stays in the table
  // without firing until it is replaced or cleared.
  int count;
};
std::mutex g_mutex;
std::map<std::string, Planted> g_planted;
std::atomic<bool> g_any{false};  // the common case, nothing planted, takes no lock
}  // namespace

void plant(const std::string& operation, const std::string& reason, int count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_planted[operation] = Planted{reason.empty() ? "planted failure" : reason, count};
  g_any = true;
}

void clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_planted.clear();
  g_any = false;
}

// Leaves `reason` untouched when it returns false. With a count of 2, two calls fail and the third
// goes through; a negative count is not decremented.
bool fire(const std::string& operation, std::string& reason) {
  if (!g_any.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_planted.empty()) return false;
  auto it = g_planted.find(operation);
  if (it == g_planted.end() || it->second.count == 0) return false;
  reason = it->second.reason;
  if (it->second.count > 0) --it->second.count;
  return true;
}

#ifdef RTC_FAULT_SEAM
bool plantFromText(const std::string& text, std::string& error) {
  for (const std::string& item : config::splitList(text)) {
    // The last '*' is cut off first, then the first ':', so "connect:no route*1" gives operation
    // "connect", reason "no route" and count 1, and a reason may itself contain colons.
    std::string operation = item, reason, count_text;
    std::size_t star = operation.rfind('*');
    if (star != std::string::npos) {
      count_text = operation.substr(star + 1);
      operation.erase(star);
    }
    std::size_t colon = operation.find(':');
    if (colon != std::string::npos) {
      reason = operation.substr(colon + 1);
      operation.erase(colon);
    }
    int count = -1;
    if (!count_text.empty()) {
      char* end = nullptr;
      long value = std::strtol(count_text.c_str(), &end, 10);
      if (*end != '\0' || value <= 0) {
        error = "bad count in RTC_FAULTS item '" + item + "'";
        return false;
      }
      count = static_cast<int>(value);
    }
    if (operation.empty()) {
      error = "no operation in RTC_FAULTS item '" + item + "'";
      return false;
    }
    plant(operation, reason, count);
  }
  return true;
}
#endif

}  // namespace faults
}  // namespace RTC
