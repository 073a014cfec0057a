"""What the benchmarks that run the window on Xvfb share: the figures' form, waiting, and the
device processes' answers."""
import statistics
import subprocess
import time


def spread(values, unit="", digits=1):
    """The median with the lowest and highest beside it."""
    if not values:
        return "none"
    f = f"%.{digits}f"
    return (f"median {f % statistics.median(values)}{unit} "
            f"(spread {f % min(values)}-{f % max(values)}{unit}, n={len(values)})")


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.02)


def read_value(process, word):
    """The value of a device's answer line `word value`."""
    line = process.stdout.readline().split()
    if len(line) != 2 or line[0] != word:
        raise RuntimeError(f"expected {word}, got {line}")
    return line[1]
