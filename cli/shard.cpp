/*
 * Turns a list of steps into shares of about equal time and works out which share this job runs.
 * The Share comes either from "K/N" text or from the CI runner's environment variables; apart from
 * that, the step texts and earlier timings become weights, and these go to the split in step
 * order. Share.k counts from 1 but the split's shares from 0, so a step belongs to this job where
 * its entry equals k - 1. No state is kept between calls: jobs that pass the same steps, timings
 * and n get the same split.
 */
#include "shard.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <queue>
#include <utility>

#include "ci.hpp"

namespace vornel::cli {
namespace {

// A number of decimal digits alone, at most max.
bool number(const char* s, std::size_t n, std::uint64_t max, std::uint64_t& v) {
  if (n == 0) {
    return false;
  }
  v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      return false;
    }
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    // Checked after each digit, so v is at most max before it is multiplied again and a long run
    // of digits cannot wrap.
    if (v > max) {
      return false;
    }
  }
  return true;
}

constexpr std::uint64_t mostShares = 1000000;

// A variable's number; false with why set where it is not one.
bool variable(const char* name, std::uint64_t& v, bool& set, std::string& why) {
  const char* s = std::getenv(name);
  set = s != nullptr;
  if (s == nullptr) {
    // Unset is no error: v keeps the caller's value, and set tells the two apart.
    return true;
  }
  if (!number(s, std::strlen(s), mostShares, v)) {
    why = std::string(name) + (*s == '\0' ? " is empty" : " is not a number of jobs");
    return false;
  }
  return true;
}

}  // namespace

bool parseShare(const char* s, Share& share) {
  const char* slash = std::strchr(s, '/');
  std::uint64_t k = 0;
  std::uint64_t n = 0;
  // "1/2/3" fails too, as "2/3" is not digits alone; 1 <= k <= n also rules out n = 0.
  if (slash == nullptr || !number(s, static_cast<std::size_t>(slash - s), mostShares, k) ||
      !number(slash + 1, std::strlen(slash + 1), mostShares, n) || k < 1 || k > n) {
    return false;
  }
  share.k = static_cast<std::uint32_t>(k);
  share.n = static_cast<std::uint32_t>(n);
  return true;
}

ShareFound shareFromRunner(Share& share, std::string& why) {
  const Conventions* r = parallelRunner();
  if (r == nullptr) {
    return ShareFound::NoRunner;
  }
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  bool hasIndex = false;
  bool hasTotal = false;
  if (!variable(r->jobTotal, total, hasTotal, why) ||
      !variable(r->jobIndex, index, hasIndex, why)) {
    return ShareFound::Bad;
  }
  share = Share{};
  if ((!hasIndex && !hasTotal) || (hasTotal && total == 1 && !hasIndex)) {
    return ShareFound::Given;
  }
  if (!hasTotal || !hasIndex) {
    why = std::string(hasTotal ? r->jobIndex : r->jobTotal) + " is not set, but " +
          (hasTotal ? r->jobTotal : r->jobIndex) + " is";
    return ShareFound::Bad;
  }
  const auto base = static_cast<std::uint64_t>(r->jobBase);
  if (total == 0) {
    why = std::string(r->jobTotal) + " is 0";
    return ShareFound::Bad;
  }
  // The first test keeps the unsigned subtraction from wrapping. With base 1 and total 4, index 4
  // gives k = 4, and index 5 is refused.
  if (index < base || index - base >= total) {
    why = std::string(r->jobIndex) + " is " + std::to_string(index) + ", not " +
          std::to_string(base) + " to " + std::to_string(total - 1 + base);
    return ShareFound::Bad;
  }
  share.k = static_cast<std::uint32_t>(index - base + 1);
  share.n = static_cast<std::uint32_t>(total);
  return ShareFound::Given;
}

std::vector<std::int64_t> weights(const std::vector<std::string>& texts,
                                  const std::vector<Timing>& earlier) {
  std::map<std::string, std::vector<std::int64_t>> byName;
  for (const Timing& t : earlier) {
    byName[t.name].push_back(t.us);
  }
  std::map<std::string, std::size_t> seen;
  std::vector<std::int64_t> w(texts.size(), -1);
  std::vector<std::int64_t> known;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto times = byName.find(texts[i]);
    // Counted even without a timing: of three equal texts with two times, the third gets the
    // median.
    const std::size_t nth = seen[texts[i]]++;
    if (times != byName.end() && nth < times->second.size()) {
      w[i] = times->second[nth];
      known.push_back(w[i]);
    }
  }
  std::int64_t unknown = 1000000;
  if (!known.empty()) {
    std::sort(known.begin(), known.end());
    const std::size_t mid = known.size() / 2;
    // For 10, 20, 40, 100 this is 20 + 20 / 2 = 30; halving the difference avoids overflowing a
    // sum.
    unknown =
        known.size() % 2 == 1 ? known[mid] : known[mid - 1] + (known[mid] - known[mid - 1]) / 2;
  }
  for (std::int64_t& x : w) {
    // A step timed at 0 still weighs something, so that a report of
    // zeros splits by count rather than onto one share.
    x = x < 0 ? unknown : x < 1 ? 1 : x;
  }
  return w;
}

std::vector<std::uint32_t> split(const std::vector<std::int64_t>& weight, std::uint32_t n) {
  std::vector<std::size_t> order(weight.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
  // The least loaded share on top; of equal loads, the lower.
  using Load = std::pair<std::int64_t, std::uint32_t>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> loads;
  // Weights of at least 1 put the first steps on separate shares, so shares beyond the step count
  // would stay empty anyway. With steps to place, n must be at least 1, as top() needs an entry.
  const std::uint32_t used = n < weight.size() ? n : static_cast<std::uint32_t>(weight.size());
  for (std::uint32_t s = 0; s < used; ++s) {
    loads.emplace(0, s);
  }
  std::vector<std::uint32_t> share(weight.size(), 0);
  // Weights 5, 3, 3, 2 over two shares give 0, 1, 1, 0, with loads 7 and 6.
  for (const std::size_t i : order) {
    Load least = loads.top();
    loads.pop();
    share[i] = least.second;
    least.first += weight[i];
    loads.push(least);
  }
  return share;
}

}  // namespace vornel::cli
