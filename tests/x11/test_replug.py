"""The built program under a real X server and a umockdev testbed held by this process, as a user
has it with a USB serial adapter: COM1 is the adapter by its stable name; it is pulled while it
talks, another adapter of the same make is plugged in, then the adapter itself in another socket,
round after round. Each round it must be opened again and talk both ways, and the program must
not crash. The system's event and the stable link's return race to open it, so a fault in the
opening shows only in some rounds: the allocator is asked to check itself (no per-thread cache,
freed memory filled), so that a write into freed memory aborts the program in the round it
happens. Run under umockdev-wrapper: the testbed's events reach the program only through it."""
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

from usbrecords import ftdi_adapter  # noqa: E402
from xsession import XSession, program_copy  # noqa: E402

PROGRAM = sys.argv.pop(1)
TITLE = "Control Through Serial Port"
ROUNDS = int(os.environ.get("COMTERM_REPLUG_ROUNDS", "8"))
LINK = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"


def read_from(fd, count, timeout=10):
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < count and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                got += os.read(fd, 4096)
            except OSError:
                break
    return got


class ReplugTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.x = XSession().__enter__()
        self.process = None

    def tearDown(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.x.__exit__(None, None, None)
        self.folder.cleanup()

    def plug(self, testbed, socket, node, serial, minor, with_link=True):
        record, link, sys_path = ftdi_adapter(socket, node, serial, minor)
        testbed.add_from_string(record)
        if with_link:
            os.makedirs(testbed.get_root_dir() + "/dev/serial/by-id", exist_ok=True)
            os.symlink(f"../../{node}", testbed.get_root_dir() + link)
        testbed.uevent(sys_path, "add")
        return testbed.get_dev_fd(f"/dev/{node}"), sys_path, link

    def round(self, number):
        testbed = UMockdev.Testbed.new()
        root = testbed.get_root_dir()
        folder = os.path.join(self.folder.name, str(number))
        os.mkdir(folder)
        program = program_copy(PROGRAM, folder)
        with open(program + ".ini", "wb") as f:
            f.write(b"[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\\r\r\n"
                    b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
                    b"DataBits=4\r\nStopbits=0\r\n[port devices]\r\nCOM1=" + LINK.encode() +
                    b"\r\n")
        master, first, _ = self.plug(testbed, "1-2", "ttyUSB0", "A10K1234", 0)
        env = dict(self.x.env, UMOCKDEV_DIR=root, MALLOC_PERTURB_="165",
                   GLIBC_TUNABLES="glibc.malloc.tcache_count=0")
        log = open(os.path.join(folder, "output"), "w+")
        self.process = subprocess.Popen([program], env=env, stdout=log, stderr=log)
        window = self.x.wait_window(TITLE, timeout=60)
        # Space on ConfigPort opens the port; Ctrl+A clears the command box.
        self.x.press(window, "space")
        time.sleep(0.3)
        self.x.press(window, "ctrl+a")
        self.x.xdotool("type", "--delay", "20", "AT")
        self.x.xdotool("key", "Return")
        self.assertEqual(read_from(master, 3), b"AT\r")
        os.write(master, b"OK\r\n")
        time.sleep(0.3)

        # Pulled: the event, the device's end of the line gone (the testbed owns the
        # descriptor and closes it itself, so its number stays taken), the node and link gone.
        testbed.uevent(first, "remove")
        null = os.open("/dev/null", os.O_RDWR)
        os.dup2(null, master)
        os.close(null)
        testbed.remove_device(first)
        os.unlink(root + LINK)
        box = self.x.wait_window("Error Message", timeout=30)
        self.x.press(box, "Return")

        self.plug(testbed, "1-6", "ttyUSB5", "B2", 5)
        time.sleep(1.5)
        master, _, _ = self.plug(testbed, "1-5", "ttyUSB6", "A10K1234", 6)
        time.sleep(1.5)
        self.assertIsNone(self.process.poll(), self.output(log))
        os.write(master, b"back\r\n")
        self.x.press(window, "ctrl+a")
        self.x.xdotool("type", "--delay", "20", "AT2")
        self.x.xdotool("key", "Return")
        self.assertEqual(read_from(master, 4), b"AT2\r", self.output(log))

        self.x.close_window(window)
        self.assertEqual(self.process.wait(timeout=30), 0, self.output(log))
        self.process = None

    @staticmethod
    def output(log):
        log.flush()
        log.seek(0)
        return "program output:\n" + log.read()

    def test_same_adapter_back_round_after_round(self):
        for number in range(ROUNDS):
            self.round(number)


if __name__ == "__main__":
    unittest.main()
