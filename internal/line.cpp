#include "line.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vornel::internal {
namespace {

// Kept free when the heap fails a long message, so the line still ends as
// it should: a newline, " ...", padding or a marker.
constexpr std::size_t tailRoom = 128;

// Waits until f takes more bytes (1) or reports an error event (2): the
// next write then says which error (EPIPE, and SIGPIPE, once a pipe's
// reader has gone). 0 when waiting itself failed.
int writable(int f) {
  for (;;) {
    pollfd p{f, POLLOUT, 0};
    const int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      return 0;
    }
    return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? 2 : 1;
  }
}

}  // namespace

void Line::release() noexcept { std::free(p_); }

bool Line::reserve(std::size_t n) noexcept {
  if (cap_ - size_ >= n) {
    return true;
  }
  std::size_t cap = cap_ * 2;
  if (cap < size_ + n) {
    cap = size_ + n;
  }
  char* p = p_ == inline_ ? static_cast<char*>(std::malloc(cap))
                          : static_cast<char*>(std::realloc(p_, cap));
  if (p == nullptr) {
    return false;
  }
  if (p_ == inline_) {
    std::memcpy(p, inline_, size_);
  }
  p_ = p;
  cap_ = cap;
  return true;
}

void Line::grow(const char* s, std::size_t n) noexcept {
  if (!reserve(n)) {
    n = cap_ - size_;  // out of memory: what fits
  }
  std::memcpy(p_ + size_, s, n);
  size_ += n;
}

void Line::padMore(std::size_t n) noexcept {
  if (!reserve(n)) {
    n = cap_ - size_;
  }
  std::memset(p_ + size_, ' ', n);
  size_ += n;
}

std::size_t Line::vappend(const char* format, va_list a) noexcept {
  if (format == nullptr) {
    return 0;
  }
  // vsnprintf writes a terminating NUL, so it is given one byte more than
  // the line keeps.
  va_list b;
  va_copy(b, a);
  errno = errno_;
  int n = std::vsnprintf(p_ + size_, cap_ - size_, format, b);
  va_end(b);
  if (n < 0) {
    return 0;
  }
  auto len = static_cast<std::size_t>(n);
  if (len >= cap_ - size_) {
    if (reserve(len + 1)) {
      errno = errno_;
      std::vsnprintf(p_ + size_, cap_ - size_, format, a);
    } else {
      // Out of memory: keep what fitted, less room for the line's end.
      const std::size_t room = cap_ - size_;
      len = room > tailRoom ? room - tailRoom : 0;
    }
  }
  size_ += len;
  return len;
}

std::int64_t Line::flush(int f) noexcept { return deliver(f, p_, size_); }

int whole(Line& l, int f) noexcept {
  // Almost always the one write takes it all.
  const ssize_t r = ::write(f, l.data(), l.size());
  if (r == static_cast<ssize_t>(l.size())) {
    return 0;
  }
  if (r < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
    return errno;  // the line puts the caller's back later
  }
  const std::size_t done = r > 0 ? static_cast<std::size_t>(r) : 0;
  if (r != 0 &&
      deliver(f, l.data() + done, l.size() - done) == static_cast<std::int64_t>(l.size() - done)) {
    return 0;
  }
  return errno != 0 ? errno : EIO;
}

std::int64_t deliver(int f, const char* s, std::size_t n) noexcept {
  std::int64_t done = 0;
  // After an error event one more write tells what it was; one that still
  // finds the output full ends the call rather than spinning.
  bool failing = false;
  while (n > 0) {
    const ssize_t r = ::write(f, s, n);
    if (r < 0) {
      if (errno == EINTR) {
        continue;
      }
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && !failing) {
        const int w = writable(f);
        failing = w == 2;
        if (w != 0) {
          continue;
        }
      }
      break;
    }
    if (r == 0) {
      break;  // no progress and no error: nothing more will go
    }
    s += r;
    n -= static_cast<std::size_t>(r);
    done += r;
  }
  return done;
}

}  // namespace vornel::internal
