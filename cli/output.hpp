// The one owner of standard output: every byte vornel writes there goes
// through its Writer (the drain process, which copies what a step left
// behind after vornel has returned, is the one exception). It holds what
// waits to be written, the first error, and where the line stands.
#ifndef VORNEL_CLI_OUTPUT_HPP
#define VORNEL_CLI_OUTPUT_HPP

#include <cstddef>
#include <string>

#include "internal/line.hpp"

namespace vornel::cli {

struct Job;

constexpr unsigned char AtStart = 0;   // after a newline
constexpr unsigned char AtMiddle = 1;  // within a line
constexpr unsigned char AtReturn = 2;  // after a carriage return

class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Bytes as they are, after what waits.
  void raw(const char* p, std::size_t n);
  // Hands what waits to standard output, unless an earlier write failed.
  void flush();
  // A whole line of vornel's own, after what waits.
  void send(const internal::Line& l);

  // For a call that writes standard output itself (the engine's begin and
  // close lines, the kernel's copy of a kept file): what waits is written
  // first; the descriptor, or -1 after an error. record takes its result.
  int handOff();
  void record(int error);

  // The first error writing, or 0.
  int error() const { return error_; }
  // Bytes wait to be written.
  bool waiting() const { return n_ > 0; }

  // While a step's prompt has the terminal, what vornel would write there
  // waits here, in order, and goes out first when the hold ends.
  void hold(bool on);
  bool holding() const { return holding_; }

  // Where the shown output stands: AtStart, AtMiddle or AtReturn.
  unsigned char at = AtStart;
  // Notes where bytes that went around raw (a kernel's copy) left it.
  void endedWith(char last) { at = last == '\n' ? AtStart : last == '\r' ? AtReturn : AtMiddle; }

 private:
  // To standard output, or to what waits while held.
  int put(const char* p, std::size_t n);

  // No larger than a pipe's buffer, so that the reader drains one piece
  // while the next is read.
  char buf_[64 * 1024];
  std::size_t n_ = 0;
  int error_ = 0;
  bool holding_ = false;
  std::string held_;
};

// The step's shown output, through its writer.
// Bytes for standard output, as they are, after what waits.
void raw(Job& j, const char* p, std::size_t n);
void flush(Job& j);
void send(Job& j, const internal::Line& l);
// The command's output: in the terminal form each line indented as the
// step's, and a line redrawn after a carriage return indented again, so it
// lands where it began; elsewhere as it came.
void indented(Job& j, const char* p, std::size_t n);
// Ends what was shown: a last line without its newline gets one.
void endLine(Job& j);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_OUTPUT_HPP
