// One share of a run's steps, for one of a CI's parallel jobs: the steps
// split into N shares of about the same time, longest first.
#ifndef VORNEL_CLI_SHARD_HPP
#define VORNEL_CLI_SHARD_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "timings.hpp"

namespace vornel::cli {

// The k-th of n shares, from 1.
struct Share {
  std::uint32_t k = 1;
  std::uint32_t n = 1;
};

// "K/N", decimal digits, 1 <= K <= N.
bool parseShare(const char* s, Share& share);

enum class ShareFound { Given, NoRunner, Bad };

// The share a CI's parallel jobs give this one, from the first runner
// whose marker is set; a total of 1, or neither variable, is one of one.
// On Bad, why names the variable and what is wrong with it.
ShareFound shareFromRunner(Share& share, std::string& why);

// What each step weighs, in microseconds: its time in the earlier runs
// (the n-th case of a name is the n-th step of that text), else the
// median of the times of the steps they name, else one second.
std::vector<std::int64_t> weights(const std::vector<std::string>& texts,
                                  const std::vector<Timing>& earlier);

// The share (0 to n - 1) of each step: heaviest first onto the share with
// the least weight so far; equal weights in the order given, equal loads
// to the lower share.
std::vector<std::uint32_t> split(const std::vector<std::int64_t>& weight, std::uint32_t n);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_SHARD_HPP
