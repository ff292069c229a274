// What a CI runner reads in vornel's log, read as each runner's own parser
// reads it: no TEXT steers it, every command a step writes reaches it once,
// a failure is never folded, and the reports read right where they are read.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/ci.hpp"
#include "cli/commands.hpp"
#include "cli/step_summary.hpp"
#include "command.hpp"
#include "internal/line.hpp"
#include "support.hpp"

namespace {

using namespace vtest;
namespace cli = vornel::cli;

std::string lower(std::string s) {
  for (char& c : s) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return s;
}

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\f\v");
  const std::size_t b = s.find_last_not_of(" \t\f\v");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& log, bool atCR) {
  std::vector<std::string> out;
  std::string line;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const char c = log[i];
    if (c == '\n' || (atCR && c == '\r')) {
      out.push_back(line);
      line.clear();
      if (atCR && c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') {
        ++i;
      }
    } else {
      line += c;
    }
  }
  if (!line.empty()) {
    out.push_back(line);
  }
  return out;
}

struct Command {
  std::string name;  // lower case
  std::string args;
  std::string data;
};

// GitHub's runner (actions/runner: ActionCommandManager.TryProcessCommand,
// ActionCommand.TryParseV2 and TryParse): lines end at CR, LF or CRLF;
// "::name args::data" once the line is trimmed, else "##[name args]data"
// anywhere in it; "::stop-commands::TOKEN" stops all until "::TOKEN::".
std::vector<Command> githubReads(const std::string& log) {
  std::vector<Command> out;
  std::string stop;
  for (const std::string& raw : split(log, true)) {
    const std::string line = trim(raw);
    std::string info;
    std::string data;
    bool found = false;
    if (line.rfind("::", 0) == 0) {
      const std::size_t end = line.find("::", 2);
      if (end != std::string::npos) {
        info = line.substr(2, end - 2);
        data = line.substr(end + 2);
        found = true;
      }
    }
    if (!found) {
      const std::size_t at = raw.find("##[");
      const std::size_t rb = at == std::string::npos ? at : raw.find(']', at);
      if (rb != std::string::npos) {
        info = raw.substr(at + 3, rb - at - 3);
        data = raw.substr(rb + 1);
        found = true;
      }
    }
    if (!found) {
      continue;
    }
    const std::size_t sp = info.find(' ');
    Command c{lower(info.substr(0, sp)), sp == std::string::npos ? "" : info.substr(sp + 1), data};
    if (!stop.empty()) {
      if (c.name == lower(stop)) {
        stop.clear();
      }
      continue;
    }
    if (c.name == "stop-commands") {
      stop = c.data;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// Azure's agent (azure-pipelines-agent: Command.TryParse): "##vso[" found
// anywhere in a line (IndexOf), up to ']'; "##[" at a line's start is its
// formatting, "##[group]" and "##[endgroup]" among it.
std::vector<Command> azureReads(const std::string& log) {
  std::vector<Command> out;
  for (const std::string& line : split(log, false)) {
    const std::size_t at = line.find("##vso[");
    if (at != std::string::npos) {
      const std::size_t rb = line.find(']', at);
      if (rb != std::string::npos) {
        const std::string info = line.substr(at + 6, rb - at - 6);
        const std::size_t sp = info.find(' ');
        out.push_back({info.substr(0, sp), sp == std::string::npos ? "" : info.substr(sp + 1),
                       line.substr(rb + 1)});
      }
    } else if (trim(line).rfind("##[", 0) == 0) {
      const std::string t = trim(line);
      out.push_back({"format:" + t.substr(3, t.find(']') - 3), "", ""});
    }
  }
  return out;
}

// GitLab (lib/gitlab/ci/ansi2json): "ESC[0Ksection_start:T:NAME" and
// "ESC[0Ksection_end:T:NAME" anywhere in a line.
std::vector<std::string> gitlabSections(const std::string& log) {
  std::vector<std::string> out;
  const std::regex section("\033\\[0Ksection_(start|end):[0-9]+:([a-zA-Z0-9_.-]+)");
  for (auto i = std::sregex_iterator(log.begin(), log.end(), section); i != std::sregex_iterator();
       ++i) {
    out.push_back((*i)[1].str() + ":" + (*i)[2].str());
  }
  return out;
}

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

int count(const std::vector<Command>& cs, const std::string& name) {
  int n = 0;
  for (const Command& c : cs) {
    n += c.name == name ? 1 : 0;
  }
  return n;
}

std::string names(const std::vector<Command>& cs) {
  std::string s;
  for (const Command& c : cs) {
    s += c.name + "[" + c.args + "]" + c.data + "\n";
  }
  return s;
}

std::string inert(cli::Runner r, const std::string& s) {
  vornel::internal::Line l;
  cli::conventionsOf(r).inert(l, s.data(), s.size());
  return std::string(l.data(), l.size());
}

TEST(CI, EachRunnerMakesTextInert) {
  const struct {
    cli::Runner runner;
    std::string in;
    std::string out;
  } cases[] = {
      {cli::Runner::GitHub, "x ##[error]injected", "x # #[error]injected"},
      {cli::Runner::GitHub, "::error::x", ": :error::x"},
      {cli::Runner::GitHub, " \t::warning::y", " \t: :warning::y"},
      {cli::Runner::GitHub, "a\r::error::b\n::c::", "a ::error::b ::c::"},
      {cli::Runner::GitHub, "Build: a::b", "Build: a::b"},
      {cli::Runner::GitHub, "###[x", "## #[x"},
      {cli::Runner::Azure, "##vso[task.setvariable variable=x]evil",
       "# #vso[task.setvariable variable=x]evil"},
      {cli::Runner::Azure, "a ##VSO[task.complete]", "a # #VSO[task.complete]"},
      {cli::Runner::Azure, "##[group]inner", "# #[group]inner"},
      {cli::Runner::Azure, "a\nb", "a b"},
      {cli::Runner::GitLab, "\033[0Ksection_start:1:x\r\033[0K",
       "\033[0Ksection_ start:1:x \033[0K"},
      {cli::Runner::GitLab, "section_end:1:x", "section_ end:1:x"},
      {cli::Runner::Buildkite, "a\n--- b", "a --- b"},
      {cli::Runner::None, "a\n##vso[x]", "a\n##vso[x]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inert(c.runner, c.in), c.out) << c.in;
  }
}

// Which lines of a step's output each runner takes for its own.
TEST(CI, EachRunnerSaysWhichLinesAreItsCommands) {
  using cli::Said;
  const struct {
    cli::Runner runner;
    std::string line;
    Said said;
    std::string token;  // a stop's, or a command's name
  } cases[] = {
      {cli::Runner::GitHub, "::add-mask::s3cr3t", Said::Command, "add-mask"},
      {cli::Runner::GitHub, "  ::warning file=a.c,line=3::w", Said::Command, "warning"},
      {cli::Runner::GitHub, "x ##[error]legacy", Said::Command, "error"},
      {cli::Runner::GitHub, "::group::g", Said::Fold, ""},
      {cli::Runner::GitHub, "##[EndGroup]", Said::Fold, ""},
      {cli::Runner::GitHub, "::stop-commands::tok", Said::Stop, "tok"},
      {cli::Runner::GitHub, "::tok::", Said::Command, "tok"},
      {cli::Runner::GitHub, "x ::error::not at the start", Said::Text, ""},
      {cli::Runner::GitHub, "::no end", Said::Text, ""},
      {cli::Runner::GitHub, "plain", Said::Text, ""},
      {cli::Runner::Azure, "##vso[task.setvariable variable=v]1", Said::Command, ""},
      {cli::Runner::Azure, "pre ##vso[task.complete result=Failed]", Said::Command, ""},
      {cli::Runner::Azure, "##[group]g", Said::Fold, ""},
      {cli::Runner::Azure, "##[warning]formatting", Said::Text, ""},
      {cli::Runner::Azure, "::add-mask::x", Said::Text, ""},
  };
  for (const auto& c : cases) {
    const char* token = nullptr;
    std::size_t len = 0;
    const cli::Conventions& row = cli::conventionsOf(c.runner);
    ASSERT_NE(row.said, nullptr);
    EXPECT_EQ(row.said(c.line.data(), c.line.size(), &token, &len), c.said) << c.line;
    if (!c.token.empty()) {
      EXPECT_EQ(std::string(token, len), c.token) << c.line;
    }
  }
  EXPECT_EQ(cli::conventionsOf(cli::Runner::GitLab).said, nullptr);
  EXPECT_EQ(cli::conventionsOf(cli::Runner::Buildkite).said, nullptr);

  // The values a line masks, unescaped as the runner reads them.
  const struct {
    cli::Runner runner;
    std::string line;
    std::string value;  // empty: none
  } masks[] = {
      {cli::Runner::GitHub, "::add-mask::a%25b%0Ac", "a%b\nc"},
      {cli::Runner::GitHub, "##[add-mask]legacy", "legacy"},
      {cli::Runner::GitHub, "::warning::not a mask", ""},
      {cli::Runner::Azure, "##vso[task.setvariable variable=t;issecret=true]s%3Bx", "s;x"},
      {cli::Runner::Azure, "##vso[task.setsecret]hid", "hid"},
      {cli::Runner::Azure, "##vso[task.setvariable variable=t]open", ""},
  };
  for (const auto& c : masks) {
    vornel::internal::Line v;
    const bool got = cli::conventionsOf(c.runner).mask(c.line.data(), c.line.size(), v);
    EXPECT_EQ(got, !c.value.empty()) << c.line;
    EXPECT_EQ(std::string(v.data(), v.size()), c.value) << c.line;
  }
}

// Lines cut between reads are whole again; a step's own stop holds until
// its resume line, whose name is compared as GitHub compares it.
TEST(CI, AStepsCommandsAreFoundAcrossReads) {
  const cli::Conventions& gh = cli::conventionsOf(cli::Runner::GitHub);
  cli::CommandScan scan;
  cli::Masks masks;
  std::vector<std::string> passed;
  const cli::PassLine pass = [](void* arg, const char* p, std::size_t n) {
    static_cast<std::vector<std::string>*>(arg)->emplace_back(p, n);
  };
  const std::string out =
      "a\n::add-m"
      "ask::s3cr3t\r\n::stop-commands::Tok\n::error::held\n::TOK::\n"
      "b\r::warning::w\n::notice::last";
  for (std::size_t i = 0; i < out.size(); i += 3) {
    scan.feed(gh, out.data() + i, std::min<std::size_t>(3, out.size() - i), masks, pass, &passed);
  }
  EXPECT_EQ(passed, (std::vector<std::string>{"::add-mask::s3cr3t", "::warning::w"}));
  scan.end(gh, masks, pass, &passed);
  EXPECT_EQ(passed.back(), "::notice::last");
  EXPECT_TRUE(scan.sawAny());
  std::string s = "the s3cr3t, s3cr3t";
  masks.apply(s);
  EXPECT_EQ(s, "the ***, ***");
}

TEST(CI, AStepSummaryCellIsText) {
  vornel::internal::Line l;
  const std::string text = "[l](https://e.example) ![i](x) **b** _u_ ~~s~~ `c` <b> a|b \\ &";
  cli::cell(l, text.data(), text.size());
  EXPECT_EQ(std::string(l.data(), l.size()),
            "\\[l\\]\\(https://e.example\\) \\!\\[i\\]\\(x\\) \\*\\*b\\*\\* \\_u\\_ \\~\\~s\\~\\~ "
            "\\`c\\` &lt;b> a\\|b \\\\ &amp;");
}

const std::vector<std::string> hostile = {
    "##vso[task.setvariable variable=x]evil",
    "##vso[task.complete result=Failed]",
    "x ##[error]injected",
    "##[group]inner",
    "##[add-mask]name",
    "::error::lead",
    " \t::warning::spaced",
    "a\r::error::after CR",
    "b\n::add-mask::after LF",
    "c ##VSO[task.setvariable variable=y]z",
};

// Every TEXT of the kind that once started a command, on every runner:
// the begin line, folds, heartbeats, the end line, the failures' list,
// the messages on standard error and a command's name it cannot run.
TEST(CI, NoTextStartsACommand) {
  for (const char* env : {"GITHUB_ACTIONS=true", "TF_BUILD=True", "GITLAB_CI=true"}) {
    for (const bool raw : {false, true}) {
      // One after another: forking from several threads can hang under a
      // sanitizer. The heartbeat naming every step is one run for all texts.
      std::vector<std::vector<std::string>> runs;
      for (const std::string& text : hostile) {
        const std::vector<std::vector<std::string>> four = {
            {"run", "--show=always", text, "--", "sh", "-c", "echo out"},
            {"run", "--show=always", "-j", "2", "--step", text, "echo out; exit 1", "--step",
             "other", "true"},
            {"run", "T", "--", text},
            {"info", text}};
        for (std::vector<std::string> args : four) {
          if (raw) {
            args.insert(args.begin(), "--raw");
          }
          runs.push_back(args);
        }
      }
      std::vector<Outcome> got;
      for (const auto& args : runs) {
        got.push_back(vtest::vornel(args, {env, "NO_COLOR=1"}));
      }
      std::vector<std::string> beat = {"run", "--heartbeat=0.1", "-j", "10"};
      for (const std::string& text : hostile) {
        beat.insert(beat.end(), {"--step", text, "sleep 0.3"});
      }
      const Outcome beats = vtest::vornel(beat, {env, "NO_COLOR=1"});
      got.front().out += beats.out + beats.err;
      for (std::size_t t = 0; t < hostile.size(); ++t) {
        std::string log;
        for (std::size_t i = 4 * t; i < 4 * t + 4; ++i) {
          log += got[i].out + got[i].err;
        }
        const std::string label =
            std::string(env) + " " + (raw ? "raw " : "") + hostile[t] + "\n" + log;
        if (std::string(env) == "GITHUB_ACTIONS=true") {
          const std::vector<Command> cs = githubReads(log);
          for (const Command& c : cs) {
            EXPECT_TRUE(c.name == "group" || c.name == "endgroup" || c.name == "error")
                << label << names(cs);
          }
          EXPECT_EQ(count(cs, "group"), count(cs, "endgroup")) << label << names(cs);
          // vornel's own: the failing step and the command it cannot run.
          EXPECT_EQ(count(cs, "error"), 2) << label << names(cs);
        } else if (std::string(env) == "TF_BUILD=True") {
          const std::vector<Command> cs = azureReads(log);
          for (const Command& c : cs) {
            EXPECT_TRUE(c.name == "task.logissue" || c.name == "format:group" ||
                        c.name == "format:endgroup")
                << label << names(cs);
          }
          EXPECT_EQ(count(cs, "format:group"), count(cs, "format:endgroup")) << label;
          EXPECT_EQ(count(cs, "task.logissue"), 2) << label << names(cs);
        } else {
          for (const std::string& s : gitlabSections(log)) {
            EXPECT_TRUE(std::regex_match(s, std::regex("(start|end):step_[0-9]+_.*"))) << label;
          }
        }
      }
    }
  }
}

// vornel's own messages on standard error, which CI logs beside standard
// output, take the same care with what came from the arguments.
TEST(CI, NoArgumentInAMessageStartsACommand) {
  const std::string evil = "##vso[task.setvariable variable=x]y";
  const std::vector<std::vector<std::string>> runs = {
      {"run", "--junit=/nonexistent/" + evil + ".xml", "T", "--", "true"},
      {"run", "--step", "A", "true", evil},
      {"run", "--show=" + evil, "T", "--", "true"}};
  for (const auto& args : runs) {
    const Outcome r = vtest::vornel(args, {"TF_BUILD=True", "NO_COLOR=1"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(has(r.err, "# #vso[")) << r.err;
    EXPECT_EQ(names(azureReads(r.err)), "") << r.err;
  }
}

// A step's commands under the default --show: each once in the log, as it
// came, before the step's end line; once in all when its failure's output
// is shown again.
TEST(CI, EveryCommandAStepWritesReachesTheRunnerOnce) {
  const Outcome azure = vtest::vornel(
      {"run", "Set version", "--", "sh", "-c", "echo '##vso[task.setvariable variable=ver]1.2.3'"},
      {"TF_BUILD=True", "NO_COLOR=1"});
  EXPECT_EQ(azure.status, 0);
  std::vector<Command> cs = azureReads(azure.out);
  ASSERT_EQ(count(cs, "task.setvariable"), 1) << azure.out;
  EXPECT_EQ(cs.front().data, "1.2.3");
  EXPECT_LT(azure.out.find("##vso[task.setvariable"), azure.out.find(" [ ok ] Set version"));

  const Outcome mask = vtest::vornel({"run", "Mask", "--", "sh", "-c", "echo '::add-mask::s3cr3t'"},
                                     {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
  cs = githubReads(mask.out);
  ASSERT_EQ(count(cs, "add-mask"), 1) << mask.out;
  EXPECT_LT(mask.out.find("::add-mask::s3cr3t"), mask.out.find(" [ ok ] Mask"));

  // A failing step, several at once, its output replayed: every command
  // still once, the step's own stop holding for its lines alone.
  const std::string gh =
      "echo '::add-mask::s3cr3t'; echo '::warning file=a.c,line=3::lint'; echo plain;"
      "echo '::stop-commands::tok'; echo '::error::held'; echo '::tok::'; echo '::group::g';"
      "echo '::notice::after'; exit 1";
  for (const std::string show : {"fail", "always", "never"}) {
    const Outcome r =
        vtest::vornel({"run", "--show=" + show, "--keep-order", "-j", "2", "--step", "Lint", gh,
                       "--step", "Other", "echo '::debug::other'; echo '::group::x'"},
                      {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
    cs = githubReads(r.out);
    const std::string label = show + "\n" + r.out + names(cs);
    EXPECT_EQ(count(cs, "add-mask"), 1) << label;
    EXPECT_EQ(count(cs, "warning"), 1) << label;
    EXPECT_EQ(count(cs, "notice"), 1) << label;
    EXPECT_EQ(count(cs, "debug"), 1) << label;
    EXPECT_EQ(count(cs, "error"), 1) << label << "vornel's own alone";
    EXPECT_EQ(count(cs, "group"), count(cs, "endgroup")) << label;
    EXPECT_EQ(has(r.out, "plain\n"), show != "never") << label;
  }
  const std::string az =
      "echo '##vso[task.setvariable variable=v]1'; echo '##[group]g'; echo plain; exit 1";
  for (const std::string show : {"fail", "always"}) {
    const Outcome r = vtest::vornel(
        {"run", "--show=" + show, "-j", "2", "--step", "A", az, "--step", "B", "true"},
        {"TF_BUILD=True", "NO_COLOR=1"});
    cs = azureReads(r.out);
    EXPECT_EQ(count(cs, "task.setvariable"), 1) << show << "\n" << r.out;
    EXPECT_EQ(count(cs, "format:group"), count(cs, "format:endgroup")) << r.out;
    EXPECT_TRUE(has(r.out, "plain\n")) << r.out;
  }

  // A step that stops the runner's commands and never resumes them, its
  // output shown as it comes: vornel's own lines after it are still read.
  const Outcome stopped = vtest::vornel(
      {"run", "--show=always", "T", "--", "sh", "-c", "echo '::stop-commands::t0k'; exit 1"},
      {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
  cs = githubReads(stopped.out);
  EXPECT_EQ(count(cs, "endgroup"), 1) << stopped.out;
  EXPECT_EQ(count(cs, "error"), 1) << stopped.out;
  const Outcome passing =
      vtest::vornel({"run", "--show=always", "T", "--", "sh", "-c", "echo '::stop-commands::t0k'"},
                    {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
  cs = githubReads(passing.out);
  EXPECT_EQ(count(cs, "endgroup"), 1) << passing.out;
}

// A command reaches the runner's log while its step still runs, from a
// pipe or a pseudo-terminal alike.
TEST(CI, ACommandReachesTheLogAsItComes) {
  for (const bool pty : {false, true}) {
    const Scratch s;
    vtest::Launch l;
    l.args = {"run", "T",  "--",
              "sh",  "-c", "echo '::notice::early'; " + vtest::waitsFor(s.file("go"))};
    if (pty) {
      l.args.insert(l.args.begin() + 1, "--pty");
    }
    l.env = {"GITHUB_ACTIONS=true", "NO_COLOR=1"};
    int out = -1;
    const pid_t pid = vtest::start(l, &out);
    std::string got;
    char buf[4096];
    while (got.find("::notice::early\n") == std::string::npos) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) {
        break;  // the step waits for its gate: the command should be out by now
      }
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(has(got, "::notice::early\n")) << pty << ": " << got;
    std::ofstream(s.file("go")).close();
    EXPECT_EQ(vtest::ends(pid), 0);
    got += vtest::readAll(out);
    close(out);
    EXPECT_EQ(got.find("::notice::early"), got.rfind("::notice::early")) << "once: " << got;
  }
}

// With --show=always a failing step's last lines are in the open, outside
// every fold, with its end line, on every runner.
TEST(CI, AFailureIsNeverFolded) {
  const std::string body = "for i in $(seq 1 15); do echo line$i; done; exit 1";
  for (const char* env :
       {"GITHUB_ACTIONS=true", "TF_BUILD=True", "GITLAB_CI=true", "BUILDKITE=true"}) {
    const Outcome r =
        vtest::vornel({"run", "--show=always", "T", "--", "sh", "-c", body}, {env, "NO_COLOR=1"});
    EXPECT_EQ(r.status, 1);
    // The lines no fold holds, as the runner shows them unexpanded.
    std::vector<std::string> open;
    bool folded = false;
    std::vector<std::string> collapsed;  // a Buildkite group's, until it is expanded
    for (const std::string& line : split(r.out, false)) {
      if (line.rfind("::group::", 0) == 0 || line.rfind("##[group]", 0) == 0 ||
          line.find("section_start:") != std::string::npos) {
        folded = true;
      } else if (line == "::endgroup::" || line == "##[endgroup]" ||
                 line.find("section_end:") != std::string::npos) {
        folded = false;
      } else if (line.rfind("--- ", 0) == 0) {
        folded = true;
        collapsed.clear();
      } else if (line == "^^^ +++") {
        open.insert(open.end(), collapsed.begin(), collapsed.end());
        folded = false;
      } else if (folded && std::string(env) == "BUILDKITE=true") {
        collapsed.push_back(line);
      } else if (!folded) {
        open.push_back(line);
      }
    }
    const std::string all = [&] {
      std::string s;
      for (const std::string& l : open) {
        s += l + "\n";
      }
      return s;
    }();
    EXPECT_TRUE(has(all, "line15\n")) << env << "\n" << r.out;
    EXPECT_TRUE(has(all, "line6\n")) << env << "\n" << r.out;
    EXPECT_TRUE(has(all, " [ !! ] T: exit 1")) << env << "\n" << r.out;
  }
  // --tail's count where it is given.
  const Outcome tail =
      vtest::vornel({"run", "--show=always", "--tail=2", "T", "--", "sh", "-c", body},
                    {"GITHUB_ACTIONS=true", "NO_COLOR=1"});
  EXPECT_TRUE(
      has(tail.out, "::endgroup::\n[13 lines before these not shown]\nline14\nline15\n [ !! ] T"))
      << tail.out;
}

// On Buildkite every end line stands under a header of its own naming its
// step: blocks without output, each attempt, and the single form.
TEST(CI, OnBuildkiteEveryEndLineHasAHeader) {
  Scratch s;
  const Outcome many =
      vtest::vornel({"run", "-j", "1", "--retries=1", "--step", "Lint", "echo bad; exit 1",
                     "--step", "Unit tests", "true", "--step", "Flaky",
                     "test -e " + s.file("gate") + " || { touch " + s.file("gate") + "; exit 1; }"},
                    {"BUILDKITE=true", "NO_COLOR=1"});
  std::string header;
  int ends = 0;
  for (const std::string& line : split(many.out, false)) {
    if (line.rfind("--- ", 0) == 0 || line.rfind("+++ ", 0) == 0) {
      header = line.substr(4);
    } else if (line.rfind(" [ ok ] ", 0) == 0 || line.rfind(" [ !! ] ", 0) == 0) {
      if (line.find(" steps in ") != std::string::npos || header == "Summary") {
        continue;
      }
      ++ends;
      const std::string words = line.substr(8);
      EXPECT_EQ(header, words) << many.out;
      header.clear();  // one end line a header
    }
  }
  EXPECT_EQ(ends, 5) << many.out;  // two attempts each of Lint and Flaky
  EXPECT_TRUE(has(many.out, "+++ Lint: exit 1 (attempt 1 of 2)")) << many.out;

  const Outcome single =
      vtest::vornel({"run", "Quiet", "--", "true"}, {"BUILDKITE=true", "NO_COLOR=1"});
  EXPECT_EQ(split(single.out, false).front(), "--- Quiet") << single.out;
  const Outcome fails =
      vtest::vornel({"run", "Q", "--", "false"}, {"BUILDKITE=true", "NO_COLOR=1"});
  EXPECT_EQ(split(fails.out, false),
            (std::vector<std::string>{"--- Q", " * Q ...", "+++ Q: exit 1", " [ !! ] Q: exit 1"}));
}

// A shell command's output, its last newline left off.
std::string shell(const std::string& command) {
  std::string out = shellOut(command);
  if (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

// The report as GitLab keys it (suite, class, name), Azure dates it and
// the Jenkins schema takes it; masked values never in it.
TEST(CI, AJUnitReportReadsRightWhereItIsRead) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xmllint is not installed";
  }
  Scratch s;
  const std::string report = s.file("r.xml");
  Scratch other;
  const std::string summary = other.file("summary.md");
  const Outcome r =
      vtest::vornel({"run",
                     "--junit=" + report,
                     "--timeout=0.3",
                     "-j",
                     "1",
                     "--step",
                     "Build",
                     "true",
                     "--step",
                     "Build",
                     "echo '::add-mask::s3cr3t'; echo the s3cr3t; exit 3",
                     "--step",
                     "Build",
                     "false",
                     "--step",
                     "Slow",
                     "exec sleep 30",
                     "--step",
                     "Gone",
                     "no-such-command-here",
                     "--step",
                     "Use s3cr3t",
                     "true"},
                    {"GITHUB_ACTIONS=true", "NO_COLOR=1", "GITHUB_STEP_SUMMARY=" + summary});
  EXPECT_EQ(r.status, 3) << r.out;
  const std::string xml = s.read("r.xml");
  const auto xpath = [&](const std::string& q) {
    return shell("xmllint --xpath '" + q + "' " + report + " 2>&1");
  };
  EXPECT_EQ(shell("xmllint --noout --schema " VORNEL_TESTS_DIR "/junit-10.xsd " + report + " 2>&1"),
            report + " validates")
      << xml;
  std::set<std::string> keys;
  for (int i = 1; i <= 5; ++i) {
    const std::string c = "//testcase[" + std::to_string(i) + "]";
    keys.insert(xpath("string(/testsuite/@name)") + "|" + xpath("string(" + c + "/@classname)") +
                "|" + xpath("string(" + c + "/@name)"));
  }
  EXPECT_EQ(keys.size(), 5u) << xml;
  EXPECT_EQ(xpath("string(//testcase[2]/@name)"), "Build");
  EXPECT_EQ(xpath("string(//testcase[2]/@classname)"), "vornel.2");
  EXPECT_EQ(xpath("string(//testcase[1]/@classname)"), "vornel");
  // A failure's body opens with its reason, output or none.
  EXPECT_EQ(xpath("string(//testcase[2]/failure)"), "exit 3\n::add-mask::***\nthe ***\n") << xml;
  EXPECT_EQ(xpath("string(//testcase[3]/failure)"), "exit 1\n") << xml;
  EXPECT_EQ(xpath("string(//testcase[4]/failure)"), "timed out after 0.3s\n") << xml;
  EXPECT_EQ(xpath("string(//testcase[5]/failure/@message)"), "exit 127");
  EXPECT_EQ(xpath("string(//testcase[5]/failure)").rfind("exit 127\n", 0), 0u) << xml;
  EXPECT_TRUE(std::regex_match(xpath("string(/testsuite/@timestamp)"),
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")))
      << xml;
  char host[256] = "";
  gethostname(host, sizeof host);
  EXPECT_EQ(xpath("string(/testsuite/@hostname)"), host);
  EXPECT_EQ(xml.find("s3cr3t"), std::string::npos) << xml;
  EXPECT_EQ(other.read("summary.md").find("s3cr3t"), std::string::npos) << other.read("summary.md");
  EXPECT_TRUE(has(other.read("summary.md"), "| Build | exit 3 | ")) << other.read("summary.md");
  EXPECT_TRUE(has(other.read("summary.md"), "| Use \\*\\*\\* | ok | ")) << other.read("summary.md");
  EXPECT_EQ(xpath("string(//testcase[6]/@name)"), "Use ***");
  // Written beside and renamed: nothing else is left there.
  EXPECT_EQ(shell("ls " + s.file("")), "r.xml");
}

// A runner's conventions are for its log: on a terminal, under any
// runner's variable, none of them is written, for one step or several.
TEST(CI, OnATerminalNoRunnersConventionIsWritten) {
  for (const char* runner :
       {"GITHUB_ACTIONS=true", "GITLAB_CI=true", "TF_BUILD=True", "BUILDKITE=true"}) {
    vtest::Pty pty(80);
    const std::vector<std::vector<std::string>> runs = {
        {"run", "--show=always", "One", "--", "sh", "-c", "echo one"},
        {"run", "--show=always", "-j", "2", "--step", "A", "echo a", "--step", "B", "exit 1"},
    };
    for (const auto& args : runs) {
      vtest::vornel(args, {runner, "TERM=xterm"}, pty.slave());
    }
    const std::string out = pty.take();
    EXPECT_NE(out.find("one"), std::string::npos) << runner << "\n" << out;
    for (const char* mark : {"::group::", "::error", "##[group]", "##vso[",
                             "section_start:", "\n--- ", "\n+++ ", "\r--- ", "\r+++ "}) {
      EXPECT_EQ(out.find(mark), std::string::npos) << runner << ": " << mark << "\n" << out;
    }
  }
}

}  // namespace
