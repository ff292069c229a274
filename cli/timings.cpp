/*
 * Collects the name and time of each test case in an XML test report. One cursor runs once over
 * the text, jumping from one '<' to the next, while a stack of open tag names checks the nesting;
 * no tree is built and the text between tags is not looked at. The first error sets a flag that
 * the parsing steps check before they go on. Results are gathered aside and reach the caller's
 * vector only when the whole text has parsed, so a bad report adds nothing.
 */
#include "timings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vornel::cli {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Lists only what ends a name; other characters are taken, even those XML does not allow in one.
bool nameChar(char c) {
  return !space(c) && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'' &&
         c != '&';
}

// Expects a code point that reference has accepted, as it checks no range itself. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void utf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A character reference's value ("#38", "#x26"), or 0 where it is none
// XML allows.
unsigned long reference(const std::string& e) {
  // The digits start after "#x" or "#". A bare "#x" is too short to count as hex, so its 'x' is
  // read as a decimal digit and refused.
  const bool hex = e.size() > 2 && (e[1] == 'x' || e[1] == 'X');
  const char* digits = e.c_str() + (hex ? 2 : 1);
  // strtoul itself would take leading space or a sign, and would wrap "-1" round to a huge value.
  if (*digits == '\0' || *digits == '-' || *digits == '+' || space(*digits)) {
    return 0;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long c = std::strtoul(digits, &end, hex ? 16 : 10);
  const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
  // Zero is no character XML allows, so it can stand for failure. An overflow shows in errno, and
  // trailing characters show in end.
  if (errno != 0 || *end != '\0' || c == 0 || c > 0x10FFFF || surrogate) {
    return 0;
  }
  return c;
}

// Seconds as a report writes them ("1.5", "0.062", "2e-3"), in
// microseconds; false for anything else.
bool microseconds(const std::string& s, std::int64_t& us) {
  // strtod also reads "inf", "nan", hex and leading space; these two tests keep them out. A sign
  // can appear only later, as in an exponent.
  const bool digitFirst = !s.empty() && ((s[0] >= '0' && s[0] <= '9') || s[0] == '.');
  if (!digitFirst || s.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  const double t = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(t) || t < 0) {
    return false;
  }
  // Times above 1e9 seconds are held at that limit, 10^15 microseconds, so the rounding cannot
  // overflow. "0.062" gives 62000.
  us = t > 1e9 ? std::int64_t{1000000000} * 1000000 : std::llround(t * 1e6);
  return true;
}

// Borrows the text, which must outlive the reader. An object serves for one read, since the
// cursor, the stack and the flags are not reset.
class Reader {
 public:
  Reader(const char* p, std::size_t n) : begin_(p), p_(p), end_(p + n) {}

  bool read(std::vector<Timing>& cases, std::string& why) {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
      p_ += 3;
    }
    while (ok_) {
      // markup either moves the cursor past this '<' or fails, so the loop ends. The cursor is
      // null once no '<' is left, which is why the checks after the loop use end_.
      p_ = static_cast<const char*>(std::memchr(p_, '<', static_cast<std::size_t>(end_ - p_)));
      if (p_ == nullptr) {
        break;
      }
      markup(cases);
    }
    // An empty text, or one without tags, ends up here.
    if (ok_ && !root_) {
      fail(end_, "no <testsuite> or <testsuites> in it");
    } else if (ok_ && !open_.empty()) {
      fail(end_, ("<" + open_.back() + "> is never closed").c_str());
    }
    why = why_;
    return ok_;
  }

 private:
  // The length is compared first, so nothing is read beyond the end of the text.
  bool at(const char* s) const {
    const std::size_t n = std::strlen(s);
    return static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
  }

  void fail(const char* where, const char* what) {
    // The first error wins; later calls, made while the methods return, leave its message alone.
    if (!ok_) {
      return;
    }
    ok_ = false;
    long line = 1;
    for (const char* c = begin_; c < where && c < end_; ++c) {
      line += *c == '\n' ? 1 : 0;
    }
    why_ = "line " + std::to_string(line) + ": " + what;
  }

  void skipPast(const char* token, const char* what) {
    const char* from = p_;
    const std::size_t n = std::strlen(token);
    for (; p_ + n <= end_; ++p_) {
      if (std::memcmp(p_, token, n) == 0) {
        p_ += n;
        return;
      }
    }
    // The error points at the opening of the construct, which says more than the end of the text
    // would.
    fail(from, what);
  }

  void skipSpace() {
    while (p_ < end_ && space(*p_)) {
      ++p_;
    }
  }

  std::string name() {
    const char* from = p_;
    while (p_ < end_ && nameChar(*p_)) {
      ++p_;
    }
    // The caller still gets an empty string, so it has to check ok_ before using the result.
    if (p_ == from) {
      fail(from, "a tag without a name");
    }
    return std::string(from, p_);
  }

  // A declaration such as <!DOCTYPE ...>, its internal subset included.
  void declaration() {
    const char* from = p_;
    int depth = 0;
    char quote = 0;
    for (; p_ < end_; ++p_) {
      // A '>' inside quotes or brackets does not end the declaration: <!DOCTYPE a [<!ENTITY b
      // "c>d">]> ends at its last '>', where quote is 0 and depth is back at 0.
      if (quote != 0) {
        quote = *p_ == quote ? '\0' : quote;
      } else if (*p_ == '"' || *p_ == '\'') {
        quote = *p_;
      } else if (*p_ == '[') {
        ++depth;
      } else if (*p_ == ']') {
        --depth;
      } else if (*p_ == '>' && depth <= 0) {
        ++p_;
        return;
      }
    }
    fail(from, "an unterminated <!...>");
  }

  // An attribute's value, its references decoded.
  std::string value(const char* from, const char* to) {
    std::string out;
    for (const char* c = from; c < to && ok_; ++c) {
      if (*c == '<') {
        fail(c, "'<' in an attribute's value");
      } else if (*c != '&') {
        out += *c;
      } else {
        const char* semi =
            static_cast<const char*>(std::memchr(c, ';', static_cast<std::size_t>(to - c)));
        // Without a semicolon the name is empty, matches nothing below and is refused.
        const std::string e = semi != nullptr ? std::string(c + 1, semi) : std::string();
        const char* named[][2] = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        const char* as = nullptr;
        for (const auto& n : named) {
          as = e == n[0] ? n[1] : as;
        }
        const unsigned long ref = !e.empty() && e[0] == '#' ? reference(e) : 0;
        if (as != nullptr) {
          out += as;
        } else if (ref != 0) {
          utf8(out, ref);
        } else {
          fail(c, "an unknown or unterminated reference after '&'");
        }
        // Going on after the semicolon decodes once only: "&amp;lt;" becomes "&lt;" and not "<".
        c = semi != nullptr ? semi : c;
      }
    }
    return out;
  }

  // The attributes of a start tag up to its end; whether it is empty
  // ("/>"). name and time are kept for a test case.
  bool attributes(std::string& caseName, std::string& time, bool& named, bool& timed) {
    // The result means something only while ok_ holds; after an error true is returned just to
    // leave. At the end of the text name() fails, so an unfinished tag cannot loop.
    for (;;) {
      skipSpace();
      if (at("/>")) {
        p_ += 2;
        return true;
      }
      if (at(">")) {
        ++p_;
        return false;
      }
      const char* from = p_;
      const std::string a = name();
      skipSpace();
      if (!ok_ || !at("=")) {
        fail(from, "an attribute without '='");
        return true;
      }
      ++p_;
      skipSpace();
      if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) {
        fail(from, "an attribute's value without quotes");
        return true;
      }
      const char quote = *p_++;
      // The value ends at the same kind of quote that opened it, so name="it's" keeps its
      // apostrophe.
      const char* close =
          static_cast<const char*>(std::memchr(p_, quote, static_cast<std::size_t>(end_ - p_)));
      if (close == nullptr) {
        fail(from, "an attribute's value never closed");
        return true;
      }
      std::string v = value(p_, close);
      p_ = close + 1;
      if (!ok_) {
        return true;
      }
      // Of repeated attributes the first counts. The flags, and not an empty string, tell that one
      // was present, so name="" is still a name.
      if (a == "name" && !named) {
        caseName = std::move(v);
        named = true;
      } else if (a == "time" && !timed) {
        time = std::move(v);
        timed = true;
      }
    }
  }

  void startTag(std::vector<Timing>& cases) {
    const char* from = p_;
    ++p_;
    const std::string tag = name();
    std::string caseName;
    std::string time;
    bool named = false;
    bool timed = false;
    const bool empty = ok_ && attributes(caseName, time, named, timed);
    if (!ok_) {
      return;
    }
    // An empty stack means the top level. root_ stays set after the root has closed, which is how
    // a second root is noticed.
    if (open_.empty()) {
      if (root_) {
        fail(from, "a second root element");
        return;
      }
      if (tag != "testsuite" && tag != "testsuites") {
        fail(from, ("its root is <" + tag + ">, not <testsuite> or <testsuites>").c_str());
        return;
      }
      root_ = true;
    }
    // A test case lacking either attribute is passed over without error, but a time that is no
    // number fails the whole report.
    if (tag == "testcase" && named && timed) {
      std::int64_t us = 0;
      if (!microseconds(time, us)) {
        fail(from, ("a test case's time is not a number of seconds: " + time).c_str());
        return;
      }
      cases.push_back(Timing{std::move(caseName), us});
    }
    // A tag ending in "/>" has no end tag to wait for, so it must not go on the stack.
    if (!empty) {
      open_.push_back(tag);
    }
  }

  void endTag() {
    const char* from = p_;
    p_ += 2;
    const std::string tag = name();
    skipSpace();
    if (!ok_ || !at(">")) {
      fail(from, "an end tag without '>'");
      return;
    }
    ++p_;
    // Only the innermost open element may close: "</a>" is refused while a "<b>" inside it is
    // open.
    if (open_.empty() || open_.back() != tag) {
      fail(from, ("</" + tag + "> closes nothing open").c_str());
      return;
    }
    open_.pop_back();
  }

  void markup(std::vector<Timing>& cases) {
    // The longer openings are tested before "<!", which they also begin with. Comments and CDATA
    // are skipped whole, so a '<' inside them is not read as a tag.
    if (at("<?")) {
      skipPast("?>", "an unterminated <?...?>");
    } else if (at("<!--")) {
      skipPast("-->", "an unterminated comment");
    } else if (at("<![CDATA[")) {
      skipPast("]]>", "an unterminated CDATA section");
    } else if (at("<!")) {
      declaration();
    } else if (at("</")) {
      endTag();
    } else {
      startTag(cases);
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  // Names of the elements now open, outermost first.
  std::vector<std::string> open_;
  bool root_ = false;
  bool ok_ = true;
  std::string why_;
};

}  // namespace

bool parseTimings(const char* text, std::size_t n, std::vector<Timing>& cases, std::string& why) {
  std::vector<Timing> found;
  Reader r(text, n);
  if (!r.read(found, why)) {
    return false;
  }
  // Appended after whatever cases already holds, so one vector can gather several reports.
  for (Timing& t : found) {
    cases.push_back(std::move(t));
  }
  return true;
}

TimingsRead readTimings(const char* path, std::vector<Timing>& cases, std::string& why) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    // A file that does not exist is told apart from one that cannot be opened; why is set for
    // both.
    return errno == ENOENT ? TimingsRead::Missing : TimingsRead::Bad;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      // The message is taken before close, which may change errno.
      why = std::strerror(errno);
      close(fd);
      return TimingsRead::Bad;
    }
    if (got == 0) {
      break;
    }
    text.append(buf, static_cast<std::size_t>(got));
  }
  close(fd);
  // An empty file is Bad and not Missing, as it has no root element.
  return parseTimings(text.data(), text.size(), cases, why) ? TimingsRead::Read : TimingsRead::Bad;
}

}  // namespace vornel::cli
