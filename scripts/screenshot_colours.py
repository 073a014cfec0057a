"""Takes the README's pictures of ANSI colours: the built program under Xvfb with ViewOptions /
ANSI Colours on and COM1 read as UTF-8, a device on a pseudo-terminal sending a coloured boot log,
on the default palette and on a dark desktop palette.
    /usr/bin/python3 scripts/screenshot_colours.py [folder for colours.png and colours-dark.png]"""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from device import Device  # noqa: E402
from xsession import KDE_DARK, XSession, program_copy  # noqa: E402

program_built = os.path.join(here, "..", "build", "comterm")
out_folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs")

SETTINGS = (b"[serial port]\r\nTransmit Prefix string=<1/\r\nTransmit Suffix string=\\r\r\n"
            b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
            b"DataBits=4\r\nStopbits=0\r\n")

GREEN, YELLOW, RED, BOLD, RESET = (b"\x1b[0;32m", b"\x1b[0;33m", b"\x1b[0;31m", b"\x1b[1m",
                                   b"\x1b[0m")
# A boot log as an ESP-IDF device writes it, in UTF-8 with some Chinese, 256 colours and 24-bit
# colours, reverse and underline, and a line redrawn with erase and cursor moves (hidden).
ARRIVED = (
    GREEN + b"I (312) cpu_start: Pro cpu up." + RESET + b"\r\n" +
    GREEN + b"I (325) " + BOLD + b"wifi" + RESET + GREEN + b": connected to ap SSID:lab" + RESET +
    b"\r\n" +
    YELLOW + b"W (1021) heap: low memory, 2048 bytes free" + RESET + b"\r\n" +
    RED + b"E (1544) mqtt: connect failed, retrying" + RESET + b"\r\n" +
    GREEN + "I (1602) sensor: 温度 25.3°C 正常".encode() + RESET + b"\r\n" +
    b"\x1b[38;5;208m256-colour orange\x1b[0m \x1b[38;2;90;160;255m24-bit blue\x1b[0m "
    b"\x1b[7mreverse\x1b[27m \x1b[4munderline\x1b[0m\r\n" +
    b"progress 10%\x1b[2K\x1b[1Gprogress 100%\r\n")


def shoot(x, name, env):
    with tempfile.TemporaryDirectory() as folder:
        device = Device()
        program = program_copy(program_built, folder)
        with open(program + ".ini", "wb") as f:
            f.write(SETTINGS + b"[port devices]\r\nCOM1=" + device.path.encode() + b"\r\n" +
                    b"[ansi colours]\r\nShown=1\r\n[line COM1]\r\nEncoding=UTF-8\r\n")
        process = subprocess.Popen([program], env=env)
        window = x.wait_window("Control Through Serial Port")
        x.press(window, "space")
        time.sleep(0.5)
        device.send(ARRIVED)
        time.sleep(1.0)
        out = os.path.join(out_folder, name)
        x.picture_and_close(window, process, out)
        device.close()
        print(out)


with XSession() as x:
    shoot(x, "colours.png", x.env)
    with tempfile.TemporaryDirectory() as config:
        with open(os.path.join(config, "kdeglobals"), "w") as f:
            f.write(KDE_DARK)
        env = dict(x.env, XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                   KDE_SESSION_VERSION="5", XDG_CONFIG_HOME=config)
        shoot(x, "colours-dark.png", env)
