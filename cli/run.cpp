/*
 * Turns the arguments of run into a list of steps and a Plan, and hands both to drive, whose
 * result becomes the exit status. The options are read first, and steps given by option are
 * collected on the way. After that there are two routes: a list of steps, which may be cut down to
 * one shard's share, or a single command after '--'. Both check that the JUnit report can be
 * written before drive is called, and bad usage on either returns its status before any step
 * starts.
 */
#include "run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "control.hpp"
#include "driver.hpp"
#include "internal/line.hpp"
#include "junit.hpp"
#include "loop.hpp"
#include "options.hpp"
#include "shard.hpp"
#include "steps.hpp"
#include "text.hpp"

namespace vornel::cli {
namespace {

namespace in = internal;

// The option's duration into ms, or bad usage naming the option.
int durationOption(const char* option, const char* v, std::int64_t& ms) {
  char what[96];
  switch (parseDuration(v, ms)) {
    case ParsedOk:
      return 0;
    case ParsedTooLarge:
      std::snprintf(what, sizeof what, "%s is too large:", option);
      return bad(what, v);
    default:
      std::snprintf(what, sizeof what, "%s takes a duration (90, 1.5, 90s, 5m, 1h), not", option);
      return bad(what, v);
  }
}

// What an option that takes a value takes, or null for any other.
const char* valueOf(const char* option) {
  // An option listed here gets this far when value found nothing for it, so that a bare --timeout
  // at the end is told it needs a DURATION. A new option that takes a value needs a row, or it
  // would be called unknown in that case.
  static const char* const takes[][2] = {
      {"--steps", "a FILE"},           {"--show", "fail, always or never"},
      {"--heartbeat", "a DURATION"},   {"--timeout", "a DURATION"},
      {"--kill-after", "a DURATION"},  {"--keep-limit", "a SIZE"},
      {"--tail", "a number of lines"}, {"--retries", "a number of attempts"},
      {"--junit", "a FILE"},           {"--shard", "K/N or auto"},
      {"--durations", "a FILE"},
  };
  for (const auto& t : takes) {
    if (std::strcmp(option, t[0]) == 0) {
      return t[1];
    }
  }
  return nullptr;
}

// What run's options say.
struct Args {
  Options opt;
  // planFor also passes on whether a number was given at all, so 0 has to stay apart from a real
  // count.
  int jobs = 0;  // 0: as many as there are processors
  bool failFast = false;
  const char* junit = nullptr;
  bool keepOrder = false;
  bool jobserver = false;
  bool many = false;  // --step or --steps was given
  // Both --step and --steps add to this list, so the steps stand in the order of the command line.
  std::vector<StepSpec> steps;
  const char* shard = nullptr;  // --shard's value, checked
  std::vector<const char*> durations;
};

// A bare "--" is no option, and neither is a plain word or something like "-x"; each ends the
// reading of options. Anything that begins with -j counts, so "-jfoo" is refused as a bad number
// instead of becoming part of a step's text.
bool isOption(const char* a) {
  return (std::strncmp(a, "--", 2) == 0 && a[2] != '\0') || std::strncmp(a, "-j", 2) == 0;
}

// -j N, -jN, --jobs=N or --jobs N; null when argv[i] is none of them.
const char* jobsValue(int argc, char** argv, int& i) {
  // For "-j8" the value is in the same argument and i stays; for "-j 8" i moves on to the 8, so
  // that the caller's loop does not read it again. A final "-j" gives null and is reported further
  // down in options.
  if (std::strncmp(argv[i], "-j", 2) == 0) {
    if (argv[i][2] != '\0') {
      return argv[i] + 2;
    }
    return i + 1 < argc ? argv[++i] : nullptr;
  }
  return value(argc, argv, i, "--jobs");
}

// Reads run's options from argv[i]; 0, or the exit status of bad usage.
int options(int argc, char** argv, int& i, Args& args, bool raw) {
  Options& o = args.opt;
  // Each value option is tried in turn, and a null v lets the next branch have its try. i is the
  // caller's own, and on success is left at the first argument that is no option.
  for (; i < argc && isOption(argv[i]); ++i) {
    const char* v = nullptr;
    if (std::strcmp(argv[i], "--step") == 0) {
      if (i + 2 >= argc) {
        return bad("--step needs a TEXT and a COMMAND");
      }
      addStep(args.steps, argv[i + 1], std::strlen(argv[i + 1]), argv[i + 2],
              std::strlen(argv[i + 2]), raw);
      args.many = true;
      // Past TEXT and COMMAND; the loop's own step makes it three arguments in all.
      i += 2;
    } else if ((v = value(argc, argv, i, "--steps")) != nullptr) {
      if (const int e = readSteps(v, args.steps, raw)) {
        return e;
      }
      args.many = true;
    } else if (std::strcmp(argv[i], "--keep-going") == 0) {
      // Of --keep-going and --fail-fast the later one wins.
      args.failFast = false;
    } else if (std::strcmp(argv[i], "--keep-order") == 0) {
      args.keepOrder = true;
    } else if (std::strcmp(argv[i], "--jobserver") == 0) {
      args.jobserver = true;
    } else if (std::strcmp(argv[i], "--pty") == 0) {
      o.pty = true;
    } else if (std::strcmp(argv[i], "--fail-fast") == 0) {
      args.failFast = true;
    } else if ((v = jobsValue(argc, argv, i)) != nullptr) {
      std::uint64_t n = 0;
      // The range is checked on the 64-bit value, before the cast to int could change it. The
      // message spells the limit out, so it has to follow maxTasks.
      if (parseCount(v, n) != ParsedOk || n == 0 || n > maxTasks) {
        return bad("-j takes a number of steps at once from 1 to 64, not", v);
      }
      args.jobs = static_cast<int>(n);
    } else if ((v = value(argc, argv, i, "--show")) != nullptr) {
      if (std::strcmp(v, "fail") == 0) {
        o.show = ShowFail;
      } else if (std::strcmp(v, "always") == 0) {
        o.show = ShowAlways;
      } else if (std::strcmp(v, "never") == 0) {
        o.show = ShowNever;
      } else {
        return bad("--show takes fail, always or never, not", v);
      }
    } else if ((v = value(argc, argv, i, "--heartbeat")) != nullptr) {
      if (const int e = durationOption("--heartbeat", v, o.heartbeat)) {
        return e;
      }
    } else if ((v = value(argc, argv, i, "--keep-limit")) != nullptr) {
      if (parseSize(v, o.keepLimit) != ParsedOk) {
        return bad("--keep-limit takes a size (4096, 512K, 64M, 1G), not", v);
      }
      o.keepLimitText = v;
    } else if ((v = value(argc, argv, i, "--tail")) != nullptr) {
      if (parseCount(v, o.tail) != ParsedOk) {
        return bad("--tail takes a number of lines, not", v);
      }
    } else if ((v = value(argc, argv, i, "--timeout")) != nullptr) {
      if (const int e = durationOption("--timeout", v, o.timeout)) {
        return e;
      }
    } else if ((v = value(argc, argv, i, "--junit")) != nullptr) {
      if (*v == '\0') {
        return bad("--junit needs a FILE");
      }
      args.junit = v;
    } else if ((v = value(argc, argv, i, "--shard")) != nullptr) {
      // Parsed here just to refuse a bad value early; the text is what is kept, and shareAsked
      // parses it again once all options are read.
      Share share;
      if (std::strcmp(v, "auto") != 0 && !parseShare(v, share)) {
        return bad("--shard takes K/N (1 <= K <= N, as 2/4) or auto, not", v);
      }
      args.shard = v;
    } else if ((v = value(argc, argv, i, "--durations")) != nullptr) {
      if (*v == '\0') {
        return bad("--durations needs a FILE");
      }
      args.durations.push_back(v);
    } else if ((v = value(argc, argv, i, "--retries")) != nullptr) {
      // Attempts beyond the first: 2 allows three in all, and 0 turns retrying off.
      std::uint64_t n = 0;
      if (parseCount(v, n) != ParsedOk || n > 10) {
        return bad("--retries takes a number of attempts more from 0 to 10, not", v);
      }
      o.retries = static_cast<int>(n);
    } else if ((v = value(argc, argv, i, "--kill-after")) != nullptr) {
      if (const int e = durationOption("--kill-after", v, o.killAfter)) {
        return e;
      }
    } else if (std::strcmp(argv[i], "-j") == 0 || std::strcmp(argv[i], "--jobs") == 0) {
      return bad("-j needs a number of steps at once");
    } else if (const char* what = valueOf(argv[i])) {
      char needs[64];
      std::snprintf(needs, sizeof needs, "%s needs %s", argv[i], what);
      return bad(needs);
    } else {
      return bad("unknown option for run", argv[i]);
    }
  }
  return 0;
}

int processors() {
  // sysconf gives -1 where the number is not known, which becomes one step at a time; a large
  // machine is held to maxTasks, the same limit as -j.
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : n > maxTasks ? maxTasks : static_cast<int>(n);
}

// What the driver is to do: one step is drawn and ends as a command run
// on its own would, several share the screen and the log.
Plan planFor(const Args& args, std::size_t steps) {
  // steps is what this run will start, after any cut to a share. A share of ten steps that holds
  // one is therefore treated as alone, and run then puts back the fields that must speak of the
  // whole.
  const bool alone = steps == 1;
  Plan p{};
  p.opt = args.opt;
  p.jobs = args.jobs > 0 ? args.jobs : processors();
  p.jobsGiven = args.jobs > 0;
  p.failFast = args.failFast;
  p.junit = args.junit;
  p.keepOrder = args.keepOrder;
  p.jobserver = args.jobserver;
  p.callersInput = alone;
  p.liveOutput = alone;
  p.ownHeartbeat = alone;
  p.onTheBeginRow = alone;
  p.diesOfItsSignal = alone;
  p.summaryLine = !alone;
  p.allSteps = steps;
  return p;
}

// The share --shard asks for: 0, or the exit status of bad usage.
int shareAsked(const char* shard, Share& share) {
  if (std::strcmp(shard, "auto") != 0) {
    // The result can be ignored, since options let no other K/N through.
    parseShare(shard, share);
    return 0;
  }
  std::string why;
  switch (shareFromRunner(share, why)) {
    case ShareFound::Given:
      return 0;
    case ShareFound::NoRunner:
      say("--shard=auto: no CI's parallel jobs here; running every step");
      return 0;
    case ShareFound::Bad:
      break;
  }
  return bad(("--shard=auto: " + why).c_str());
}

// The times of the earlier runs: 0, or 2 for a report that cannot be read.
// A report not there yet (the first pipeline has none) is noted.
int earlierTimes(const std::vector<const char*>& files, bool noted, std::vector<Timing>& times) {
  // Missing files are gathered and not reported at once, because the message depends on whether
  // some other file, perhaps a later one, gave times. A file that cannot be read ends the run
  // right away.
  std::vector<const char*> missing;
  for (const char* f : files) {
    std::string why;
    const TimingsRead r = readTimings(f, times, why);
    if (r == TimingsRead::Missing) {
      missing.push_back(f);
    } else if (r == TimingsRead::Bad) {
      in::Line name;
      visible(name, f);
      say("cannot read the durations in %.*s: %s", static_cast<int>(name.size()), name.data(),
          why.c_str());
      return 2;
    }
  }
  // Where noted is false there is nothing to split, and the loop goes over an empty list.
  for (const char* f : noted ? missing : std::vector<const char*>()) {
    in::Line name;
    visible(name, f);
    say("no durations in %.*s: no such file; %s", static_cast<int>(name.size()), name.data(),
        times.empty() ? "the steps are split by count" : "the other files' times are used");
  }
  return 0;
}

// Keeps the steps of the share asked for, in the order given.
int keepShare(Args& args, Share& share) {
  // The share comes first, as earlierTimes needs its n to know whether missing files matter.
  if (const int e = shareAsked(args.shard, share)) {
    return e;
  }
  std::vector<Timing> times;
  if (const int e = earlierTimes(args.durations, share.n > 1, times)) {
    return e;
  }
  std::vector<std::string> texts;
  texts.reserve(args.steps.size());
  for (const StepSpec& s : args.steps) {
    texts.push_back(s.text);
  }
  // The split is worked out over the full list, giving each step the number of its share counted
  // from 0, while K counts from 1: shard 2/4 keeps the steps marked 1. Runs of the different
  // shards fit together only if they are given the same steps and durations.
  const std::vector<std::uint32_t> of = split(weights(texts, times), share.n);
  std::vector<StepSpec> kept;
  for (std::size_t i = 0; i < args.steps.size(); ++i) {
    if (of[i] == share.k - 1) {
      // Moves the step out, so args.steps must not be read again until it is replaced below.
      kept.push_back(std::move(args.steps[i]));
    }
  }
  args.steps = std::move(kept);
  return 0;
}

// Where the report is to go, found wanting before any step starts, not
// after them all.
int checkReport(const char* path) {
  const int e = path != nullptr ? reportCannotGo(path) : 0;
  if (e != 0) {
    in::Line name;
    visible(name, path);
    say("cannot write the JUnit report to %.*s: %s", static_cast<int>(name.size()), name.data(),
        std::strerror(e));
    return 2;
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv, int i, bool raw) {
  Args args;
  if (const int e = options(argc, argv, i, args, raw)) {
    return e;
  }
  if (args.many) {
    // With steps given by option nothing may follow them; a '--' gets a message of its own, since
    // it suggests a command was meant as well.
    if (i < argc) {
      if (std::strcmp(argv[i], "--") == 0) {
        return bad("run takes --step or --steps, or a command after '--', not both");
      }
      return bad("unexpected argument after the steps", argv[i]);
    }
    if (args.shard == nullptr && !args.durations.empty()) {
      return bad("--durations needs --shard");
    }
    // A --steps that yielded no step ends here with success, without a report. A share left empty
    // by the split does go on to drive.
    if (args.steps.empty()) {
      return 0;
    }
    // Counted before keepShare shortens the list, for messages such as "4 of 10 steps".
    const std::size_t all = args.steps.size();
    Share share;
    if (args.shard != nullptr) {
      if (const int e = keepShare(args, share)) {
        return e;
      }
    }
    if (const int e = checkReport(args.junit)) {
      return e;
    }
    Plan plan = planFor(args, args.steps.size());
    plan.share = share;
    plan.allSteps = all;
    // A shard with a single step would otherwise go without the line that says which shard it was.
    plan.summaryLine = plan.summaryLine || share.n > 1;
    return drive(args.steps, plan);
  }
  if (args.shard != nullptr || !args.durations.empty()) {
    return bad(args.shard != nullptr ? "--shard splits --step or --steps, not a command after '--'"
                                     : "--durations needs --shard");
  }
  // The first '--' divides the step's text from its command, and later ones belong to the command.
  // In "run build all -- make -j4" the text comes from build and all, and make gets -j4.
  int dashes = i;
  while (dashes < argc && std::strcmp(argv[dashes], "--") != 0) {
    ++dashes;
  }
  if (dashes == argc) {
    return bad("run needs '--' before the command");
  }
  if (dashes + 1 == argc) {
    return bad("run needs a command after '--'");
  }
  char** command = argv + dashes + 1;
  in::Line text;
  join(text, argv, i, dashes, raw);
  if (text.size() == 0) {
    // Just the command's first word: "run -- make all" is shown as make.
    join(text, command, 0, 1, raw);  // a step without a name is named by its command
  }
  if (const int e = checkReport(args.junit)) {
    return e;
  }
  std::vector<StepSpec> steps(1);
  steps[0].text.assign(text.data(), text.size());
  // Relies on argv ending in a null pointer, as main's does.
  for (char** c = command; *c != nullptr; ++c) {
    steps[0].argv.emplace_back(*c);
  }
  return drive(steps, planFor(args, 1));
}

}  // namespace vornel::cli
