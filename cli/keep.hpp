// A command's output kept for later, at bounded memory and disk.
#ifndef VORNEL_CLI_KEEP_HPP
#define VORNEL_CLI_KEEP_HPP

#include <cstddef>
#include <cstdint>

namespace vornel::cli {

// The first bytes stay in memory (a few megabytes, as the process's budget
// allows); past them an unlinked temporary file takes the rest, up to a
// limit. Where no file can be had, where it fills
// or reaches the limit, the head stays and a ring in memory keeps the last
// part, since that is where the error is: what falls between is counted
// and marked by one line when shown. Order is kept.
// A size as the cut line names it: "1G", "512M", "3B", in the largest
// unit that holds it whole (the units of --keep-limit).
void formatSize(char* buf, std::size_t n, std::uint64_t bytes);

class Kept {
 public:
  Kept();
  ~Kept();
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  // The most bytes the file may hold; 0 for no file. The cut line names
  // it as written, where it was.
  void limit(std::uint64_t bytes, const char* written = nullptr) {
    limit_ = bytes;
    written_ = written;
  }
  // Smaller parts than the defaults, before anything is added: the head
  // (at most 64 KiB), what may follow it in memory, and the tail's ring.
  void sizes(std::size_t headBytes, std::size_t memoryBytes, std::size_t ringBytes) {
    headMax_ = headBytes < head ? headBytes : head;
    bigWant_ = memoryBytes;
    ringWant_ = ringBytes;
  }

  void add(const char* s, std::size_t n);
  // Once the output goes to the file, moves what the pipe holds straight
  // into it in the kernel, with no copy through vornel: the bytes moved,
  // 0 at the pipe's end, -1 with errno (EAGAIN: nothing yet), or -2 where
  // the bytes must be read and added instead (no file yet, or full).
  long moveFrom(int pipe);
  // Hands everything kept, in order, to out, with a line where bytes were
  // cut; returns false if out refused.
  // Where direct is a descriptor, what went to the file may be copied to it
  // by the kernel, after out(arg, nullptr, 0) has handed on what waits.
  bool replay(bool (*out)(void* arg, const char* s, std::size_t n), void* arg, int direct = -1);
  // Forgets what was kept, once it has been shown.
  void reset();

  // Bytes that were not kept: those shown plus these are all added.
  std::uint64_t cut() const;
  // The last byte added, which a replay ends with; '\n' before any.
  char lastByte() const;

 private:
  static constexpr std::size_t head = 64 * 1024;

  void toRing(const char* s, std::size_t n);
  std::size_t ringStart() const;
  bool replayRing(bool (*out)(void* arg, const char* s, std::size_t n), void* arg);

  char mem_[head];
  std::size_t memN_ = 0;
  std::size_t headMax_ = head;
  std::size_t bigWant_;
  std::size_t ringWant_;
  char* big_ = nullptr;  // what follows the head, in memory while it fits
  std::size_t bigCap_ = 0;
  std::size_t bigN_ = 0;
  int fd_ = -1;
  int fileError_ = 0;  // why the file took no more, or 0
  bool full_ = false;  // the file reached the limit
  std::uint64_t fileN_ = 0;
  std::uint64_t limit_ = std::uint64_t{1} << 30;
  const char* written_ = nullptr;
  char* ring_ = nullptr;  // the last bytes, once past the file
  std::size_t ringCap_ = 0;
  std::size_t ringAt_ = 0;      // where the next byte goes
  std::uint64_t ringSeen_ = 0;  // bytes that went through the ring
  char lastByte_ = '\n';
  bool lastInFile_ = false;  // the last bytes were moved into the file unseen
  bool noMove_ = false;      // the file's system cannot take a move
  std::size_t headTaken_;    // what the head holds of the process's budget
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_KEEP_HPP
