# What the accessibility-check scripts share: finding the program on the
# AT-SPI bus, walking its objects, and asking it for actions with
# "@@ <action>" lines (the program answers "ok" once it ran them).
import sys
import time

import pyatspi
from gi.repository import GLib


def find_app(pid):
    for _ in range(100):
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def walk(obj):
    yield obj
    for child in obj:
        if child is not None:
            yield from walk(child)


def fail(msg):
    print("ACCESSIBILITY CHECK FAILED: " + msg)
    sys.exit(1)


def pump(seconds, until=None):
    """Runs the event dispatch until `until()` holds or the time is up."""
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        if until is not None and until():
            return True
        time.sleep(0.02)
    return until() if until is not None else False


def ask(action):
    print("@@ " + action)
    sys.stdout.flush()
    answer = sys.stdin.readline().strip()
    if answer != "ok":
        fail("the program did not run %r (%r)" % (action, answer))


def state(obj, s):
    try:
        return obj.getState().contains(s)
    except Exception:
        return False


def focused(obj):
    return state(obj, pyatspi.STATE_FOCUSED)


def frame_named(app, name):
    """The top-level frame of `app` whose name is `name`, or None."""
    for f in app:
        try:
            if f is not None and f.getRole() == pyatspi.ROLE_FRAME and f.name == name:
                return f
        except Exception:
            pass
    return None


def cell_text(cell):
    """What a screen reader reads of a table cell: its name, else its text."""
    if cell is None:
        return None
    if cell.name:
        return cell.name
    try:
        return cell.queryText().getText(0, -1)
    except Exception:
        return None


def table_row_texts(table):
    """The rows of a table, each as the list of its cells' texts."""
    t = table.queryTable()
    return [[cell_text(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]
