"""The flood and the trickle as the user's desktop runs them: the built program's window shown on
an X server (Xvfb), the device a process of its own writing into a pty, and beside it, in the same
run, a plain reader process on the same kind of pty (flood_device read: it opens the slave as the
program opens a port, and reads and drops the bytes).

Flood: each shape (80-column lines; no line breaks) several times, the plain reader and the window
one after the other in each round; MB/s from the device's first write to the time the window's
receive pane held the last byte (the program's probe) or the plain reader read it; the window's
lateness, from a 1 ms timer in the window's process (the longest gap between its turns, less 1 ms);
the CPU of the window's process and of its busiest threads.

Trickle: 1 to 64 bytes 100 times a second into the window and, at the same time, into the plain
reader, each from a device of its own; for each the context switches of all its threads
(voluntary and not, /proc/PID/task/*/status) a second and the CPU of one core; for the window also
the time from each byte's write to the first paint of the pane that painted it, and the same
figures for a quiet line afterwards.

   /usr/bin/python3 bench/flood_desktop.py [--megabytes 64] [--rounds 3] [--trickle-runs 5]
       [--trickle-seconds 10] [--only flood|trickle] [--shapes lines,nobreak] [--program PATH]
"""
import argparse
import bisect
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from xsession import XSession, program_copy  # noqa: E402

sys.path.insert(0, here)
from desktop import read_value, spread, uptime, wait_until  # noqa: E402

build = os.path.join(here, "..", "build")
device_program = os.path.join(build, "bench", "flood_device")
program_built = os.path.join(build, "comterm")  # --program names another build's
window_title = "Control Through Serial Port"
ticks = os.sysconf("SC_CLK_TCK")


def threads(pid):
    """Per thread of the process: its name, its context switches and its CPU ticks."""
    found = {}
    task_folder = f"/proc/{pid}/task"
    for tid in os.listdir(task_folder):
        try:
            with open(f"{task_folder}/{tid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            with open(f"{task_folder}/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        switches = int(status["voluntary_ctxt_switches"]) + int(
            status["nonvoluntary_ctxt_switches"])
        name = "main thread" if tid == str(pid) else status["Name"].strip()
        found[tid] = (name, switches, int(fields[11]) + int(fields[12]))
    return found


def difference(before, after):
    """Context switches and CPU ticks of each thread between the two looks (a thread that started
    between them counts from zero)."""
    out = {}
    for tid, (name, switches, cpu) in after.items():
        _, switches0, cpu0 = before.get(tid, (name, 0, 0))
        out[tid] = (name, switches - switches0, cpu - cpu0)
    return out


def holds_open(pid, path):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def start_device(*args):
    device = subprocess.Popen([device_program, *args], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, bufsize=1)
    return device, device.stdout.readline().strip()


class Window:
    """The program in a folder of its own, opening the pty's slave given on its command line."""

    def __init__(self, x, folder, path, lateness_timer):
        self.probe = os.path.join(folder, "probe.txt")
        if os.path.exists(self.probe):
            os.remove(self.probe)
        program = program_copy(program_built, folder)
        with open(program + ".ini", "wb") as f:
            f.write(b"[serial port]\r\nBaud=12\r\nDataBits=4\r\n")
        env = dict(x.env, COMTERM_PROBE=self.probe,
                   COMTERM_PROBE_TIMER="1" if lateness_timer else "0")
        self.x = x
        self.process = subprocess.Popen([program, path], env=env)
        self.window = x.wait_window(window_title)
        wait_until(lambda: holds_open(self.process.pid, path), 20, "the port did not open")
        time.sleep(0.5)  # the window has painted and settled
        self.offset = 0
        self.records = []

    def read_probe(self):
        with open(self.probe) as f:
            f.seek(self.offset)
            text = f.read()
        complete = text.rfind("\n") + 1
        self.offset += len(text[:complete].encode())
        for line in text[:complete].splitlines():
            kind, at, value = line.split()
            self.records.append((kind, int(at), int(value)))

    def held_at(self, length, timeout):
        """The time the receive pane first held the length."""
        deadline = time.monotonic() + timeout
        while True:
            self.read_probe()
            for kind, at, value in self.records:
                if kind == "r" and value >= length:
                    return at
            if time.monotonic() > deadline:
                raise TimeoutError("the window did not take the whole flood")
            time.sleep(0.02)

    def close(self):
        self.x.close_window(self.window)
        self.process.wait(timeout=30)


def cpu_ticks(pid):
    return sum(c for _, _, c in threads(pid).values())


def plain_flood(shape, size):
    writer, path = start_device("write", shape, str(size))
    reader = subprocess.Popen([device_program, "read", path, str(size)], stdout=subprocess.PIPE,
                              text=True, bufsize=1)
    if reader.stdout.readline().strip() != "ready":
        raise RuntimeError("the plain reader did not start")
    before = cpu_ticks(reader.pid), cpu_ticks(writer.pid)
    writer.stdin.write("go\n")
    start = int(read_value(writer, "start"))
    end = int(read_value(reader, "end"))
    after = cpu_ticks(reader.pid), cpu_ticks(writer.pid)
    reader.wait()
    writer.stdin.close()
    writer.wait()
    seconds = (end - start) / 1e6
    return {"rate": size / 1048576 / seconds,
            "cpu": 100 * (after[0] - before[0]) / ticks / seconds,
            "device": 100 * (after[1] - before[1]) / ticks / seconds}


def window_flood(x, folder, shape, size):
    writer, path = start_device("write", shape, str(size))
    window = Window(x, folder, path, lateness_timer=True)
    others = cpu_ticks(writer.pid), cpu_ticks(x.server.pid)
    before = threads(window.process.pid)
    writer.stdin.write("go\n")
    start = int(read_value(writer, "start"))
    end = window.held_at(size, 120)
    after = threads(window.process.pid)
    others = [(b - a) / ticks for a, b in zip(others, (cpu_ticks(writer.pid),
                                                        cpu_ticks(x.server.pid)))]
    seconds = (end - start) / 1e6
    lateness = [value - 1000 for kind, at, value in window.records
                if kind == "l" and start <= at <= end + 100000]
    used = difference(before, after)
    window.close()
    writer.stdin.close()
    writer.wait()
    cpu = sum(c for _, _, c in used.values()) / ticks
    busiest = sorted(used.values(), key=lambda t: -t[2])[:3]
    return {
        "rate": size / 1048576 / seconds,
        "late": max(lateness) / 1000 if lateness else float("nan"),
        "cpu": 100 * cpu / seconds,
        "device": 100 * others[0] / seconds, "server": 100 * others[1] / seconds,
        "threads": ", ".join(f"{name} {100 * c / ticks / seconds:.0f} % {n / seconds:.0f} wake-ups/s"
                             for name, n, c in busiest),
    }


def flood(x, folder, shape, size, rounds):
    plain, window = [], []
    for i in range(rounds):
        p = plain_flood(shape, size)
        plain.append(p["rate"])
        window.append(window_flood(x, folder, shape, size))
        w = window[-1]
        print(f"  {shape} round {i + 1}: plain reader {plain[-1]:.1f} MB/s (its CPU "
              f"{p['cpu']:.0f} %, the device's {p['device']:.0f} %), window "
              f"{w['rate']:.1f} MB/s ({100 * w['rate'] / plain[-1]:.0f} %), window late "
              f"{w['late']:.1f} ms at most, window process CPU {w['cpu']:.0f} % of one core "
              f"({w['threads']}; the device's {w['device']:.0f} %, the X server's "
              f"{w['server']:.0f} %)", flush=True)
    rates = [w["rate"] for w in window]
    ratios = [100 * w["rate"] / p for w, p in zip(window, plain)]
    print(f"flood {shape}, {size / 1048576:.0f} MiB a run, window on Xvfb:\n"
          f"  plain reader MB/s {spread(plain)}\n"
          f"  window MB/s {spread(rates)}\n"
          f"  window as % of the plain reader of its round {spread(ratios, ' %', 0)}; "
          f"median over median {100 * statistics.median(rates) / statistics.median(plain):.0f} %\n"
          f"  window's longest lateness of a 1 ms timer {spread([w['late'] for w in window], ' ms')}"
          f"\n  window process CPU {spread([w['cpu'] for w in window], ' %', 0)} of one core",
          flush=True)


def byte_delays(stamps_path, paints):
    """The delay of each byte from its write to the first paint that painted it, in ms."""
    times, highest = [], []
    top = -1
    for at, value in paints:
        top = max(top, value)
        times.append(at)
        highest.append(top)
    delays = []
    offset = 0
    with open(stamps_path) as f:
        for line in f:
            at, size = map(int, line.split())
            for byte in range(offset, offset + size):
                i = bisect.bisect_left(highest, byte + 1)
                if i < len(times):
                    delays.append((times[i] - at) / 1000)
            offset += size
    return delays, offset


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def trickle_run(x, folder, seconds):
    stamps = os.path.join(folder, "stamps.txt")
    writer, path = start_device("trickle", str(seconds), stamps)
    plain_writer, plain_path = start_device("trickle", str(seconds), os.path.join(folder, "x"))
    reader = subprocess.Popen([device_program, "read", plain_path, "0"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, bufsize=1)
    if reader.stdout.readline().strip() != "ready":
        raise RuntimeError("the plain reader did not start")
    window = Window(x, folder, path, lateness_timer=False)
    pids = {"window": window.process.pid, "plain": reader.pid}
    before = {k: threads(p) for k, p in pids.items()}
    clock = time.monotonic()
    writer.stdin.write("go\n")
    plain_writer.stdin.write("go\n")
    read_value(writer, "end")
    read_value(plain_writer, "end")
    elapsed = time.monotonic() - clock
    after = {k: threads(p) for k, p in pids.items()}
    time.sleep(0.2)  # the last bytes are painted
    quiet_before = threads(pids["window"])
    time.sleep(2)
    quiet_after = threads(pids["window"])
    window.read_probe()
    paints = [(at, value) for kind, at, value in window.records if kind == "p"]
    delays, total = byte_delays(stamps, paints)
    out = {}
    for k in pids:
        used = difference(before[k], after[k])
        out[k] = (sum(s for _, s, _ in used.values()) / elapsed,
                  100 * sum(c for _, _, c in used.values()) / ticks / elapsed, used)
    quiet = difference(quiet_before, quiet_after)
    window.close()
    reader.stdin.close()
    reader.wait()
    for w in (writer, plain_writer):
        w.stdin.close()
        w.wait()
    return {
        "wakeups": out["window"][0], "cpu": out["window"][1],
        "by_thread": ", ".join(f"{name} {s / elapsed:.0f}" for name, s, _ in
                               sorted(out["window"][2].values(), key=lambda t: -t[1]) if s),
        "plain_wakeups": out["plain"][0], "plain_cpu": out["plain"][1],
        "median": statistics.median(delays), "p99": percentile(delays, 0.99),
        "longest": max(delays), "painted": len(delays), "written": total,
        "quiet_wakeups": sum(s for _, s, _ in quiet.values()) / 2,
        "quiet_cpu": 100 * sum(c for _, _, c in quiet.values()) / ticks / 2,
    }


def trickle(x, folder, runs, seconds):
    results = []
    for i in range(runs):
        r = trickle_run(x, folder, seconds)
        results.append(r)
        print(f"  trickle run {i + 1}: window {r['wakeups']:.0f} wake-ups/s ({r['by_thread']}), "
              f"CPU {r['cpu']:.2f} %; plain reader {r['plain_wakeups']:.0f} wake-ups/s, CPU "
              f"{r['plain_cpu']:.2f} %; write to paint median {r['median']:.1f} ms, 99th "
              f"percentile {r['p99']:.1f} ms, longest {r['longest']:.1f} ms "
              f"({r['painted']} of {r['written']} bytes painted); quiet line "
              f"{r['quiet_wakeups']:.1f} wake-ups/s, CPU {r['quiet_cpu']:.2f} %", flush=True)
    def figure(key, unit, digits=1):
        return spread([r[key] for r in results], unit, digits)
    print(f"trickle, 1-64 bytes 100 times a second at 115200 baud, {seconds} s a run, window on "
          f"Xvfb:\n"
          f"  window wake-ups a second, all threads {figure('wakeups', '', 0)}\n"
          f"  plain reader wake-ups a second {figure('plain_wakeups', '', 0)}\n"
          f"  window CPU of one core {figure('cpu', ' %', 2)}; plain reader "
          f"{figure('plain_cpu', ' %', 2)}\n"
          f"  write to paint: median of the runs' medians {figure('median', ' ms')}; 99th "
          f"percentile {figure('p99', ' ms')}; longest {figure('longest', ' ms')}\n"
          f"  quiet line: window wake-ups a second {figure('quiet_wakeups', '', 1)}, CPU "
          f"{figure('quiet_cpu', ' %', 2)}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--megabytes", type=int, default=64)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--trickle-runs", type=int, default=5)
    parser.add_argument("--trickle-seconds", type=float, default=10)
    parser.add_argument("--only", choices=["flood", "trickle"])
    parser.add_argument("--shapes", default="lines,nobreak")
    parser.add_argument("--program", help="another build of the program, to compare")
    options = parser.parse_args()
    if options.program:
        global program_built
        program_built = os.path.abspath(options.program)
    print("uptime:", uptime(), flush=True)
    with tempfile.TemporaryDirectory() as folder, XSession() as x:
        if options.only != "trickle":
            for shape in options.shapes.split(","):
                flood(x, folder, shape, options.megabytes << 20, options.rounds)
        if options.only != "flood":
            trickle(x, folder, options.trickle_runs, options.trickle_seconds)
    print("uptime:", uptime(), flush=True)


if __name__ == "__main__":
    main()
