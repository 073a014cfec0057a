"""Takes the README's picture of the lamps: the built program under Xvfb on an rfc2217:// port
whose far end is this script, an RFC 2217 server on 127.0.0.1 that notifies CTS, DSR and DCD on
(a pty has no modem lines, so the far port's notifications are how the program lights its
lamps). The user presses Ctrl+Shift+X (Reset Device); once the far end has seen DTR and RTS
go back low, it answers with the boot text of an ESP32.
   /usr/bin/python3 scripts/screenshot_lamps.py [out.png]"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from xsession import XSession, program_copy  # noqa: E402

program_built = os.path.join(here, "..", "build", "comterm")
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "lamps.png")

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
COM_PORT = 44
CTS, DSR, DCD = 0x10, 0x20, 0x80
BOOT = (b"ets Jul 29 2019 12:21:46\r\n\r\n"
        b"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)\r\n"
        b"configsip: 0, SPIWP:0xee\r\n"
        b"mode:DIO, clock div:1\r\n"
        b"load:0x3fff0030,len:1184\r\n"
        b"entry 0x400805e4\r\n"
        b"I (29) boot: ESP-IDF v5.1.2 2nd stage bootloader\r\n"
        b"I (412) app_start: Starting scheduler on CPU0\r\n"
        b"sensor ready, 921600 baud\r\n")


def sub(command, value):
    return bytes([IAC, SB, COM_PORT, command]) + value + bytes([IAC, SE])


class FarPort(threading.Thread):
    """Agrees to COM-PORT, answers each request with what was asked, notifies the lines lit, and
    sends the boot text after a reset: DTR and RTS both low again after a change."""

    def __init__(self):
        super().__init__(daemon=True)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.controls = []

    def run(self):
        connection, _ = self.listener.accept()
        connection.sendall(bytes([IAC, DO, COM_PORT, IAC, WILL, 0, IAC, DO, 0]))
        pending = b""
        lines = {"dtr": True, "rts": True}
        seen_reset_step = False
        while True:
            data = connection.recv(4096)
            if not data:
                return
            pending += data
            while True:
                start = pending.find(bytes([IAC, SB, COM_PORT]))
                end = pending.find(bytes([IAC, SE]), start + 1)
                if start < 0 or end < 0:
                    break
                command, value = pending[start + 3], pending[start + 4:end]
                pending = pending[end + 2:]
                if command == 11:  # SET-MODEMSTATE-MASK
                    connection.sendall(sub(107, value) + sub(107, bytes([CTS | DSR | DCD])))
                    continue
                connection.sendall(sub(command + 100, value))
                if command == 5 and value:
                    code = value[0]
                    if code in (8, 9):
                        lines["dtr"] = code == 8
                    if code in (11, 12):
                        lines["rts"] = code == 11
                    if not lines["dtr"] and lines["rts"]:
                        seen_reset_step = True
                    if seen_reset_step and not lines["dtr"] and not lines["rts"]:
                        seen_reset_step = False
                        time.sleep(0.2)
                        connection.sendall(BOOT)


with tempfile.TemporaryDirectory() as folder, XSession() as x:
    far = FarPort()
    far.start()
    program = program_copy(program_built, folder)
    with open(program + ".ini", "wb") as f:
        f.write(b"[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\\r\\n\r\n"
                b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
                b"DataBits=4\r\nStopbits=0\r\n[port devices]\r\nCOM1=rfc2217://127.0.0.1:"
                + str(far.port).encode() + b"\r\n"
                b"[line COM1]\r\nBaud rate=921600\r\n"
                b"Reset sequence=dtr=0 rts=1 100ms; dtr=0 rts=0\r\n")
    process = subprocess.Popen([program], env=x.env)
    window = x.wait_window("Control Through Serial Port")
    x.press(window, "space")
    time.sleep(1.0)
    x.press(window, "ctrl+shift+x")
    time.sleep(1.5)
    x.picture_and_close(window, process, out)
print(out)
