#include "console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string_view>

namespace console {
namespace {

// Converts `text` with glibc's iconv from one encoding into another and
// ends in the initial shift state. On a byte that cannot be converted:
// with `replacement` it is written for the byte, which is skipped; without,
// a message is left in `error` and the result is false.
bool convert(const char* to_code, const char* from_code, std::string_view text, std::string& out, std::string& error,
             const char* replacement = nullptr) {
  iconv_t cd = iconv_open(to_code, from_code);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    error = std::string("iconv_open(") + to_code + ", " + from_code + "): " + std::strerror(errno);
    return false;
  }
  out.assign(text.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  size_t used = 0;
  bool flushing = false;
  bool ok = true;
  for (;;) {
    char* to = &out[used];
    size_t to_left = out.size() - used;
    // The second phase (null input) writes the shift back to the initial state.
    size_t r = flushing ? iconv(cd, nullptr, nullptr, &to, &to_left) : iconv(cd, &in, &in_left, &to, &to_left);
    used = out.size() - to_left;
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      if (replacement != nullptr && !flushing && in_left > 0) {
        out.resize(used);
        out += replacement;
        used = out.size();
        out.resize(used + in_left * 2 + 8, '\0');
        ++in;
        --in_left;
        continue;
      }
      error = "at byte " + std::to_string(text.size() - in_left) + ": " + std::strerror(errno);
      ok = false;
      break;
    }
    if (flushing) break;
    flushing = true;
  }
  iconv_close(cd);
  out.resize(used);
  return ok;
}

bool toIso2022jp(std::string_view utf8, std::string& out, std::string& error) {
  return convert("ISO-2022-JP", "UTF-8", utf8, out, error);
}

// In the two-byte sets (after ESC $) a byte 0x25 is half of a character, not
// a printf conversion: double it so that printf writes it back as one byte.
std::string printfSafe(const std::string& converted) {
  std::string out;
  out.reserve(converted.size() + 8);
  bool two_byte = false;
  for (size_t i = 0; i < converted.size(); ++i) {
    char c = converted[i];
    if (c == '\x1b' && i + 1 < converted.size()) two_byte = converted[i + 1] == '$';
    out += c;
    if (two_byte && c == '%') out += '%';
  }
  return out;
}

struct Cache {
  std::mutex lock;
  // Node-based maps: references to the values stay valid as entries are added.
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, std::string, std::less<>> formats;
};

// Never destroyed: other threads and static destructors may still print at exit.
Cache& theCache() {
  static Cache* c = new Cache;
  return *c;
}

// The converted text; the caller holds the lock.
const std::string& converted(Cache& c, std::string_view utf8) {
  auto found = c.texts.find(utf8);
  if (found != c.texts.end()) return found->second;
  std::string out, error;
  if (!toIso2022jp(utf8, out, error)) {
    std::fprintf(stderr, "console: cannot convert \"%.*s\" to ISO-2022-JP %s; written unconverted\n",
                 static_cast<int>(utf8.size()), utf8.data(), error.c_str());
    out.assign(utf8);
  }
  return c.texts.emplace(std::string(utf8), std::move(out)).first->second;
}

// The printf-safe form of a converted format, cached like the texts.
const std::string& printfFormat(const char* utf8) {
  std::string_view text = utf8 ? utf8 : "";
  Cache& c = theCache();
  std::lock_guard<std::mutex> hold(c.lock);
  auto found = c.formats.find(text);
  if (found != c.formats.end()) return found->second;
  return c.formats.emplace(std::string(text), printfSafe(converted(c, text))).first->second;
}

}  // namespace

const std::string& jp(const char* utf8) {
  std::string_view text = utf8 ? utf8 : "";
  Cache& c = theCache();
  std::lock_guard<std::mutex> hold(c.lock);
  return converted(c, text);
}

int print(const char* utf8_format, ...) {
  const std::string& converted_format = printfFormat(utf8_format);
  va_list args;
  va_start(args, utf8_format);
  // The caller's format, only converted: not a literal here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vprintf(converted_format.c_str(), args);
#pragma GCC diagnostic pop
  va_end(args);
  return n;
}

int line(const char* utf8_text) { return std::puts(jp(utf8_text).c_str()); }

std::string utf8(std::string_view iso2022jp) {
  std::string out, error;
  if (!convert("UTF-8", "ISO-2022-JP", iso2022jp, out, error, "\xef\xbf\xbd")) return std::string(iso2022jp);
  return out;
}

}  // namespace console
