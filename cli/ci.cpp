#include "ci.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "duration.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

// A byte and what stands for it where a runner reads its commands back.
struct Escape {
  char c;
  const char* as;
};

void escapeBy(internal::Line& l, const char* s, std::size_t n, const Escape* table,
              std::size_t entries) {
  for (std::size_t i = 0; i < n; ++i) {
    const Escape* e = table;
    while (e < table + entries && e->c != s[i]) {
      ++e;
    }
    if (e < table + entries) {
      l.append(e->as);
    } else {
      l.append(s + i, 1);
    }
  }
}

// GitHub's workflow commands: a property's value also ends at ':' and ','.
constexpr Escape github[] = {
    {'%', "%25"}, {'\r', "%0D"}, {'\n', "%0A"}, {':', "%3A"}, {',', "%2C"}};
// Azure's logging commands.
constexpr Escape azure[] = {
    {'%', "%AZP25"}, {';', "%3B"}, {']', "%5D"}, {'\r', "%0D"}, {'\n', "%0A"}};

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

Runner ciRunner() {
  static const Runner runner = [] {
    const struct {
      const char* name;
      const char* value;
      Runner runner;
    } runners[] = {{"GITHUB_ACTIONS", "true", Runner::GitHub},
                   {"GITLAB_CI", "true", Runner::GitLab},
                   {"TF_BUILD", "True", Runner::Azure},
                   {"BUILDKITE", "true", Runner::Buildkite}};
    for (const auto& r : runners) {
      const char* v = std::getenv(r.name);
      if (v != nullptr && std::strcmp(v, r.value) == 0) {
        return r.runner;
      }
    }
    return Runner::None;
  }();
  return runner;
}

void azureData(internal::Line& l, const char* s, std::size_t n) {
  escapeBy(l, s, n, azure, sizeof azure / sizeof azure[0]);
}

void gitlabSection(internal::Line& l, int id, const char* s, std::size_t n) {
  char head[32];
  const int len = std::snprintf(head, sizeof head, "step_%d_", id + 1);
  l.append(head, static_cast<std::size_t>(len));
  bool dash = true;  // none at the start, none twice
  std::size_t put = 0;
  for (std::size_t i = 0; i < n && put < 48; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    c = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (allowed) {
      l.append(reinterpret_cast<const char*>(&c), 1);
      dash = false;
      ++put;
    } else if (!dash) {
      l.append("-");
      dash = true;
      ++put;
    }
  }
  if (put == 0) {
    l.append("step");
  }
}

void workflowData(internal::Line& l, const char* s, std::size_t n) { escapeBy(l, s, n, github, 3); }

void workflowProperty(internal::Line& l, const char* s, std::size_t n) {
  escapeBy(l, s, n, github, 5);
}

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
