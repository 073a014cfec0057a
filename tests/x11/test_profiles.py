"""Several windows side by side, as a user runs them: two windows with profiles of their own keep
each its own settings, whichever closes first; two windows on the one default settings file
tell the second that it shares it, in the caption strip."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X

from xsession import XSession, program_copy

PROGRAM = sys.argv.pop(1)
TITLE = "Control Through Serial Port"


def prefix_line(prefix):
    return b"Transmit Prefix string=" + prefix.encode() + b"\r\n"


class ProfilesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.program = program_copy(PROGRAM, self.folder.name)
        self.x = XSession().__enter__()
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.x.__exit__(None, None, None)
        self.folder.cleanup()

    def start(self, *arguments):
        process = subprocess.Popen([self.program, *arguments], env=self.x.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def new_window(self, title, known=()):
        """The id of a visible window with this title that is not among the known ones."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            fresh = [w for w in self.x.visible_windows(title) if w not in known]
            if fresh:
                return fresh[0]
            time.sleep(0.1)
        raise TimeoutError(f"no new window named {title!r}")

    def set_prefix(self, window, prefix):
        # The focus starts on ConfigPort; the transmit prefix is six Tabs further (ReleasePort
        # takes no focus while the port is closed).
        self.x.press(window, *(["Tab"] * 6), "ctrl+a")
        self.x.xdotool("type", "--delay", "30", prefix)
        time.sleep(0.3)

    def ini(self, suffix):
        with open(self.program + suffix, "rb") as f:
            return f.read()

    def two_profiles(self, closing_order):
        alpha_process = self.start("--profile", "alpha")
        alpha = self.new_window(f"{TITLE} - alpha")
        beta_process = self.start("--profile=beta")
        beta = self.new_window(f"{TITLE} - beta")
        self.assertEqual(self.x.visible_windows(TITLE), [])  # no window without a profile
        self.set_prefix(alpha, "A>")
        self.set_prefix(beta, "B>")
        windows = {"alpha": (alpha, alpha_process), "beta": (beta, beta_process)}
        for name in closing_order:
            window, process = windows[name]
            self.x.close_window(window)
            self.assertEqual(process.wait(timeout=20), 0)
        self.assertIn(prefix_line("A>"), self.ini("-alpha.ini"))
        self.assertIn(prefix_line("B>"), self.ini("-beta.ini"))
        self.assertFalse(os.path.exists(self.program + ".ini"))

    def test_two_profiles_alpha_closed_first(self):
        self.two_profiles(["alpha", "beta"])

    def test_two_profiles_beta_closed_first(self):
        self.two_profiles(["beta", "alpha"])

    def client_picture(self, window):
        """The window's pixels as they are on the screen, raised above the other."""
        self.x.xdotool("windowraise", str(window))
        self.x.display.sync()
        time.sleep(0.5)
        target = self.x.display.create_resource_object("window", window)
        size = target.get_geometry()
        image = target.get_image(0, 0, size.width, size.height, X.ZPixmap, 0xFFFFFFFF)
        return size.width, image.data

    def rows_that_differ(self, first, second):
        width, first_pixels = first
        second_width, second_pixels = second
        self.assertEqual(width, second_width)
        stride = len(first_pixels) // (len(first_pixels) // (width * 4))
        return sorted({i // stride for i in range(0, min(len(first_pixels), len(second_pixels)), 4)
                       if first_pixels[i:i + 4] != second_pixels[i:i + 4]})

    def test_second_window_on_one_settings_file_says_so(self):
        first_process = self.start()
        first = self.new_window(TITLE)
        second_process = self.start()
        second = self.new_window(TITLE, known=[first])
        # A profile's window beside them has a file of its own: no note.
        third_process = self.start("--profile", "lab")
        third = self.new_window(f"{TITLE} - lab")
        self.x.focus_elsewhere()  # no caret, no focus frame: the windows differ only in the note
        time.sleep(0.5)
        first_picture = self.client_picture(first)
        second_picture = self.client_picture(second)
        third_picture = self.client_picture(third)
        self.assertEqual(self.rows_that_differ(first_picture, third_picture), [])
        # The note stands in the caption strip: a band of a few rows differs, nothing else.
        rows = self.rows_that_differ(first_picture, second_picture)
        self.assertTrue(rows, "the second window shows no note")
        self.assertLess(rows[-1] - rows[0], 25)
        for window, process in ((first, first_process), (second, second_process),
                                (third, third_process)):
            self.x.close_window(window)
            self.assertEqual(process.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
