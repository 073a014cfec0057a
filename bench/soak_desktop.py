"""The soak as the user's desktop runs it: the built program's window shown on an X server (Xvfb),
the device a process of its own (flood_device soak) writing gigabytes of numbered 80-column lines
into a pty at full speed, the window opening the pty's slave given on its command line. Then, with
real X events (XTest) on the window, as a user works it:

- the rate, and the anonymous resident memory (RssAnon of /proc/PID/status) of the window's
  process as the flood goes, its highest and at the end; the history files it holds open;
- scrolling to the top (a drag of the receive pane's scroll-bar handle to the top), a find of a
  text that only the first MB holds (Ctrl+F, the text typed, Enter) and a switch to the hex view
  (ViewOptions, "Hex Receive Display"): for each, the time from the event to the first paint of the
  pane (the program's probe) and to the first change of the pane's pixels on the X server
  (polled), and the longest lateness of a 1 ms timer in the window's process meanwhile; median
  and spread over the repeats;
- Save Received Data (SaveData, "Save Received Data", the path typed into the save dialog): the
  saved file's SHA-256 beside the one of what the device wrote, and how long the save took;
- the history files: held by the process (unnamed, in $XDG_CACHE_HOME/comterm) while it runs;
  after the window's close, and in a second run after kill -9, the folder holds no file and no
  process holds one.

   /usr/bin/python3 bench/soak_desktop.py [--gigabytes 10] [--repeats 5] [--kill-gigabytes 1]
       [--program PATH]
"""
import argparse
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK
from Xlib.ext import xtest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from xsession import XSession, program_copy  # noqa: E402

sys.path.insert(0, here)
from desktop import read_value, spread, uptime, wait_until  # noqa: E402

build = os.path.join(here, "..", "build")
device_program = os.path.join(build, "bench", "flood_device")
program_built = os.path.join(build, "comterm")
window_title = "Control Through Serial Port"
mark = "SOAK-FIRST-MB-MARK"  # line 5000 of the device's lines holds it, no other line


def now_us():
    return time.time_ns() // 1000


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def history_files(pid, folder):
    """The descriptors of the process that lead to files in the history folder: (fd, target,
    bytes on disk)."""
    found = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            if target.startswith(folder + "/"):
                found.append((fd, target, os.stat(f"/proc/{pid}/fd/{fd}").st_blocks * 512))
        except OSError:
            pass
    return found


def holders(folder):
    """Every process that holds a descriptor or a mapping of a file in the folder."""
    held = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(folder + "/"):
                        held.append(f"{pid} fd {fd}")
                except OSError:
                    pass
            with open(f"/proc/{pid}/maps") as f:
                if any(folder + "/" in line for line in f):
                    held.append(f"{pid} mapping")
        except OSError:
            pass
    return held


def folder_files(folder):
    if not os.path.isdir(folder):
        return []
    return sorted(os.listdir(folder))


class Soak:
    """One run: the device, the window and its probe."""

    def __init__(self, x, folder, size):
        self.x = x
        self.d = x.display
        self.size = size
        self.cache = os.path.join(folder, "cache")
        self.history = os.path.join(self.cache, "comterm")
        self.probe = os.path.join(folder, "probe.txt")
        if os.path.exists(self.probe):
            os.remove(self.probe)
        self.device = subprocess.Popen([device_program, "soak", str(size)], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True, bufsize=1)
        self.path = self.device.stdout.readline().strip()
        program = program_copy(program_built, folder)
        with open(program + ".ini", "wb") as f:
            f.write(b"[serial port]\r\nBaud=12\r\nDataBits=4\r\n")
        env = dict(x.env, COMTERM_PROBE=self.probe, COMTERM_PROBE_TIMER="1",
                   XDG_CACHE_HOME=self.cache)
        self.process = subprocess.Popen([program, self.path], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        self.window = x.wait_window(window_title)
        wait_until(lambda: any(os.path.realpath(self.path) == t for _, t, _ in
                               self.fds()), 20, "the port did not open")
        time.sleep(0.5)
        geometry = self.d.create_resource_object("window", self.window).get_geometry()
        origin = self.d.screen().root.translate_coords(
            self.d.create_resource_object("window", self.window), 0, 0)
        self.left, self.top = origin.x, origin.y
        self.width, self.height = geometry.width, geometry.height
        self.offset = 0
        self.records = []
        self.sha256 = None

    def fds(self):
        out = []
        for fd in os.listdir(f"/proc/{self.pid}/fd"):
            try:
                out.append((fd, os.readlink(f"/proc/{self.pid}/fd/{fd}"), 0))
            except OSError:
                pass
        return out

    # The probe's records: ("r", time, length), ("p", time, highest offset painted),
    # ("l", time, longest gap of the 1 ms timer in the last 100 ms, in microseconds).
    def read_probe(self):
        with open(self.probe) as f:
            f.seek(self.offset)
            text = f.read()
        complete = text.rfind("\n") + 1
        self.offset += len(text[:complete].encode())
        for line in text[:complete].splitlines():
            kind, at, value = line.split()
            self.records.append((kind, int(at), int(value)))

    def held(self):
        for kind, _, value in reversed(self.records):
            if kind == "r":
                return value
        return 0

    def grab(self, x, y, w, h):
        return self.d.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data

    # XTest input, each followed by a sync so that the server has it when the call returns.
    def move(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.sync()

    def button(self, down):
        xtest.fake_input(self.d, X.ButtonPress if down else X.ButtonRelease, 1)
        self.d.sync()

    def click(self, x, y):
        self.move(x, y)
        self.button(True)
        self.button(False)

    def key(self, name, *modifiers):
        """Types the key with the modifiers held; the time before its events went out."""
        sent = now_us()
        codes = [self.d.keysym_to_keycode(XK.string_to_keysym(m)) for m in modifiers]
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        for c in codes:
            xtest.fake_input(self.d, X.KeyPress, c)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        for c in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, c)
        self.d.sync()
        return sent

    def type(self, text):
        for ch in text:
            name = {"-": "minus", "/": "slash", ".": "period", "_": "underscore"}.get(ch, ch)
            shifted = ch.isupper() or ch == "_"
            if shifted:
                self.key(name, "Shift_L")
            else:
                self.key(name)
            time.sleep(0.01)


def measure(soak, action, region, timeout=60):
    """Runs the action (which returns the time its last event reached the server) and gives the
    milliseconds to the first paint of the pane (the probe), to the first change of the region's
    pixels, and the longest lateness of the 1 ms timer from the event to the change."""
    x, y, w, h = region
    before = soak.grab(x, y, w, h)
    soak.read_probe()
    seen = len(soak.records)
    sent = action()
    deadline = time.monotonic() + timeout
    changed = None
    while time.monotonic() < deadline:
        if soak.grab(x, y, w, h) != before:
            changed = now_us()
            break
        time.sleep(0.001)
    time.sleep(0.25)  # the lateness records of the time around it
    soak.read_probe()
    new = soak.records[seen:]
    paints = [(at, v) for kind, at, v in new if kind == "p" and at >= sent]
    end = changed if changed is not None else now_us()
    late = [v - 1000 for kind, at, v in new if kind == "l" and sent <= at <= end + 100000]
    return {
        "paint": (paints[0][0] - sent) / 1000 if paints else float("nan"),
        "painted": paints[0][1] if paints else -1,
        "screen": (changed - sent) / 1000 if changed is not None else float("inf"),
        "late": max(late) / 1000 if late else 0.0,
    }


class Pane:
    """Where the receive pane's text and its scroll bar are on the screen, found in the window's
    pixels: the pane takes the right half of the window below the caption strip, its bar is its
    right edge, its frame one colour all round."""

    def __init__(self, soak):
        self.soak = soak
        w, h = soak.width, soak.height
        image = soak.grab(soak.left, soak.top, w, h)

        def pixel(px, py):
            i = 4 * (py * w + px)
            return image[i:i + 3]
        bar = w - 8
        # Up the bar's column from the groove: the first pixel of the frame's colour is the
        # pane's top edge. The frame's colour is the one at the pane's bottom edge.
        frame = pixel(bar, h - 1)
        y = h - 40
        while y > 0 and pixel(bar, y) != frame:
            y -= 1
        self.text_top = soak.top + y + 1
        x = w // 2 - 10
        row = y + 40
        last = x
        for px in range(x, x + 20):
            if pixel(px, row) == frame:
                last = px
        self.text_left = soak.left + last + 1
        self.bar_x = soak.left + bar
        self.text_right = soak.left + w - 17
        self.text_bottom = soak.top + h - 2

    def text_region(self, from_x=None):
        left = from_x if from_x is not None else self.text_left
        return (left, self.text_top, self.text_right - left, self.text_bottom - self.text_top)

    def handle(self):
        """The scroll bar's handle: the top and bottom row of the stretch between the arrows whose
        pixels differ from the groove's."""
        s = self.soak
        top, bottom = self.text_top + 16, self.text_bottom - 16
        column = s.grab(self.bar_x, top, 1, bottom - top)
        rows = [column[4 * i:4 * i + 3] for i in range(bottom - top)]
        groove = statistics.mode(rows)
        inside = [i for i, r in enumerate(rows) if r != groove]
        if not inside:
            return (top + bottom) // 2, (top + bottom) // 2
        return top + inside[0], top + inside[-1]

    def drag_handle_to(self, to_top):
        """Drags the handle to the top or the bottom of the bar; the time before the last motion
        went out."""
        s = self.soak
        first, last = self.handle()
        grip = (first + last) // 2
        s.move(self.bar_x, grip)
        s.button(True)
        time.sleep(0.05)
        s.move(self.bar_x, grip + (-1 if to_top else 1) * 4)
        time.sleep(0.05)
        sent = now_us()
        s.move(self.bar_x, 0 if to_top else s.d.screen().height_in_pixels - 1)
        s.button(False)
        return sent


# Where the menu titles stand in the window, from its left edge: SaveData, ViewOptions.
SAVE_DATA_X, VIEW_OPTIONS_X = 34, 181


def menu_entry(soak, menu_x, entries_down):
    """Opens a menu of the menu bar and takes the entry the given number of entries down (with
    Down and Return): the time before the Return went out."""
    soak.click(soak.left + menu_x, soak.top + 8)
    time.sleep(0.4)
    for _ in range(entries_down + 1):
        soak.key("Down")
        time.sleep(0.05)
    return soak.key("Return")


def flood(x, folder, size, repeats):
    print(f"soak of {size / 1e9:.1f} GB of numbered 80-column lines, the window on Xvfb", flush=True)
    soak = Soak(x, folder, size)
    soak.device.stdin.write("go\n")
    start = int(read_value(soak.device, "start"))
    highest_anon = 0
    samples = []
    files_seen = []
    next_print = time.monotonic() + 10
    while True:
        soak.read_probe()
        anon = status_kb(soak.pid, "RssAnon")
        highest_anon = max(highest_anon, anon)
        samples.append(anon)
        held = soak.held()
        files = history_files(soak.pid, soak.history)
        if files:
            files_seen = files
        if time.monotonic() > next_print:
            next_print += 10
            print(f"  {held / 1e9:.2f} GB held, RssAnon {anon / 1024:.0f} MB, "
                  f"{len(files)} history files with {sum(b for *_, b in files) / 1e9:.2f} GB on disk",
                  flush=True)
        if held >= size:
            break
        time.sleep(0.5)
    end = [at for kind, at, v in soak.records if kind == "r" and v >= size][0]
    rate = size / 1e6 / ((end - start) / 1e6)
    flood_late = [v - 1000 for kind, at, v in soak.records if kind == "l" and start <= at <= end]
    read_value(soak.device, "end")
    soak.sha256 = read_value(soak.device, "sha256")
    time.sleep(1)
    anon_end = status_kb(soak.pid, "RssAnon")
    print(f"  rate {rate:.1f} MB/s from the device's first write to the pane holding the last "
          f"byte; window late at most {max(flood_late) / 1000:.1f} ms during the flood "
          f"(median of its 100 ms spells {statistics.median(flood_late) / 1000:.2f} ms)\n"
          f"  RssAnon highest {highest_anon / 1024:.0f} MB, at the end {anon_end / 1024:.0f} MB "
          f"(VmRSS {status_kb(soak.pid, 'VmRSS') / 1024:.0f} MB); {len(files_seen)} history "
          f"files held: {', '.join(t for _, t, _ in files_seen)}; "
          f"{sum(b for *_, b in history_files(soak.pid, soak.history)) / 1e9:.2f} GB on disk; "
          f"the folder lists {folder_files(soak.history)}", flush=True)

    pane = Pane(soak)
    print(f"  the receive pane's text at {pane.text_region()}, its bar's handle at "
          f"{pane.handle()}", flush=True)
    top, hexes, back, finds = [], [], [], []
    for i in range(repeats):
        # The view at the end, as the flood left it; the handle dragged to the top.
        pane.drag_handle_to(False)
        time.sleep(0.5)
        top.append(measure(soak, lambda: pane.drag_handle_to(True), pane.text_region()))
        time.sleep(0.3)
        # The hex view and back, from the menu. The popup covers the pane's left part, and the
        # hex view's horizontal bar comes and goes at its bottom: the pixels looked at are the
        # rows right of the popup, above the bar.
        left = pane.text_left + (pane.text_right - pane.text_left) // 2
        region = (left, pane.text_top, pane.text_right - left, pane.text_bottom - pane.text_top - 18)
        hexes.append(measure(soak, lambda: menu_entry(soak, VIEW_OPTIONS_X, 2), region))
        time.sleep(0.3)
        back.append(measure(soak, lambda: menu_entry(soak, VIEW_OPTIONS_X, 2), region))
        time.sleep(0.3)
        # Back at the end, the caret put on the last row with a click; then the find.
        pane.drag_handle_to(False)
        time.sleep(0.3)
        soak.click(pane.text_left + 20, pane.text_bottom - 8)
        time.sleep(0.3)
        soak.key("f", "Control_L")
        x.wait_window("Find Received Text")
        time.sleep(0.3)
        soak.type(mark)
        finds.append(measure(soak, lambda: soak.key("Return"), pane.text_region()))
        time.sleep(0.3)
        soak.key("Escape")
        wait_until(lambda: not x.visible_windows("Find Received Text"), 10, "find stays")
        time.sleep(0.3)
        print(f"  repeat {i + 1}: to the top {top[-1]}, hex {hexes[-1]}, back {back[-1]}, "
              f"find {finds[-1]}", flush=True)

    # The first paints show what was asked for: the top (its last row within the first lines),
    # the match's line (in the first MB).
    wrong = [v for v in top if not 0 <= v["painted"] < 16384]
    wrong += [v for v in finds if not 300000 <= v["painted"] < 1000000]
    if wrong:
        print(f"  WRONG: a first paint that did not show what was asked for: {wrong}", flush=True)

    def figures(what, values):
        print(f"  {what}: to the pane's first paint {spread([v['paint'] for v in values], ' ms', 2)}"
              f"; to the screen's change {spread([v['screen'] for v in values], ' ms', 2)}; "
              f"longest lateness meanwhile {spread([v['late'] for v in values], ' ms', 2)}",
              flush=True)
    figures("scroll to the top (handle dragged)", top)
    figures("switch to hex (menu)", hexes)
    figures("switch back to text (menu)", back)
    figures("find of the first MB's text (Enter)", finds)

    # Save Received Data of the whole pane, the path typed into the dialog.
    saved = os.path.join(folder, "saved.ser")
    soak.read_probe()
    seen = len(soak.records)
    menu_entry(soak, SAVE_DATA_X, 0)
    dialog = None
    deadline = time.monotonic() + 20
    while dialog is None and time.monotonic() < deadline:
        for title in ("Save As", "Save File", "Save"):
            found = x.visible_windows(title)
            if found:
                dialog = found[0]
        time.sleep(0.1)
    if dialog is None:
        raise TimeoutError("no save dialog")
    time.sleep(0.5)
    soak.key("End")
    soak.key("Home", "Shift_L")
    soak.type(saved)
    soak.key("Return")
    clock = time.monotonic()
    wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) >= size, 1800,
               "the save did not end")
    wait_until(lambda: not x.visible_windows("Save As"), 30, "the dialog stays")
    saving = time.monotonic() - clock
    time.sleep(0.5)
    soak.read_probe()
    save_late = max((v - 1000 for kind, _, v in soak.records[seen:] if kind == "l"), default=0)
    clock = time.monotonic()
    digest = hashlib.sha256()
    with open(saved, "rb") as f:
        while chunk := f.read(1 << 22):
            digest.update(chunk)
    saved_size = os.path.getsize(saved)
    os.remove(saved)
    same = digest.hexdigest() == soak.sha256
    print(f"  Save Received Data: {saved_size} bytes in {saving:.1f} s, the window's longest "
          f"stall meanwhile {save_late / 1000:.0f} ms; sha256 {digest.hexdigest()[:16]}, the "
          f"device's {soak.sha256[:16]}: {'equal' if same else 'DIFFERENT'}", flush=True)
    anon_end = status_kb(soak.pid, "RssAnon")
    print(f"  RssAnon after the actions and the save {anon_end / 1024:.0f} MB", flush=True)

    # The window's close.
    files = history_files(soak.pid, soak.history)
    x.close_window(soak.window)
    soak.process.wait(timeout=120)
    soak.device.stdin.close()
    soak.device.wait()
    print(f"  before the close the process held {len(files)} history files "
          f"({', '.join(t for _, t, _ in files)}); after it the folder lists "
          f"{folder_files(soak.history)} and they are held by {holders(soak.history) or 'none'}",
          flush=True)
    return {"rate": rate, "anon_end": anon_end, "same": same}


def killed(x, folder, size):
    print(f"kill -9 of a window that holds {size / 1e9:.1f} GB", flush=True)
    soak = Soak(x, folder, size)
    soak.device.stdin.write("go\n")
    read_value(soak.device, "start")
    wait_until(lambda: soak.read_probe() or soak.held() >= size, 600, "the flood did not end")
    files = history_files(soak.pid, soak.history)
    soak.process.kill()
    soak.process.wait()
    soak.device.stdin.close()
    soak.device.wait()
    print(f"  before the kill the process held {len(files)} history files "
          f"({', '.join(t for _, t, _ in files)}, {sum(b for *_, b in files) / 1e9:.2f} GB on "
          f"disk); after it the folder lists {folder_files(soak.history)} and they are held by "
          f"{holders(soak.history) or 'none'}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gigabytes", type=float, default=10)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--kill-gigabytes", type=float, default=1)
    parser.add_argument("--program", help="another build of the program")
    options = parser.parse_args()
    if options.program:
        global program_built
        program_built = os.path.abspath(options.program)
    print("uptime:", uptime(), flush=True)
    with tempfile.TemporaryDirectory(dir=os.environ.get("SOAK_FOLDER")) as folder, \
            XSession() as x:
        flood(x, folder, int(options.gigabytes * 1e9), options.repeats)
        print("uptime:", uptime(), flush=True)
        killed(x, folder, int(options.kill_gigabytes * 1e9))
    print("uptime:", uptime(), flush=True)


if __name__ == "__main__":
    main()
