"""A whole session with the built program, as a user has it: under a real X server, typed with
real X key events, the device a script on the far end of a pseudo-terminal."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from device import Device
from xsession import XSession, program_copy

PROGRAM = sys.argv.pop(1)
TITLE = "Control Through Serial Port"


def settings(device_path):
    return (b"[serial port]\r\nTransmit Prefix string=<1/\r\nTransmit Suffix string=\\r\r\n"
            b"Wait for reply=1\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
            b"DataBits=4\r\nStopbits=0\r\n[port devices]\r\nCOM1=" + device_path.encode() + b"\r\n")


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.device = Device()
        self.x = XSession().__enter__()
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.x.__exit__(None, None, None)
        self.device.close()
        self.folder.cleanup()

    def start(self, name="a"):
        folder = os.path.join(self.folder.name, name)
        os.mkdir(folder)
        program = program_copy(PROGRAM, folder)
        with open(program + ".ini", "wb") as f:
            f.write(settings(self.device.path))
        process = subprocess.Popen([program], env=self.x.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return program, process

    def test_session(self):
        program, process = self.start()
        window = self.x.wait_window(TITLE)
        # The focus starts on ConfigPort: Space opens the port and puts the focus in the
        # command box. Ctrl+A there clears everything, the start text of the box included.
        self.x.press(window, "space")
        time.sleep(0.3)
        self.x.press(window, "ctrl+a")
        self.x.xdotool("type", "--delay", "30", "AT\\x21")
        self.x.xdotool("key", "Return")
        self.assertEqual(self.device.take(7), b"<1/AT!\r")

        # The device answers without the reply ending: once the program has read it, the next
        # Enter asks first.
        self.device.send(b"OK\r\n\xd6\xd0\xce\xc4 ")
        self.device.wait_read()
        self.x.press(window, "Return")
        question = self.x.wait_window("Error Mesage")
        self.x.press(question, "Escape")  # No: nothing is sent
        time.sleep(0.5)
        self.assertEqual(self.device.take(1, timeout=0.5), b"")

        # The ending arrives; once the program has read it, Enter sends at once and no question
        # comes: a box would hold the command back.
        self.device.send(b"done]")
        self.device.wait_read()
        self.x.press(window, "Return")
        self.assertEqual(self.device.take(7), b"<1/AT!\r")
        self.assertEqual(self.x.visible_windows("Error Mesage"), [])

        # Save what arrived through the real dialog: SaveData, then its first entry.
        self.x.xdotool("mousemove", "--window", str(window), "30", "10", "click", "1")
        self.x.xdotool("key", "--delay", "100", "Down", "Return")
        dialog = self.x.wait_window("Save As")
        self.x.press(dialog, "ctrl+a")
        self.x.xdotool("type", "--delay", "30", "received.ser")
        self.x.xdotool("key", "Return")
        saved = os.path.join(os.path.dirname(program), "received.ser")
        deadline = time.monotonic() + 10
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), b"OK\r\n\xd6\xd0\xce\xc4 done]")

        # Closed as a window manager closes it: the settings are written back, exit code 0.
        self.x.close_window(window)
        self.assertEqual(process.wait(timeout=20), 0)
        with open(program + ".ini", "rb") as f:
            stored = f.read()
        self.assertEqual(stored, settings(self.device.path))

    def test_two_copies_on_one_port(self):
        _, first = self.start("first")
        first_window = self.x.wait_window(TITLE)
        # The first copy opens the port; what it sends arriving proves it holds it.
        self.x.press(first_window, "space")
        self.x.press(first_window, "ctrl+a")
        self.x.xdotool("type", "--delay", "30", "X")
        self.x.xdotool("key", "Return")
        self.assertEqual(self.device.take(5), b"<1/X\r")
        self.device.send(b"ok]")  # the reply it waits for
        self.device.wait_read()
        _, second = self.start("second")
        deadline = time.monotonic() + 20
        windows = []
        while len(windows) < 2 and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                                   env=self.x.env, capture_output=True, text=True)
            windows = [int(w) for w in found.stdout.split()]
            time.sleep(0.1)
        second_window = next(w for w in windows if w != first_window)
        # The second copy is refused the port.
        self.x.press(second_window, "space")
        box = self.x.wait_window("错误信息")
        self.x.press(box, "Return")
        # The first copy still has it.
        self.x.press(first_window, "ctrl+a")
        self.x.xdotool("type", "--delay", "30", "Y")
        self.x.xdotool("key", "Return")
        # The reply was read before the second copy started: no question, the command goes.
        self.assertEqual(self.device.take(5), b"<1/Y\r")
        self.assertEqual(self.x.visible_windows("Error Mesage"), [])
        for window, process in ((first_window, first), (second_window, second)):
            self.x.close_window(window)
            self.assertEqual(process.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
