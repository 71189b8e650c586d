#!/usr/bin/python3
"""Key to the screen reader's event: presses a letter COUNT times through XTest, PAUSE ms apart,
and times each press to the arrival of the program's text insertion at this listener (the event
a screen reader speaks the echo from). Prints "latency_ms MEDIAN P90 WORST (of N)".

    reader_latency.py PID COUNT PAUSE_MS
"""

import sys
import time

import pyatspi
from gi.repository import GLib
from Xlib import X, XK, display
from Xlib.ext import xtest


def main(argv):
    pid, count, pause_ms = int(argv[1]), int(argv[2]), int(argv[3])
    x = display.Display()
    keycode = x.keysym_to_keycode(XK.string_to_keysym("x"))
    pressed = []  # monotonic press times, one per key
    heard = []    # monotonic arrival times of the insertions

    def on_event(event):
        arrived = time.monotonic()  # before the questions below, which go over the bus
        try:
            if event.source.getApplication().get_process_id() != pid:
                return
        except Exception:
            return
        if event.any_data == "x" and len(heard) < len(pressed):
            heard.append(arrived)

    def press():
        if len(pressed) == count:
            GLib.timeout_add(2000, lambda: pyatspi.Registry.stop() and False)
            return False
        pressed.append(time.monotonic())
        xtest.fake_input(x, X.KeyPress, keycode)
        xtest.fake_input(x, X.KeyRelease, keycode)
        x.sync()
        return True

    pyatspi.Registry.registerEventListener(on_event, "object:text-changed:insert")
    GLib.timeout_add(1000, lambda: GLib.timeout_add(pause_ms, press) and False)
    pyatspi.Registry.start()
    times = sorted((h - p) * 1000 for p, h in zip(pressed, heard))
    if not times:
        print("latency_ms none")
        return 1
    median = times[len(times) // 2]
    p90 = times[min(len(times) - 1, int(len(times) * 0.9))]
    print("latency_ms %.1f %.1f %.1f (of %d, %d keys)" % (median, p90, times[-1], len(times),
                                                          count))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
