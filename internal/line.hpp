// One call's output, built in memory and handed to the kernel in one write.
#ifndef VORNEL_INTERNAL_LINE_HPP
#define VORNEL_INTERNAL_LINE_HPP

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.hpp"

namespace vornel::internal {

// Hands s to f: one write, continued after a short write, retried after
// EINTR, and waited out when f is full. Stops at any other error, leaving
// it in errno. Returns the bytes delivered.
std::int64_t deliver(int f, const char* s, std::size_t n) noexcept;

// Inline storage serves ordinary lines; a longer one moves to the heap.
// The line also owns errno for its call: it saves the caller's value when
// it is made, shows it to the caller's format (for %m) and puts it back
// when it goes, whatever the probes and writes in between left behind.
class Line {
 public:
  Line() noexcept : errno_(errno) {}
  ~Line() {
    if (p_ != inline_) {
      release();
    }
    errno = errno_;
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  void append(const char* s, std::size_t n) noexcept {
    if (cap_ - size_ >= n) {
      std::memcpy(p_ + size_, s, n);
      size_ += n;
    } else {
      grow(s, n);
    }
  }
  // Inline, so that a literal's length is known at compile time.
  void append(const char* s) noexcept { append(s, std::strlen(s)); }
  // n spaces.
  void pad(std::size_t n) noexcept {
    if (cap_ - size_ >= n) {
      std::memset(p_ + size_, ' ', n);
      size_ += n;
    } else {
      padMore(n);
    }
  }
  // Renders format, seeing the caller's errno. Returns the bytes added; 0
  // when the format cannot be rendered. A null format adds nothing.
  std::size_t vappend(const char* format, va_list a) noexcept VORNEL_VPRINTF(2);

  const char* data() const noexcept { return p_; }
  std::size_t size() const noexcept { return size_; }

  // Hands the whole line to f, as deliver does.
  std::int64_t flush(int f) noexcept;

 private:
  bool reserve(std::size_t n) noexcept;
  void grow(const char* s, std::size_t n) noexcept;
  void padMore(std::size_t n) noexcept;
  void release() noexcept;

  char inline_[1024];
  char* p_ = inline_;
  std::size_t size_ = 0;
  std::size_t cap_ = sizeof inline_;
  int errno_;
};

// Hands l to f: 0 when the whole line arrived, else the error that stopped
// it (EIO when the output took no more without one).
int whole(Line& l, int f) noexcept;

}  // namespace vornel::internal

#endif  // VORNEL_INTERNAL_LINE_HPP
