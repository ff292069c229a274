// vornel: status lines and steps from shell scripts.
//
//   vornel [OPTION]... COMMAND [ARG...]
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ci.hpp"
#include "internal/internal.hpp"
#include "internal/width.hpp"
#include "options.hpp"
#include "run.hpp"
#include "terminal/env.hpp"
#include "text.hpp"
#include "vornel.hpp"

namespace {

namespace in = vornel::internal;
namespace cli = vornel::cli;

// The second macro is needed because # takes its argument unexpanded:
// VORNEL_STR(VORNEL_VERSION_MAJOR) first replaces the name by its number and only then quotes it.
// With VORNEL_STR2 alone the name itself would be quoted.
#define VORNEL_STR2(x) #x
#define VORNEL_STR(x) VORNEL_STR2(x)

// Adjacent literals join at compile time into one array. It has to stay an array, not a pointer,
// because dispatch takes its length as sizeof version - 1, leaving out the closing NUL.
const char version[] = "vornel " VORNEL_STR(VORNEL_VERSION_MAJOR) "." VORNEL_STR(
    VORNEL_VERSION_MINOR) "." VORNEL_STR(VORNEL_VERSION_PATCH) "\n";

// Printed whole for every form of help, whichever command was asked about. The length comes from
// sizeof here too, so this must remain an array.
const char usage[] =
    "Usage: vornel [OPTION]... COMMAND [ARG...]\n"
    "Write status lines and run the steps of a script.\n"
    "\n"
    "  vornel run \"Building docs\" -- make docs\n"
    "\n"
    "Commands:\n"
    "  run [RUN OPTION]... TEXT... -- COMMAND [ARG...]\n"
    "                                run COMMAND as a step named TEXT, in a\n"
    "                                process group of its own: its output is\n"
    "                                kept, the step ends with [ ok ] or [ !! ]\n"
    "                                and the time it took; exits with COMMAND's\n"
    "                                status\n"
    "  run [RUN OPTION]... --step TEXT COMMAND [--step TEXT COMMAND]...\n"
    "  run [RUN OPTION]... --steps FILE\n"
    "                                run several steps, -j at once, each COMMAND\n"
    "                                by /bin/sh -c with no input; each step's\n"
    "                                output is one block when it ends, then a\n"
    "                                summary; exits with the status of the first\n"
    "                                step to fail\n"
    "  info TEXT...                  a message line with a green bullet\n"
    "  warn TEXT...                  the same, yellow\n"
    "  error TEXT...                 the same, red\n"
    "  begin TEXT...                 announce a step that is not one command:\n"
    "                                \" * TEXT ...\"\n"
    "  end [--warn] STATUS [TEXT...] close it: [ ok ] for STATUS 0, else TEXT as\n"
    "                                an error line (a warning with --warn) and\n"
    "                                [ !! ]; exits with STATUS\n"
    "  help [COMMAND]                this help\n"
    "\n"
    "Run options:\n"
    "  --show=WHEN          when to show the output: fail (the default: only if\n"
    "                       it fails), always (as it comes), never\n"
    "  --heartbeat=DURATION a line every DURATION while a step is silent in a\n"
    "                       log (60s; 0 for none)\n"
    "  --tail=N             after a failure show only the last N lines, and how\n"
    "                       many came before (0, the default: all)\n"
    "  --keep-limit=SIZE    the most kept output in TMPDIR (1G; K, M, G); past\n"
    "                       it the head and the last 2 MiB are kept, the gap marked\n"
    "  --timeout=DURATION   end COMMAND after DURATION: SIGTERM to its group,\n"
    "                       SIGKILL --kill-after later, exit 124 (0, the\n"
    "                       default: never)\n"
    "  --retries=N          run a failing step again, up to N more times (0 to\n"
    "                       10; 0, the default); each failed attempt says so\n"
    "  --junit=FILE         when the run ends, a JUnit XML report of its steps\n"
    "  --kill-after=DURATION\n"
    "                       wherever vornel ends a group (--timeout, a signal,\n"
    "                       --fail-fast), the time from SIGTERM to SIGKILL (5s;\n"
    "                       0 for SIGKILL right after SIGTERM)\n"
    "  -j, --jobs=N         at most N steps at once, 1 to 64 (the default: the\n"
    "                       processors online); -j 1 runs them one by one\n"
    "  --keep-going         run every step whatever fails (the default)\n"
    "  --keep-order         write each step's block in the order the steps were\n"
    "                       given, once every step before it has ended\n"
    "  --fail-fast          after the first failure start no step, and end the\n"
    "                       running ones as after a signal (cancelled)\n"
    "  --jobserver          with no make's jobserver above, be one for the steps:\n"
    "                       a make in a step takes its jobs from the -j N slots\n"
    "  --step TEXT COMMAND  a step named TEXT; may be given again\n"
    "  --steps FILE         steps from FILE (- for standard input), one a line\n"
    "                       as \"TEXT: COMMAND\"; blank lines and # comments\n"
    "                       are skipped\n"
    "  --pty                each step writes to a pseudo-terminal of its own, so\n"
    "                       that it keeps its colours and progress bars\n"
    "  --shard=K/N          run only the K-th of N shares of the steps, as one of\n"
    "                       a CI's N parallel jobs; auto: K and N from the CI\n"
    "  --durations=FILE     balance the shares by the times in an earlier JUnit\n"
    "                       report; may be given again (one report a share)\n"
    "DURATION is a number with an optional fraction and unit: 90, 1.5, .5, 90s,\n"
    "5m, 1h, 1d.\n"
    "\n"
    "TEXT is the arguments joined with spaces. Terminal controls in it are\n"
    "written visibly (ESC as ^[), unless --raw is given.\n"
    "STATUS is a number from 0 to 255, as $? gives it: 0 is success.\n"
    "\n"
    "Options, before COMMAND:\n"
    "  --color[=WHEN]  colour: auto (the default: on a colour terminal, as\n"
    "                  NO_COLOR, FORCE_COLOR, CLICOLOR_FORCE and CLICOLOR say),\n"
    "                  always (also yes, force, or --color alone), never (also\n"
    "                  no, none); auto is also tty, if-tty\n"
    "  --no-color      the same as --color=never\n"
    "  --raw           write TEXT as it is, escapes included\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "  --              end of options\n"
    "\n"
    "Exit status: STATUS for end; for run, 124 after --timeout, death by the\n"
    "signal that reached vornel or ended COMMAND, else COMMAND's status (126\n"
    "when it cannot be run, 127 when it is not found); for several steps, the\n"
    "status of the first to fail (128+N for a signal N); 2 for bad usage,\n"
    "1 when standard output cannot be written, 0 otherwise.\n";

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Writes a whole text to standard output: 0, or 1 with a line on stderr.
int show(const char* text, std::size_t n) {
  // put answers with an errno, or 0 once the text is written, so a nonzero e is both the condition
  // and the reason reported.
  if (const int e = cli::put(STDOUT_FILENO, text, n)) {
    cli::say("cannot write to standard output: %s", std::strerror(e));
    return 1;
  }
  return 0;
}

// A colour choice as GNU tools spell it; false when it is none.
bool color(const char* when) {
  // Matching is exact and case-sensitive. A match sets the mode at once; a word that is in none of
  // the three lists leaves the mode as it was, and the caller reports it.
  for (const char* w : {"always", "yes", "force"}) {
    if (is(when, w)) {
      vornel::SetColorMode(vornel::ColorModeAlways);
      return true;
    }
  }
  for (const char* w : {"never", "no", "none"}) {
    if (is(when, w)) {
      vornel::SetColorMode(vornel::ColorModeNever);
      return true;
    }
  }
  for (const char* w : {"auto", "tty", "if-tty"}) {
    if (is(when, w)) {
      vornel::SetColorMode(vornel::ColorModeAuto);
      return true;
    }
  }
  return false;
}

// Digits only, at most three, 0 to 255; -1 otherwise.
int status(const char* s) {
  std::uint64_t v = 0;
  // The length test comes first, so 0255 is refused although its value would fit, while 007 passes
  // as 7. An empty string fails in parseCount, and 256 fails only the last test, which reads v
  // only after a successful parse.
  if (std::strlen(s) > 3 || cli::parseCount(s, v) != cli::ParsedOk || v > 255) {
    return -1;
  }
  return static_cast<int>(v);
}

using Call = int (*)(int, in::EColor, const char*, va_list);

// The engine, for its answer whether the line arrived: 0, or an errno.
int line(Call call, in::EColor color, const char* format, ...) VORNEL_PRINTF(3, 4);
int line(Call call, in::EColor color, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int error = call(STDOUT_FILENO, color, format, a);
  va_end(a);
  return error;
}

int end(const char* cmd, bool ok, const char* format, ...) VORNEL_PRINTF(3, 4);
// Unlike line, this is called with a null format when there is no text to show; the arguments
// after it are then passed along but must not be read.
int end(const char* cmd, bool ok, const char* format, ...) {
  va_list a;
  va_start(a, format);
  const int error = in::DoEnd(STDOUT_FILENO, cmd, ok, format, a);
  va_end(a);
  return error;
}

// Works in three stages over one index: the global options, the colour default for a CI log, then
// the command. Each stage leaves i at the first argument it did not use. What it returns is the
// exit status, and a usage error leaves through cli::bad at the point where it is found.
int dispatch(int argc, char** argv) {
  // Set before any option is looked at, so that it already holds when a usage error is reported
  // below.
  cli::oneLine(cli::ciRunner() != cli::Runner::None);
  bool raw = false;
  bool chosen = false;  // --color or --no-color was given
  int i = 1;
  // Stops at the first argument without a leading dash, so these options count only before the
  // command: in \"vornel info --raw\" the word --raw is part of the text. A lone dash enters the
  // loop and is refused as an unknown option.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* o = argv[i];
    // The index moves past the marker before the loop ends, so the next argument is taken as the
    // command even if it starts with a dash.
    if (is(o, "--")) {
      ++i;
      break;
    }
    if (is(o, "--help") || is(o, "-h")) {
      return show(usage, sizeof usage - 1);
    }
    if (is(o, "--version")) {
      // Must be the last argument; anything after it is an error instead of being ignored, unlike
      // after --help.
      if (i + 1 < argc) {
        return cli::bad("--version takes no arguments, not", argv[i + 1]);
      }
      return show(version, sizeof version - 1);
    }
    // Once true it stays true, whatever options follow. Only the fact that a choice was made is
    // noted here; the branches below check and apply it, so the last of several choices wins.
    chosen =
        chosen || is(o, "--color") || std::strncmp(o, "--color=", 8) == 0 || is(o, "--no-color");
    // The bare form never takes the next argument as its value: in \"--color never\" the mode
    // becomes always and never is then read as the command.
    if (is(o, "--color")) {
      vornel::SetColorMode(vornel::ColorModeAlways);
    } else if (std::strncmp(o, "--color=", 8) == 0) {
      // The prefix is 8 characters long, so o + 8 is the value. For \"--color=\" that is an empty
      // string, which matches no word and is refused.
      if (!color(o + 8)) {
        return cli::bad("--color takes always, never or auto, not", o + 8);
      }
    } else if (is(o, "--no-color")) {
      vornel::SetColorMode(vornel::ColorModeNever);
    } else if (is(o, "--raw")) {
      raw = true;
    } else {
      return cli::bad("unknown option", o);
    }
  }
  if (i == argc) {
    return cli::bad("no command given");
  }
  // A CI runner's log shows colour, though it is no terminal: the one case
  // where the command writes colour into a pipe unasked. The environment's
  // wish against it (NO_COLOR, FORCE_COLOR=0, CLICOLOR=0) and TERM=dumb
  // still rule.
  namespace term = vornel::terminal;
  term::Term t;
  // An explicit --color=auto counts as a choice too and so keeps automatic detection on a runner.
  // The three wishes are tested as bits of one mask, so a single one of them is enough to prevent
  // the override.
  if (!chosen && cli::ciRunner() != cli::Runner::None &&
      (term::wishes() & (term::WishNoColor | term::WishForceOff | term::WishCliColorOff)) == 0 &&
      term::kindOf(t.value()) != term::KindDumb) {
    vornel::SetColorMode(vornel::ColorModeAlways);
  }
  // From here on i is the index of the command's own first argument, or equals argc when it has
  // none; the branches below rely on that.
  const char* command = argv[i++];
  if (is(command, "help")) {
    if (i + 1 < argc) {
      return cli::bad("help takes one command at most, not", argv[i + 1]);
    }
    // The topic is only checked, since the same text is shown for each. A command added below has
    // to be added to this list as well, or help for it is refused.
    if (i < argc && !is(argv[i], "run") && !is(argv[i], "info") && !is(argv[i], "warn") &&
        !is(argv[i], "error") && !is(argv[i], "begin") && !is(argv[i], "end")) {
      return cli::bad("no help for", argv[i]);
    }
    return show(usage, sizeof usage - 1);
  }
  // Looked for only directly after run. Further on the same word may belong to the step's command,
  // as in \"run Listing -- ls --help\".
  if (is(command, "run") && i < argc && (is(argv[i], "--help") || is(argv[i], "-h"))) {
    return show(usage, sizeof usage - 1);
  }
  // Leaves before the words are joined: run receives the whole argv with the index of its first
  // argument and parses the rest itself.
  if (is(command, "run")) {
    return cli::run(argc, argv, i, raw);
  }
  in::Line words;
  in::Line text;  // the words, inert for a CI runner
  // The write error and the status to exit with are kept apart, so that the end of the function
  // can weigh one against the other.
  int error = 0;
  int exitStatus = 0;
  if (is(command, "info") || is(command, "warn") || is(command, "error") || is(command, "begin")) {
    cli::join(words, argv, i, argc, raw);
    cli::inert(text, words.data(), words.size());
    // The precision of %.*s is an int, hence the cast. Text goes in as an argument and never as
    // the format, so a percent sign in \"50% done\" is printed as it stands.
    const auto n = static_cast<int>(text.size());
    if (is(command, "begin")) {
      error = line(in::Begin, in::EColorGood, "%.*s", n, text.data());
    } else {
      const in::EColor color = is(command, "info")   ? in::EColorGood
                               : is(command, "warn") ? in::EColorWarn
                                                     : in::EColorBad;
      error = line(in::Info, color, "%.*s", n, text.data());
    }
  } else if (is(command, "end")) {
    // Recognised only in first place. In \"end 1 --warn\" it comes after the status and becomes
    // part of the text.
    const bool warn = i < argc && is(argv[i], "--warn");
    i += warn ? 1 : 0;
    // Tested after --warn has been skipped, so \"end --warn\" alone is also caught here, before
    // argv[i] is read.
    if (i == argc) {
      return cli::bad("end needs a STATUS");
    }
    exitStatus = status(argv[i]);
    if (exitStatus < 0) {
      return cli::bad("STATUS must be a number from 0 to 255, not", argv[i]);
    }
    cli::join(words, argv, i + 1, argc, raw);
    cli::inert(text, words.data(), words.size());
    const auto n = static_cast<int>(text.size());
    // \"end --warn 3 Disk full\" passes ewend, false and the 9 characters of text, then exits with
    // 3. With no words the format is null, which tells the engine there is no message, rather than
    // an empty one.
    error =
        end(warn ? "ewend" : "eend", exitStatus == 0, n == 0 ? nullptr : "%.*s", n, text.data());
  } else {
    return cli::bad("unknown command", command);
  }
  if (error != 0) {
    cli::say("cannot write to standard output: %s", std::strerror(error));
    // A failing step's status outranks the write error: \"end 3\" still exits with 3 when its line
    // cannot be written, while \"end 0\" and info exit with 1.
    return exitStatus != 0 ? exitStatus : 1;
  }
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef VORNEL_STATIC_COMMAND
  // Its C library is not the system's: a locale of the system's may not
  // load, so widths come from vornel's own table, as they would from there.
  vornel::internal::useOwnWidths();
#endif
  return dispatch(argc, argv);
}
