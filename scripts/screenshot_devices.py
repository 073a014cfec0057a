"""Takes the README's picture of the device dialog: the built program under Xvfb, in a umockdev
testbed with two USB serial adapters, a USB modem-class board and a UART, COM1 assigned to one of
the adapters.   /usr/bin/python3 scripts/screenshot_devices.py [out.png]"""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "x11"))
from usbrecords import ftdi_adapter  # noqa: E402
from xsession import XSession, program_copy  # noqa: E402

program_built = os.path.join(here, "..", "build", "comterm")
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "docs", "devices.png")


def adapter(socket, node, serial, minor):
    return ftdi_adapter(socket, node, serial, minor)[0]


record = (adapter("1-2", "ttyUSB0", "A10K1234", 0) + adapter("1-3", "ttyUSB1", "A10K5678", 1) +
          "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
          "A: idVendor=2341\nA: idProduct=0043\nA: manufacturer=Arduino\nA: product=Uno\n"
          "A: serial=7543\n\n"
          "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0\nE: SUBSYSTEM=usb\n"
          "E: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n"
          "A: interface=CDC Abstract Control Model\n\n"
          "P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/tty/ttyACM0\nN: ttyACM0\n"
          "E: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyACM0\nE: ID_USB_DRIVER=cdc_acm\n"
          "E: DEVLINKS=/dev/serial/by-id/usb-Arduino_Uno_7543-if00\nA: dev=166:0\n\n"
          "P: /devices/pnp0/00:04/tty/ttyS1\nN: ttyS1\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyS1\n"
          "A: type=4\nA: dev=4:65\n\n")

with tempfile.TemporaryDirectory() as folder, XSession() as x:
    program = program_copy(program_built, folder)
    devices = os.path.join(folder, "devices.umockdev")
    with open(devices, "w") as f:
        f.write(record)
    with open(program + ".ini", "wb") as f:
        f.write(b"[serial port]\r\nTransmit Prefix string=\r\nTransmit Suffix string=\\r\r\n"
                b"Wait for reply=0\r\nWait reply text=]\r\nPort=0\r\nBaud=12\r\nParity=0\r\n"
                b"DataBits=4\r\nStopbits=0\r\n[port devices]\r\n"
                b"COM1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0\r\n")
    process = subprocess.Popen(["umockdev-run", "-d", devices, "--", program], env=x.env)
    window = x.wait_window("Control Through Serial Port")
    time.sleep(0.5)
    x.picture_of_dialog(window, 1, "Port Devices", out)
    x.close_window(window)
    process.wait(timeout=20)
print(out)
