// The one writer of run: every byte for standard output goes through here.
#ifndef VORNEL_CLI_OUTPUT_HPP
#define VORNEL_CLI_OUTPUT_HPP

#include <cstddef>

#include "internal/line.hpp"
#include "job.hpp"

namespace vornel::cli {

// Bytes for standard output, as they are, after what waits already.
void raw(Job& j, const char* p, std::size_t n);
// Hands what waits to standard output, unless an earlier write failed.
void flush(Job& j);
// A whole line of run's own, after what waits.
void send(Job& j, const internal::Line& l);
// The command's output: in the terminal form each line indented as the
// step's, and a line redrawn after a carriage return indented again, so it
// lands where it began; elsewhere as it came.
void indented(Job& j, const char* p, std::size_t n);
// Ends what was shown: a last line without its newline gets one.
void endLine(Job& j);

}  // namespace vornel::cli

#endif  // VORNEL_CLI_OUTPUT_HPP
