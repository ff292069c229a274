// vornel: status lines from shell scripts.
//
//   vornel [--color[=WHEN]] COMMAND [ARG...]
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/internal.hpp"
#include "vornel.hpp"

namespace {

namespace in = vornel::internal;

const char* const usage =
    "Usage: vornel [--color[=WHEN]] COMMAND [ARG...]\n"
    "Write status lines to standard output.\n"
    "\n"
    "Commands:\n"
    "  info TEXT...                  a message line with a green bullet\n"
    "  warn TEXT...                  the same, yellow\n"
    "  error TEXT...                 the same, red\n"
    "  begin TEXT...                 announce a step: \" * TEXT ...\"\n"
    "  end [--warn] STATUS [TEXT...] close it: [ ok ] for STATUS 0, else TEXT as\n"
    "                                an error line (a warning with --warn) and\n"
    "                                [ !! ]; exits with STATUS\n"
    "\n"
    "TEXT is the arguments joined with spaces, written as it is.\n"
    "STATUS is a number from 0 to 255, as $? gives it.\n"
    "\n"
    "Options:\n"
    "  --color[=WHEN]  colour: auto (the default: on a colour terminal, unless\n"
    "                  NO_COLOR is set), always (also --color alone) or never\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n";

// Bad usage: one line naming the problem, exit status 2.
int bad(const std::string& problem) {
  std::fprintf(stderr, "vornel: %s (see 'vornel --help')\n", problem.c_str());
  return 2;
}

std::string join(int argc, char** argv, int from) {
  std::string text;
  for (int i = from; i < argc; ++i) {
    if (i > from) {
      text += ' ';
    }
    text += argv[i];
  }
  return text;
}

// Digits only, 0 to 255; -1 otherwise.
int status(const char* s) {
  if (*s == '\0' || std::strlen(s) > 3) {
    return -1;
  }
  int v = 0;
  for (; *s != '\0'; ++s) {
    if (*s < '0' || *s > '9') {
      return -1;
    }
    v = v * 10 + (*s - '0');
  }
  return v <= 255 ? v : -1;
}

// The engine, for its answer whether the line arrived: 0, or an errno.
using Call = int (*)(int, in::EColor, const char*, va_list);
int line(Call call, in::EColor color, const char* format, ...) VORNEL_PRINTF(3, 4);
int line(Call call, in::EColor color, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int error = call(STDOUT_FILENO, color, format, a);
  va_end(a);
  return error;
}

int end(const char* cmd, bool ok, const char* format, ...) VORNEL_PRINTF(3, 4);
int end(const char* cmd, bool ok, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int error = in::DoEnd(STDOUT_FILENO, cmd, ok, format, a);
  va_end(a);
  return error;
}

int run(int argc, char** argv) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (option == "--version") {
      std::printf("vornel %d.%d.%d\n", VORNEL_VERSION_MAJOR, VORNEL_VERSION_MINOR, VORNEL_VERSION_PATCH);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (option == "--color" || option == "--color=always") {
      vornel::SetColorMode(vornel::ColorModeAlways);
    } else if (option == "--color=never") {
      vornel::SetColorMode(vornel::ColorModeNever);
    } else if (option == "--color=auto") {
      vornel::SetColorMode(vornel::ColorModeAuto);
    } else if (option.rfind("--color=", 0) == 0) {
      return bad("--color takes auto, always or never, not '" + option.substr(8) + "'");
    } else {
      return bad("unknown option '" + option + "'");
    }
  }
  if (i == argc) {
    return bad("no command given");
  }
  const std::string command = argv[i++];
  int error = 0;
  int exitStatus = 0;
  if (command == "info" || command == "warn" || command == "error") {
    const in::EColor color = command == "info"   ? in::EColorGood
                             : command == "warn" ? in::EColorWarn
                                                 : in::EColorBad;
    error = line(in::Info, color, "%s", join(argc, argv, i).c_str());
  } else if (command == "begin") {
    error = line(in::Begin, in::EColorGood, "%s", join(argc, argv, i).c_str());
  } else if (command == "end") {
    const bool warn = i < argc && std::strcmp(argv[i], "--warn") == 0;
    i += warn ? 1 : 0;
    if (i == argc) {
      return bad("end needs a STATUS");
    }
    exitStatus = status(argv[i]);
    if (exitStatus < 0) {
      return bad("STATUS must be a number from 0 to 255, not '" + std::string(argv[i]) + "'");
    }
    const std::string text = join(argc, argv, i + 1);
    error =
        end(warn ? "ewend" : "eend", exitStatus == 0, text.empty() ? nullptr : "%s", text.c_str());
  } else {
    return bad("unknown command '" + command + "'");
  }
  if (error != 0) {
    std::fprintf(stderr, "vornel: cannot write to standard output: %s\n", std::strerror(error));
    return exitStatus != 0 ? exitStatus : 1;
  }
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
