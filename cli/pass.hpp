// A step's output handed from its pipe to standard output by the kernel,
// where vornel changes nothing in it (shown as it comes, not on a
// terminal, no runner reading commands, nothing kept): its bytes never
// pass through vornel.
#ifndef VORNEL_CLI_PASS_HPP
#define VORNEL_CLI_PASS_HPP

namespace vornel::cli {

class Writer;

class Passer {
 public:
  Passer() = default;
  ~Passer();
  Passer(const Passer&) = delete;
  Passer& operator=(const Passer&) = delete;

  // Moves what pipe holds now to out's descriptor, after what waits in
  // out: the bytes moved, 0 at the pipe's end, -1 with errno (EAGAIN:
  // nothing yet), or -2 where they must be read and written instead (no
  // such call here, or the kernel refuses this output). out learns where
  // the line stands, and of an error writing.
  long passOn(int pipe, Writer& out);

 private:
  int side_[2] = {-1, -1};  // a copy of each piece, for its last byte
  int null_ = -1;
  bool off_ = false;
};

}  // namespace vornel::cli

#endif  // VORNEL_CLI_PASS_HPP
