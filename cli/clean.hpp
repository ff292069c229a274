// A command's output as a terminal would leave each of its lines, for a
// block shown on a terminal: colours (SGR) kept; what clears the screen,
// moves the cursor, sets a title, switches screens or changes modes taken
// out; CR, backspace and erasing within the line acting on it, so that a
// progress bar is its last state, once.
#ifndef VORNEL_CLI_CLEAN_HPP
#define VORNEL_CLI_CLEAN_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornel::cli {

class LineCleaner {
 public:
  using Sink = bool (*)(void* arg, const char* s, std::size_t n);
  // colour: SGR sequences kept; else taken out with the rest.
  LineCleaner(Sink out, void* arg, bool colour = true) : out_(out), arg_(arg), colour_(colour) {}

  // Takes more output; false once out refused.
  bool feed(const char* p, std::size_t n);
  // Hands on a last line that has no newline.
  bool end();
  // feed, for a replay that takes a sink.
  static bool sink(void* self, const char* s, std::size_t n);

 private:
  // One character of the line, with the colours set just before it.
  struct Cell {
    std::uint32_t sgr;  // into sgrs_, 0 for none
    std::uint8_t n;
    char bytes[4];
  };
  enum State : std::uint8_t { Ground, Esc, EscInter, Csi, String, StringEsc };

  void put(char c);
  void toCells();
  void control(char c);
  void sequence(char final);
  void erase(int how);
  bool emit(bool newline);

  Sink out_;
  void* arg_;
  bool colour_;
  // A line only ever added to is kept as its bytes (fast); the first
  // carriage return, backspace or erase turns it into cells.
  bool inCells_ = false;
  std::string plain_;
  std::vector<Cell> cells_;
  std::vector<std::string> sgrs_{std::string()};
  std::string pending_;  // colours set since the last character
  std::size_t col_ = 0;
  State state_ = Ground;
  std::string seq_;  // the sequence being read, from its introducer on
  bool failed_ = false;
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_CLEAN_HPP
