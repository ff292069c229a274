#include "ci.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "duration.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

void escaped(internal::Line& l, const char* s, std::size_t n, bool property) {
  for (std::size_t i = 0; i < n; ++i) {
    switch (s[i]) {
      case '%':
        l.append("%25");
        break;
      case '\r':
        l.append("%0D");
        break;
      case '\n':
        l.append("%0A");
        break;
      case ':':
        l.append(property ? "%3A" : ":");
        break;
      case ',':
        l.append(property ? "%2C" : ",");
        break;
      default:
        l.append(s + i, 1);
    }
  }
}

// A table cell: nothing in it may end the cell, start markup or a tag.
void cell(internal::Line& l, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    switch (s[i]) {
      case '|':
        l.append("\\|");
        break;
      case '\\':
        l.append("\\\\");
        break;
      case '`':
        l.append("\\`");
        break;
      case '<':
        l.append("&lt;");
        break;
      case '&':
        l.append("&amp;");
        break;
      case '\r':
      case '\n':
        l.append(" ");
        break;
      default:
        l.append(s + i, 1);
    }
  }
}

}  // namespace

bool onGitHubActions() {
  static const bool on = [] {
    const char* v = std::getenv("GITHUB_ACTIONS");
    return v != nullptr && std::strcmp(v, "true") == 0;
  }();
  return on;
}

void workflowData(internal::Line& l, const char* s, std::size_t n) { escaped(l, s, n, false); }

void workflowProperty(internal::Line& l, const char* s, std::size_t n) { escaped(l, s, n, true); }

void stepSummary(const Row* rows, std::size_t n) {
  const char* path = std::getenv("GITHUB_STEP_SUMMARY");
  if (path == nullptr || *path == '\0' || n == 0) {
    return;
  }
  internal::Line l;
  l.append("\n| Step | Result | Time |\n| --- | --- | ---: |\n");
  for (std::size_t i = 0; i < n; ++i) {
    const Row& r = rows[i];
    l.append("| ");
    cell(l, r.text, r.textLen);
    l.append(" | ");
    cell(l, r.result, std::strlen(r.result));
    l.append(" | ");
    if (r.ms >= 0) {
      char took[32];
      formatDuration(took, sizeof took, r.ms);
      l.append(took);
    }
    l.append(" |\n");
  }
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  const int e = fd < 0 ? errno : put(fd, l.data(), l.size());
  if (fd >= 0) {
    close(fd);
  }
  if (e != 0) {
    internal::Line name;
    visible(name, path);
    say("cannot write the step summary to %.*s: %s", static_cast<int>(name.size()), name.data(),
        std::strerror(e));
  }
}

}  // namespace vornel::cli
