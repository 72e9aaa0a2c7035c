// A single-slot buffer that is never empty: it reads the last record
// written, or a zero record before the first.
#ifndef RTC_NULLBUFFER_H
#define RTC_NULLBUFFER_H

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace RTC {

template <class T>
class NullBuffer {
 public:
  explicit NullBuffer(std::size_t /*length*/ = 1) : value_(), new_(false) {}

  void put(const T& value) {
    value_ = value;
    new_ = true;
  }
  bool isNew() const { return new_; }
  bool isEmpty() const { return false; }
  bool get(T& out) {
    out = value_;
    new_ = false;
    return true;
  }
  std::size_t length() const { return 1; }

 private:
  T value_;  // value-initialised: a generated record struct reads as all zero
  bool new_;
};

}  // namespace RTC

#endif
