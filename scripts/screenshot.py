"""Takes the README's picture of the window: the built program under Xvfb, a device on a
pseudo-terminal answering two commands.   /usr/bin/python3 scripts/screenshot.py [out.png]
With --arrival-times the panes show their time gutters (docs/arrival-times.png)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from device import Device  # noqa: E402
from xsession import XSession, program_copy  # noqa: E402

program_built = os.path.join(here, "..", "build", "comterm")
arrival_times = "--arrival-times" in sys.argv
arguments = [a for a in sys.argv[1:] if a != "--arrival-times"]
picture = "arrival-times.png" if arrival_times else "comterm.png"
out = arguments[0] if arguments else os.path.join(here, "..", "docs", picture)

with tempfile.TemporaryDirectory() as folder, XSession() as x:
    device = Device()
    program = program_copy(program_built, folder)
    with open(program + ".ini", "wb") as f:
        f.write(b"[serial port]\r\nTransmit Prefix string=<1/\r\nTransmit Suffix string=\\r\r\n"
                b"Wait for reply=1\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
                b"DataBits=4\r\nStopbits=0\r\n[port devices]\r\nCOM1=" + device.path.encode() + b"\r\n")
        if arrival_times:
            f.write(b"[arrival times]\r\nShown=1\r\nFormat=0\r\n")
    process = subprocess.Popen([program], env=x.env)
    window = x.wait_window("Control Through Serial Port")
    x.press(window, "space")
    time.sleep(0.3)
    answers = [b"ID: THERMO-7 v2.4\r\n\xce\xc2\xb6\xc8\xbf\xd8\xd6\xc6\xc6\xf7 OK]\r\n",
               b"T1=25.3C T2=24.8C \xd7\xb4\xcc\xac:\xd5\xfd\xb3\xa3]\r\n"]
    for command, answer in zip(("ID?", "TEMP?\\x20ALL"), answers):
        x.press(window, "Home", "shift+End")  # the command text selected, to be typed over
        x.xdotool("type", "--delay", "20", command)
        x.xdotool("key", "Return")
        time.sleep(0.3)
        device.send(answer)
        time.sleep(0.3)
    time.sleep(0.5)
    x.picture_and_close(window, process, out)
    device.close()
print(out)
