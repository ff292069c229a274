// A command's output kept for later, at bounded memory.
#ifndef VORNEL_CLI_KEEP_HPP
#define VORNEL_CLI_KEEP_HPP

#include <cstddef>
#include <cstdint>

namespace vornel::cli {

// The first bytes stay in memory; past them an unlinked temporary file takes
// the rest. Where no file can be had, or it fills, a second bound of memory
// takes what it can and the rest is counted as dropped. Order is kept.
class Kept {
 public:
  Kept() = default;
  ~Kept();
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  void add(const char* s, std::size_t n);
  // Hands everything kept, in order, to out; returns false if out refused.
  bool replay(bool (*out)(void* arg, const char* s, std::size_t n), void* arg);

  // Forgets what was kept, once it has been shown.
  void reset();

  std::uint64_t dropped() const { return dropped_; }
  int fileError() const { return fileError_; }

 private:
  static constexpr std::size_t head = 64 * 1024;
  static constexpr std::size_t spare = 1024 * 1024;

  char mem_[head];
  std::size_t memN_ = 0;
  int fd_ = -1;
  int fileError_ = 0;
  char* spill_ = nullptr;
  std::size_t spillN_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_KEEP_HPP
