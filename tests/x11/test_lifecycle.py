"""The built program run as a user runs it: it starts, shows its window, writes its settings and
exits with code 0 when its window is closed, also after an error box at start, and when a
termination signal comes while a box is up."""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from device import Device
from xsession import XSession, program_copy

PROGRAM = sys.argv.pop(1)
TITLE = "Control Through Serial Port"
DEFAULTS = (b"[serial port]\r\nTransmit Prefix string=<1/\r\nTransmit Suffix string=\\r\r\n"
            b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=6\r\nParity=0\r\n"
            b"DataBits=3\r\nStopbits=0\r\n")


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.program = program_copy(PROGRAM, self.folder.name)
        self.ini = self.program + ".ini"
        self.x = XSession().__enter__()

    def tearDown(self):
        self.x.__exit__(None, None, None)
        self.folder.cleanup()

    def start(self):
        return subprocess.Popen([self.program], env=self.x.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def test_first_start_and_close(self):
        process = self.start()
        window = self.x.wait_window(TITLE)
        with open(self.ini, "rb") as f:
            self.assertEqual(f.read(), DEFAULTS)
        self.x.close_window(window)
        self.assertEqual(process.wait(timeout=20), 0)
        with open(self.ini, "rb") as f:
            self.assertEqual(f.read(), DEFAULTS)

    def test_end_of_session_closes_as_the_window_would(self):
        process = self.start()
        self.x.wait_window(TITLE)
        os.remove(self.ini)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=20), 0)
        with open(self.ini, "rb") as f:
            self.assertEqual(f.read(), DEFAULTS)  # saved on the way out

    def test_opens_at_its_outer_size_under_a_window_manager(self):
        self.x.start_window_manager()
        process = self.start()
        window = self.x.wait_window(TITLE)
        # The frame comes some time after the window; wait until the place settles on the design.
        deadline = time.monotonic() + 20
        outer = self.x.outer_geometry(window)
        while outer != (182, 54, 648, 477) and time.monotonic() < deadline:
            time.sleep(0.1)
            outer = self.x.outer_geometry(window)
        self.assertEqual(outer, (182, 54, 648, 477))
        extents = self.x.display.create_resource_object("window", window).get_full_property(
            self.x.display.intern_atom("_NET_FRAME_EXTENTS"), 0).value
        self.assertGreater(extents[2], 0)  # a caption: the outer size is not the inner one
        self.x.close_window(window)
        self.assertEqual(process.wait(timeout=20), 0)

    def test_end_signal_while_a_box_is_up(self):
        device = Device()
        self.addCleanup(device.close)
        pulled = Device()  # hangs up while the port is open, as a pulled adapter does
        self.addCleanup(pulled.close)
        missing = os.path.join(self.folder.name, "no-such-device")

        def devices(path):
            return b"[port devices]\r\nCOM1=" + path.encode() + b"\r\n"

        cases = [
            # The open-failure box, OK and Cancel.
            ("open failure", signal.SIGTERM, devices(missing), "错误信息", b"Port=0\r\n"),
            # The question before a command while the reply is outstanding, Yes and No.
            ("question", signal.SIGHUP,
             b"[serial port]\r\nWait for reply=1\r\n" + devices(device.path), "Error Mesage",
             b"Wait for reply=1\r\n"),
            # The receiver's error box, shown while the receiver waits for it to be answered; the
            # user works in another program, so the box has no window over which to stand.
            ("read failure", signal.SIGTERM,
             b"[serial port]\r\nBaud=3\r\n" + devices(pulled.path), "Error Message",
             b"Baud=3\r\n"),
            # The error box while the window is being made, before it is shown.
            ("error at start", signal.SIGINT, b"[serial port]\r\nBaud=abc\r\n", "comterm",
             b"Baud=-1\r\n"),
        ]
        for name, number, ini, caption, saved in cases:
            with self.subTest(box=name, signal=number.name):
                with open(self.ini, "wb") as f:
                    f.write(ini)
                process = self.start()
                try:
                    if name != "error at start":
                        window = self.x.wait_window(TITLE)
                        self.x.press(window, "space")  # ConfigPort has the focus
                    if name == "question":
                        self.x.press(window, "ctrl+a")
                        self.x.xdotool("type", "--delay", "30", "X")
                        self.x.xdotool("key", "Return")
                        self.assertEqual(device.take(5), b"<1/X\r")
                        self.x.press(window, "Return")
                    if name == "read failure":
                        pulled.send(b"x")
                        pulled.wait_read()  # the port is open and read
                        self.x.focus_elsewhere()
                        pulled.close()
                    self.x.wait_window(caption)
                    os.remove(self.ini)
                    process.send_signal(number)
                    # The box goes as by its escape button; the settings are saved on the way out.
                    self.assertEqual(process.wait(timeout=20), 0)
                    with open(self.ini, "rb") as f:
                        self.assertIn(saved, f.read())
                    if name == "question":
                        self.assertEqual(device.take(1, timeout=0.5), b"")  # No: nothing sent
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()

    def test_error_at_start_then_close(self):
        with open(self.ini, "wb") as f:
            f.write(b"[serial port]\r\nBaud=abc\r\n")
        process = self.start()
        # The error box comes under the application's title; Enter answers it.
        box = self.x.wait_window("comterm")
        self.x.press(box, "Return")
        window = self.x.wait_window(TITLE)
        self.x.close_window(window)
        self.assertEqual(process.wait(timeout=20), 0)
        with open(self.ini, "rb") as f:
            saved = f.read()
        self.assertIn(b"Baud=-1\r\n", saved)
        self.assertIn(b"Port=0\r\n", saved)


if __name__ == "__main__":
    unittest.main()
