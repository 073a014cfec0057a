"""A device on the far end of a pseudo-terminal: it keeps what the program sends and answers."""
import os
import select
import threading
import time


class Device:
    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)
        # The program opens the slave by its path; the device keeps its own descriptor of it
        # only to see whether the program has read what was sent, and never reads from it.
        self.received = bytearray()
        self.lock = threading.Lock()
        self.running = True
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while self.running:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:  # no one has the slave open yet
                time.sleep(0.05)
                continue
            with self.lock:
                self.received += data

    def send(self, data):
        os.write(self.master, data)

    def wait_read(self, timeout=20):
        """Waits until the program has read every byte sent to it. A poll on the slave first
        moves whatever is still on its way into the terminal's input queue, so an empty queue
        means the bytes were read, not that they have yet to arrive."""
        poller = select.poll()
        poller.register(self.slave, select.POLLIN)
        deadline = time.monotonic() + timeout
        while poller.poll(0):
            if time.monotonic() > deadline:
                raise TimeoutError("the program did not read what the device sent")
            time.sleep(0.02)

    def wait_for(self, count, timeout=10):
        """The first count bytes the program sent, once they have arrived."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.received) >= count:
                    return bytes(self.received[:count])
            time.sleep(0.02)
        with self.lock:
            return bytes(self.received)

    def take(self, count, timeout=10):
        data = self.wait_for(count, timeout)
        with self.lock:
            del self.received[:len(data)]
        return data

    def close(self):
        if not self.running:
            return
        self.running = False
        self.reader.join()
        os.close(self.slave)
        os.close(self.master)
