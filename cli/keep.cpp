#include "keep.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vornel::cli {
namespace {

// The memory every ring of the process may take together, so that any
// number of steps stays bounded.
constexpr std::size_t ringSize = std::size_t{2} << 20;
std::size_t budget = 4 * ringSize;
// A step's output past its head stays in memory up to this, so a few
// megabytes need no trip through the file; all steps together take no more
// than the second.
constexpr std::size_t bigSize = std::size_t{4} << 20;
std::size_t bigBudget = 3 * bigSize;

// Up to size bytes out of pool; cap is what was had, or 1 when nothing
// was, so that it is asked once. Mapped, not allocated: a block given
// back leaves the process at once, where malloc's heap would keep its
// pages resident.
char* takeFrom(std::size_t& pool, std::size_t size, std::size_t& cap) {
  const std::size_t want = pool < size ? pool : size;
  void* p = want > 0 ? mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANON, -1, 0)
                     : MAP_FAILED;
  cap = p != MAP_FAILED ? want : 1;
  pool -= p != MAP_FAILED ? want : 0;
  return p != MAP_FAILED ? static_cast<char*>(p) : nullptr;
}

void giveBack(char*& p, std::size_t& cap, std::size_t& pool) {
  if (p != nullptr) {
    munmap(p, cap);
    pool += cap;
  }
  p = nullptr;
  cap = 0;
}

const char* tmpdir() {
  const char* dir = std::getenv("TMPDIR");
  return dir == nullptr || *dir == '\0' ? "/tmp" : dir;
}

// An unlinked file in TMPDIR (or /tmp): gone when the descriptor is.
int temporary() {
  char path[4096];
  const int n = std::snprintf(path, sizeof path, "%s/vornel-XXXXXX", tmpdir());
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = mkstemp(path);
  if (fd < 0) {
    return -1;
  }
  unlink(path);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

}  // namespace

void formatSize(char* buf, std::size_t n, std::uint64_t bytes) {
  const char* units = "BKMG";
  int u = 0;
  std::uint64_t v = bytes;
  while (u < 3 && v >= 1024 && v % 1024 == 0) {
    v /= 1024;
    ++u;
  }
  std::snprintf(buf, n, "%llu%c", static_cast<unsigned long long>(v), units[u]);
}

// Each step's head counts against the memory all steps keep together, so
// that many slots at once take no more than a few.
Kept::Kept() : bigWant_(bigSize), ringWant_(ringSize) {
  headTaken_ = bigBudget < head ? bigBudget : head;
  bigBudget -= headTaken_;
}

Kept::~Kept() {
  reset();
  bigBudget += headTaken_;
}

void Kept::add(const char* s, std::size_t n) {
  if (n > 0) {
    lastByte_ = s[n - 1];
    lastInFile_ = false;
  }
  if (bigCap_ == 0 && fd_ < 0 && fileError_ == 0 && !full_ && memN_ + n <= headMax_) {
    std::memcpy(mem_ + memN_, s, n);
    memN_ += n;
    return;
  }
  if (fd_ < 0 && fileError_ == 0 && !full_ && big_ == nullptr && bigCap_ == 0) {
    big_ = takeFrom(bigBudget, bigWant_, bigCap_);
  }
  if (fd_ < 0 && big_ != nullptr && bigN_ < bigCap_) {
    const std::size_t take = n < bigCap_ - bigN_ ? n : bigCap_ - bigN_;
    std::memcpy(big_ + bigN_, s, take);
    bigN_ += take;
    s += take;
    n -= take;
    if (n == 0) {
      return;
    }
  }
  if (fd_ < 0 && fileError_ == 0 && !full_) {
    if (limit_ == 0) {
      full_ = true;
    } else if ((fd_ = temporary()) < 0) {
      fileError_ = errno != 0 ? errno : EIO;
    }
  }
  while (fd_ >= 0 && fileError_ == 0 && !full_ && n > 0) {
    const std::uint64_t room = limit_ - fileN_;
    const std::size_t take = n < room ? n : static_cast<std::size_t>(room);
    const ssize_t r = ::write(fd_, s, take);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      fileError_ = r < 0 ? errno : ENOSPC;
      break;
    }
    s += r;
    n -= static_cast<std::size_t>(r);
    fileN_ += static_cast<std::uint64_t>(r);
    full_ = fileN_ == limit_;
  }
  if (n > 0) {
    toRing(s, n);
  }
}

long Kept::moveFrom(int pipe) {
#ifdef SPLICE_F_NONBLOCK
  if (fd_ < 0 || fileError_ != 0 || full_ || noMove_) {
    return -2;
  }
  const std::uint64_t room = limit_ - fileN_;
  const std::size_t most = std::size_t{1} << 20;
  const std::size_t want = room < most ? static_cast<std::size_t>(room) : most;
  const ssize_t r = splice(pipe, nullptr, fd_, nullptr, want, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  if (r > 0) {
    fileN_ += static_cast<std::uint64_t>(r);
    full_ = fileN_ == limit_;
    lastInFile_ = true;
    return r;
  }
  if (r == 0 || errno == EAGAIN || errno == EINTR) {
    return r;
  }
  if (errno == EINVAL) {
    noMove_ = true;  // read and write, as without splice
  } else {
    fileError_ = errno;  // a full disk: the ring takes what follows
  }
  return -2;
#else
  (void)pipe;
  return -2;
#endif
}

char Kept::lastByte() const {
  char c = lastByte_;
  if (lastInFile_ && fileN_ > 0 && pread(fd_, &c, 1, static_cast<off_t>(fileN_ - 1)) != 1) {
    c = lastByte_;
  }
  return c;
}

void Kept::toRing(const char* s, std::size_t n) {
  if (ring_ == nullptr && ringCap_ == 0) {
    ring_ = takeFrom(budget, ringWant_, ringCap_);
  }
  ringSeen_ += n;
  if (ring_ == nullptr) {
    return;
  }
  if (n >= ringCap_) {
    s += n - ringCap_;
    n = ringCap_;
  }
  const std::size_t first = ringCap_ - ringAt_ < n ? ringCap_ - ringAt_ : n;
  std::memcpy(ring_ + ringAt_, s, first);
  std::memcpy(ring_, s + first, n - first);
  ringAt_ = (ringAt_ + n) % ringCap_;
}

std::uint64_t Kept::cut() const {
  const std::uint64_t inRing = ring_ == nullptr ? 0 : ringSeen_ < ringCap_ ? ringSeen_ : ringCap_;
  return ringSeen_ - inRing + ringStart();
}

void Kept::reset() {
  memN_ = 0;
  lastByte_ = '\n';
  lastInFile_ = false;
  giveBack(big_, bigCap_, bigBudget);
  bigN_ = 0;
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  fileError_ = 0;
  full_ = false;
  fileN_ = 0;
  giveBack(ring_, ringCap_, budget);
  ringAt_ = 0;
  ringSeen_ = 0;
}

std::size_t Kept::ringStart() const {
  if (ring_ == nullptr || ringSeen_ <= ringCap_) {
    return 0;
  }
  // The oldest line was cut at its start: the tail begins with the next.
  for (std::size_t i = 0; i + 1 < ringCap_; ++i) {
    if (ring_[(ringAt_ + i) % ringCap_] == '\n') {
      return i + 1;
    }
  }
  return 0;
}

bool Kept::replayRing(bool (*out)(void* arg, const char* s, std::size_t n), void* arg) {
  if (ring_ == nullptr) {
    return true;
  }
  const std::size_t skip = ringStart();
  const std::size_t kept =
      (ringSeen_ < ringCap_ ? static_cast<std::size_t>(ringSeen_) : ringCap_) - skip;
  const std::size_t start = ((ringSeen_ < ringCap_ ? 0 : ringAt_) + skip) % ringCap_;
  const std::size_t first = ringCap_ - start < kept ? ringCap_ - start : kept;
  return out(arg, ring_ + start, first) && (kept == first || out(arg, ring_, kept - first));
}

namespace {

// Copies the file's first n bytes to direct in the kernel, where the system
// can; returns the bytes copied, the rest being left to an ordinary copy.
std::uint64_t copyDirect(int direct, int file, std::uint64_t n) {
  std::uint64_t done = 0;
#ifdef __linux__
  off_t at = 0;
  while (done < n) {
    const std::uint64_t left = n - done;
    const std::size_t piece = left < (std::size_t{1} << 30) ? left : std::size_t{1} << 30;
    const ssize_t r = sendfile(direct, file, &at, piece);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      break;  // a full non-blocking output, an error: the ordinary copy says
    }
    done += static_cast<std::uint64_t>(r);
  }
#else
  (void)direct;
  (void)file;
  (void)n;
#endif
  return done;
}

}  // namespace

bool Kept::replay(bool (*out)(void* arg, const char* s, std::size_t n), void* arg, int direct) {
  if (memN_ > 0 && !out(arg, mem_, memN_)) {
    return false;
  }
  if (bigN_ > 0 && !out(arg, big_, bigN_)) {
    return false;
  }
  char last = bigN_ > 0 ? big_[bigN_ - 1] : memN_ > 0 ? mem_[memN_ - 1] : '\n';
  if (fd_ >= 0) {
    std::uint64_t copied = 0;
    if (direct >= 0 && fileN_ > 0 && out(arg, nullptr, 0)) {
      copied = copyDirect(direct, fd_, fileN_);
      if (copied > 0) {
        char c = '\n';
        if (pread(fd_, &c, 1, static_cast<off_t>(copied - 1)) == 1) {
          last = c;
        }
      }
    }
    if (lseek(fd_, static_cast<off_t>(copied), SEEK_SET) != static_cast<off_t>(copied)) {
      return false;
    }
    static char buf[1024 * 1024];
    for (;;) {
      const ssize_t r = ::read(fd_, buf, sizeof buf);
      if (r < 0 && errno == EINTR) {
        continue;
      }
      if (r <= 0) {
        break;
      }
      last = buf[r - 1];
      if (!out(arg, buf, static_cast<std::size_t>(r))) {
        return false;
      }
    }
  }
  if (ringSeen_ == 0) {
    return true;
  }
  const std::uint64_t gap = cut();
  if (gap > 0) {
    // The gap gets a line of its own, after a cut line is ended.
    char why[256];
    if (fileError_ != 0) {
      std::snprintf(why, sizeof why, "cannot keep it in TMPDIR (%s): %s", tmpdir(),
                    std::strerror(fileError_));
    } else {
      char l[32];
      formatSize(l, sizeof l, limit_);
      std::snprintf(why, sizeof why, "the kept output reached --keep-limit=%.64s",
                    written_ != nullptr ? written_ : l);
    }
    char line[384];
    const int n =
        std::snprintf(line, sizeof line, "%s[%llu bytes cut here: %s]\n", last == '\n' ? "" : "\n",
                      static_cast<unsigned long long>(gap), why);
    if (n > 0 && !out(arg, line, static_cast<std::size_t>(n))) {
      return false;
    }
  }
  return replayRing(out, arg);
}

}  // namespace vornel::cli
