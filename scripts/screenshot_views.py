"""Takes the README's pictures of the hex view and of a dark desktop palette: the built program
under Xvfb, a device on a pseudo-terminal sending a few lines.
    /usr/bin/python3 scripts/screenshot_views.py [folder for hexview.png and dark.png]"""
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
ARRIVED = (b"ID: THERMO-7 v2.4\r\n\xce\xc2\xb6\xc8\xbf\xd8\xd6\xc6\xc6\xf7 OK]\r\n"
           b"\x1b[1mT1=25.3C\x1b[0m T2=24.8C \xd7\xb4\xcc\xac:\xd5\xfd\xb3\xa3]\r\n"
           b"LOG 0012 \x80\xff err\r\n")



def shoot(x, name, extra_settings, env, width=None):
    with tempfile.TemporaryDirectory() as folder:
        device = Device()
        program = program_copy(program_built, folder)
        with open(program + ".ini", "wb") as f:
            f.write(SETTINGS + b"[port devices]\r\nCOM1=" + device.path.encode() + b"\r\n" +
                    extra_settings)
        process = subprocess.Popen([program], env=env)
        window = x.wait_window("Control Through Serial Port")
        if width:  # wide enough for the hex rows in the receive pane
            x.xdotool("windowmove", str(window), "0", "0")
            x.xdotool("windowsize", str(window), str(width), "477")
            time.sleep(0.5)
        x.press(window, "space")
        time.sleep(0.5)
        device.send(ARRIVED)
        time.sleep(1.0)
        out = os.path.join(out_folder, name)
        x.picture_and_close(window, process, out)
        device.close()
        print(out)


with XSession() as x:
    shoot(x, "hexview.png", b"[view]\r\nReceiveHex=1\r\nTransmitHex=0\r\n", x.env, 1000)
    with tempfile.TemporaryDirectory() as config:
        with open(os.path.join(config, "kdeglobals"), "w") as f:
            f.write(KDE_DARK)
        env = dict(x.env, XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                   KDE_SESSION_VERSION="5", XDG_CONFIG_HOME=config)
        shoot(x, "dark.png", b"", env)
