#!/usr/bin/env python3
"""Runs the benchmarks and prints, for each, our figure, the peer's figure
measured in the same run and their ratio, each line as soon as it is
measured, then the table; with --write also writes bench/RESULTS.md."""
import os, platform, statistics, subprocess, sys, tempfile, time

root, build = sys.argv[1], sys.argv[2]
write = "--write" in sys.argv[3:]
work = tempfile.mkdtemp(prefix="kvbench-")


class Rows(list):
    """The result rows (benchmark, ours, peer, ratio, bar, holds); each is
    printed as it is added, so a long run shows its progress."""

    def append(self, r):
        super().append(r)
        print(f"  {r[0]}: {r[1]}  peer {r[2]}  ratio {r[3]}  bar {r[4]}  holds {r[5]}", flush=True)


rows = Rows()
print("running the benchmarks (about a minute)...", flush=True)


def run(cmd, cwd=None):
    """Wall time of one whole process, and its peak RSS in KiB where it
    reports its own (the figure of a forked child would include the parent)."""
    start = time.perf_counter()
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    rss = 0
    for line in p.stderr.splitlines():
        if line.startswith("maxrss_kb "):
            rss = int(line.split()[1])
    return elapsed, rss, p.returncode


def median(cmd, n, cwd=None):
    run(cmd, cwd)  # warm the cache
    results = [run(cmd, cwd) for _ in range(n)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def make_exe(path, size):
    marker = b"KEYBOARD INSTALLATION AREA"
    tail = marker + (1024).to_bytes(2, "little") + bytes(1024)
    with open(path, "wb") as f:
        left = size - 4096
        chunk = os.urandom(1 << 20)
        while left > 0:
            n = min(left, len(chunk))
            f.write(chunk[:n])
            left -= n
        f.write(tail + os.urandom(4096 - len(tail)))


def add(name, ours, peer, unit, bar_ratio=None, bar_abs=None, peer_name=""):
    ratio = ours / peer if peer else None
    if bar_ratio is not None:
        holds = ratio is not None and ratio <= bar_ratio
        bar = f"<= {bar_ratio} x {peer_name}"
    else:
        holds = ours <= bar_abs
        bar = f"<= {bar_abs} {unit}"
    rows.append((name, f"{ours:.3f} {unit}", f"{peer:.3f} {unit} ({peer_name})" if peer else "-",
                 f"{ratio:.2f}" if ratio is not None else "-", bar, "yes" if holds else "NO"))


# 1. Finding the installation area.
big = os.path.join(work, "BIG.EXE")
small = os.path.join(work, "SMALL.EXE")
make_exe(big, 256 << 20)
make_exe(small, 16 << 20)
fm = [os.path.join(build, "bench_findmarker"), big]
ours, rss_big = median(fm, 21)
grep, _ = median(["grep", "-F", "-b", "-o", "-m1", "KEYBOARD INSTALLATION AREA", big], 21)
loop, _ = median([os.path.join(build, "bench_readloop"), big], 21)
_, rss_small = median([os.path.join(build, "bench_findmarker"), small], 5)
add("find area, 256 MiB, vs grep", ours * 1000, grep * 1000, "ms", 0.8, peer_name="grep -F")
add("find area, 256 MiB, vs read loop", ours * 1000, loop * 1000, "ms", 1.5, peer_name="read-only loop")
rows.append(("find area peak memory 16 / 256 MiB", f"{rss_small / 1024:.1f} / {rss_big / 1024:.1f} MiB",
             "-", "-", "independent of size", "yes" if abs(rss_big - rss_small) < 1024 else "NO"))

# 2. Compiling help, against the job's own I/O floor (the source read, a file
# of KV.HLP's size written and replaced as the compile does) and against
# fold: the commands run round by round, in an order that turns each round,
# so that a change of the machine's load falls on all of them alike; the
# figure is the median of the ratios within each round, with their spread.
def interleaved(cmds, rounds):
    names = list(cmds)
    times = {n: [] for n in names}
    rss = {n: 0 for n in names}
    for n in names:
        run_with(*cmds[n])  # warm the cache
    for r in range(rounds):
        k = r % len(names)
        for n in names[k:] + names[:k]:
            t, m, code = run_with(*cmds[n])
            if code != 0:
                sys.exit(f"{n} failed with exit code {code}")
            times[n].append(t)
            rss[n] = max(rss[n], m)
    return times, rss


def quartiles(v):
    v = sorted(v)
    q = statistics.quantiles(v, n=4)
    return statistics.median(v), q[0], q[2], v[0], v[-1]


def add_interleaved(name, ours, peer, peer_name, bar):
    ratios = [a / b for a, b in zip(ours, peer)]
    med, q1, q3, lo, hi = quartiles(ratios)
    ms = lambda t: f"{statistics.median(t) * 1000:.1f} ms"
    rows.append((name, ms(ours), f"{ms(peer)} ({peer_name})",
                 f"{med:.2f} (quartiles {q1:.2f}-{q3:.2f}, range {lo:.2f}-{hi:.2f}, {len(ratios)} rounds)",
                 f"<= {bar} x {peer_name}", "yes" if med <= bar else "NO"))


def run_with(cmd, stdin=None):
    """run, for a command whose input may be a file."""
    if stdin is None:
        return run(cmd)
    start = time.perf_counter()
    with open(stdin, "rb") as f:
        p = subprocess.run(cmd, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, 0, p.returncode


load_before = os.getloadavg()
compilehelp = os.path.join(build, "bench_compilehelp")
# The demo's key list as KV.EXE holds it (marker, 16-bit length, list).
with open(os.path.join(build, "demo/KV.EXE"), "rb") as f:
    exe = f.read()
at = exe.index(b"KEYBOARD INSTALLATION AREA") + 28
keys = os.path.join(work, "keys.bin")
with open(keys, "wb") as f:
    f.write(exe[at:at + 1025])


def help_dirs(size, name):
    d = os.path.join(work, name)
    f = os.path.join(work, name + "-floor")
    os.mkdir(d)
    os.mkdir(f)
    subprocess.run([sys.executable, os.path.join(root, "bench/gen_kvtxt.py"), str(size), os.path.join(d, "KV.TXT")],
                   check=True)
    subprocess.run(["cp", os.path.join(d, "KV.TXT"), f], check=True)
    subprocess.run([compilehelp, d, keys], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return d, f, os.path.getsize(os.path.join(d, "KV.HLP"))


d16, f16, hlp16 = help_dirs(16 << 20, "h16")
times, rss = interleaved({
    "compile": ([compilehelp, d16, keys],),
    "floor": ([compilehelp, "--floor", f16, str(hlp16)],),
    "fold": (["fold", "-s", "-w", "70"], os.path.join(d16, "KV.TXT")),
}, 41)
add_interleaved(f"compile help, 16 MiB (KV.HLP {hlp16 / 1048576:.1f} MiB), vs the job's I/O floor",
                times["compile"], times["floor"], "floor", 1.8)
add_interleaved("compile help, 16 MiB, vs fold", times["compile"], times["fold"], "fold -s -w 70", 0.45)
rss16 = rss["compile"]
d300, f300, hlp300 = help_dirs(300000, "h300")
times, _ = interleaved({
    "compile": ([compilehelp, d300, keys],),
    "floor": ([compilehelp, "--floor", f300, str(hlp300)],),
}, 101)
add_interleaved("compile help, 300 KB, vs the job's I/O floor at that size", times["compile"], times["floor"],
                "floor", 1.3)
d100, _, _ = help_dirs(100 << 20, "h100")
_, rss100 = median([compilehelp, d100, keys], 3)
rows.append(("compile help peak memory 16 / 100 MiB", f"{rss16 / 1024:.1f} / {rss100 / 1024:.1f} MiB", "-", "-",
             "<= 8 MiB", "yes" if max(rss16, rss100) <= 8 * 1024 else "NO"))
load_after = os.getloadavg()
print(f"  load average (1, 5, 15 min) before the help compile: {load_before}, after: {load_after}", flush=True)

# 3 to 6: the real programs in a pseudo-terminal.
out = subprocess.run([os.path.join(build, "bench_tty"), os.path.join(build, "voltkeys"),
                      os.path.join(build, "voltenv"), os.path.join(build, "demo")],
                     capture_output=True, text=True, check=True).stdout
tty = {line.split()[0]: float(line.split()[1]) for line in out.splitlines() if line.strip()}
full = tty["bytes_full_repaint"]
add("bytes: line scrolled in by Down, median of 40", tty["bytes_line_scroll"], tty["less_bytes_line_scroll"],
    "bytes", bar_abs=100, peer_name="less, same terminal")
add("bytes: line scrolled in by Down, most of 40", tty["bytes_line_scroll_max"],
    tty["less_bytes_line_scroll_max"], "bytes", bar_abs=100, peer_name="less, same terminal")
add("bytes: Page down that scrolls", tty["bytes_page_down"], full, "bytes", bar_abs=3000, peer_name="full repaint")
add("bytes: one key during capture", tty["bytes_capture_key"], full, "bytes", bar_abs=100, peer_name="full repaint")
add("Down key to screen, median of 200", tty["keystroke_to_screen_median"], 0, "ms", bar_abs=5)
add("CPU while waiting 5 s in the capture", tty["cpu_5s_capture"], 0, "ms", bar_abs=50)
add("CPU while waiting 5 s in a question", tty["cpu_5s_question"], 0, "ms", bar_abs=50)
add("CPU while voltenv waits 5 s at its menu", tty["cpu_5s_voltenv_menu"], 0, "ms", bar_abs=50)
# Wake-ups while waiting: the context switches of the process over 5 s idle.
for where, what in [("list", "at the assignment screen"), ("capture", "in the key recorder"),
                    ("question", "at a question"), ("voltenv_menu", "at voltenv's menu"),
                    ("less", "of less (the peer)")]:
    add(f"wake-ups in 5 s idle {what}", tty[f"wakeups_5s_{where}"], 0, "", bar_abs=0)
add("peak memory of an update run", tty["update_run_peak_rss"], 0, "MiB", bar_abs=10)

# 7. The input decoder on an overlong control sequence: linear cost.
out = subprocess.run([os.path.join(build, "bench_keydecode")], capture_output=True, text=True, check=True).stdout
dec = {line.split()[0]: float(line.split()[1]) for line in out.splitlines() if line.strip()}
small_ns, big_ns = dec["overlong_100000"], dec["overlong_1600000"]
add("decoder: ESC [ and 1.6 MB of digits, per byte, vs 100 KB", big_ns, small_ns, "ns/byte", 2.0,
    peer_name="100 KB")

header = ("benchmark", "ours", "peer (same run)", "ratio", "bar", "holds")
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(6)]
lines = [" | ".join(str(c).ljust(w) for c, w in zip(r, widths)) for r in [header] + rows]
print()
print("\n".join(lines))

cpu = "unknown"
try:
    with open("/proc/cpuinfo") as f:
        cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
except (OSError, StopIteration):
    pass
md = ["# Benchmark results", "",
      f"Machine: {cpu}, {os.cpu_count()} cores, Linux {platform.release()}; "
      f"run {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} with `bench/run.sh --write`.", "",
      "| " + " | ".join(header) + " |", "|" + "---|" * 6]
md += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
md += ["", f"The keystroke time has a p95 of {tty['keystroke_to_screen_p95']:.2f} ms. "
       f"Load average (1, 5, 15 min) around the help compile: {load_before[0]:.1f} / {load_before[1]:.1f} / "
       f"{load_before[2]:.1f} before, {load_after[0]:.1f} / {load_after[1]:.1f} / {load_after[2]:.1f} after. "
       "Files live in a fresh temporary directory of the run; the marker stands 4 KiB before "
       "the end of the file; the help source is generated by bench/gen_kvtxt.py."]
if write:
    with open(os.path.join(root, "bench/RESULTS.md"), "w") as f:
        f.write("\n".join(md) + "\n")
    print("written: bench/RESULTS.md")
else:
    print("bench/RESULTS.md left as it is (bench/run.sh --write rewrites it)")
subprocess.run(["rm", "-rf", work])
