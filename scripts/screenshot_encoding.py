"""Takes the README's picture of a device that writes UTF-8, read as UTF-8: the built program under
Xvfb with [line COM1] Encoding=UTF-8, a device on a pseudo-terminal answering a command typed in
Chinese.     /usr/bin/python3 scripts/screenshot_encoding.py [out.png]"""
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
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "utf8.png")

SETTINGS = (b"[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\\r\\n\r\n"
            b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
            b"DataBits=4\r\nStopbits=0\r\n[line COM1]\r\nEncoding=UTF-8\r\n")
ARRIVED = ("I (312) wifi: connected, café 温度 25.3 °C\r\n"
           "W (318) sensor: 湿度 61 %, état normal\r\n"
           "E (322) log: bad bytes ").encode() + b"\xc0\xaf\xff" + b"\r\n"

with tempfile.TemporaryDirectory() as folder, XSession() as x:
    device = Device()
    program = program_copy(program_built, folder)
    with open(program + ".ini", "wb") as f:
        f.write(SETTINGS + b"[port devices]\r\nCOM1=" + device.path.encode() + b"\r\n")
    process = subprocess.Popen([program], env=x.env)
    window = x.wait_window("Control Through Serial Port")
    x.press(window, "space")
    time.sleep(0.5)
    device.send(ARRIVED)
    time.sleep(0.5)
    x.press(window, "Home", "shift+End")
    x.xdotool("type", "--delay", "40", "温度?")
    x.xdotool("key", "Return")
    time.sleep(0.5)
    # 温度? and CR LF, in UTF-8.
    print("the device read:", device.wait_for(len("温度?\r\n".encode()), timeout=5))
    device.send("温度 25.3 °C\r\n".encode())
    device.wait_read()
    time.sleep(0.5)
    x.picture_and_close(window, process, out)
    device.close()
print(out)
