"""Takes the README's picture of the Line Settings dialog: the built program under Xvfb, COM1 with
a rate of its own, RTS/CTS and DTR held low at the open.
   /usr/bin/python3 scripts/screenshot_line.py [out.png]"""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from xsession import XSession, program_copy  # noqa: E402

program_built = os.path.join(here, "..", "build", "comterm")
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "line-settings.png")

with tempfile.TemporaryDirectory() as folder, XSession() as x:
    program = program_copy(program_built, folder)
    with open(program + ".ini", "wb") as f:
        f.write(b"[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\\r\r\n"
                b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
                b"DataBits=3\r\nStopbits=0\r\n"
                b"[line COM1]\r\nBaud rate=921600\r\nFlow control=rts/cts\r\nDTR at open=0\r\n"
                b"Reset sequence=dtr=0 rts=1 100ms; dtr=1 rts=0 50ms; dtr=0 rts=0\r\n")
    process = subprocess.Popen([program], env=x.env)
    window = x.wait_window("Control Through Serial Port")
    time.sleep(0.5)
    x.picture_of_dialog(window, 2, "Line Settings", out)
    x.close_window(window)
    process.wait(timeout=20)
print(out)
