"""Takes the README's picture of a live plot: the built program under Xvfb, a device on a
pseudo-terminal sending a temperature, a humidity and a pressure ten times a second, and the
plot window opened with Ctrl+Shift+G.   /usr/bin/python3 scripts/screenshot_plot.py [out.png]"""
import math
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from device import Device  # noqa: E402
from xsession import XSession, program_copy  # noqa: E402

program_built = os.path.join(here, "..", "build", "comterm")
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "plot.png")

with tempfile.TemporaryDirectory() as folder, XSession() as x:
    device = Device()
    program = program_copy(program_built, folder)
    with open(program + ".ini", "wb") as f:
        f.write(b"[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\\r\r\n"
                b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
                b"DataBits=3\r\nStopbits=0\r\n[port devices]\r\nCOM1=" + device.path.encode() +
                b"\r\n")
    process = subprocess.Popen([program], env=x.env)
    window = x.wait_window("Control Through Serial Port")
    x.press(window, "space")  # ConfigPort has the focus at start
    time.sleep(0.3)
    x.press(window, "ctrl+shift+g")
    plot = x.wait_window("Plot")
    for i in range(120):
        t = i / 10
        line = "temp:%.2f hum:%.1f kpa:%.2f\r\n" % (21 + 2 * math.sin(t / 2),
                                                   40 + 5 * math.cos(t / 3),
                                                   30 + 3 * math.sin(t))
        device.send(line.encode())
        time.sleep(0.1)
    time.sleep(0.5)
    subprocess.run(["import", "-window", str(plot), out], env=x.env, check=True)
    x.close_window(plot)
    x.close_window(window)
    process.wait(timeout=20)
    device.close()
print(out)
