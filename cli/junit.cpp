#include "junit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

void seconds(std::string& out, std::int64_t ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  out += b;
}

}  // namespace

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

bool writeJUnit(const char* path, const Case* cases, std::size_t n, std::int64_t ms) {
  std::size_t failures = 0;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < n; ++i) {
    failures += cases[i].ending == Case::Failed ? 1 : 0;
    skipped += cases[i].ending == Case::Cancelled || cases[i].ending == Case::NotRun ? 1 : 0;
  }
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"vornel\" tests=\"";
  x += std::to_string(n) + "\" failures=\"" + std::to_string(failures) +
       "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"";
  seconds(x, ms);
  x += "\">\n";
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    x += "  <testcase name=\"";
    xmlEscaped(x, c.text->data(), c.text->size(), true);
    x += "\" classname=\"vornel\" time=\"";
    seconds(x, c.ms > 0 ? c.ms : 0);
    x += "\"";
    switch (c.ending) {
      case Case::Passed:
        x += "/>\n";
        break;
      case Case::Failed:
        x += ">\n    <failure message=\"";
        xmlEscaped(x, c.reason, std::strlen(c.reason), true);
        x += "\">";
        if (c.output != nullptr) {
          xmlEscaped(x, c.output->data(), c.output->size(), false);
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
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int e = fd < 0 ? errno : put(fd, x.data(), x.size());
  if (fd >= 0 && close(fd) != 0 && e == 0) {
    say("cannot write the JUnit report: %s", std::strerror(errno));
    return false;
  }
  if (e != 0) {
    internal::Line name;
    visible(name, path);
    say("cannot write the JUnit report to %.*s: %s", static_cast<int>(name.size()), name.data(),
        std::strerror(e));
    return false;
  }
  return true;
}

}  // namespace vornel::cli
