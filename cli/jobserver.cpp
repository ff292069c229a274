#include "jobserver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/line.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

// MAKEFLAGS's words up to its variables (after a word "--"), with make's
// backslash escapes undone.
std::vector<std::string> flagWords(const char* s) {
  std::vector<std::string> words;
  std::string w;
  bool in = false;
  for (; *s != '\0'; ++s) {
    if (*s == ' ' || *s == '\t') {
      if (in) {
        if (w == "--") {
          return words;
        }
        words.push_back(w);
        w.clear();
        in = false;
      }
      continue;
    }
    if (*s == '\\' && s[1] != '\0') {
      ++s;
    }
    w += *s;
    in = true;
  }
  if (in && w != "--") {
    words.push_back(w);
  }
  return words;
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A descriptor number, digits only.
bool number(const std::string& s, int& fd) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  fd = std::atoi(s.c_str());
  return true;
}

bool pipeOpenFor(int fd, int mode) {
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    return false;
  }
  const int access = flags & O_ACCMODE;
  return access == O_RDWR || access == mode;
}

// A reading end of fd's pipe of vornel's own, so that it never waits on a
// read while make and its other jobs share fd as it is. Linux opens the
// pipe afresh through /proc; elsewhere fd serves only if it is already not
// blocking.
int ownReader(int fd) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (own >= 0) {
    return own;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  return -1;
}

void warn(const char* what, const char* detail, const char* then = "steps run as without it") {
  say("warning: %s%s%s%s; %s", what, *detail != '\0' ? " (" : "", detail,
      *detail != '\0' ? ")" : "", then);
}

// What a jobserver named but out of reach leaves: one step at a time, as
// make runs a sub-make that cannot reach it, or the -j given.
int unreachable(const char* what, const char* detail, int given) {
  char then[48];
  if (given > 0) {
    std::snprintf(then, sizeof then, "-j%d as given", given);
  } else {
    std::snprintf(then, sizeof then, "one step at a time");
  }
  warn(what, detail, then);
  return given > 0 ? given : 1;
}

}  // namespace

JobserverAuth parseMakeflags(const char* makeflags) {
  JobserverAuth a;
  if (makeflags == nullptr) {
    return a;
  }
  std::string value;
  bool named = false;
  for (const std::string& w : flagWords(makeflags)) {
    for (const char* opt : {"--jobserver-auth=", "--jobserver-fds="}) {
      if (startsWith(w, opt)) {
        value = w.substr(std::strlen(opt));
        named = true;
      }
    }
  }
  if (!named) {
    return a;
  }
  if (startsWith(value, "fifo:") && value.size() > 5) {
    a.kind = JobserverAuth::Fifo;
    a.path = value.substr(5);
    return a;
  }
  const std::size_t comma = value.find(',');
  if (comma != std::string::npos && number(value.substr(0, comma), a.read) &&
      number(value.substr(comma + 1), a.write)) {
    a.kind = JobserverAuth::Fds;
    return a;
  }
  a.kind = JobserverAuth::Unknown;
  return a;
}

const char* callersMakeflags() {
  static const char* const flags = std::getenv("MAKEFLAGS");
  return flags;
}

bool underParallelMake(const char* makeflags) {
  if (makeflags == nullptr) {
    return false;
  }
  if (parseMakeflags(makeflags).kind != JobserverAuth::None) {
    return true;
  }
  // -j alone or -jN: make passes -j on without a jobserver only for "as
  // many as can run".
  for (const std::string& w : flagWords(makeflags)) {
    if (startsWith(w, "-j") && w.find_first_not_of("0123456789", 2) == std::string::npos &&
        w != "-j1") {
      return true;  // -j1 is one job at a time: no other job shares the terminal
    }
  }
  return false;
}

Slots::~Slots() {
  giveBackTo(0);
  for (const int fd : {read_, served_[0], served_[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

int Slots::join(const char* makeflags, int given) {
  const JobserverAuth a = parseMakeflags(makeflags);
  switch (a.kind) {
    case JobserverAuth::None:
      return 0;
    case JobserverAuth::Unknown:
      return unreachable("MAKEFLAGS names a jobserver in a form vornel does not know", "", given);
    case JobserverAuth::Fds:
      if (!pipeOpenFor(a.read, O_RDONLY) || !pipeOpenFor(a.write, O_WRONLY)) {
        // make before 4.4 keeps them open only for a recipe marked "+"
        // or running $(MAKE).
        return unreachable("the jobserver in MAKEFLAGS is not open here",
                           "mark the make rule with '+'", given);
      }
      read_ = ownReader(a.read);
      if (read_ < 0) {
        return unreachable("the jobserver in MAKEFLAGS cannot be read without waiting", "", given);
      }
      write_ = a.write;
      return 0;
    case JobserverAuth::Fifo: {
      // Opened for both ends without waiting for a writer; then it must be
      // a named pipe, whatever the name pointed at.
      const int fd = open(a.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0 || !pipeOpenFor(fd, O_RDWR)) {
        const int e = fd < 0 ? errno : 0;
        if (fd >= 0) {
          close(fd);
        }
        internal::Line l;
        visible(l, a.path.c_str());
        const std::string path(l.data(), l.size());
        return unreachable(("cannot use the jobserver fifo " + path).c_str(),
                           e != 0 ? std::strerror(e) : "not a named pipe", given);
      }
      read_ = fd;
      write_ = fd;
      return 0;
    }
  }
  return 0;
}

bool Slots::serve(int n) {
  int fds[2];
  // Not closed on exec: the steps, and a make in each, take from it.
  if (pipe(fds) != 0) {
    warn("cannot make a jobserver", std::strerror(errno));
    return false;
  }
  read_ = ownReader(fds[0]);
  if (read_ < 0) {
    // Where the pipe cannot be opened afresh, its reading end stops
    // blocking for every job: make reads it so too.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    read_ = fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
  }
  if (read_ < 0) {
    warn("cannot make a jobserver", std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  served_[0] = fds[0];
  served_[1] = fds[1];
  write_ = fds[1];
  for (int k = 1; k < n; ++k) {
    put('+');
  }
  // make's own words for it, added before any variables MAKEFLAGS holds.
  char auth[64];
  std::snprintf(auth, sizeof auth, " -j%d --jobserver-auth=%d,%d", n, fds[0], fds[1]);
  const char* was = callersMakeflags();
  std::string flags = was != nullptr ? was : "";
  const std::size_t vars = flags.find(" -- ");
  flags.insert(vars == std::string::npos ? flags.size() : vars, auth);
  setenv("MAKEFLAGS", flags.c_str(), 1);
  return true;
}

bool Slots::take() {
  if (read_ < 0) {
    return false;
  }
  char b = 0;
  ssize_t got;
  while ((got = read(read_, &b, 1)) < 0 && errno == EINTR) {
  }
  if (got != 1) {
    return false;  // none free now (or make has gone)
  }
  held_.push_back(b);
  return true;
}

void Slots::put(char byte) {
  while (write(write_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void Slots::giveBackTo(std::size_t keep) {
  while (held_.size() > keep) {
    put(held_.back());
    held_.pop_back();
  }
}

}  // namespace vornel::cli
