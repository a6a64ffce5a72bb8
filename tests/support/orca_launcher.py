#!/usr/bin/python3
"""Starts Debian's Orca as /usr/bin/orca does, beside other Orcas.

/usr/bin/orca refuses to start while another Orca of the same user runs, and
its --replace kills every one of them: the Orca of another test session, or
the user's own. Each session has a display, buses and a speech-dispatcher of
its own, so its Orca needs no such guard.

Usage: orca_launcher.py PREFS_DIR DEBUG_FILE
"""
import ctypes
import sys

sys.prefix = "/usr"


def main():
    prefs, debug_file = sys.argv[1], sys.argv[2]
    # Named as Orca is, so that programs that look for a running Orca find it.
    libc = ctypes.CDLL(None)
    libc.prctl(15, b"orca", 0, 0, 0)  # PR_SET_NAME

    from orca import debug
    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    # Line by line: the session waits for a line of it to know that Orca
    # takes events, and a failing case prints its tail.
    debug.debugFile = open(debug_file, "w", buffering=1)

    from orca import orca
    manager = orca.getSettingsManager()
    manager.activate(prefs, {})
    sys.path.insert(0, manager.getPrefsDir())
    return orca.main()


if __name__ == "__main__":
    sys.exit(main())
