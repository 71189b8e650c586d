#!/usr/bin/python3
"""Orca as the end-to-end tests run it.

Orca's own main, less what keeps tests apart from each other: it refuses to start beside
another Orca of the same user (every test desk has its own), and names its process "orca".
Its debug log is block-buffered and its SIGTERM handler only runs when an event arrives, so a
GLib timer here flushes the log every 100 ms and ends Orca when the stop file appears.

    /usr/bin/python3 orca_under_test.py --debug-file LOG --prefs DIR --stop-file FILE
"""

import argparse
import os
import sys

from gi.repository import GLib

from orca import debug


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--debug-file", required=True)
    parser.add_argument("--prefs", required=True)
    parser.add_argument("--stop-file", required=True)
    args = parser.parse_args()

    # What Orca's --debug-file does, at the level that logs every utterance.
    debug.debugLevel = debug.LEVEL_INFO
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(args.debug_file, "w")

    from orca import orca

    manager = orca.getSettingsManager()
    manager.activate(args.prefs, {})
    sys.path.insert(0, manager.getPrefsDir())

    def tick():
        debug.debugFile.flush()
        if os.path.exists(args.stop_file):
            orca.shutdown()
            debug.debugFile.flush()
            return False
        return True

    GLib.timeout_add(100, tick)
    return orca.main()


if __name__ == "__main__":
    sys.exit(main())
