// Durations as every line of run writes them: the end lines, the rows, the
// heartbeats, the reasons and the summary.
#ifndef VORNEL_CLI_DURATION_HPP
#define VORNEL_CLI_DURATION_HPP

#include <cstddef>
#include <cstdint>

namespace vornel::cli {

// "0.25s" under a second (as many digits as it takes), "3.2s" under a
// minute, "1m05s", "2h03m": cut, never rounded up. Returns the length.
std::size_t formatDuration(char* buf, std::size_t size, std::int64_t ms);

// The same from a second on, and "" under it: a quick step's end line
// leaves its time out, as the library's do.
std::size_t formatTook(char* buf, std::size_t size, std::int64_t ms);

// The time so far as a live row shows it: to the tenth, so that it moves
// steadily.
std::size_t formatSoFar(char* buf, std::size_t size, std::int64_t ms);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_DURATION_HPP
