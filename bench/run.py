#!/usr/bin/env python3
"""Runs the benchmarks and prints, for each, our figure, the peer's figure
measured in the same run and their ratio, each line as soon as it is
measured, then the table; with --write also writes bench/RESULTS.md."""
import os, platform, statistics, subprocess, sys, tempfile, time

# base: the build before the present work (bench/run.sh makes it), which
# the help compile, the conflict check and the import are measured against.
# import_base: the last build whose import read the help source twice.
root, build, base, import_base = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
base_name = os.environ.get("KV_BENCH_BASE", "the build before")
import_base_name = os.environ.get("KV_BENCH_IMPORT_BASE", "the build before the one pass")
write = "--write" in sys.argv[5:]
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
    """bar None: the figure only, with no bar to hold."""
    ratios = [a / b for a, b in zip(ours, peer)]
    med, q1, q3, lo, hi = quartiles(ratios)
    ms = lambda t: f"{statistics.median(t) * 1000:.1f} ms"
    rows.append((name, ms(ours), f"{ms(peer)} ({peer_name})",
                 f"{med:.2f} (quartiles {q1:.2f}-{q3:.2f}, range {lo:.2f}-{hi:.2f}, {len(ratios)} rounds)",
                 f"<= {bar} x {peer_name}" if bar is not None else "-",
                 ("yes" if med <= bar else "NO") if bar is not None else "-"))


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


basehelp = os.path.join(base, "bench_compilehelp")


def help_dirs(size, name):
    """The source in three directories: for our compile, the build before's
    and the floor; and the size of the help file."""
    d = os.path.join(work, name)
    os.mkdir(d)
    subprocess.run([sys.executable, os.path.join(root, "bench/gen_kvtxt.py"), str(size), os.path.join(d, "KV.TXT")],
                   check=True)
    for other in ("-before", "-floor"):
        os.mkdir(d + other)
        subprocess.run(["cp", os.path.join(d, "KV.TXT"), d + other], check=True)
    subprocess.run([compilehelp, d, keys], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return d, d + "-before", d + "-floor", os.path.getsize(os.path.join(d, "KV.HLP"))


loads = {}  # the load average (1, 5, 15 min) before and after each part
peak = {}   # our compile's peak memory by the size of its source
for label, size, rounds, bar in [("256 MiB", 256 << 20, 11, 1.3), ("16 MiB", 16 << 20, 41, 1.25),
                                 ("300 KB", 300000, 101, 1.15)]:
    d, before, floor, hlp = help_dirs(size, "h" + label.replace(" ", ""))
    cmds = {
        "compile": ([compilehelp, d, keys],),
        "before": ([basehelp, before, keys],),
        "floor": ([compilehelp, "--floor", floor, str(hlp)],),
    }
    if label == "16 MiB":
        cmds["fold"] = (["fold", "-s", "-w", "70"], os.path.join(d, "KV.TXT"))
    load = os.getloadavg()
    times, rss = interleaved(cmds, rounds)
    loads["compile " + label] = (load, os.getloadavg())
    peak[label] = rss["compile"]
    add_interleaved(f"compile help, {label} (KV.HLP {hlp / 1048576:.1f} MiB), vs the job's I/O floor",
                    times["compile"], times["floor"], "floor", bar)
    add_interleaved(f"compile help, {label}, vs the build before", times["compile"], times["before"],
                    "build before", None)
    add_interleaved(f"compile help, {label}, the build before vs the floor", times["before"], times["floor"],
                    "floor", None)
    if label == "16 MiB":
        add_interleaved("compile help, 16 MiB, vs fold", times["compile"], times["fold"], "fold -s -w 70", 0.45)
    if label == "256 MiB":
        # How the compile scales with its threads, on the same source.
        load = os.getloadavg()
        counts = [1, 2, 4, 6, 8, 12]
        wtimes, _ = interleaved({w: ([compilehelp, d, keys, str(w)],) for w in counts}, 5)
        loads["compile 256 MiB, workers"] = (load, os.getloadavg())
        rows.append(("compile help, 256 MiB, with " + " / ".join(map(str, counts)) + " threads",
                     " / ".join(f"{statistics.median(wtimes[w]) * 1000:.0f}" for w in counts) + " ms", "-", "-",
                     "-", "-"))
    subprocess.run(["rm", "-rf", d, before, floor])
d100, _, _, _ = help_dirs(100 << 20, "h100")
_, peak["100 MiB"] = median([compilehelp, d100, keys], 3)
rows.append(("compile help peak memory 300 KB / 16 / 100 / 256 MiB",
             " / ".join(f"{peak[k] / 1024:.1f}" for k in ("300 KB", "16 MiB", "100 MiB", "256 MiB")) + " MiB", "-",
             "-", "<= 8 MiB", "yes" if max(peak.values()) <= 8 * 1024 else "NO"))
load_before, load_after = loads["compile 256 MiB"][0], loads["compile 300 KB"][1]
print(f"  load average (1, 5, 15 min) before the help compile: {load_before}, after: {load_after}", flush=True)

# 3 to 6: the real programs in a pseudo-terminal, ours and the build
# before's, one after the other in the same terminal emulator.
def bench_tty(programs):
    out = subprocess.run([os.path.join(build, "bench_tty"), os.path.join(programs, "voltkeys"),
                          os.path.join(programs, "voltenv"), os.path.join(build, "demo")],
                         capture_output=True, text=True, check=True).stdout
    return {line.split()[0]: float(line.split()[1]) for line in out.splitlines() if line.strip()}


load = os.getloadavg()
tty = bench_tty(build)
before = bench_tty(base)
loads["programs in a terminal"] = (load, os.getloadavg())
full = tty["bytes_full_repaint"]
add("bytes: line scrolled in by Down, median of 40", tty["bytes_line_scroll"], tty["less_bytes_line_scroll"],
    "bytes", bar_abs=100, peer_name="less, same terminal")
add("bytes: line scrolled in by Down, median of 40, vs the build before", tty["bytes_line_scroll"],
    before["bytes_line_scroll"], "bytes", bar_abs=100, peer_name=base_name)
add("bytes: line scrolled in by Down, most of 40", tty["bytes_line_scroll_max"],
    tty["less_bytes_line_scroll_max"], "bytes", bar_abs=100, peer_name="less, same terminal")
add("bytes: Page down that scrolls", tty["bytes_page_down"], before["bytes_page_down"], "bytes", bar_abs=3000,
    peer_name=base_name)
add("bytes: whole screen", tty["bytes_full_repaint"], before["bytes_full_repaint"], "bytes", bar_abs=3000,
    peer_name=base_name)
add("bytes: one key during capture", tty["bytes_capture_key"], before["bytes_capture_key"], "bytes", bar_abs=100,
    peer_name=base_name)
add("Down key to screen, median of 200", tty["keystroke_to_screen_median"], 0, "ms", bar_abs=5)
add("CPU while waiting 5 s in the capture", tty["cpu_5s_capture"], 0, "ms", bar_abs=50)
add("CPU while waiting 5 s in a question", tty["cpu_5s_question"], 0, "ms", bar_abs=50)
add("CPU while voltenv waits 5 s at its menu", tty["cpu_5s_voltenv_menu"], 0, "ms", bar_abs=50)
# Wake-ups while waiting: the context switches of the process over 5 s idle.
for where, what in [("list", "at the assignment screen"), ("capture", "in the key recorder"),
                    ("question", "at a question"), ("voltenv_menu", "at voltenv's menu")]:
    add(f"wake-ups in 5 s idle {what}", tty[f"wakeups_5s_{where}"], before[f"wakeups_5s_{where}"], "",
        bar_abs=0, peer_name=base_name)
add("wake-ups in 5 s idle, less (the peer)", tty["wakeups_5s_less"], 0, "", bar_abs=0)
add("peak memory of an update run", tty["update_run_peak_rss"], 0, "MiB", bar_abs=10)

# 7. The input decoder on an overlong control sequence: linear cost.
out = subprocess.run([os.path.join(build, "bench_keydecode")], capture_output=True, text=True, check=True).stdout
dec = {line.split()[0]: float(line.split()[1]) for line in out.splitlines() if line.strip()}
small_ns, big_ns = dec["overlong_100000"], dec["overlong_1600000"]
add("decoder: ESC [ and 1.6 MB of digits, per byte, vs 100 KB", big_ns, small_ns, "ns/byte", 2.0,
    peer_name="100 KB")

# 8. The conflict check: its own time is that of --check beyond --list on
# the same files, ours and the build before's, all four interleaved; the
# figure compares the medians of the two own times.
voltkeys = os.path.join(build, "voltkeys")
base_voltkeys = os.path.join(base, "voltkeys")


def run_any(cmd, cwd):
    """Wall time of a run whose exit code tells what it found, and its output."""
    start = time.perf_counter()
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, p.stdout


def check_own_time(name, d, rounds, bar):
    cmds = {"check": [voltkeys, "--check"], "list": [voltkeys, "--list"],
            "before check": [base_voltkeys, "--check"], "before list": [base_voltkeys, "--list"]}
    names = list(cmds)
    times = {n: [] for n in names}
    outs = {n: run_any(cmds[n], d)[1] for n in names}
    load = os.getloadavg()
    for r in range(rounds):
        k = r % len(names)
        for n in names[k:] + names[:k]:
            times[n].append(run_any(cmds[n], d)[0])
    loads[name] = (load, os.getloadavg())
    ours = [a - b for a, b in zip(times["check"], times["list"])]
    before = [a - b for a, b in zip(times["before check"], times["before list"])]
    mo, q1o, q3o, _, _ = quartiles(ours)
    mb, q1b, q3b, _, _ = quartiles(before)
    same = "same output" if outs["check"] == outs["before check"] else "OUTPUT DIFFERS"
    rows.append((name, f"{mo * 1000:.2f} ms (quartiles {q1o * 1000:.2f}-{q3o * 1000:.2f})",
                 f"{mb * 1000:.2f} ms (quartiles {q1b * 1000:.2f}-{q3b * 1000:.2f}) (build before)",
                 f"{mo / mb:.2f} ({rounds} rounds, {same}; --check {statistics.median(times['check']) * 1000:.2f}"
                 f" / {statistics.median(times['before check']) * 1000:.2f} ms)",
                 f"<= {bar} x build before", "yes" if mo / mb <= bar and same == "same output" else "NO"))


demo = os.path.join(build, "demo")
check_own_time("conflict check's own time (--check beyond --list), demo", demo, 201, 0.6)
# A map of 180 two-byte sequences after five prefix keys, each of which
# collides with its prefix: the demo's KV.EXE with that key list.
gen = os.path.join(work, "prefixmap")
os.mkdir(gen)
with open(os.path.join(demo, "KV.EXE"), "rb") as f:
    exe = bytearray(f.read())
at = exe.index(b"KEYBOARD INSTALLATION AREA") + 28
prefixes = [0x0B, 0x11, 0x0F, 0x0E, 0x15]
listing = b"".join(bytes([1, p, code]) for code, p in enumerate(prefixes))
letters = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
listing += b"".join(bytes([2, prefixes[i // 36], letters[i % 36], 5 + i]) for i in range(180))
exe[at:at + 1025] = (listing + bytes(1025 - len(listing)))[:1025]
with open(os.path.join(gen, "KV.EXE"), "wb") as f:
    f.write(exe)
check_own_time("conflict check's own time, 180 two-byte sequences after 5 prefix keys", gen, 201, 0.5)

# 9. A one-change import on the demo with a help source of 300 KB: ours,
# the build before's and the floor of the import's own writes (key file,
# KV.EXE's area, KV.HLP of the size ours writes), interleaved; two maps
# taken in turn, so that every import changes one command.  Also the last
# build whose import read KV.TXT twice (a check pass, then the compile):
# the file checks and the directory flushes that came since the build
# before are in it as in ours.
imp = {}
for n in ("ours", "before", "two passes", "floor"):
    imp[n] = os.path.join(work, "import-" + n)
    os.mkdir(imp[n])
    subprocess.run(["cp", os.path.join(demo, "KV.EXE"), imp[n]], check=True)
    subprocess.run([sys.executable, os.path.join(root, "bench/gen_kvtxt.py"), "300000",
                    os.path.join(imp[n], "KV.TXT")], check=True)
    for m, key in (("a.txt", "<F5>"), ("b.txt", "<F9>")):
        with open(os.path.join(imp[n], m), "w") as f:
            f.write(f"Character left = <Lft> {key}\n")
subprocess.run([voltkeys, "--import", "a.txt", "-q"], cwd=imp["ours"], check=True)
hlp_import = os.path.getsize(os.path.join(imp["ours"], "KV.HLP"))
load = os.getloadavg()
itimes = {n: [] for n in imp}
for r in range(61):
    m = "b.txt" if r % 2 == 0 else "a.txt"
    cmds = {"ours": [voltkeys, "--import", m, "-q"], "before": [base_voltkeys, "--import", m, "-q"],
            "two passes": [os.path.join(import_base, "voltkeys"), "--import", m, "-q"],
            "floor": [compilehelp, "--floor-update", imp["floor"], str(hlp_import)]}
    names = list(cmds)
    k = r % len(names)
    for n in names[k:] + names[:k]:
        start = time.perf_counter()
        p = subprocess.run(cmds[n], cwd=imp[n], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        itimes[n].append(time.perf_counter() - start)
        if p.returncode != 0:
            sys.exit(f"import {n} failed with exit code {p.returncode}: {p.stderr}")
loads["import"] = (load, os.getloadavg())
add_interleaved("--import of 1 change, demo with a 300 KB KV.TXT, vs the build before", itimes["ours"],
                itimes["before"], "build before", 0.8)
add_interleaved("--import of 1 change, vs the floor of its own writes", itimes["ours"], itimes["floor"],
                "floor of its writes", 2.0)
add_interleaved(f"--import of 1 change, vs {import_base_name}, the last build with two passes over KV.TXT",
                itimes["ours"], itimes["two passes"], import_base_name, None)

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
       "Wake-ups are the context switches of the waiting process (/proc/PID/status). "
       "Files live in a fresh temporary directory of the run; the marker stands 4 KiB before "
       "the end of the file; the help source is generated by bench/gen_kvtxt.py. The build before is "
       f"{base_name}, built as ours is. Ratios are medians of the ratios within each round, the order "
       "of the commands turning from round to round.", "",
       f"The import is also measured against {import_base_name}, the last build that read KV.TXT twice. "
       "Since the build before, an update flushes the directory after each file it replaces (five flushes "
       "where the build before has three) and looks at what each output holds before it writes; the floor of "
       "the import's writes has the same flushes, the build before has neither.", "",
       "The machine was shared with other work during the run (the load averages below): every comparison "
       "is interleaved round by round, so that a change of the load falls on both sides alike, and the "
       "quartiles show the spread.", "",
       "Load average (1, 5, 15 min) before and after each interleaved part:", ""]
fmt = lambda l: " / ".join(f"{x:.1f}" for x in l)
md += [f"- {part}: {fmt(b)} before, {fmt(a)} after" for part, (b, a) in loads.items()]
if write:
    with open(os.path.join(root, "bench/RESULTS.md"), "w") as f:
        f.write("\n".join(md) + "\n")
    print("written: bench/RESULTS.md")
else:
    print("bench/RESULTS.md left as it is (bench/run.sh --write rewrites it)")
subprocess.run(["rm", "-rf", work])
