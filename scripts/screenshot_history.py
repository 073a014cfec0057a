"""Takes a picture of the caption strip when a full disk made the receive pane drop its oldest
history: the built program under Xvfb with a history budget of 2 MB and a file size limit of
3 MB standing for the full disk (SIGXFSZ ignored, so a write past it fails as on a full disk),
a device on a pseudo-terminal sending about 12 MB of lines.
   /usr/bin/python3 scripts/screenshot_history.py [out.png]"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from device import Device  # noqa: E402
from xsession import XSession, program_copy  # noqa: E402

program_built = os.path.join(here, "..", "build", "comterm")
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "history-dropped.png")


def small_disk():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (3 << 20, resource.RLIM_INFINITY))


with tempfile.TemporaryDirectory() as folder, XSession() as x:
    device = Device()
    program = program_copy(program_built, folder)
    with open(program + ".ini", "wb") as f:
        f.write(b"[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\\r\r\n"
                b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
                b"DataBits=4\r\nStopbits=0\r\n[port devices]\r\nCOM1=" + device.path.encode() +
                b"\r\n[history]\r\nMemory MB=2\r\n")
    env = dict(x.env, XDG_CACHE_HOME=os.path.join(folder, "cache"))
    process = subprocess.Popen([program], env=env, preexec_fn=small_disk)
    window = x.wait_window("Control Through Serial Port")
    x.press(window, "space")
    time.sleep(0.5)
    lines = b"".join(b"sensor %07d: T=25.%d C, RH=41 %%, state OK%s\r\n" % (i, i % 10, b" " * 26)
                     for i in range(150000))
    for at in range(0, len(lines), 65536):
        device.send(lines[at:at + 65536])
    device.wait_read()
    time.sleep(1.0)
    x.picture_and_close(window, process, out)
    device.close()
print(out)
