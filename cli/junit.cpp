#include "junit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "commands.hpp"
#include "internal/line.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

// The length of the UTF-8 sequence at s, or 0 where it is not one.
std::size_t sequence(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    lo = c == 0xe0 ? 0xa0 : 0x80;
    hi = c == 0xed ? 0x9f : 0xbf;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    lo = c == 0xf0 ? 0x90 : 0x80;
    hi = c == 0xf4 ? 0x8f : 0xbf;
  }
  if (len == 0 || len > n || s[1] < lo || s[1] > hi) {
    return 0;
  }
  for (std::size_t k = 2; k < len; ++k) {
    if (s[k] < 0x80 || s[k] > 0xbf) {
      return 0;
    }
  }
  return len;
}

}  // namespace

void junitSeconds(std::string& out, std::int64_t ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  out += b;
}

void xmlEscaped(std::string& out, const char* s, std::size_t n, bool attribute) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const std::size_t len = sequence(p + i, n - i);
      if (len == 0) {
        out += "\xef\xbf\xbd";  // U+FFFD
        ++i;
        continue;
      }
      const bool nonCharacter = len == 3 && c == 0xef && p[i + 1] == 0xbf && p[i + 2] >= 0xbe;
      if (!nonCharacter) {
        out.append(s + i, len);
      }
      i += len;
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";  // so "]]>" never stands
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\r':
        out += "&#13;";  // kept: a parser folds a bare CR into LF
        break;
      default:
        if (c >= 0x20) {
          out += static_cast<char>(c);  // other controls XML cannot hold
        }
    }
  }
}

namespace {

// Ant's JUnit task's form, which the Jenkins schema takes: local time, no
// zone.
void timestamp(std::string& out, std::int64_t at) {
  const auto t = static_cast<std::time_t>(at);
  std::tm tm{};
  char b[32] = "1970-01-01T00:00:00";
  if (localtime_r(&t, &tm) != nullptr) {
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  }
  out += b;
}

// Makes a file beside path, in its directory, as the report's will be:
// its descriptor, or -1.
int fileBeside(const char* path, std::string& name) {
  name = std::string(path) + ".XXXXXX";
  return mkstemp(&name[0]);
}

}  // namespace

int reportCannotGo(const char* path) {
  struct stat st {};
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    return EISDIR;
  }
  std::string name;
  const int fd = fileBeside(path, name);
  if (fd < 0) {
    return errno;
  }
  close(fd);
  unlink(name.c_str());
  return 0;
}

bool writeJUnit(const char* path, const Case* cases, std::size_t n, const Suite& suite) {
  std::size_t failures = 0;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < n; ++i) {
    failures += cases[i].ending == Case::Failed ? 1 : 0;
    skipped += cases[i].ending == Case::Cancelled || cases[i].ending == Case::NotRun ? 1 : 0;
  }
  char host[256] = "localhost";
  if (gethostname(host, sizeof host) != 0) {
    std::strcpy(host, "localhost");
  }
  host[sizeof host - 1] = '\0';
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"";
  xmlEscaped(x, suite.name, std::strlen(suite.name), true);
  x += "\" tests=\"";
  x += std::to_string(n) + "\" failures=\"" + std::to_string(failures) +
       "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"";
  junitSeconds(x, suite.ms);
  x += "\" timestamp=\"";
  timestamp(x, suite.started);
  x += "\" hostname=\"";
  xmlEscaped(x, host, std::strlen(host), true);
  x += "\">\n";
  std::string s;
  const auto masked = [&](const char* p, std::size_t len, bool attribute) {
    s.assign(p, len);
    if (suite.masks != nullptr) {
      suite.masks->apply(s);
    }
    xmlEscaped(x, s.data(), s.size(), attribute);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    x += "  <testcase name=\"";
    masked(c.text->data(), c.text->size(), true);
    // GitLab keys a case by suite, class and name: a second step of one
    // text is a case of its own by its class.
    x += "\" classname=\"vornel";
    if (c.same > 0) {
      x += "." + std::to_string(c.same + 1);
    }
    x += "\" time=\"";
    junitSeconds(x, c.ms > 0 ? c.ms : 0);
    x += "\"";
    switch (c.ending) {
      case Case::Passed:
        x += "/>\n";
        break;
      case Case::Failed:
        // The reason opens the body too: where there is a body, GitLab
        // shows it alone.
        x += ">\n    <failure message=\"";
        masked(c.reason, std::strlen(c.reason), true);
        x += "\">";
        masked(c.reason, std::strlen(c.reason), false);
        x += "\n";
        if (c.output != nullptr) {
          masked(c.output->data(), c.output->size(), false);
        }
        x += "</failure>\n  </testcase>\n";
        break;
      case Case::Cancelled:
      case Case::NotRun:
        x += ">\n    <skipped message=\"";
        x += c.ending == Case::Cancelled ? "cancelled" : "not run";
        x += "\"/>\n  </testcase>\n";
        break;
    }
  }
  x += "</testsuite>\n";
  std::string name;
  const int fd = fileBeside(path, name);
  int e = fd < 0 ? errno : put(fd, x.data(), x.size());
  if (fd >= 0) {
    // As a file made by open would be: mkstemp's is the owner's alone.
    const mode_t mask = umask(0);
    umask(mask);
    if (e == 0 && fchmod(fd, 0666 & ~mask) != 0) {
      e = errno;
    }
    if (close(fd) != 0 && e == 0) {
      e = errno;
    }
    if (e == 0 && rename(name.c_str(), path) != 0) {
      e = errno;
    }
    if (e != 0) {
      unlink(name.c_str());
    }
  }
  if (e != 0) {
    internal::Line shown;
    visible(shown, path);
    say("cannot write the JUnit report to %.*s: %s", static_cast<int>(shown.size()), shown.data(),
        std::strerror(e));
    return false;
  }
  return true;
}

}  // namespace vornel::cli
