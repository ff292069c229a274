#!/usr/bin/env python3
"""The vornel command's own costs, each against the plain command beside it.

    bench/command.py build/release/cli/vornel [--quick]

- start: `vornel info x` against `/usr/bin/printf ' * x\\n'`, run in turn,
  the median of the pairs' ratios;
- run: `vornel run T -- true` against `true` (the difference);
- throughput: 100 MB into a pipe drained by `cat`, timed until that cat
  has read the last byte; 7 rounds, the cases in a random order in each,
  a sample the mean of 5 runs back to back: `cat F` (and `cat F | cat |
  cat`, a relay's limit), the failing command kept in a file by hand and
  then shown, `vornel run --show=always T -- cat F`, the same kept and
  shown after a failure, and moreutils' `chronic` failing where it is
  installed; medians with their range, and each writer's peak resident
  size;
- memory with many steps: 64 steps of 20 MB each, failing, at -j 8 and
  -j 64;
- memory: the command's peak resident size (VmHWM, Linux) while the
  command it runs prints 1 GiB (kept, then shown);
- spinner: the CPU the command uses on a terminal while `sleep` runs;
- steps: 500 steps of `true` with `-j 8` into a pipe against `xargs -P 8`
  running `sh -c true` 500 times, in turn;
- blocks: 8 steps at once, each printing 50 MB and failing, against `cat`
  of the same 8 files into the same pipe: bytes shown, speed and peak
  resident size;
- area: 8 steps that only sleep, on a pseudo-terminal: the writes a second
  (counted by strace, where it is installed) and the CPU used;
- busy area: 8 steps each printing a line every 10 ms on a pseudo-terminal:
  vornel's own CPU and wake-ups a second;
- pty: a failing step printing 50 MB through `--pty` beside `script -qfec`,
  and 8 of them at -j 8 beside 8 `script`s run by `xargs -P 8`.
"""
import fcntl
import os
import pty
import random
import select
import struct
import termios
import statistics
import subprocess
import sys
import tempfile
import time

vornel, *flags = sys.argv[1:]
quick = "--quick" in flags
devnull = os.open(os.devnull, os.O_WRONLY)


def spawn(argv, stdout=devnull, stdin=None):
    """Runs argv to the end; returns (seconds, rusage)."""
    actions = [(os.POSIX_SPAWN_DUP2, stdout, 1)]
    if stdin is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stdin, 0))
    t = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, _, usage = os.wait4(pid, 0)
    return time.perf_counter() - t, usage


def peakOf(argv, stdout=devnull):
    """Runs argv to the end; returns (seconds, its peak VmHWM in KiB)."""
    t = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, stdout, 1)])
    peak = 0
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        try:
            with open(f"/proc/{pid}/status") as status:
                for row in status:
                    if row.startswith("VmHWM:"):
                        peak = max(peak, int(row.split()[1]))
        except OSError:
            pass
        time.sleep(0.002)
    return time.perf_counter() - t, peak


def onPty(argv):
    """Runs argv on a pseudo-terminal 80x24 with TERM=xterm, reading all it
    writes; returns (seconds, its rusage)."""
    pid, master = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(argv[0], argv)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    t = time.perf_counter()
    while True:
        try:
            if not os.read(master, 65536):
                break
        except OSError:
            break
    _, _, usage = os.wait4(pid, 0)
    os.close(master)
    return time.perf_counter() - t, usage


LINE = b"0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"


def textFile(size):
    """A temporary file of about `size` bytes of text lines, written out."""
    f = tempfile.NamedTemporaryFile(dir=os.environ.get("TMPDIR", "/tmp"))
    f.write(LINE * (size // len(LINE)))
    f.flush()
    return f


def pairs(a, b, n):
    """Median of a/b over n pairs run in turn, and the medians of each."""
    ta, tb = [], []
    for i in range(n):
        first, second = (a, b) if i % 2 == 0 else (b, a)
        x, _ = spawn(first)
        y, _ = spawn(second)
        (ta if first is a else tb).append(x)
        (tb if first is a else ta).append(y)
    ratios = [x / y for x, y in zip(ta, tb)]
    return statistics.median(ratios), statistics.median(ta), statistics.median(tb)


n = 60 if quick else 300
r, ta, tb = pairs([vornel, "info", "x"], ["/usr/bin/printf", " * x\n"], n)
print(f"start: vornel info x {ta * 1e6:.0f} us, printf {tb * 1e6:.0f} us, "
      f"median ratio {r:.3f} ({n} pairs)")

r, ta, tb = pairs([vornel, "run", "T", "--", "/bin/true"], ["/bin/true"], n)
print(f"run: vornel run T -- true {ta * 1e3:.2f} ms, true {tb * 1e3:.2f} ms, "
      f"{(ta - tb) * 1e3:.2f} ms more")

size = (10 if quick else 100) * 1000 * 1000
rounds = 3 if quick else 7
runs = 5  # a sample: this many runs back to back
tmp = os.environ.get("TMPDIR", "/tmp")


def untilRead(argv, relays=1):
    """Runs argv into `relays` cats, the last into /dev/null; the seconds
    from its start until the last reader has read the last byte."""
    rd, wr = os.pipe()
    t = time.perf_counter()
    writer = os.posix_spawn(argv[0], argv, os.environ,
                            file_actions=[(os.POSIX_SPAWN_DUP2, wr, 1)])
    os.close(wr)
    readers = []
    for k in range(relays):
        out, nxt = devnull, None
        if k + 1 < relays:
            nxt, out = os.pipe()
        readers.append(os.posix_spawn("/bin/cat", ["/bin/cat"], os.environ,
                                      file_actions=[(os.POSIX_SPAWN_DUP2, rd, 0),
                                                    (os.POSIX_SPAWN_DUP2, out, 1)]))
        os.close(rd)
        if nxt is not None:
            os.close(out)
            rd = nxt
    os.waitpid(readers[-1], 0)
    took = time.perf_counter() - t
    os.waitpid(writer, 0)
    for p in readers[:-1]:
        os.waitpid(p, 0)
    return took


with textFile(size) as f:
    kept = os.path.join(tmp, f"vornel-bench-kept-{os.getpid()}")
    chronic = "/usr/bin/chronic" if os.path.exists("/usr/bin/chronic") else None
    # Each writer into a pipe that one `cat` (or two, a relay) drains,
    # timed until that reader has read everything.
    cases = {
        "cat F | cat": ([["/bin/cat", f.name]], 1),
        "cat F | cat | cat": ([["/bin/cat", f.name]], 2),
        # The failing step kept by hand in a file of TMPDIR, then shown.
        "kept by hand, then shown": ([["/bin/sh", "-c", f"cat {f.name} >{kept}; exit 1"],
                                      ["/bin/cat", kept]], 1),
        "run --show=always": ([[vornel, "run", "--show=always", "T", "--", "/bin/cat", f.name]], 1),
        "run, failing (kept, then shown)":
            ([[vornel, "run", "T", "--", "/bin/sh", "-c", f"cat {f.name}; exit 1"]], 1),
    }
    if chronic:
        cases["chronic, failing"] = ([[chronic, "/bin/sh", "-c", f"cat {f.name}; exit 1"]], 1)

    def sample(name):
        argvs, relays = cases[name]
        t = 0.0
        for _ in range(runs):
            for k, argv in enumerate(argvs):
                # Keeping by hand writes its file first; only the showing
                # goes to the reader.
                t += untilRead(argv, relays) if k == len(argvs) - 1 else spawn(argv)[0]
        return t / runs

    order = random.Random(2027)
    times = {name: [] for name in cases}
    for _ in range(rounds):
        names = list(cases)
        order.shuffle(names)
        for name in names:
            times[name].append(sample(name))
    if os.path.exists(kept):
        os.unlink(kept)

    def ratio(a, b):
        rs = sorted(x / y for x, y in zip(times[a], times[b]))
        return f"{statistics.median(rs):.2f} ({rs[0]:.2f} to {rs[-1]:.2f})"

    mb = size / 1e6
    for name in cases:
        t = statistics.median(times[name])
        print(f"throughput: {name}: {mb / t:.0f} MB/s, {t * 1e3:.0f} ms; its time over "
              f"cat F | cat's: {ratio(name, 'cat F | cat')}")
    print(f"throughput: run, failing, over kept by hand: "
          f"{ratio('run, failing (kept, then shown)', 'kept by hand, then shown')} "
          f"(target at most 1.00)")
    print(f"throughput: run --show=always over cat F | cat: "
          f"{ratio('run --show=always', 'cat F | cat')} (target at most 1.05)")

    for name, argv in (("cat F", ["/bin/cat", f.name]),
                       ("run --show=always", cases["run --show=always"][0][0]),
                       ("run, failing", cases["run, failing (kept, then shown)"][0][0])):
        peaks = []
        for _ in range(3):
            rd, wr = os.pipe()
            sink = os.posix_spawn("/bin/cat", ["/bin/cat"], os.environ,
                                  file_actions=[(os.POSIX_SPAWN_DUP2, rd, 0),
                                                (os.POSIX_SPAWN_DUP2, devnull, 1)])
            os.close(rd)
            peaks.append(peakOf(argv, wr)[1])
            os.close(wr)
            os.waitpid(sink, 0)
        print(f"memory: {name}: peak resident {max(peaks) / 1024:.1f} MiB")

# The command's own peak, from /proc: the rusage of a child counts what it
# was before its exec too.
gib = (1 if not quick else 0.1) * (1 << 30)
_, peak = peakOf([vornel, "run", "T", "--", "sh", "-c",
                  f"head -c {int(gib)} /dev/zero | tr '\\0' x; exit 1"])
print(f"memory: peak resident {peak / 1024:.1f} MiB while the command printed "
      f"{gib / (1 << 30):.1f} GiB (kept, then shown)")

# Many steps at once, each keeping more than its share of memory: the
# process's budget holds whatever -j is.
with textFile((2 if quick else 20) * 1000 * 1000) as f:
    for jobs in ("8", "64"):
        args = [vornel, "run", "-j", jobs]
        for i in range(64):
            args += ["--step", f"Print {i}", f"cat {f.name}; exit 1"]
        peaks = []
        for _ in range(3 if quick else 8):
            rd, wr = os.pipe()
            sink = os.posix_spawn("/bin/cat", ["/bin/cat"], os.environ,
                                  file_actions=[(os.POSIX_SPAWN_DUP2, rd, 0),
                                                (os.POSIX_SPAWN_DUP2, devnull, 1)])
            os.close(rd)
            peaks.append(peakOf(args, wr)[1] / 1024)
            os.close(wr)
            os.waitpid(sink, 0)
        print(f"memory: 64 steps failing at -j {jobs}: peak resident "
              f"{' '.join(f'{p:.1f}' for p in peaks)} MiB (every run under 16)")

seconds = 2 if quick else 10
wall, usage = onPty([vornel, "run", "Waiting", "--", "sleep", str(seconds)])
cpu = usage.ru_utime + usage.ru_stime
print(f"spinner: {cpu * 1e3:.1f} ms of CPU in {wall:.1f} s on a terminal "
      f"({100 * cpu / wall:.2f} % of a core)")

with tempfile.NamedTemporaryFile("w", dir=os.environ.get("TMPDIR", "/tmp")) as steps:
    for i in range(500):
        steps.write(f"Step {i}: true\n")
    steps.flush()
    many = f"{vornel} run -j 8 --steps {steps.name} | cat >/dev/null"
    xargs = "seq 500 | xargs -P 8 -I{} sh -c true | cat >/dev/null"
    r, ta, tb = pairs(["/bin/sh", "-c", many], ["/bin/sh", "-c", xargs], 5 if quick else 20)
    print(f"steps: 500 x true, -j 8: vornel {ta * 1e3:.0f} ms, xargs -P 8 {tb * 1e3:.0f} ms, "
          f"median ratio {r:.2f}")

each = (5 if quick else 50) * 1000 * 1000
with textFile(each) as f:
    args = [vornel, "run", "-j", "8"]
    for i in range(8):
        args += ["--step", f"Print {i}", f"cat {f.name}; exit 1"]
    plain, cats = [], []
    peak = 0
    for _ in range(2 if quick else 5):
        t, _ = spawn(["/bin/sh", "-c", f"cat {' '.join([f.name] * 8)} | cat >/dev/null"])
        cats.append(t)
        rd, wr = os.pipe()
        sink = os.posix_spawn("/bin/sh", ["/bin/sh", "-c", "wc -c"], os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, rd, 0),
                                            (os.POSIX_SPAWN_DUP2, devnull, 1)])
        os.close(rd)
        t, p = peakOf(args, wr)
        os.close(wr)
        os.waitpid(sink, 0)
        plain.append(t)
        peak = max(peak, p)
    out = subprocess.run(args, stdout=subprocess.PIPE).stdout
    whole = out.count(LINE) == 8 * (each // len(LINE))
    speed = statistics.median(cats) / statistics.median(plain)
    print(f"blocks: 8 steps x {each / 1e6:.0f} MB failing: {speed:.2f} of cat's speed, "
          f"peak resident {peak / 1024:.1f} MiB, every line shown: {whole}")

seconds = 3 if quick else 10
args = [vornel, "run", "-j", "8"]
for i in range(8):
    args += ["--step", f"Sleeping {i}", f"sleep {seconds}"]
trace = os.path.join(tempfile.gettempdir(), f"vornel-area-{os.getpid()}.trace")
strace = "/usr/bin/strace" if os.path.exists("/usr/bin/strace") else None
wall, usage = onPty([strace, "-qq", "-ttt", "-e", "trace=write", "-o", trace] + args
                   if strace else args)
if strace:
    # While the steps only sleep: past the first second, before the last.
    with open(trace) as f:
        stamps = [float(row.split()[0]) for row in f if row.split()[1].startswith("write(1,")]
    os.unlink(trace)
    first = stamps[0]
    window = [s for s in stamps if first + 1 <= s < first + seconds - 0.5]
    # The rate between the first write and the last, and the shortest gap:
    # five a second at most means no two writes closer than 200 ms.
    rate = (len(window) - 1) / (window[-1] - window[0])
    gap = min(b - a for a, b in zip(window, window[1:]))
    # CPU with strace attached is strace's as much as vornel's: again without.
    _, usage = onPty(args)
    print(f"area: 8 steps sleeping {seconds} s on a pseudo-terminal: {len(window)} writes "
          f"while they sleep, {rate:.2f} a second, the shortest gap {gap * 1e3:.0f} ms",
          end="; ")
else:
    print(f"area: 8 steps sleeping {seconds} s on a pseudo-terminal", end="; ")
cpu = usage.ru_utime + usage.ru_stime
print(f"{cpu * 1e3:.1f} ms of CPU ({100 * cpu / wall:.2f} % of a core)")

# The live area while 8 steps each print a line every 10 ms for 5 s, on a
# pseudo-terminal: vornel's own CPU (schedstat) and its wake-ups (voluntary
# context switches) a second, from 0.5 s in to 0.5 s before the end.
seconds = 2 if quick else 5
args = [vornel, "run", "-j", "8"]
for i in range(8):
    args += ["--step", f"Printing {i}",
             f"i=0; while [ $i -lt {seconds * 100} ]; do echo line $i; i=$((i+1)); sleep 0.01; done"]
pid, master = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm"
    os.execv(args[0], args)
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))


def sample():
    with open(f"/proc/{pid}/status") as f:
        switches = next(int(r.split()[1]) for r in f if r.startswith("voluntary_ctxt_switches"))
    with open(f"/proc/{pid}/schedstat") as f:
        cpu = int(f.read().split()[0]) / 1e9
    return time.perf_counter(), switches, cpu


shown = bytearray()
marks = []
start = time.perf_counter()
while True:
    now = time.perf_counter() - start
    if (not marks and now >= 0.5) or (len(marks) == 1 and now >= seconds - 0.5):
        marks.append(sample())
    ready, _, _ = select.select([master], [], [], 0.05)
    if ready:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
os.waitpid(pid, 0)
os.close(master)
(t0, s0, c0), (t1, s1, c1) = marks
print(f"busy area: 8 steps printing every 10 ms for {seconds} s on a pseudo-terminal: "
      f"{(s1 - s0) / (t1 - t0):.0f} wake-ups a second, {100 * (c1 - c0) / (t1 - t0):.2f} % of a "
      f"core (targets: at most 100, under 1 %); summary shown: {b'8 steps in' in shown}")

# --pty beside script(1): a failing step printing 50 MB through a
# pseudo-terminal, alone and 8 at once, into a pipe drained by cat.
script = "/usr/bin/script" if os.path.exists("/usr/bin/script") else None
if script:
    each = (5 if quick else 50) * 1000 * 1000
    with textFile(each) as f:
        one = {
            "run --pty, failing": [vornel, "run", "--pty", "T", "--", "/bin/sh", "-c",
                                   f"cat {f.name}; exit 1"],
            "script -qfec": [script, "-qfec", f"cat {f.name}", "/dev/null"],
        }
        eight_v = [vornel, "run", "--pty", "-j", "8"]
        for i in range(8):
            eight_v += ["--step", f"P{i}", f"cat {f.name}; exit 1"]
        eight = {
            "run --pty -j 8, 8 failing": eight_v,
            "8 x script by xargs -P 8": ["/bin/sh", "-c",
                                         f"seq 8 | xargs -P 8 -I{{}} {script} -qfec 'cat {f.name}' /dev/null"],
        }
        order = random.Random(2027)
        for group in (one, eight):
            times = {k: [] for k in group}
            for _ in range(3 if quick else 7):
                names = list(group)
                order.shuffle(names)
                for k in names:
                    times[k].append(untilRead(group[k]))
            a, b = list(group)
            rs = sorted(x / y for x, y in zip(times[a], times[b]))
            print(f"pty: {a}: {statistics.median(times[a]) * 1e3:.0f} ms, {b}: "
                  f"{statistics.median(times[b]) * 1e3:.0f} ms; time over its: "
                  f"{statistics.median(rs):.2f} ({rs[0]:.2f} to {rs[-1]:.2f}) on {os.cpu_count()} "
                  f"processors")
