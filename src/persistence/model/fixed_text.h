// Text built in an array of its own, for the names and paths of a rescue that may allocate
// nothing.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

// Text that would not fit leaves it as it was and marks it overflowed; nothing is cut short.
template <std::size_t N> class FixedText {
public:
  FixedText &operator<<(std::string_view text) {
    if (text.size() >= N - size_) {
      overflowed_ = true;
      return *this;
    }
    std::memcpy(text_ + size_, text.data(), text.size());
    size_ += text.size();
    text_[size_] = '\0';
    return *this;
  }
  FixedText &operator<<(unsigned long number) {
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
  }

  // Back to the first size bytes, for the next name in the same directory.
  void Truncate(std::size_t size) {
    if (size < size_) {
      size_ = size;
      text_[size_] = '\0';
    }
  }

  const char *c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool overflowed() const { return overflowed_; }

private:
  char text_[N] = {};
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

// Room for a directory of PATH_MAX and a file name in it.
using FilePath = FixedText<4096 + 256>;
