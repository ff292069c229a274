/*
 * Turns a step file into StepSpec entries. The text is read whole, cut into lines and each line
 * split at its first colon followed by a space, using pointers into the one buffer until addStep
 * copies the parts. The first bad line ends the reading, and the steps of the lines before it stay
 * in the caller's vector. Steps made here have a command string and an empty argv.
 */
#include "steps.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/line.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Narrows the view from both ends without copying. A view of nothing but blanks ends with n at 0,
// which the callers test for.
void trim(const char*& p, std::size_t& n) {
  while (n > 0 && blank(*p)) {
    ++p;
    --n;
  }
  while (n > 0 && blank(p[n - 1])) {
    --n;
  }
}

// The whole file, or false with errno set.
bool slurp(const char* file, std::string& s) {
  const bool in = std::strcmp(file, "-") == 0;
  const int fd = in ? STDIN_FILENO : open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char buf[16 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal that arrives before any data interrupts the read; nothing is lost, so it is tried
    // again.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) {
      break;
    }
    s.append(buf, static_cast<std::size_t>(n));
  }
  // close may change errno, which the caller puts in its message, so the value is kept across it.
  // Standard input was not opened here and stays open.
  const int e = errno;
  if (!in) {
    close(fd);
  }
  errno = e;
  return ok;
}

// The file's name in a message: controls visible, "-" as stdin says it.
void named(internal::Line& l, const char* file) {
  if (std::strcmp(file, "-") == 0) {
    l.append("(standard input)");
  } else {
    visible(l, file);
  }
}

}  // namespace

void addStep(std::vector<StepSpec>& steps, const char* text, std::size_t textLen,
             const char* command, std::size_t commandLen, bool raw) {
  StepSpec s;
  if (raw) {
    s.text.assign(text, textLen);
  } else {
    internal::Line l;
    visible(l, text, textLen);
    s.text.assign(l.data(), l.size());
  }
  s.command.assign(command, commandLen);
  steps.push_back(std::move(s));
}

int readSteps(const char* file, std::vector<StepSpec>& steps, bool raw) {
  internal::Line name;
  named(name, file);
  const auto nameLen = static_cast<int>(name.size());
  std::string s;
  if (!slurp(file, s)) {
    say("cannot read steps from %.*s: %s", nameLen, name.data(), std::strerror(errno));
    return 2;
  }
  // A text shorter than three bytes compares unequal and is left as it is.
  if (s.compare(0, 3, "\xef\xbb\xbf") == 0) {
    s.erase(0, 3);  // a byte-order mark, as some editors save UTF-8
  }
  const char* p = s.data();
  const char* end = p + s.size();
  // Skipped lines count too, since continue still runs the increment, so the number in a message
  // matches the one an editor shows.
  for (long line = 1; p < end; ++line) {
    const char* nl =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl != nullptr ? nl : end;
    const char* b = p;
    auto n = static_cast<std::size_t>(stop - p);
    // The cursor moves on before the line is looked at, so each continue below goes to the next
    // line. A last line without a newline puts it at end, which stops the loop.
    p = nl != nullptr ? nl + 1 : end;
    // The CR of a CRLF ending goes before the trim, because blank does not count it and blanks in
    // front of it would stay.
    if (n > 0 && b[n - 1] == '\r') {
      --n;
    }
    trim(b, n);
    if (n == 0 || *b == '#') {
      continue;
    }
    const char* why = nullptr;
    const char* colon = nullptr;
    // A colon without a space after it does not split: "a:b: make x: y" gives the text "a:b" and
    // the command "make x: y".
    for (std::size_t i = 0; i + 1 < n && colon == nullptr; ++i) {
      if (b[i] == ':' && b[i + 1] == ' ') {
        colon = b + i;
      }
    }
    const char* text = b;
    auto textLen = static_cast<std::size_t>(colon != nullptr ? colon - b : 0);
    // Without a colon the command view covers the whole line, so the trims still work on valid
    // memory; the line is refused below.
    const char* command = colon != nullptr ? colon + 2 : b;
    auto commandLen = static_cast<std::size_t>(b + n - command);
    trim(text, textLen);
    trim(command, commandLen);
    // Checked first, as a NUL would cut the command short once it is passed to the shell as a C
    // string.
    if (std::memchr(b, '\0', n) != nullptr) {
      why = "a NUL byte in the line";
    } else if (colon == nullptr) {
      why = "a step is 'TEXT: COMMAND', not";
    } else if (textLen == 0) {
      why = "a step needs a TEXT before ': ':";
    } else if (commandLen == 0) {
      why = "a step needs a COMMAND after ': ':";
    }
    if (why != nullptr) {
      internal::Line shown;
      visible(shown, b, n);
      say("%.*s:%ld: %s '%.*s'", nameLen, name.data(), line, why, static_cast<int>(shown.size()),
          shown.data());
      return 2;
    }
    addStep(steps, text, textLen, command, commandLen, raw);
  }
  return 0;
}

}  // namespace vornel::cli
