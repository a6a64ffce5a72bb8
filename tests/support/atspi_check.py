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


def record_events(*kinds):
    """A list that gathers every later event of these kinds as
    (type, role, name, any_data)."""
    events = []

    def on_event(event):
        try:
            events.append((event.type, event.source.getRole(), event.source.name, event.any_data))
        except Exception:
            pass

    for kind in kinds:
        pyatspi.Registry.registerEventListener(on_event, kind)
    return events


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


def nameless_focusable(root, skip_roles=()):
    """Roles of the shown, focusable objects under `root` without a name."""
    out = []
    for o in walk(root):
        try:
            s = o.getState()
            if s.contains(pyatspi.STATE_FOCUSABLE) and s.contains(pyatspi.STATE_SHOWING) \
                    and not o.name and o.getRole() not in skip_roles:
                out.append(o.getRoleName())
        except Exception:
            pass
    return out


def top_window(app, title):
    """The application's window (frame, dialog or alert) named `title`."""
    for w in app:
        try:
            if w is not None and w.name == title:
                return w
        except Exception:
            pass
    return None


def focused_object(root):
    for o in walk(root):
        if focused(o):
            return o
    return None


def labelled_by(obj):
    """Names of the objects `obj` says it is labelled by."""
    out = []
    try:
        for r in obj.getRelationSet():
            if r.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(r.getNTargets()):
                    t = r.getTarget(i)
                    out.append(t.name if t is not None else None)
    except Exception:
        pass
    return out


def text_of(obj):
    """What a screen reader reads of an object: its name, else its text."""
    if obj.name:
        return obj.name
    try:
        return obj.queryText().getText(0, -1)
    except Exception:
        return ""


def cell_text(cell):
    """A table cell's text, or None where the table has no cell."""
    return None if cell is None else text_of(cell)


def table_row_texts(table):
    """The rows of a table, each as the list of its cells' texts."""
    t = table.queryTable()
    return [[cell_text(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]


def tables_in(root):
    return [o for o in walk(root) if o.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)]


def focused_cell(table):
    """The cell a screen reader is told has the focus, or None. Asked of
    the program each time: a cell's states are not all sent as events."""
    for child in table:
        if child is None:
            continue
        try:
            child.clearCache()
        except Exception:
            pass
        if focused(child):
            return child
    return None


def focused_row(table):
    """The row of the focused cell; -1 when no cell has the focus."""
    cell = focused_cell(table)
    if cell is None:
        return -1
    return table.queryTable().getRowAtIndex(cell.getIndexInParent())


def selected_rows(table):
    return list(table.queryTable().getSelectedRows())
