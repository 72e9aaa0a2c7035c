#include "log_watch.h"

#include <fstream>

namespace navsys {

LogWatch::LogWatch(std::string path, std::string words) : path_(std::move(path)), words_(std::move(words)) {}

bool LogWatch::look() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return seen_;
  in.seekg(0, std::ios::end);
  const long long size = in.tellg();
  // A log made anew is read from its start.
  if (size < offset_) {
    offset_ = 0;
    carry_.clear();
  }
  if (size == offset_) return seen_;
  std::string text(static_cast<std::size_t>(size - offset_), '\0');
  in.seekg(offset_);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  offset_ += static_cast<long long>(text.size());
  text.insert(0, carry_);
  if (text.find(words_) != std::string::npos) seen_ = true;
  const std::size_t keep = words_.size() > 1 ? words_.size() - 1 : 0;
  carry_ = text.size() > keep ? text.substr(text.size() - keep) : text;
  return seen_;
}

}  // namespace navsys
