#!/usr/bin/env python3
"""vornel's several steps beside the tools people would use instead.

    bench/peers.py build/release/cli/vornel [--rounds N]

- many: 500 steps of `true` at -j 8, into a pipe drained by `cat`:
  `vornel run -j 8 --steps F`, `xargs -P 8 -n 1 sh -c` running `true`,
  and `make -j8` running the same commands;
- blocks: 8 steps at once, each printing 50 MB and failing, into a pipe
  drained by `cat`: vornel, `make -j8 -k -Otarget` and, where installed,
  GNU `parallel --group`; the time and vornel's peak resident size.

Each tool runs once a round, the tools in a random order (the same
seed each time), so that a busy moment weighs on every tool; a run is
timed until the `cat` that reads it has read the last byte. The figures
are the medians and the range of vornel's time over each tool's.
"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

vornel = sys.argv[1]
rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 7
work = tempfile.mkdtemp(dir=os.environ.get("TMPDIR", "/tmp"))


def timed(shell):
    """Runs a shell line with its output through `cat` to /dev/null;
    returns (seconds, the first process's peak VmHWM in KiB)."""
    t = time.perf_counter()
    p = subprocess.Popen(["/bin/sh", "-c", shell + " | cat >/dev/null"])
    p.wait()
    return time.perf_counter() - t


def peak(argv):
    """Peak resident size, in MiB, of argv run to the end into /dev/null."""
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    _, err = p.communicate()
    return int(err.decode().strip().splitlines()[-1]) / 1024


def compare(name, commands):
    times = {k: [] for k in commands}
    shuffled = random.Random(2027)
    for _ in range(rounds):
        order = list(commands)
        shuffled.shuffle(order)
        for k in order:
            times[k].append(timed(commands[k]))
    base = times["vornel"]
    print(f"{name}:")
    for k, ts in times.items():
        ratios = [v / t for v, t in zip(base, ts)]
        print(f"  {k:28} median {statistics.median(ts) * 1e3:8.1f} ms; vornel / it: "
              f"median {statistics.median(ratios):.2f}, {min(ratios):.2f} to {max(ratios):.2f}")


# 500 steps of true.
steps = os.path.join(work, "true.steps")
with open(steps, "w") as f:
    for i in range(500):
        f.write(f"S{i}: true\n")
mk = os.path.join(work, "true.mk")
with open(mk, "w") as f:
    f.write(".PHONY: all " + " ".join(f"s{i}" for i in range(500)) + "\n")
    f.write("all: " + " ".join(f"s{i}" for i in range(500)) + "\n")
    for i in range(500):
        f.write(f"s{i}:\n\t@true\n")
compare("500 steps of true at -j 8", {
    "vornel": f"{vornel} run -j 8 --steps {steps}",
    "xargs -P 8 -n 1 sh -c": "seq 500 | xargs -P 8 -n 1 sh -c true",
    "make -j8": f"make -s -j8 -f {mk}",
})

# 8 steps of 50 MB each, failing.
line = b"0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
files = []
for i in range(8):
    name = os.path.join(work, f"text{i}")
    with open(name, "wb") as f:
        f.write(line * (50 * 1000 * 1000 // len(line)))
    files.append(name)
big = os.path.join(work, "big.steps")
with open(big, "w") as f:
    for i, name in enumerate(files):
        f.write(f"B{i}: cat {name}; exit 1\n")
bigmk = os.path.join(work, "big.mk")
with open(bigmk, "w") as f:
    f.write(".PHONY: all " + " ".join(f"b{i}" for i in range(8)) + "\n")
    f.write("all: " + " ".join(f"b{i}" for i in range(8)) + "\n")
    for i, name in enumerate(files):
        f.write(f"b{i}:\n\t@cat {name}; exit 1\n")
blocks = {
    "vornel": f"{vornel} run -j 8 --steps {big}",
    "make -j8 -k -Otarget": f"make -s -k -j8 -Otarget -f {bigmk} 2>/dev/null",
}
if subprocess.run(["sh", "-c", "command -v parallel"], capture_output=True).returncode == 0:
    blocks["parallel --group"] = (
        f"parallel --will-cite --group -j 8 'cat {{}}; exit 1' ::: {' '.join(files)}")
compare("8 steps of 50 MB, failing", blocks)
if os.path.exists("/usr/bin/time"):
    print(f"  vornel's peak resident size: "
          f"{peak([vornel, 'run', '-j', '8', '--steps', big]):.1f} MiB")

for name in files + [steps, mk, big, bigmk]:
    os.unlink(name)
os.rmdir(work)
