# Reads the main window of the process named by its id over AT-SPI and
# checks what a screen reader would find.
import sys
import time

import pyatspi

pid = int(sys.argv[1])


def find_app():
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


app = find_app()
if app is None:
    fail("the program is not on the accessibility bus")
objects = list(walk(app))

tables = [o for o in objects if o.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)]
if not tables:
    fail("no table in the window")
table = tables[0]
if table.name != "结果列表":
    fail("the list is named %r" % table.name)
t = table.queryTable()
expected = [["第一个视频", "作者甲", "2024-01-01", "3:00"], ["第二个视频", "作者乙", "2024-02-02", "12:34"]]
if t.nRows < 2 or t.nColumns != 4:
    fail("table is %d x %d" % (t.nRows, t.nColumns))
headers = [t.getColumnDescription(c) or (t.getColumnHeader(c).name if t.getColumnHeader(c) else "") for c in range(4)]
if headers != ["标题", "UP主", "发布时间", "时长"]:
    fail("column headers %r" % headers)
for r, row in enumerate(expected):
    for c, text in enumerate(row):
        cell = t.getAccessibleAt(r, c)
        name = cell.name if cell is not None else None
        if not name:
            try:
                name = cell.queryText().getText(0, -1)
            except Exception:
                name = None
        if name != text:
            fail("cell %d,%d reads %r, not %r" % (r, c, name, text))

def named(role, name):
    return any(o.getRole() == role and o.name == name for o in objects)

if not named(pyatspi.ROLE_PUSH_BUTTON, "搜索按钮"):
    fail("no push button named 搜索按钮")
entries = [o for o in objects if o.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
if not any(o.name == "搜索框" for o in entries):
    fail("no text box named 搜索框: %r" % [o.name for o in entries])
print("accessibility check passed")
