// A tiny program for tests that watch a whole process: the system calls of
// one public call (under strace), and heap allocations. Built without
// sanitizers, whose runtimes make calls and allocations of their own.
//
//   probe syscalls CALL   makes CALL once on standard output, between two
//                         marker calls, close(-77) and close(-78)
//   probe alloc           counts allocations during every public call
//   probe nomem           long messages while the heap fails
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vornel/vornel.hpp>

// glibc lets a program replace malloc; these count and forward.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

static unsigned long allocations = 0;
static bool failing = false;

void* malloc(std::size_t n) {
  ++allocations;
  return failing ? nullptr : __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  ++allocations;
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  ++allocations;
  return failing ? nullptr : __libc_realloc(p, n);
}
void* memalign(std::size_t align, std::size_t n) {
  ++allocations;
  return __libc_memalign(align, n);
}
int posix_memalign(void** p, std::size_t align, std::size_t n) {
  ++allocations;
  *p = __libc_memalign(align, n);
  return *p != nullptr ? 0 : ENOMEM;
}
void* aligned_alloc(std::size_t align, std::size_t n) {
  ++allocations;
  return __libc_memalign(align, n);
}
void free(void* p) { __libc_free(p); }
}

namespace {

const char* const message = "Cannot fetch data";

bool call(const std::string& name) {
  if (name == "Info") {
    vornel::Info("%s", message);
  } else if (name == "Warn") {
    vornel::Warn("%s", message);
  } else if (name == "Error") {
    vornel::Error("%s", message);
  } else if (name == "Begin") {
    vornel::Begin("%s", message);
  } else if (name == "EndTrue") {
    vornel::End(true, "%s", message);
  } else if (name == "EndFalse") {
    vornel::End(false, "%s", message);
  } else {
    return false;
  }
  return true;
}

int syscalls(const std::string& name) {
  close(-77);
  const bool known = call(name);
  close(-78);
  return known ? 0 : 2;
}

// Every public call on each kind of output, with a message of a few
// hundred bytes, from the very first call on.
int alloc() {
  const int null = open("/dev/null", O_WRONLY);
  int p[2];
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (null < 0 || pipe(p) != 0 || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return 3;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  winsize ws{};
  ws.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &ws);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  fcntl(master, F_SETFL, O_NONBLOCK);
  const std::string text(400, 'm');
  char sink[65536];

  const unsigned long before = allocations;
  for (int round = 0; round < 20; ++round) {
    for (const int fd : {null, p[1], slave}) {
      vornel::Output = fd;
      vornel::Info("%s", text.c_str());
      vornel::Warn("%s %d", text.c_str(), round);
      vornel::Error("%s", text.c_str());
      vornel::Begin("%s", text.c_str());
      vornel::End(true, "%s", text.c_str());
      vornel::End(false, "%s", text.c_str());
      vornel::End(false);
      while (read(p[0], sink, sizeof sink) > 0 || read(master, sink, sizeof sink) > 0) {
      }
    }
  }
  const unsigned long made = allocations - before;
  std::fprintf(stderr, "allocations during the calls: %lu\n", made);
  return made == 0 ? 0 : 1;
}

// Each line still ends as it must when its message cannot have the heap.
int nomem() {
  const std::string text(5000, 'm');
  failing = true;
  vornel::Info("%s", text.c_str());
  vornel::Begin("%s", text.c_str());
  vornel::End(false, "%s", text.c_str());
  failing = false;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "syscalls") == 0) {
    return syscalls(argv[2]);
  }
  if (argc == 2 && std::strcmp(argv[1], "alloc") == 0) {
    return alloc();
  }
  if (argc == 2 && std::strcmp(argv[1], "nomem") == 0) {
    return nomem();
  }
  std::fprintf(stderr, "usage: probe syscalls CALL | probe alloc\n");
  return 2;
}
