#include "output.hpp"

#include <unistd.h>

#include <cstring>

#include "job.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

constexpr char indent[] = "   ";

}  // namespace

int Writer::put(const char* p, std::size_t n) {
  if (holding_) {
    held_.append(p, n);
    return 0;
  }
  return cli::put(STDOUT_FILENO, p, n);
}

void Writer::hold(bool on) {
  if (on == holding_) {
    return;
  }
  flush();
  holding_ = on;
  if (!on && !held_.empty()) {
    if (error_ == 0) {
      error_ = put(held_.data(), held_.size());
    }
    held_.clear();
    held_.shrink_to_fit();
  }
}

void Writer::flush() {
  if (n_ > 0 && error_ == 0) {
    error_ = put(buf_, n_);
  }
  n_ = 0;
}

void Writer::raw(const char* p, std::size_t n) {
  // Whole pieces go as they are, no larger than a pipe's buffer, so that
  // the reader drains one while the next is written.
  while (n_ == 0 && n >= sizeof buf_) {
    if (error_ == 0) {
      error_ = put(p, sizeof buf_);
    }
    p += sizeof buf_;
    n -= sizeof buf_;
  }
  while (n > 0) {
    if (n_ == sizeof buf_) {
      flush();
    }
    const std::size_t room = sizeof buf_ - n_;
    const std::size_t take = n < room ? n : room;
    std::memcpy(buf_ + n_, p, take);
    n_ += take;
    p += take;
    n -= take;
  }
}

void Writer::send(const internal::Line& l) {
  flush();
  if (error_ == 0) {
    error_ = put(l.data(), l.size());
  }
}

int Writer::handOff() {
  hold(false);  // what goes around the Writer never overtakes what waits
  flush();
  return error_ == 0 ? STDOUT_FILENO : -1;
}

void Writer::record(int error) {
  if (error_ == 0) {
    error_ = error;
  }
}

void raw(Job& j, const char* p, std::size_t n) { j.writer->raw(p, n); }

void flush(Job& j) { j.writer->flush(); }

void send(Job& j, const internal::Line& l) { j.writer->send(l); }

void indented(Job& j, const char* p, std::size_t n) {
  Writer& w = *j.writer;
  if (!j.indent) {
    // As the command wrote it, so that "file:line: error" starts a line
    // where tools that read logs look for it.
    if (n > 0) {
      w.endedWith(p[n - 1]);
    }
    w.raw(p, n);
    return;
  }
  while (n > 0) {
    // A newline right after a carriage return ends the line; anything else
    // redraws it.
    if (w.at == AtStart || (w.at == AtReturn && *p != '\n' && *p != '\r')) {
      w.raw(indent, sizeof indent - 1);
      w.at = AtMiddle;
    }
    std::size_t len = 0;
    while (len < n && p[len] != '\n' && p[len] != '\r') {
      ++len;
    }
    if (len < n) {
      w.at = p[len] == '\n' ? AtStart : AtReturn;
      ++len;
    } else if (len > 0) {
      w.at = AtMiddle;
    }
    w.raw(p, len);
    p += len;
    n -= len;
  }
}

void endLine(Job& j) {
  if (j.writer->at != AtStart) {
    j.writer->raw("\n", 1);
    j.writer->at = AtStart;
  }
}

}  // namespace vornel::cli
