"""A private X server for tests that run the built program as a user would."""
import os
import shutil
import subprocess
import time

from Xlib import X, display, protocol


class XSession:
    """Xvfb on a free display; no window manager unless one is started."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        # Xvfb picks a free display itself and writes its number to the descriptor.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.display = display.Display(self.name)
        return self

    def __exit__(self, *exc):
        manager = getattr(self, "window_manager", None)
        if manager is not None:
            manager.terminate()
            manager.wait()
        self.display.close()
        self.server.terminate()
        self.server.wait()

    def start_window_manager(self, timeout=20):
        """Starts openbox, which frames every window as a desktop does, and waits until it runs."""
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
        check = self.display.intern_atom("_NET_SUPPORTING_WM_CHECK")
        root = self.display.screen().root
        deadline = time.monotonic() + timeout
        while root.get_full_property(check, X.AnyPropertyType) is None:
            if time.monotonic() > deadline or self.window_manager.poll() is not None:
                raise RuntimeError("the window manager did not start")
            time.sleep(0.1)

    def outer_geometry(self, window):
        """Left, top, width and height of the window with the frame its window manager reports
        in _NET_FRAME_EXTENTS; None while it reports none."""
        d = self.display
        client = d.create_resource_object("window", window)
        extents = client.get_full_property(d.intern_atom("_NET_FRAME_EXTENTS"),
                                           X.AnyPropertyType)
        if extents is None:
            return None
        left, right, top, bottom = extents.value
        size = client.get_geometry()
        origin = d.screen().root.translate_coords(client, 0, 0)
        return (origin.x - left, origin.y - top, size.width + left + right,
                size.height + top + bottom)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True,
                              capture_output=True, text=True, timeout=30).stdout

    def visible_windows(self, name):
        """The ids of the visible windows with exactly this name."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                               env=self.env, capture_output=True, text=True)
        return [int(w) for w in found.stdout.split()]

    def wait_window(self, name, timeout=20):
        """The id of a visible window with exactly this name."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                                   env=self.env, capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                return int(ids[0])
            time.sleep(0.1)
        raise TimeoutError(f"no window named {name!r}")

    def picture_of_dialog(self, window, entry_downs, title, out):
        """Opens the entry of the menu PortDevices (after SaveData, ClearDisplay and ViewOptions)
        that lies the given number of steps down, takes a picture of the dialog it opens, and
        closes the dialog."""
        self.xdotool("windowfocus", "--sync", str(window))
        self.xdotool("mousemove", "--window", str(window), "255", "10", "click", "1")
        time.sleep(0.5)
        self.xdotool("key", *(["Down"] * entry_downs), "Return")
        dialog = self.wait_window(title)
        time.sleep(0.5)
        subprocess.run(["import", "-window", str(dialog), out], env=self.env, check=True)
        self.xdotool("key", "Escape")
        time.sleep(0.3)

    def picture_and_close(self, window, process, out):
        """Takes a picture of the program's window as it is now, closes the window and waits for
        the program to end."""
        subprocess.run(["import", "-window", str(window), out], env=self.env, check=True)
        self.close_window(window)
        process.wait(timeout=20)

    def press(self, window, *keys):
        """Focuses the window and types the keys with real X key events."""
        self.xdotool("windowfocus", "--sync", str(window))
        self.xdotool("key", "--delay", "30", *keys)

    def focus_elsewhere(self):
        """Gives the keyboard focus to a window of another program, as a user who works in
        another program does; the program's windows are then inactive."""
        screen = self.display.screen()
        other = screen.root.create_window(0, 0, 20, 20, 0, screen.root_depth)
        other.map()
        self.display.sync()
        self.xdotool("windowfocus", "--sync", str(other.id))

    def close_window(self, window):
        """Asks the window to close as a window manager does: WM_DELETE_WINDOW."""
        d = self.display
        target = d.create_resource_object("window", window)
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask)
        d.flush()


def program_copy(build_program, folder):
    """A copy of the program in a folder of its own, so that its settings file lands there."""
    program = os.path.join(folder, "comterm")
    shutil.copy2(build_program, program)
    return program


# A dark colour scheme as a KDE desktop keeps it; Qt's desktop integration reads it.
KDE_DARK = """[General]
ColorScheme=BreezeDark
[Colors:View]
BackgroundNormal=35,38,41
BackgroundAlternate=45,48,51
ForegroundNormal=230,230,230
[Colors:Window]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=255,255,255
"""
