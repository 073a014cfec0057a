"""umockdev records of USB serial devices, for the tests and pictures that plug them in."""


def ftdi_adapter(socket, node, serial, minor):
    """An FTDI adapter in the USB socket: its record, its stable link and its tty's sysfs path."""
    usb = f"/devices/pci0000:00/0000:00:14.0/usb1/{socket}"
    link = f"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_{serial}-if00-port0"
    record = (f"P: {usb}\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=0403\n"
              f"A: idProduct=6001\nA: manufacturer=FTDI\nA: product=FT232R USB UART\n"
              f"A: serial={serial}\n\n"
              f"P: {usb}/{socket}:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
              f"A: bInterfaceNumber=00\n\n"
              f"P: {usb}/{socket}:1.0/{node}/tty/{node}\nN: {node}\nE: SUBSYSTEM=tty\n"
              f"E: DEVNAME=/dev/{node}\nE: ID_USB_DRIVER=ftdi_sio\nE: DEVLINKS={link}\n"
              f"A: dev=188:{minor}\n\n")
    return record, link, f"/sys{usb}/{socket}:1.0/{node}/tty/{node}"
