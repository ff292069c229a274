// The engine behind the public calls; not installed.
#ifndef VORNEL_INTERNAL_INTERNAL_HPP
#define VORNEL_INTERNAL_INTERNAL_HPP

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "../terminal/env.hpp"
#include "format.hpp"

namespace vornel::internal {

class Line;

// A colour role. Values outside the named ones are legal and have no colour.
using EColor = std::int64_t;
constexpr EColor EColorNormal = 0;
constexpr EColor EColorGood = 1;
constexpr EColor EColorWarn = 2;
constexpr EColor EColorBad = 3;
constexpr EColor EColorHilite = 4;
constexpr EColor EColorBracket = 5;
constexpr EColor colorsCount = 6;

// The escape sequence of a role on f, or "" when f takes no colour.
const char* Color(int f, EColor color) noexcept;

// The colour choice, for every call after it; safe while others write.
constexpr int ModeAuto = 0;
constexpr int ModeAlways = 1;
constexpr int ModeNever = 2;
// Not a choice but the environment's wish (NO_COLOR, CLICOLOR=0,
// FORCE_COLOR=0) under Auto: no colour, the cursor moved where Auto would.
constexpr int ModeUncoloured = 3;
void setMode(int mode) noexcept;

// What one call may do on f, decided once and only as far as asked, so
// that a call probes the terminal no more than its bytes need.
class Paint {
 public:
  explicit Paint(int f) noexcept;
  // Colour escapes may be written.
  bool colour() noexcept { return mode_ == ModeAlways || (mode_ == ModeAuto && detect()); }
  // A marker may move the cursor up onto the line before it.
  bool cursor() noexcept { return mode_ != ModeNever && detect(); }
  // Colour was asked for whatever the output: a marker that cannot move
  // the cursor keeps its colours.
  bool always() const noexcept { return mode_ == ModeAlways; }
  // TERM is "cons25", by the markers' own first reading of it.
  bool cons25() noexcept;
  // Whether a marker could still move the cursor, asking nothing of f.
  bool mayMove() noexcept {
    return mode_ != ModeNever && (detected_ >= 0 ? detected_ == 1 : possible());
  }
  // Nothing the call writes may take colour or move the cursor, whatever
  // f is: colour never asked for, or, with nothing forcing it, TERM (as
  // the colour test keeps it) ruling both out. Such a call is its bytes
  // and one write, with no probe.
  bool plain() noexcept { return mode_ == ModeNever || (mode_ != ModeAlways && !possible()); }
  // What a probe of f already told: it is a terminal, or it is not.
  void terminal(bool yes) noexcept { tty_ = yes ? 1 : 0; }

 private:
  bool detect() noexcept {
    if (detected_ < 0) {
      detected_ = decide() ? 1 : 0;
    }
    return detected_ == 1;
  }
  bool decide() noexcept;
  // Whether TERM leaves the terminal test anything to say, asked once.
  bool possible() noexcept {
    if (possible_ < 0) {
      possible_ = askPossible() ? 1 : 0;
    }
    return possible_ == 1;
  }
  bool askPossible() noexcept;

  int f_;
  int mode_;  // as the environment leaves it
  signed char detected_ = -1;
  signed char tty_ = -1;  // unknown
  signed char possible_ = -1;
  terminal::Term term_;
};

// The escape sequence of a role, or "" without colour.
const char* sgr(bool colour, EColor color);

// Appends " [ msg ]": the status marker without its newline.
void status(Line& l, bool colour, EColor color, const char* msg);

// Where a marker `tail` columns wide goes on f: its leading space at column
// cols counted from the first, on a terminal width columns wide. measured
// is false when the width could not be read and cols is the fallback.
struct Room {
  bool measured;
  std::int64_t width;
  std::int64_t cols;
};
Room room(int f, Paint& p, std::int64_t tail);

// The columns a marker with its note beside it takes, leading space
// included.
std::int64_t tailWidth(const char* msg, const char* note);

// Appends the bullet and the message, no newline. Returns the bytes added
// less the colour escapes: what the line takes where escapes show as
// text. A null format is an empty one.
std::int64_t info(Line& l, bool colour, EColor color, const char* format, va_list a)
    VORNEL_VPRINTF(4);

// Appends the status marker closing a step. col is what the failure line
// took, newline included, or 0.
void end(Line& l, int f, Paint& p, std::int64_t col, EColor color, const char* msg);

// The same, each as a call of its own on f: info returns the bytes that
// arrived.
std::int64_t info(int f, EColor color, const char* format, va_list a) VORNEL_VPRINTF(3);
void end(int f, std::int64_t col, EColor color, const char* msg);

// These return 0 when the whole line arrived, else the error that stopped
// it (EIO when the output took no more without one).
int Info(int f, EColor color, const char* format, va_list a) VORNEL_VPRINTF(3);
int Begin(int f, EColor color, const char* format, va_list a) VORNEL_VPRINTF(3);

// Begin, deciding with p; where a marker may move up onto the line, endCol
// (when given) gets the column its last row ends at, 0 for the empty row
// made for the marker.
int Begin(int f, Paint& p, EColor color, std::int64_t* endCol, const char* format, va_list a)
    VORNEL_VPRINTF(5);

// A message line with the given bullet (none for an empty or null format),
// then the marker for status with note beside it ("" for none), by End's
// rules: on the message line's right edge where the cursor may move, and
// never over its text.
int Close(int f, Paint& p, EColor bullet, bool status, const char* note, const char* format,
          va_list a) VORNEL_VPRINTF(6);
// The same with a Paint of its own and no note.
int Close(int f, EColor bullet, bool status, const char* format, va_list a) VORNEL_VPRINTF(4);

// cmd is "eend" or "ewend"; the latter gives the failure message a warning
// bullet.
int DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) VORNEL_VPRINTF(4);

}  // namespace vornel::internal

#endif  // VORNEL_INTERNAL_INTERNAL_HPP
