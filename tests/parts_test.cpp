// The command's parts, linked and called with small sizes and tables of
// cases, where the binary would need megabytes or minutes to show them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/clean.hpp"
#include "cli/control.hpp"
#include "cli/duration.hpp"
#include "cli/job.hpp"
#include "cli/junit.hpp"
#include "cli/keep.hpp"
#include "cli/options.hpp"
#include "cli/outcome.hpp"
#include "cli/output.hpp"
#include "cli/view.hpp"
#include "internal/line.hpp"
#include "support.hpp"

namespace {

namespace cli = vornel::cli;

// A step's view with a writer of its own.
struct Viewed : cli::Job {
  cli::Writer out;
};

std::unique_ptr<Viewed> newJob(const char* text = "T") {
  std::unique_ptr<Viewed> j(new Viewed());
  j->writer = &j->out;
  j->text = text;
  j->textLen = static_cast<int>(std::char_traits<char>::length(text));
  return j;
}

// What body writes to standard output, the descriptor the command's writer
// uses.
std::string onStdout(const std::function<void()>& body) {
  std::fflush(stdout);
  return vtest::capture([&](int fd) {
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    body();
    dup2(saved, STDOUT_FILENO);
    close(saved);
  });
}

bool collect(void* arg, const char* p, std::size_t n) {
  if (p != nullptr) {
    static_cast<std::string*>(arg)->append(p, n);
  }
  return true;
}

std::string replayed(cli::Kept& k) {
  std::string s;
  k.replay(collect, &s);
  return s;
}

TEST(Parts, DurationsAreParsedAsTimeoutWritesThem) {
  const struct {
    const char* in;
    cli::Parsed parsed;
    std::int64_t ms;
  } cases[] = {
      {"90", cli::ParsedOk, 90000},
      {"1.5", cli::ParsedOk, 1500},
      {"90s", cli::ParsedOk, 90000},
      {"5m", cli::ParsedOk, 300000},
      {"1h", cli::ParsedOk, 3600000},
      {"0", cli::ParsedOk, 0},
      {"0.25", cli::ParsedOk, 250},
      // Shorter than the clock's step, but never none; 0 alone is none.
      {"0.0009", cli::ParsedOk, 1},
      {"0.00000000001", cli::ParsedOk, 1},
      {".0001m", cli::ParsedOk, 6},
      {"0.000", cli::ParsedOk, 0},
      {"2.0005s", cli::ParsedOk, 2000},
      {".5", cli::ParsedOk, 500},
      {"1.", cli::ParsedOk, 1000},
      {"1d", cli::ParsedOk, 86400000},
      {".5m", cli::ParsedOk, 30000},
      {"", cli::ParsedBad, -1},
      {".", cli::ParsedBad, -1},
      {"1e3", cli::ParsedBad, -1},
      {"d", cli::ParsedBad, -1},
      {"1x", cli::ParsedBad, -1},
      {"-1", cli::ParsedBad, -1},
      {"1 s", cli::ParsedBad, -1},
      {"s", cli::ParsedBad, -1},
      {"99999999999h", cli::ParsedTooLarge, -1},
  };
  for (const auto& c : cases) {
    std::int64_t ms = -1;
    EXPECT_EQ(cli::parseDuration(c.in, ms), c.parsed) << c.in;
    EXPECT_EQ(ms, c.ms) << c.in;
  }
}

TEST(Parts, SizesAndCountsAreParsed) {
  const struct {
    const char* in;
    cli::Parsed parsed;
    std::uint64_t bytes;
  } sizes[] = {
      {"4096", cli::ParsedOk, 4096},
      {"512K", cli::ParsedOk, 512 * 1024},
      {"64M", cli::ParsedOk, std::uint64_t{64} << 20},
      {"1G", cli::ParsedOk, std::uint64_t{1} << 30},
      {"0", cli::ParsedOk, 0},
      {"", cli::ParsedBad, 7},
      {"K", cli::ParsedBad, 7},
      {"1T", cli::ParsedBad, 7},
      {"1.5M", cli::ParsedBad, 7},
      {"12k", cli::ParsedBad, 7},
  };
  for (const auto& c : sizes) {
    std::uint64_t v = 7;
    EXPECT_EQ(cli::parseSize(c.in, v), c.parsed) << c.in;
    EXPECT_EQ(v, c.bytes) << c.in;
  }
  std::uint64_t n = 7;
  EXPECT_EQ(cli::parseCount("064", n), cli::ParsedOk);
  EXPECT_EQ(n, 64u);
  EXPECT_EQ(cli::parseCount("", n), cli::ParsedBad);
  EXPECT_EQ(cli::parseCount("6 4", n), cli::ParsedBad);
  EXPECT_EQ(cli::parseCount("+1", n), cli::ParsedBad);
  EXPECT_EQ(cli::parseCount("99999999999999999999999", n), cli::ParsedTooLarge);
}

TEST(Parts, OneDurationFormatForEveryLine) {
  const struct {
    std::int64_t ms;
    const char* any;    // formatDuration
    const char* took;   // formatTook: an end line's
    const char* soFar;  // formatSoFar: a live row's
  } cases[] = {
      {0, "0.0s", "", "0.0s"},
      {5, "0.005s", "", "0.0s"},
      {250, "0.25s", "", "0.2s"},
      {500, "0.5s", "", "0.5s"},
      {999, "0.999s", "", "0.9s"},
      {1000, "1.0s", "1.0s", "1.0s"},
      {3299, "3.2s", "3.2s", "3.2s"},
      {59999, "59.9s", "59.9s", "59.9s"},
      {60000, "1m00s", "1m00s", "1m00s"},
      {65432, "1m05s", "1m05s", "1m05s"},
      {3599999, "59m59s", "59m59s", "59m59s"},
      {3600000, "1h00m", "1h00m", "1h00m"},
      {7380000, "2h03m", "2h03m", "2h03m"},
  };
  for (const auto& c : cases) {
    char b[32];
    cli::formatDuration(b, sizeof b, c.ms);
    EXPECT_STREQ(b, c.any) << c.ms;
    cli::formatTook(b, sizeof b, c.ms);
    EXPECT_STREQ(b, c.took) << c.ms;
    cli::formatSoFar(b, sizeof b, c.ms);
    EXPECT_STREQ(b, c.soFar) << c.ms;
  }
}

TEST(Parts, KeptOutputKeepsItsHeadAndTailAndNamesTheGapExactly) {
  // 10 lines of 10 bytes; a head of 25 bytes, no file, a ring of 35.
  std::string all;
  for (int k = 0; k < 10; ++k) {
    char line[16];
    std::snprintf(line, sizeof line, "line %03d.\n", k);
    all += line;
  }
  const struct {
    std::vector<std::size_t> pieces;  // how the output arrives
  } cases[] = {{{100}}, {{10, 10, 10, 10, 10, 10, 10, 10, 10, 10}}, {{3, 97}}, {{25, 75}}};
  for (const auto& c : cases) {
    cli::Kept k;
    k.limit(0);
    k.sizes(25, 0, 35);
    std::size_t at = 0;
    for (const std::size_t n : c.pieces) {
      k.add(all.data() + at, n);
      at += n;
    }
    const std::string got = replayed(k);
    // What is kept whole is the head, then the first whole line the ring
    // still holds: 35 bytes hold the last three lines and five bytes more.
    // The head takes each piece that still fits in it whole.
    std::size_t head = 0;
    for (std::size_t i = 0; i < c.pieces.size() && head + c.pieces[i] <= 25; ++i) {
      head += c.pieces[i];
    }
    const std::string tail = "line 007.\nline 008.\nline 009.\n";
    const std::uint64_t cut = 100 - head - tail.size();
    std::string want = all.substr(0, head);
    if (head % 10 != 0) {
      want += "\n";
    }
    want += "[" + std::to_string(cut) +
            " bytes cut here: the kept output reached --keep-limit=0B]\n" + tail;
    EXPECT_EQ(got, want) << c.pieces.size() << " pieces";
    EXPECT_EQ(k.cut(), cut);
  }
}

// Past the file, the ring keeps the last bytes however they come: many
// small pieces, or one larger than the ring, around its end many times.
TEST(Parts, TheTailRingKeepsTheLastBytesWhateverWrapsAround) {
  std::string all;
  for (int i = 0; i < 400; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line %05d\n", i);
    all += line;
  }
  for (const std::size_t ring : {std::size_t{37}, std::size_t{1000}, std::size_t{3333}}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      cli::Kept k;
      k.limit(0);
      k.sizes(0, 0, ring);
      for (std::size_t at = 0; at < all.size(); at += piece) {
        k.add(all.data() + at, std::min(piece, all.size() - at));
      }
      const std::string got = replayed(k);
      const std::size_t mark =
          got.find(" bytes cut here: the kept output reached --keep-limit=0B]\n");
      ASSERT_NE(mark, std::string::npos) << got;
      const std::string tail = got.substr(got.find('\n', mark) + 1);
      // The last whole lines the ring holds, as they were added.
      EXPECT_EQ(tail, all.substr(all.size() - tail.size())) << ring << " " << piece;
      EXPECT_GT(tail.size() + 2 * 11, ring) << ring << " " << piece;  // less a line cut
      EXPECT_LE(tail.size(), ring);
      EXPECT_EQ(k.cut() + tail.size(), all.size()) << ring << " " << piece;
    }
  }
}

TEST(Parts, SizesAndTimesAsTheyAreWritten) {
  const struct {
    std::uint64_t bytes;
    const char* size;
  } sizes[] = {
      {0, "0B"},
      {3, "3B"},
      {1023, "1023B"},
      {1024, "1K"},
      {1536, "1536B"},
      {512 * 1024, "512K"},
      {1 << 20, "1M"},
      {std::uint64_t{1} << 30, "1G"},
      {std::uint64_t{3} << 30, "3G"},
      {std::uint64_t{2048} << 30, "2048G"},
  };
  for (const auto& c : sizes) {
    char b[32];
    cli::formatSize(b, sizeof b, c.bytes);
    EXPECT_STREQ(b, c.size) << c.bytes;
  }
  const struct {
    std::int64_t ms;
    const char* time;
  } times[] = {{0, "0.000"},    {5, "0.005"},      {62, "0.062"},        {999, "0.999"},
               {1000, "1.000"}, {61042, "61.042"}, {3600000, "3600.000"}};
  for (const auto& c : times) {
    std::string t;
    cli::junitSeconds(t, c.ms);
    EXPECT_EQ(t, c.time) << c.ms;
  }
}

// A failure's block on a terminal, line by line as a terminal leaves it.
TEST(Parts, ABlockOnATerminalIsEachLineInItsLastState) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain\n", "plain\n"},
      {"get 10%\rget 55%\rget 100%\n", "get 100%\n"},
      {"abc\b\bX\n", "aXc\n"},
      {"h\xc3\xa9llo\b\bX\n", "h\xc3\xa9lXo\n"},  // a character is one cell, its bytes whole
      {"long line\rshort\n", "shortline\n"},      // CR moves, it does not erase
      {"long line\rshort\033[K\n", "short\n"},
      {"abcdef\r\033[Kxy\n", "xy\n"},
      {"12345\r\033[1Kz\n", "z2345\n"},
      {"one\033[2Kx\n", "   x\n"},
      {"\033[31mab\033[1Kc\n", "  c\n"},
      {"\033[32mok\033[0m 10%\r\033[32mok\033[0m 99%\n", "\033[32mok\033[0m 99%\n"},
      {"\033[31mred\033[0m and \033[1;32mgreen\033[0m\n",
       "\033[31mred\033[0m and \033[1;32mgreen\033[0m\n"},
      {"\033[31mA\rB\n", "\033[31mB\n"},  // colours set before a cell stay with it
      {"\033]2;a title\007after\n", "after\n"},
      {"\033]0;title\033\\after\n", "after\n"},
      {"\033[2J\033[Hclean\n", "clean\n"},
      {"\033[?1049h\033[?25lhidden\033[?1049l\n", "hidden\n"},
      {"\033[5;10Hmoved\033[3A\n", "moved\n"},
      {"\033(Bcharset\033=\n", "charset\n"},
      {"\033Pdevice\033\\after\n", "after\n"},
      {"bell\007 tab\there\n", "bell tab\there\n"},
      {"no newline", "no newline"},
      {"a\r\nb\n", "a\nb\n"},
      {"\033[", ""},
  };
  for (const auto& c : cases) {
    std::string got;
    cli::LineCleaner clean(collect, &got);
    // Byte by byte too: a sequence split between reads is still one.
    std::string byByte;
    cli::LineCleaner split(collect, &byByte);
    const std::string in = c.in;
    EXPECT_TRUE(clean.feed(in.data(), in.size()));
    EXPECT_TRUE(clean.end());
    for (const char ch : in) {
      split.feed(&ch, 1);
    }
    split.end();
    EXPECT_EQ(got, c.out) << in;
    EXPECT_EQ(byByte, c.out) << in;
  }
}

TEST(Parts, KeptOutputWithinItsPartsIsReplayedWhole) {
  const struct {
    std::size_t head, memory, ring;
    std::uint64_t limit;
    std::string text;
  } cases[] = {
      {25, 0, 35, 0, "short\n"},
      {4, 8, 35, 0, "twelve bytes"},  // the head and the memory after it
      {4, 0, 35, 1 << 20, "through the file\n"},
      {4, 0, 8, 6, "1234567890abcdef"},  // the file's limit, then a ring holding the rest
  };
  for (const auto& c : cases) {
    cli::Kept k;
    k.limit(c.limit);
    k.sizes(c.head, c.memory, c.ring);
    for (const char ch : c.text) {
      k.add(&ch, 1);
    }
    EXPECT_EQ(replayed(k), c.text) << c.text;
    EXPECT_EQ(k.cut(), 0u);
    EXPECT_EQ(k.lastByte(), c.text.back());
  }
}

TEST(Parts, OutputMovedIntoTheKeptFileIsKeptAsIfAdded) {
  // The head and the first byte past it are added; the rest comes through
  // a pipe, moved in the kernel while the file has room, then read and
  // added to the ring once it is full.
  const struct {
    std::uint64_t limit;
    std::string moved;  // what the file takes from the pipe
    std::string want;
  } cases[] = {
      {1 << 20, "fghij\nklmnop\n", "abcdefghij\nklmnop\n"},
      {3, "fg", "abcdefg\n[7 bytes cut here: the kept output reached --keep-limit=3B]\nnop\n"},
  };
  for (const auto& c : cases) {
    cli::Kept k;
    k.limit(c.limit);
    k.sizes(4, 0, 4);
    k.add("abcd", 4);
    k.add("e", 1);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string rest = "fghij\nklmnop\n";
    ASSERT_EQ(write(p[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(p[1]);
    std::string got;
    long n = k.moveFrom(p[0]);
    for (; n > 0; n = k.moveFrom(p[0])) {
      got.append(static_cast<std::size_t>(n), '.');
    }
    EXPECT_EQ(got.size(), c.moved.size()) << c.limit;
    if (n == -2) {
      char buf[64];
      const ssize_t r = read(p[0], buf, sizeof buf);
      ASSERT_GT(r, 0);
      k.add(buf, static_cast<std::size_t>(r));
    }
    close(p[0]);
    EXPECT_EQ(k.lastByte(), '\n');
    EXPECT_EQ(replayed(k), c.want) << c.limit;
  }
}

TEST(Parts, TheTailsMemoryIsGivenBackForTheNextStep) {
  // Each ring asks for the whole budget the process shares: a step that
  // did not give it back would leave the next with no tail.
  for (int step = 0; step < 5; ++step) {
    cli::Kept k;
    k.limit(0);
    k.sizes(0, 0, std::size_t{8} << 20);
    const std::string big(std::size_t{9} << 20, 'x');
    k.add(big.data(), big.size());
    k.add("\nthe error\n", 11);
    const std::string got = replayed(k);
    ASSERT_GE(got.size(), 10u) << "step " << step;
    EXPECT_EQ(got.substr(got.size() - 10), "the error\n") << "step " << step;
    k.reset();
  }
}

TEST(Parts, ShownOutputIsIndentedOnceALine) {
  const struct {
    std::vector<std::string> pieces;
    bool indent;
    std::string out;
  } cases[] = {
      {{"a\nb\n"}, true, "   a\n   b\n"},
      {{"a", "\nb"}, true, "   a\n   b\n"},
      {{"a\r\n", "b\r\n"}, true, "   a\r\n   b\r\n"},
      {{"a\r", "\nb"}, true, "   a\r\n   b\n"},
      {{"50%\r60%\r100%\n"}, true, "   50%\r   60%\r   100%\n"},
      {{"\n\n"}, true, "   \n   \n"},
      {{"x"}, true, "   x\n"},
      {{"a\nb", "\r\n"}, false, "a\nb\r\n"},
      {{"no newline"}, false, "no newline\n"},
  };
  for (const auto& c : cases) {
    auto j = newJob();
    j->indent = c.indent;
    const std::string got = onStdout([&] {
      for (const std::string& p : c.pieces) {
        cli::indented(*j, p.data(), p.size());
      }
      cli::endLine(*j);
      cli::flush(*j);
    });
    EXPECT_EQ(got, c.out) << c.pieces.front();
  }
}

TEST(Parts, ARowShowsTheLastLineWithSomethingOnIt) {
  const struct {
    std::vector<std::string> pieces;
    std::string last;
  } cases[] = {
      {{"one\ntwo\n"}, "two"},
      {{"one\ntwo\n\n\n"}, "two"},
      {{"50%\r60%"}, "60%"},
      {{"50%\r", "60%\r"}, "60%"},
      {{"abc", "def\n"}, "abcdef"},
      {{"abc\n", "\rxyz"}, "xyz"},
      {{"tab\there"}, "tab\there"},
      // Escape sequences are taken out, whole or cut between reads.
      {{"\033[31mred\033[0m"}, "red"},
      {{"\033[3", "1mred"}, "red"},
      {{"\033[1;32mok\033[m done"}, "ok done"},
      {{"\033]0;a title\007text"}, "text"},
      {{"\033]8;;http://x\033\\link\033]8;;\033\\"}, "link"},
      {{"\033]8;;http://x\033", "\\link"}, "link"},
      {{"\033Pq#0;2\033\\after"}, "after"},
      {{"\033_apc\033\\\033^pm\033\\\033Xsos\033\\x"}, "x"},
      {{"\033(Bplain"}, "plain"},
      {{"\0337saved\0338"}, "saved"},
      {{"50%\r\033[K60%"}, "60%"},
      {{"a\033", "[2Kb"}, "ab"},
      // Other controls are shown, as in the text.
      {{"a\007b"}, "a^Gb"},
      {{"\033\001x"}, "^Ax"},
  };
  for (const auto& c : cases) {
    auto j = newJob();
    for (const std::string& p : c.pieces) {
      cli::noteLast(*j, p.data(), p.size());
    }
    EXPECT_EQ(std::string(j->last, j->lastN), c.last) << c.pieces.front();
  }
}

TEST(Parts, TheAreaCutsRowsToTheWindowAndCountsWhatItCannotShow) {
  auto a = newJob("alpha");
  auto b = newJob("bravo");
  auto c = newJob("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e text");  // three wide characters
  for (auto* j : {a.get(), b.get(), c.get()}) {
    j->start = 0;
  }
  const cli::Job* jobs[] = {a.get(), b.get(), c.get()};
  const cli::Counts counts{1, 0, 2};
  const struct {
    int n;
    std::int64_t width, height;
    std::string out;
    int rows;
  } cases[] = {
      // No row below the last; the cursor goes back to the first, where the
      // next frame starts.
      {2, 80, 10,
       " | 1.2s alpha\n | 1.2s bravo\n 2 running, 1 done, 0 failed, 2 left\r\033[2A\033[?7h", 3},
      // Exactly as many as the rows hold: every one shown.
      {3, 80, 5,
       " | 1.2s alpha\n | 1.2s bravo\n | 1.2s \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e text\n"
       " 3 running, 1 done, 0 failed, 2 left\r\033[3A\033[?7h",
       4},
      {3, 80, 4,
       " | 1.2s alpha\n ... and 2 more running\n 3 running, 1 done, 0 failed, 2 "
       "left\r\033[2A\033[?7h",
       3},
      // The last column stays free, and a wide character is not split.
      {3, 13, 6,
       " | 1.2s alph\n | 1.2s brav\n | 1.2s \xe6\x97\xa5\xe6\x9c\xac\n 3 running, "
       "\r\033[3A\033[?7h",
       4},
      {1, 80, 1, "", 0},
  };
  for (const auto& k : cases) {
    vornel::internal::Line l;
    std::int64_t cols[cli::maxAreaRows];
    const int rows = cli::drawArea(l, jobs, k.n, counts, 1234, 0, false, k.width, k.height, cols);
    // Drawn with autowrap off, so that no row wraps.
    const std::string out = k.rows > 0 ? "\033[?7l" + k.out : k.out;
    EXPECT_EQ(std::string(l.data(), l.size()), out) << k.n << " at " << k.width << "x" << k.height;
    EXPECT_EQ(rows, k.rows) << k.n << " at " << k.width << "x" << k.height;
  }
}

TEST(Parts, AnythingAStepPrintsIsValidXml) {
  const std::string fffd = "\xef\xbf\xbd";
  const struct {
    std::string in;
    bool attribute;
    std::string out;
  } cases[] = {
      {"a & b < c > d", false, "a &amp; b &lt; c &gt; d"},
      {"x ]]> y", false, "x ]]&gt; y"},
      {"a\001b\033[31m\x7f", false, "ab[31m\x7f"},
      {"\t\n\r\"", false, "\t\n&#13;\""},
      {"\t\n\r\"", true, "&#9;&#10;&#13;&quot;"},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", false,
       "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
      {"\xff\xc3", false, fffd + fffd},
      {"\xc0\xaf", false, fffd + fffd},                        // an overlong form
      {"\xed\xa0\x80", false, fffd + fffd + fffd},             // a surrogate
      {"\xf4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // past U+10FFFF
      {"a\xef\xbf\xbe\xef\xbf\xbf"
       "b",
       false, "ab"},  // U+FFFE and U+FFFF
  };
  for (const auto& c : cases) {
    std::string out;
    cli::xmlEscaped(out, c.in.data(), c.in.size(), c.attribute);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(Parts, TheRowsComeInTheOrderTheStepsWereGiven) {
  const struct {
    std::vector<int> ids;  // the step in each slot; -1 for an idle slot, -2 for one just ended
    std::vector<int> rows;
  } cases[] = {
      {{0, 1, 2}, {0, 1, 2}},
      {{4, 1, 3}, {1, 3, 4}},
      {{5, -1, 2, -2, 0}, {0, 2, 5}},
      {{-1, -1}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<Viewed>> jobs;
    std::vector<cli::Task> tasks(c.ids.size());
    for (std::size_t k = 0; k < c.ids.size(); ++k) {
      jobs.push_back(newJob());
      jobs.back()->id = c.ids[k];
      tasks[k] = cli::Task{};
      tasks[k].job = jobs.back().get();
      tasks[k].id = c.ids[k];
      tasks[k].life = c.ids[k] == -1 ? cli::Life::Idle : cli::Life::Running;
      tasks[k].child.ended = c.ids[k] == -2;
    }
    const cli::Job* out[cli::maxTasks];
    const int n = cli::Tasks(tasks.data(), static_cast<int>(tasks.size())).runningInOrder(out);
    std::vector<int> rows;
    for (int i = 0; i < n; ++i) {
      rows.push_back(out[i]->id);
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(Parts, TheAreaIsErasedFromItsFirstRowToTheEndOfTheScreen) {
  // Not from the screen's very first column: tmux would keep the screen in
  // its history.
  vornel::internal::Line l;
  cli::eraseArea(l);
  EXPECT_EQ(std::string(l.data(), l.size()), "\r\033[2K\033[C\033[J\r");
}

TEST(Parts, TheRowsAnAreaTakesOnceRewrapped) {
  const std::int64_t cols[] = {79, 40, 41, 12};
  const struct {
    std::int64_t width;
    int rows;
  } cases[] = {
      {80, 4},  {120, 4},  // as drawn, or wider
      {40, 6},             // 2 + 1 + 2 + 1: a row of exactly 40 stays one
      {12, 16},            // 7 + 4 + 4 + 1
      {0, 4},              // no width to go by: as drawn
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::rowsTaken(cols, 4, c.width), c.rows) << c.width;
  }
}

TEST(Parts, AStepsReasonSaysHowItEnded) {
  auto j = newJob();
  j->opt.timeout = 250;
  const struct {
    int status;  // as waitpid gives it
    bool timedOut, cancelled;
    int got;
    const char* why;  // null for success
    int exit;
  } cases[] = {
      {0, false, false, 0, nullptr, 0},
      {2 << 8, false, false, 0, "exit 2", 2},
      {SIGTERM, false, false, 0, "SIGTERM", 128 + SIGTERM},
      {SIGKILL, true, false, 0, "timed out after 0.25s", 124},
      {SIGTERM, false, true, 0, "cancelled", 128 + SIGTERM},
      {0, false, false, SIGINT, "SIGINT", 0},
      {63, false, false, 0, "signal 63", 128 + 63},
  };
  for (const auto& c : cases) {
    cli::Task t{};
    t.job = j.get();
    t.child.status = c.status;
    t.child.ended = true;
    t.life = c.timedOut    ? cli::Life::TimingOut
             : c.cancelled ? cli::Life::Cancelling
                           : cli::Life::Running;
    char buf[96];
    const char* why = cli::reason(t, c.got, buf, sizeof buf);
    if (c.why == nullptr) {
      EXPECT_EQ(why, nullptr);
    } else {
      EXPECT_STREQ(why, c.why);
    }
    EXPECT_EQ(cli::statusOf(t), c.exit) << c.why;
  }
}

}  // namespace
