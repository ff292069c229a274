// The engine behind the public calls; not installed.
#ifndef VORNEL_INTERNAL_INTERNAL_HPP
#define VORNEL_INTERNAL_INTERNAL_HPP

#include <cstdarg>
#include <cstddef>
#include <cstdint>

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

// The escape sequence of a role on f, or "" when f takes no colour.
const char* Color(int f, EColor color);

// The colour choice, for every call after it; safe while others write.
constexpr int ModeAuto = 0;
constexpr int ModeAlways = 1;
constexpr int ModeNever = 2;
void setMode(int mode) noexcept;

// What one call may do on f, decided at most once and only when asked, so
// that a call probes the terminal no more than its bytes need.
class Paint {
 public:
  explicit Paint(int f) noexcept;
  // Colour escapes may be written.
  bool colour() noexcept;
  // A marker may move the cursor up onto the line before it.
  bool cursor() noexcept;
  // Colour was asked for whatever the output: a marker that cannot move
  // the cursor keeps its colours.
  bool always() const noexcept { return mode_ == ModeAlways; }

 private:
  bool detect() noexcept;
  bool automatic() noexcept;

  int f_;
  int mode_;
  signed char detected_ = -1;
  signed char automatic_ = -1;
};

// The escape sequence of a role, or "" without colour.
const char* sgr(bool colour, EColor color);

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

// cmd is "eend" or "ewend"; the latter gives the failure message a warning
// bullet.
int DoEnd(int f, const char* cmd, bool status, const char* format, va_list a) VORNEL_VPRINTF(4);

}  // namespace vornel::internal

#endif  // VORNEL_INTERNAL_INTERNAL_HPP
