#include "output.hpp"

#include <unistd.h>

#include <cstring>

#include "text.hpp"

namespace vornel::cli {
namespace {

constexpr char indent[] = "   ";

}  // namespace

void flush(Job& j) {
  if (j.outN > 0 && j.writeError == 0) {
    j.writeError = put(STDOUT_FILENO, j.out, j.outN);
  }
  j.outN = 0;
}

void raw(Job& j, const char* p, std::size_t n) {
  // Whole pieces go as they are, no larger than a pipe's buffer, so that
  // the reader drains one while the next is written.
  while (j.outN == 0 && n >= sizeof j.out) {
    if (j.writeError == 0) {
      j.writeError = put(STDOUT_FILENO, p, sizeof j.out);
    }
    p += sizeof j.out;
    n -= sizeof j.out;
  }
  while (n > 0) {
    if (j.outN == sizeof j.out) {
      flush(j);
    }
    const std::size_t room = sizeof j.out - j.outN;
    const std::size_t take = n < room ? n : room;
    std::memcpy(j.out + j.outN, p, take);
    j.outN += take;
    p += take;
    n -= take;
  }
}

void send(Job& j, const internal::Line& l) {
  flush(j);
  if (j.writeError == 0) {
    j.writeError = put(STDOUT_FILENO, l.data(), l.size());
  }
}

void indented(Job& j, const char* p, std::size_t n) {
  if (!j.indent) {
    // As the command wrote it, so that "file:line: error" starts a line
    // where tools that read logs look for it.
    if (n > 0) {
      j.at = p[n - 1] == '\n' ? AtStart : p[n - 1] == '\r' ? AtReturn : AtMiddle;
    }
    raw(j, p, n);
    return;
  }
  while (n > 0) {
    // A newline right after a carriage return ends the line; anything else
    // redraws it.
    if (j.at == AtStart || (j.at == AtReturn && *p != '\n' && *p != '\r')) {
      raw(j, indent, sizeof indent - 1);
      j.at = AtMiddle;
    }
    std::size_t len = 0;
    while (len < n && p[len] != '\n' && p[len] != '\r') {
      ++len;
    }
    if (len < n) {
      j.at = p[len] == '\n' ? AtStart : AtReturn;
      ++len;
    } else if (len > 0) {
      j.at = AtMiddle;
    }
    raw(j, p, len);
    p += len;
    n -= len;
  }
}

void endLine(Job& j) {
  if (j.at != AtStart) {
    raw(j, "\n", 1);
    j.at = AtStart;
  }
}

}  // namespace vornel::cli
