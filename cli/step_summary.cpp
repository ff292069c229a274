/*
 * Builds a Markdown table in memory, one row for each step, and appends it to the file the
 * environment names. Each cell's text is masked first and escaped second, because a backslash put
 * into a value by the escaping would keep the masks from matching it. A failure is told on stderr
 * and goes no further, as the caller gets no status.
 */
#include "step_summary.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.hpp"
#include "duration.hpp"
#include "text.hpp"

namespace vornel::cli {

void cell(internal::Line& l, const char* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    switch (s[i]) {
      case '<':
        l.append("&lt;");
        break;
      case '&':
        l.append("&amp;");
        break;
      // A line break would end the table row, so each CR or LF becomes a space; CRLF gives two.
      case '\r':
      case '\n':
        l.append(" ");
        break;
      // Markdown's own: a backslash before any ASCII punctuation shows it.
      case '|':
      case '\\':
      case '`':
      case '[':
      case ']':
      case '(':
      case ')':
      case '!':
      case '*':
      case '_':
      case '~':
        l.append("\\");
        l.append(s + i, 1);
        break;
      default:
        l.append(s + i, 1);
    }
  }
}

void stepSummary(const Row* rows, std::size_t n, const Masks& masks, const char* after) {
  const char* path = std::getenv("GITHUB_STEP_SUMMARY");
  // An empty variable counts as unset. With neither rows nor a closing line the file is not even
  // created.
  if (path == nullptr || *path == '\0' || (n == 0 && after == nullptr)) {
    return;
  }
  internal::Line l;
  if (n > 0) {
    l.append("\n| Step | Result | Time |\n| --- | --- | ---: |\n");
  }
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const Row& r = rows[i];
    l.append("| ");
    s.assign(r.text, r.textLen);
    masks.apply(s);
    cell(l, s.data(), s.size());
    l.append(" | ");
    s.assign(r.result);
    masks.apply(s);
    cell(l, s.data(), s.size());
    l.append(" | ");
    // A negative time leaves the cell empty, while the bars around it keep the row at three
    // columns.
    if (r.ms >= 0) {
      char took[32];
      formatDuration(took, sizeof took, r.ms);
      l.append(took);
    }
    l.append(" |\n");
  }
  if (after != nullptr) {
    l.append("\n");
    l.append(after);
    l.append("\n");
  }
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  // put must not run without a descriptor, so a failed open supplies its own errno; both ways 0
  // means success.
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
