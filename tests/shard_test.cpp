// Steps spread over a CI's parallel jobs: the split, the earlier times it
// is balanced by, the CI's own variables, and the command that runs one
// share.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/shard.hpp"
#include "cli/timings.hpp"
#include "command.hpp"

namespace {

namespace cli = vornel::cli;
using cli::Share;
using cli::Timing;

// The load of the heaviest share when step i, weighing w[i], goes to share of[i]. With w
// {3,3,2,2,2} and of {0,1,0,1,0} the loads are 7 and 5, so 7 comes back. Every entry of of must be
// below n, and n must be at least 1, or there is no largest element to dereference.
std::int64_t longest(const std::vector<std::int64_t>& w, const std::vector<std::uint32_t>& of,
                     std::uint32_t n) {
  std::vector<std::int64_t> load(n, 0);
  for (std::size_t i = 0; i < w.size(); ++i) {
    load[of[i]] += w[i];
  }
  return *std::max_element(load.begin(), load.end());
}

// The least longest share of every way to split w into n.
std::int64_t best(const std::vector<std::int64_t>& w, std::uint32_t n) {
  // One digit per step in base n, the first digit turning fastest: for three steps and n = 2 it
  // runs through 000, 100, 010, 110 and so on, which is every assignment once.
  std::vector<std::uint32_t> of(w.size(), 0);
  // -1 stands for nothing found yet; it cannot be mistaken for a result, since the weights passed
  // in are above 0.
  std::int64_t least = -1;
  for (;;) {
    const std::int64_t l = longest(w, of, n);
    least = least < 0 || l < least ? l : least;
    std::size_t i = 0;
    // Adds one to the counter. A digit that reaches n goes back to 0 and carries into the next
    // one; the loop stops at the first digit that did not overflow.
    while (i < of.size() && ++of[i] == n) {
      of[i++] = 0;
    }
    // The carry ran off the last digit, so the counter is back at all zeros and every assignment
    // has been measured. With no steps this holds on the first pass, and the answer is 0.
    if (i == of.size()) {
      return least;
    }
  }
}

TEST(Shard, EveryStepIsInExactlyOneShareOfSizesByCount) {
  for (std::uint32_t n = 1; n <= 8; ++n) {
    // Starts at 0 on purpose: an empty list of steps must give an empty split, and all n shares
    // then hold nothing.
    for (std::size_t steps = 0; steps <= 40; ++steps) {
      // With no earlier times every step weighs the same, so the split rests on its tie rules
      // alone.
      const std::vector<std::int64_t> w = cli::weights(std::vector<std::string>(steps, "s"), {});
      const std::vector<std::uint32_t> of = cli::split(w, n);
      ASSERT_EQ(of.size(), steps);
      std::vector<std::size_t> size(n, 0);
      for (const std::uint32_t s : of) {
        ASSERT_LT(s, n);
        ++size[s];
      }
      const auto [small, large] = std::minmax_element(size.begin(), size.end());
      EXPECT_LE(*large - *small, 1U) << steps << " steps in " << n;
      // Each parallel job works out the whole split by itself and runs only its own share, so two
      // calls that disagreed would leave some steps out and run others twice.
      EXPECT_EQ(of, cli::split(w, n)) << "the same steps, the same shares";
      for (std::size_t i = 0; i < steps; ++i) {
        // The least loaded share takes the next step, and the lowest number wins a tie, which
        // deals equal steps out in turn: 5 steps in 3 shares go to 0, 1, 2, 0, 1.
        ASSERT_EQ(of[i], i % n) << "equal weights in the order given, " << steps << " in " << n;
      }
    }
  }
}

TEST(Shard, LongestFirstOntoTheLeastLoadedWithTiesInOrder) {
  struct Case {
    std::vector<std::int64_t> w;
    std::uint32_t n;
    std::vector<std::uint32_t> of;
  };
  // The last row traced: the 8 at index 1 goes to share 0, the 8 at index 3 to share 1, the 2 to
  // the empty share 2, and the 1 also to share 2, whose load of 2 is the least. In the third row
  // the loads come to 7 and 5, where 3+3 against 2+2+2 would give 6 and 6.
  const Case cases[] = {
      {{5, 5, 5}, 2, {0, 1, 0}},              // equal weights in the order given
      {{1, 9, 4, 4}, 2, {1, 0, 1, 1}},        // 9 alone; both 4s and the 1 onto the lighter
      {{3, 3, 2, 2, 2}, 2, {0, 1, 0, 1, 0}},  // the classic: longest first is not the best
      {{7, 1}, 5, {0, 1}},                    // more shares than steps: the lower ones
      {{2, 8, 1, 8}, 3, {2, 0, 2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::split(c.w, c.n), c.of);
  }
}

TEST(Shard, TheLongestShareIsWithinFourThirdsOfTheBest) {
  // A fixed seed gives the same weights on every run, so the round number in a failure message is
  // enough to find the weights again.
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    // The arithmetic is unsigned, so the product wraps modulo 2^64 by definition; with a signed
    // seed the overflow would be undefined.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high bits, because the low bits of such a generator repeat after short periods.
    // The weights lie from 1 to 1000, never 0.
    return static_cast<std::int64_t>((seed >> 33) % 1000) + 1;
  };
  for (int round = 0; round < 300; ++round) {
    // 2 to 4 shares and 3 to 8 steps. best() tries n to the power of the number of steps, at most
    // 4^8 = 65536 assignments here, so raising either range makes the test slower very quickly.
    const std::uint32_t n = 2 + static_cast<std::uint32_t>(round % 3);
    std::vector<std::int64_t> w(3 + static_cast<std::size_t>(round % 6));
    for (std::int64_t& x : w) {
      x = next();
    }
    const std::int64_t got = longest(w, cli::split(w, n), n);
    // The bound is checked without division by multiplying both sides by 3n. For n = 2 it reads 6
    // * got <= 7 * opt, which {3,3,2,2,2} meets exactly: 6 * 7 = 7 * 6.
    const std::int64_t opt = best(w, n);
    // Graham's bound for longest first: (4/3 - 1/(3n)) of the best.
    EXPECT_LE(got * 3 * n, opt * (4 * n - 1)) << "round " << round;
    // best() has seen every assignment, the one from split() included, so a smaller result here
    // would mean that the two measure different things.
    EXPECT_GE(got, opt);
  }
}

TEST(Shard, WeightsComeFromTheEarlierTimesByNameAndPlace) {
  const auto t = [](const char* name, std::int64_t us) { return Timing{name, us}; };
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::vector<Timing> earlier;
    std::vector<std::int64_t> w;
  };
  // Times are in microseconds. A step with no time of its own gets the median of the times that
  // did match: in the fourth row zz and yy are dropped first, so c weighs (10 + 20) / 2 = 15. In
  // the fifth row the third t has no third time and gets the middle of 3, 7 and 9. A time of 0
  // becomes 1, since steps without weight would never raise a load and would all pile onto one
  // share.
  const Case cases[] = {
      {"none named: a second each", {"a", "b"}, {t("x", 5)}, {1000000, 1000000}},
      {"odd count: the middle one",
       {"a", "b", "c", "d"},
       {t("a", 10), t("b", 30), t("c", 20)},
       {10, 30, 20, 20}},
      {"even count: the middle two's mean",
       {"a", "b", "c"},
       {t("a", 10), t("b", 40)},
       {10, 40, 25}},
      {"names not among the steps count for nothing",
       {"a", "b", "c"},
       {t("zz", 1000), t("a", 10), t("b", 20), t("yy", 5000)},
       {10, 20, 15}},
      {"the n-th case of a name is the n-th step of it",
       {"t", "u", "t", "t"},
       {t("t", 7), t("t", 9), t("u", 3)},
       {7, 3, 9, 7}},
      {"a time of 0 still weighs", {"a", "b"}, {t("a", 0), t("b", 0)}, {1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::weights(c.texts, c.earlier), c.w) << c.what;
  }
}

TEST(Shard, KOfNIsDigitsOnlyWithinRange) {
  struct Case {
    const char* s;
    bool ok;
    std::uint32_t k, n;
  };
  // K counts from 1, so 0/4 is refused while 4/4 is the last share. A leading zero does not mean
  // octal: 010 is ten. Signs, spaces and trailing characters are refused, and a number too long
  // for the type must fail rather than wrap round to a small one.
  const Case cases[] = {
      {"1/1", true, 1, 1},
      {"2/4", true, 2, 4},
      {"4/4", true, 4, 4},
      {"010/12", true, 10, 12},
      {"0/4", false, 0, 0},
      {"5/4", false, 0, 0},
      {"1/0", false, 0, 0},
      {"-1/4", false, 0, 0},
      {"+1/4", false, 0, 0},
      {"1/4x", false, 0, 0},
      {"1", false, 0, 0},
      {"/4", false, 0, 0},
      {"1/", false, 0, 0},
      {" 1/4", false, 0, 0},
      {"1/2/3", false, 0, 0},
      {"", false, 0, 0},
      {"1/99999999999999999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    Share s;
    EXPECT_EQ(cli::parseShare(c.s, s), c.ok) << c.s;
    // The share is compared only after a successful parse; what a refused text leaves in s is not
    // laid down here.
    if (c.ok) {
      EXPECT_EQ(s.k, c.k) << c.s;
      EXPECT_EQ(s.n, c.n) << c.s;
    }
  }
}

// The environment set for the case, every CI variable cleared around it.
class CiVariables {
 public:
  explicit CiVariables(const std::vector<std::pair<const char*, const char*>>& set) {
    // Clearing comes before setting, so a variable of the CI that runs these tests cannot mix with
    // those of the case, and the case's own values survive.
    for (const char* v : all) {
      unsetenv(v);
    }
    for (const auto& [name, value] : set) {
      setenv(name, value, 1);
    }
  }
  // Leaves the variables unset rather than putting back what they held before, so later tests in
  // this process see none of them.
  ~CiVariables() {
    for (const char* v : all) {
      unsetenv(v);
    }
  }
  // A copy would clear the variables in its destructor while the first object was still meant to
  // hold them.
  CiVariables(const CiVariables&) = delete;
  CiVariables& operator=(const CiVariables&) = delete;

  // Every variable that a case sets must be listed here; one left out would stay set and leak into
  // the cases after it.
  static constexpr const char* all[] = {"GITHUB_ACTIONS",
                                        "GITLAB_CI",
                                        "CI_NODE_INDEX",
                                        "CI_NODE_TOTAL",
                                        "TF_BUILD",
                                        "SYSTEM_JOBPOSITIONINPHASE",
                                        "SYSTEM_TOTALJOBSINPHASE",
                                        "BUILDKITE",
                                        "BUILDKITE_PARALLEL_JOB",
                                        "BUILDKITE_PARALLEL_JOB_COUNT",
                                        "CIRCLECI",
                                        "CIRCLE_NODE_INDEX",
                                        "CIRCLE_NODE_TOTAL"};
};

TEST(Shard, EachCiSaysWhichJobThisIsAsItCountsThem) {
  using F = cli::ShareFound;
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    F found;
    std::uint32_t k, n;
    const char* why;
  };
  // k always counts from 1, whatever the CI does: GitLab and Azure count from 1 as well, while
  // Buildkite and CircleCI count from 0, so job 0 of 3 becomes share 1 of 3. The messages keep the
  // CI's own counting, hence "not 0 to 2". An index without a total is an error, as is a total
  // above 1 without an index.
  const Case cases[] = {
      {{{"GITLAB_CI", "true"}, {"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "4"}}, F::Given, 1, 4, ""},
      {{{"GITLAB_CI", "true"}, {"CI_NODE_INDEX", "4"}, {"CI_NODE_TOTAL", "4"}}, F::Given, 4, 4, ""},
      {{{"TF_BUILD", "True"}, {"SYSTEM_JOBPOSITIONINPHASE", "2"}, {"SYSTEM_TOTALJOBSINPHASE", "3"}},
       F::Given,
       2,
       3,
       ""},
      {{{"BUILDKITE", "true"},
        {"BUILDKITE_PARALLEL_JOB", "0"},
        {"BUILDKITE_PARALLEL_JOB_COUNT", "3"}},
       F::Given,
       1,
       3,
       ""},
      {{{"CIRCLECI", "true"}, {"CIRCLE_NODE_INDEX", "2"}, {"CIRCLE_NODE_TOTAL", "3"}},
       F::Given,
       3,
       3,
       ""},
      // GitLab without parallel:, and a total of one
      {{{"GITLAB_CI", "true"}}, F::Given, 1, 1, ""},
      {{{"TF_BUILD", "True"}, {"SYSTEM_TOTALJOBSINPHASE", "1"}}, F::Given, 1, 1, ""},
      // the first CI in the table's order
      {{{"CIRCLECI", "true"},
        {"CIRCLE_NODE_INDEX", "0"},
        {"CIRCLE_NODE_TOTAL", "2"},
        {"GITLAB_CI", "true"},
        {"CI_NODE_INDEX", "3"},
        {"CI_NODE_TOTAL", "5"}},
       F::Given,
       3,
       5,
       ""},
      // only under the CI's own marker
      {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "2"}}, F::NoRunner, 1, 1, ""},
      {{{"GITLAB_CI", "false"}, {"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "2"}},
       F::NoRunner,
       1,
       1,
       ""},
      {{{"GITHUB_ACTIONS", "true"}}, F::NoRunner, 1, 1, ""},
      {{{"GITLAB_CI", "true"}, {"CI_NODE_INDEX", "0"}, {"CI_NODE_TOTAL", "4"}},
       F::Bad,
       0,
       0,
       "CI_NODE_INDEX is 0, not 1 to 4"},
      {{{"GITLAB_CI", "true"}, {"CI_NODE_INDEX", "5"}, {"CI_NODE_TOTAL", "4"}},
       F::Bad,
       0,
       0,
       "CI_NODE_INDEX is 5, not 1 to 4"},
      {{{"BUILDKITE", "true"},
        {"BUILDKITE_PARALLEL_JOB", "3"},
        {"BUILDKITE_PARALLEL_JOB_COUNT", "3"}},
       F::Bad,
       0,
       0,
       "BUILDKITE_PARALLEL_JOB is 3, not 0 to 2"},
      {{{"GITLAB_CI", "true"}, {"CI_NODE_INDEX", ""}, {"CI_NODE_TOTAL", "4"}},
       F::Bad,
       0,
       0,
       "CI_NODE_INDEX is empty"},
      {{{"CIRCLECI", "true"}, {"CIRCLE_NODE_INDEX", "one"}, {"CIRCLE_NODE_TOTAL", "4"}},
       F::Bad,
       0,
       0,
       "CIRCLE_NODE_INDEX is not a number of jobs"},
      {{{"CIRCLECI", "true"}, {"CIRCLE_NODE_INDEX", "-1"}, {"CIRCLE_NODE_TOTAL", "4"}},
       F::Bad,
       0,
       0,
       "CIRCLE_NODE_INDEX is not a number of jobs"},
      {{{"GITLAB_CI", "true"}, {"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "0"}},
       F::Bad,
       0,
       0,
       "CI_NODE_TOTAL is 0"},
      {{{"GITLAB_CI", "true"}, {"CI_NODE_TOTAL", "4"}},
       F::Bad,
       0,
       0,
       "CI_NODE_INDEX is not set, but CI_NODE_TOTAL is"},
      {{{"GITLAB_CI", "true"}, {"CI_NODE_INDEX", "2"}},
       F::Bad,
       0,
       0,
       "CI_NODE_TOTAL is not set, but CI_NODE_INDEX is"},
  };
  for (const Case& c : cases) {
    // Has to exist before shareFromRunner reads the environment. It is destroyed at the end of
    // each pass, before the next case sets its own variables.
    const CiVariables env(c.env);
    // No case expects a 9, so a call that reported Given without filling in the share would show
    // up.
    Share s{9, 9};
    std::string why;
    const F f = cli::shareFromRunner(s, why);
    EXPECT_EQ(f, c.found) << c.env.front().first << " " << why;
    // For NoRunner only the result itself is compared; the k and n in those rows are fillers.
    if (f == F::Bad) {
      EXPECT_EQ(why, c.why);
    } else if (f == F::Given) {
      EXPECT_EQ(s.k, c.k) << c.env.front().first;
      EXPECT_EQ(s.n, c.n) << c.env.front().first;
    }
  }
}

// Flattens the list into one string, such as "a=2000000;b=3000000;", so that names, times, order
// and count are all compared at once and a mismatch prints readably.
std::string cases(const std::vector<Timing>& t) {
  std::string s;
  for (const Timing& x : t) {
    s += x.name + "=" + std::to_string(x.us) + ";";
  }
  return s;
}

TEST(Timings, AReportIsReadAsXmlIsWritten) {
  struct Case {
    const char* xml;
    const char* cases;
  };
  // Attributes may come in either order and either kind of quotes. Test cases inside a comment or
  // CDATA are text and do not count, and a '>' inside a quoted entity value does not end the
  // DOCTYPE. A case that lacks its name or its time is skipped without an error. The expected "A"
  // after \xBA is a literal of its own because A is a hex digit and would be taken into the
  // escape.
  const Case table[] = {
      {"<?xml version='1.0'?>\n<testsuite name=\"vornel\">\n"
       "  <testcase name=\"Build\" classname=\"vornel\" time=\"1.5\"/>\n"
       "  <testcase time='0.062' name='Test'>\n    <failure message=\"x\">out</failure>\n"
       "  </testcase>\n</testsuite>\n",
       "Build=1500000;Test=62000;"},
      {"\xEF\xBB\xBF<testsuites><testsuite><testcase name=\"a\" time=\"2\"/></testsuite>"
       "<testsuite><testcase name=\"b\" time=\"3\"></testcase></testsuite></testsuites>",
       "a=2000000;b=3000000;"},
      {"<testsuite><testcase name=\"Big &amp; &lt;one&gt; &quot;&apos;\" time=\"1\"/></testsuite>",
       "Big & <one> \"'=1000000;"},
      {"<testsuite><testcase name=\"&#233;&#x263A;&#X41;\" time=\"1\"/></testsuite>",
       "\xC3\xA9\xE2\x98\xBA"
       "A=1000000;"},
      {"<!DOCTYPE testsuite [ <!ENTITY x \"y>\"> ]><!-- <testcase name='no' time='9'/> -->"
       "<testsuite><properties><property name=\"p\" value=\"1\"/></properties>"
       "<system-out><![CDATA[<testcase name='no' time='9'/> ] it's > 1]]></system-out>"
       "<testcase name=\"yes\" time=\"4e-3\"/></testsuite>",
       "yes=4000;"},
      {"<testsuite><testcase name=\"untimed\"/><testcase time=\"1\"/></testsuite>", ""},
      {"<testsuite\n  name = 'spaced' ><testcase  name = \"s\"\ttime = \"0\" /></testsuite >",
       "s=0;"},
  };
  for (const Case& c : table) {
    std::vector<Timing> got;
    std::string why;
    EXPECT_TRUE(cli::parseTimings(c.xml, std::strlen(c.xml), got, why)) << c.xml << ": " << why;
    EXPECT_EQ(cases(got), c.cases) << c.xml;
  }
}

TEST(Timings, WhatIsNotAReportSaysWhereAndWhy) {
  struct Case {
    const char* xml;
    const char* why;
  };
  const Case table[] = {
      {"", "line 1: no <testsuite> or <testsuites> in it"},
      {"just text", "line 1: no <testsuite> or <testsuites> in it"},
      {"<html><testcase name='a' time='1'/></html>",
       "line 1: its root is <html>, not <testsuite> or <testsuites>"},
      {"<testsuite>\n<testcase name='a' time='1'/>\n", "line 3: <testsuite> is never closed"},
      {"<testsuite>\n<!-- never ended", "line 2: an unterminated comment"},
      {"<testsuite>\n\n<testcase name='a' time='soon'/></testsuite>",
       "line 3: a test case's time is not a number of seconds: soon"},
      {"<testsuite><testcase name='a' time='-1'/></testsuite>",
       "line 1: a test case's time is not a number of seconds: -1"},
      {"<testsuite><testcase name='a &nbsp;' time='1'/></testsuite>",
       "line 1: an unknown or unterminated reference after '&'"},
      {"<testsuite><testcase name='a &#0;' time='1'/></testsuite>",
       "line 1: an unknown or unterminated reference after '&'"},
      {"<testsuite><testcase name=a time='1'/></testsuite>",
       "line 1: an attribute's value without quotes"},
      {"<testsuite><testcase name='a time='1'/></testsuite>", "line 1: an attribute without '='"},
      {"<testsuite></testcase>", "line 1: </testcase> closes nothing open"},
      {"<testsuite/><testsuite/>", "line 1: a second root element"},
  };
  for (const Case& c : table) {
    // Starts with one entry to show that a failure neither clears the list nor adds to it. Some
    // reports hold a good test case before the fault, which would make the size 2 if cases were
    // stored as they were read.
    std::vector<Timing> got{Timing{"kept", 1}};
    std::string why;
    EXPECT_FALSE(cli::parseTimings(c.xml, std::strlen(c.xml), got, why)) << c.xml;
    EXPECT_EQ(why, c.why) << c.xml;
    EXPECT_EQ(got.size(), 1U) << "nothing of a bad report is taken";
  }
}

using vtest::Outcome;
using vtest::Scratch;

// The stream is a temporary, closed at the end of the statement, so the text is on disk before any
// command is started. An existing file is replaced.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A steps file whose steps each add their name to ran, one line apiece.
std::string stepsFile(const Scratch& d, const std::vector<std::string>& names) {
  // For the name a the line reads "a: echo a >>" and the path of ran. Appending lets ran collect
  // the steps of every vornel run in a test, which the tests rely on to see what ran and how
  // often. The names reach the shell unquoted, so they must be plain words.
  std::string s;
  for (const std::string& n : names) {
    s += n;
    s += ": echo ";
    s += n;
    s += " >>" + d.file("ran") + "\n";
  }
  writeFile(d.file("ci.steps"), s);
  return d.file("ci.steps");
}

TEST(ShardCommand, TheSharesTogetherRunEveryStepOnce) {
  const Scratch d;
  std::vector<std::string> names;
  names.reserve(10);
  for (int i = 0; i < 10; ++i) {
    names.push_back("s" + std::to_string(i));
  }
  const std::string steps = stepsFile(d, names);
  std::size_t held = 0;
  for (int k = 1; k <= 4; ++k) {
    const Outcome o =
        vtest::vornel({"run", "--shard=" + std::to_string(k) + "/4", "--steps", steps});
    const std::string share = std::to_string(k) + " of 4";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::vector<std::string> out = vtest::lines(o.out);
    ASSERT_FALSE(out.empty());
    // Dealt out in turn, share 1 gets s0, s4 and s8, share 2 gets s1, s5 and s9, and the other two
    // get two steps each.
    const std::size_t in = k <= 2 ? 3 : 2;  // 10 by count: 3, 3, 2, 2
    held += in;
    EXPECT_EQ(out.back(), " * shard " + share + ": " + std::to_string(in) +
                              " of 10 steps in 0.0s: " + std::to_string(in) + " ok");
  }
  EXPECT_EQ(held, 10U);
  // The order in ran follows the shares and not the list, so both sides are sorted. Duplicates are
  // kept, so a step run by two shares would still make the lists differ.
  std::vector<std::string> ran = vtest::lines(d.read("ran"));
  std::sort(ran.begin(), ran.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ran, names);
}

TEST(ShardCommand, AnEarlierReportMovesTheLongStepsApart) {
  const Scratch d;
  // By count, the two long steps share the first of two shares.
  writeFile(d.file("ci.steps"), "Long one: true\nShort a: true\nLong two: true\nShort b: true\n");
  writeFile(d.file("earlier.xml"),
            "<testsuite name=\"vornel\">\n"
            "  <testcase name=\"Long one\" classname=\"vornel\" time=\"30.000\"/>\n"
            "  <testcase name=\"Short a\" classname=\"vornel\" time=\"0.100\"/>\n"
            "  <testcase name=\"Long two\" classname=\"vornel\" time=\"29.000\"/>\n"
            "  <testcase name=\"Short b\" classname=\"vornel\" time=\"0.200\"/>\n"
            "</testsuite>\n");
  // Runs share k of 2 and returns the names of the steps that passed, in the order printed.
  // --keep-order and -j1 make that order a fixed one.
  const auto passed = [&](const std::vector<std::string>& extra, int k = 1) {
    std::vector<std::string> args{"run",          "--shard=" + std::to_string(k) + "/2",
                                  "--keep-order", "-j1",
                                  "--steps",      d.file("ci.steps")};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = vtest::vornel(args);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string ok;
    for (const std::string& l : vtest::lines(o.out)) {
      // " [ ok ] " is 8 characters long, so what is left from there on is the step's name.
      ok += l.rfind(" [ ok ] ", 0) == 0 ? l.substr(8) + ";" : "";
    }
    return ok;
  };
  EXPECT_EQ(passed({}), "Long one;Long two;");
  // Longest first: the second long step, then both short ones, beside
  // the first.
  EXPECT_EQ(passed({"--durations=" + d.file("earlier.xml")}), "Long one;");
  // The loads in seconds: 30 goes to share 1, 29 to share 2, then 0.2 and 0.1 also to share 2,
  // which ends at 29.3 and is still the lighter. Within the share the steps come in the order of
  // the steps file, not by weight.
  EXPECT_EQ(passed({"--durations=" + d.file("earlier.xml")}, 2), "Short a;Long two;Short b;");
  // One report a share: the times merged across the files.
  writeFile(d.file("a.xml"), "<testsuite><testcase name=\"Long one\" time=\"30\"/></testsuite>");
  writeFile(d.file("b.xml"),
            "<testsuites><testsuite><testcase name=\"Long two\" time=\"29\"/>"
            "<testcase name=\"Short a\" time=\"0.1\"/><testcase name=\"Short b\" time=\"0.2\"/>"
            "</testsuite></testsuites>");
  // Only both files together give this result. With a.xml alone every step would weigh 30 and
  // share 1 would be both long steps; with b.xml alone Long one would weigh the median, 0.2, and
  // share 1 would be Long two. Both spellings of the option are used, with '=' and with a separate
  // word.
  EXPECT_EQ(passed({"--durations=" + d.file("a.xml"), "--durations", d.file("b.xml")}),
            "Long one;");
}

TEST(ShardCommand, AutoTakesTheShareFromEachCi) {
  const Scratch d;
  const std::string steps = stepsFile(d, {"a", "b", "c"});
  struct Case {
    std::vector<std::string> env;
    const char* last;
  };
  // Three steps split by count: share 1 of 2 holds a and c, share 2 of 2 holds b. The last row has
  // a CI but no parallel jobs; that is a share of 1 of 1, and the summary line then does not
  // mention a shard.
  const Case cases[] = {
      {{"GITLAB_CI=true", "CI_NODE_INDEX=2", "CI_NODE_TOTAL=3"},
       " * shard 2 of 3: 1 of 3 steps in 0.0s: 1 ok"},
      {{"BUILDKITE=true", "BUILDKITE_PARALLEL_JOB=0", "BUILDKITE_PARALLEL_JOB_COUNT=2"},
       " * shard 1 of 2: 2 of 3 steps in 0.0s: 2 ok"},
      {{"TF_BUILD=True", "SYSTEM_JOBPOSITIONINPHASE=2", "SYSTEM_TOTALJOBSINPHASE=2"},
       " * shard 2 of 2: 1 of 3 steps in 0.0s: 1 ok"},
      {{"CIRCLECI=true", "CIRCLE_NODE_INDEX=2", "CIRCLE_NODE_TOTAL=3"},
       " * shard 3 of 3: 1 of 3 steps in 0.0s: 1 ok"},
      {{"GITLAB_CI=true"}, " * 3 steps in 0.0s: 3 ok"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    // The expected lines are compared whole, so no colour codes may appear in them.
    env.emplace_back("NO_COLOR=1");
    const Outcome o = vtest::vornel({"run", "--shard=auto", "--steps", steps}, env);
    EXPECT_EQ(o.status, 0) << c.env.front() << o.err;
    EXPECT_EQ(o.err, "") << c.env.front();
    bool found = false;
    for (const std::string& l : vtest::lines(o.out)) {
      found = found || l == c.last;
    }
    EXPECT_TRUE(found) << c.env.front() << "\n" << o.out;
  }
  // Without a CI, auto is not an error: one note goes to standard error, all steps run and the
  // status stays 0.
  const Outcome none = vtest::vornel({"run", "--shard=auto", "--steps", steps});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err, "vornel: --shard=auto: no CI's parallel jobs here; running every step\n");
  EXPECT_EQ(vtest::lines(none.out).back(), " * 3 steps in 0.0s: 3 ok");
}

TEST(ShardCommand, AShareOfOneStepOrNoneSaysWhichShareItIs) {
  const Scratch d;
  const std::string steps = stepsFile(d, {"a", "b"});
  // Two steps in three shares: a goes to share 1, b to share 2 and nothing to share 3. The runs
  // below are shares 2 and 3, and both write to the same summary file.
  const Outcome one =
      vtest::vornel({"run", "--shard=2/3", "--junit=" + d.file("one.xml"), "--steps", steps},
                    {"GITHUB_STEP_SUMMARY=" + d.file("summary.md")});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(vtest::lines(one.out).back(), " * shard 2 of 3: 1 of 2 steps in 0.0s: 1 ok");
  EXPECT_NE(d.read("one.xml").find("<testsuite name=\"vornel shard 2 of 3\" tests=\"1\""),
            std::string::npos);
  const Outcome none =
      vtest::vornel({"run", "--shard=3/3", "--junit=" + d.file("none.xml"), "--steps", steps},
                    {"GITHUB_STEP_SUMMARY=" + d.file("summary.md")});
  // A share with no steps is a success, and it still writes its JUnit report, with zero tests in
  // it.
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, " * shard 3 of 3: no steps here, 2 in other shards\n");
  EXPECT_EQ(none.err, "");
  const std::string x = d.read("none.xml");
  EXPECT_NE(x.find("<testsuite name=\"vornel shard 3 of 3\" tests=\"0\" failures=\"0\""),
            std::string::npos)
      << x;
  EXPECT_EQ(x.find("<testcase"), std::string::npos);
  const std::vector<std::string> summary = vtest::lines(d.read("summary.md"));
  // The first run writes six lines: the table, whose row for b is the fourth line, then a blank
  // line and its shard line. The second run has no steps to list and appends only a blank line and
  // its shard line.
  ASSERT_EQ(summary.size(), 8U) << d.read("summary.md");
  EXPECT_EQ(summary[3].rfind("| b | ok | ", 0), 0U);
  EXPECT_EQ(std::vector<std::string>(summary.begin() + 4, summary.end()),
            (std::vector<std::string>{"", "Shard 2 of 3: 1 of 2 steps here, 1 in other shards.", "",
                                      "Shard 3 of 3: 0 of 2 steps here, 2 in other shards."}));
  // Share 1 is not run in this test, so a must not appear.
  EXPECT_EQ(d.read("ran"), "b\n");
}

TEST(ShardCommand, BadUsageIsFoundBeforeAnyStepStarts) {
  const Scratch d;
  const std::string steps = stepsFile(d, {"a", "b"});
  writeFile(d.file("bad.xml"), "<testsuite><testcase name='a' time='x'/></testsuite>");
  writeFile(d.file("empty.xml"), "");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  };
  const std::string help = " (see 'vornel --help')\n";
  // An option that needs a value takes the next word even if it looks like an option, so "--shard
  // --steps" complains about '--steps'. d.file("") is the scratch directory itself: it exists but
  // cannot be read as a file, which is an error, unlike a report that does not exist.
  const Case cases[] = {
      {{"--shard=0/2", "--steps", steps},
       {},
       "vornel: --shard takes K/N (1 <= K <= N, as 2/4) or auto, not '0/2'" + help},
      {{"--shard=3/2", "--steps", steps},
       {},
       "vornel: --shard takes K/N (1 <= K <= N, as 2/4) or auto, not '3/2'" + help},
      {{"--shard", "--steps", steps},
       {},
       "vornel: --shard takes K/N (1 <= K <= N, as 2/4) or auto, not '--steps'" + help},
      {{"--steps", steps, "--shard"}, {}, "vornel: --shard needs K/N or auto" + help},
      {{"--durations=x.xml", "--steps", steps}, {}, "vornel: --durations needs --shard" + help},
      {{"--shard=1/2", "T", "--", "true"},
       {},
       "vornel: --shard splits --step or --steps, not a command after '--'" + help},
      {{"--shard=1/2", "--durations=" + d.file("bad.xml"), "--steps", steps},
       {},
       "vornel: cannot read the durations in " + d.file("bad.xml") +
           ": line 1: a test case's time is not a number of seconds: x\n"},
      {{"--shard=1/2", "--durations=" + d.file("empty.xml"), "--steps", steps},
       {},
       "vornel: cannot read the durations in " + d.file("empty.xml") +
           ": line 1: no <testsuite> or <testsuites> in it\n"},
      {{"--shard=1/2", "--durations=" + d.file(""), "--steps", steps},
       {},
       "vornel: cannot read the durations in " + d.file("") + ": Is a directory\n"},
      {{"--shard=auto", "--steps", steps},
       {"GITLAB_CI=true", "CI_NODE_INDEX=3", "CI_NODE_TOTAL=2"},
       "vornel: --shard=auto: CI_NODE_INDEX is 3, not 1 to 2" + help},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = vtest::vornel(args, c.env);
    EXPECT_EQ(o.status, 2) << c.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
  // ran collects over all the cases above, so this one check after the loop covers each of them.
  EXPECT_EQ(d.read("ran"), "") << "no step ran";
  // The first pipeline has no earlier report: a note, and the split by count.
  const Outcome first =
      vtest::vornel({"run", "--shard=1/2", "--durations=" + d.file("none.xml"), "--steps", steps});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "vornel: no durations in " + d.file("none.xml") +
                           ": no such file; the steps are split by count\n");
  // By count, share 1 of 2 holds only a; the file was still empty before this run, so its one line
  // comes from here.
  EXPECT_EQ(d.read("ran"), "a\n");
}

}  // namespace
