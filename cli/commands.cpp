/*
 * Output arrives in chunks that may break anywhere, so both classes here put lines back together
 * before asking the runner's row what each one is. CommandScan only watches: it collects values to
 * mask, follows the step's own stop and resume, and hands command lines to a callback. Dropping
 * filters, leaving out lines judged a command or a fold and sending the rest on byte for byte.
 * Each holds an unfinished line between calls, so end must follow the last chunk for that line to
 * count.
 */
#include "commands.hpp"

#include <algorithm>
#include <cstring>

namespace vornel::cli {
namespace {

// A line longer than this is no command a runner takes, and is not held.
constexpr std::size_t longestCommand = std::size_t{1} << 20;

// Where CR ends a line too, "a\r\n" is two lines: "a" and an empty one.
bool ends(const Conventions& c, char b) { return b == '\n' || (c.splitsAtCR && b == '\r'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The line without the CR a CRLF left before its LF.
std::size_t bare(const char* p, std::size_t n) { return n > 0 && p[n - 1] == '\r' ? n - 1 : n; }

}  // namespace

void Masks::add(const char* s, std::size_t n) {
  std::string v(s, n);
  // An empty value would match at every position, and apply would never finish.
  if (v.empty() || std::find(values_.begin(), values_.end(), v) != values_.end()) {
    return;
  }
  values_.push_back(std::move(v));
  // With "abc" and "ab" both masked, "abc" must become "***" and not "***c".
  std::stable_sort(values_.begin(), values_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void Masks::apply(std::string& s) const {
  for (const std::string& v : values_) {
    // The search resumes past the three stars just written; otherwise a value of "*" would match
    // them again without end.
    for (std::size_t at = s.find(v); at != std::string::npos; at = s.find(v, at + 3)) {
      s.replace(at, v.size(), "***");
    }
  }
}

void CommandScan::line(const Conventions& c, const char* p, std::size_t n, Masks& masks,
                       PassLine pass, void* arg) {
  n = bare(p, n);
  const char* token = nullptr;
  std::size_t tokenLen = 0;
  const Said s = c.said(p, n, &token, &tokenLen);
  saw_ = saw_ || s != Said::Text;
  if (stopped_) {
    // Only the step's own resume line counts, its name compared as the
    // runner compares it, case ignored.
    if (s == Said::Command && tokenLen == stop_.size() &&
        std::equal(token, token + tokenLen, stop_.begin(),
                   [](char a, char b) { return lower(a) == lower(b); })) {
      // The resume line itself goes no further: neither pass nor masks sees it.
      stopped_ = false;
    }
    return;
  }
  if (s == Said::Stop) {
    stop_.assign(token, tokenLen);
    // A stop with an empty token starts none, so the lines after it are still judged.
    stopped_ = !stop_.empty();
    return;
  }
  if (s != Said::Command) {
    return;
  }
  internal::Line value;
  if (c.mask != nullptr && c.mask(p, n, value)) {
    masks.add(value.data(), value.size());
  }
  if (pass != nullptr) {
    pass(arg, p, n);
  }
}

void CommandScan::feed(const Conventions& c, const char* p, std::size_t n, Masks& masks,
                       PassLine pass, void* arg) {
  if (c.said == nullptr) {
    return;
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ends(c, p[i])) {
      continue;
    }
    if (overlong_) {
      overlong_ = false;
    } else if (partial_.empty()) {
      line(c, p + from, i - from, masks, pass, arg);
    } else {
      partial_.append(p + from, i - from);
      line(c, partial_.data(), partial_.size(), masks, pass, arg);
    }
    partial_.clear();
    from = i + 1;
  }
  if (!overlong_ && from < n) {
    partial_.append(p + from, n - from);
    // Only a line still unfinished at the end of a chunk is measured; past the limit its bytes are
    // freed and the rest is skipped up to its line end.
    if (partial_.size() > longestCommand) {
      partial_.clear();
      partial_.shrink_to_fit();
      overlong_ = true;
      saw_ = true;
    }
  }
}

void CommandScan::end(const Conventions& c, Masks& masks, PassLine pass, void* arg) {
  if (c.said != nullptr && !overlong_ && !partial_.empty()) {
    line(c, partial_.data(), partial_.size(), masks, pass, arg);
  }
  // stopped_ and stop_ are left alone, so openStop still tells after the end whether the step left
  // its stop open.
  partial_.clear();
  overlong_ = false;
}

bool Dropping::take(const char* p, std::size_t n) {
  const char* token = nullptr;
  std::size_t tokenLen = 0;
  // Only the judging ignores the line end: for "x\r\n" body is 1, yet out gets all 3 bytes.
  const std::size_t body = n > 0 && ends(c_, p[n - 1]) ? bare(p, n - 1) : n;
  const Said s = c_.said != nullptr ? c_.said(p, body, &token, &tokenLen) : Said::Text;
  // A line left out counts as success; false comes only from out refusing.
  return s == Said::Command || s == Said::Fold || out_(arg_, p, n);
}

bool Dropping::sink(void* arg, const char* p, std::size_t n) {
  auto& d = *static_cast<Dropping*>(arg);
  if (p == nullptr) {
    return d.out_(d.arg_, p, n);
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!ends(d.c_, p[i])) {
      continue;
    }
    bool ok = true;
    if (d.overlong_) {
      ok = d.out_(d.arg_, p + from, i + 1 - from);
      d.overlong_ = false;
    } else if (d.partial_.empty()) {
      ok = d.take(p + from, i + 1 - from);
    } else {
      d.partial_.append(p + from, i + 1 - from);
      ok = d.take(d.partial_.data(), d.partial_.size());
      d.partial_.clear();
    }
    if (!ok) {
      return false;
    }
    from = i + 1;
  }
  // The start of this line has already gone out, so the rest follows at once, unjudged.
  if (d.overlong_) {
    return d.out_(d.arg_, p + from, n - from);
  }
  d.partial_.append(p + from, n - from);
  if (d.partial_.size() > longestCommand) {
    // Too long for a command: text, passed on as it is to its end.
    const bool ok = d.out_(d.arg_, d.partial_.data(), d.partial_.size());
    d.partial_.clear();
    d.overlong_ = true;
    return ok;
  }
  return true;
}

bool Dropping::end() {
  overlong_ = false;
  const bool ok = partial_.empty() || take(partial_.data(), partial_.size());
  partial_.clear();
  return ok;
}

}  // namespace vornel::cli
