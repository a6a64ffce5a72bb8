# Reads the main window of the process named by its id over AT-SPI and
# checks what a screen reader would find. Actions in the program are asked
# for with "@@ <action>" lines; the program answers "ok" when it ran them.
import re
import sys

import pyatspi
from atspi_check import ask, fail, find_app, focused, nameless_focusable, pump, record_events, state, walk

pid = int(sys.argv[1])


events = record_events("object:property-change:accessible-name", "object:text-changed",
                       "object:active-descendant-changed", "object:state-changed:focused")


def frames():
    return [o for o in app if o is not None and o.getRole() == pyatspi.ROLE_FRAME]


app = find_app(pid)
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

# The status bar: found as one, its text read, and its changes announced.
bars = [o for o in objects if o.getRole() == pyatspi.ROLE_STATUS_BAR]
if len(bars) != 1:
    fail("%d status bars in the window" % len(bars))
status = bars[0]
if status.name != "就绪":
    fail("the status bar reads %r before any load" % status.name)
events.clear()
ask("home")
if not pump(15, lambda: status.name.startswith("首页已加载：")):
    fail("after the home feed the status bar reads %r" % status.name)
if not pump(3, lambda: any(e[1] == pyatspi.ROLE_STATUS_BAR and e[0].startswith(
        ("object:property-change:accessible-name", "object:text-changed")) for e in events)):
    fail("no change event came from the status bar: %r" % events)

# A text set again is no change: only the next, other text is announced.
def status_names():
    return [e[3] for e in events if e[1] == pyatspi.ROLE_STATUS_BAR and
            e[0].startswith("object:property-change:accessible-name")]
events.clear()
ask("status_again_then_other")
if not pump(3, lambda: "状态已变" in status_names()):
    fail("the status bar announced no new text: %r" % status_names())
if status_names() != ["状态已变"]:
    fail("the status bar announced %r for one change" % status_names())

# Alt+X from the search box focuses the table, and Down moves its cursor.
ask("focus_search")
pump(0.5)
ask("alt_x")
if not pump(3, lambda: focused(table)):
    focus = [o.getRoleName() + ":" + (o.name or "") for o in walk(app) if focused(o)]
    fail("Alt+X left the focus on %r, not the table" % focus)
events.clear()
ask("down")
if not pump(3, lambda: any(e[0].startswith("object:active-descendant-changed") for e in events)):
    fail("Down in the table moved no active descendant: %r" % events)

main_frame = frames()[0]

# Alt pressed and released: the menu bar's first title is announced as the
# focused menu; Right moves on; S opens "设置(&S)", whose items are read and
# whose first item is announced; Esc gives the focus back to the list.
def menu_named(name):
    for o in walk(main_frame):
        if o.getRole() == pyatspi.ROLE_MENU and o.name == name:
            return o
    return None

def focus_event_from(role, name):
    return any(e[0].startswith("object:state-changed:focused") and e[1] == role and e[2] == name
               for e in events)

ask("focus_list")
if not pump(3, lambda: focused(table)):
    fail("the list did not take the focus")
for key, title in (("alt_tap", "账号(A)"), ("right", "内容(C)")):
    events.clear()
    ask(key)
    if not pump(3, lambda: focus_event_from(pyatspi.ROLE_MENU, title) and focused(menu_named(title))):
        fail("after %s the focus did not come to the menu %r: %r" % (key, title, events))
if any(focused(o) for o in walk(table)):
    fail("the list still reads as focused while the menu bar has the focus")
events.clear()
ask("s")
settings_items = ["播放器设置", "播放模式", "播放记忆", "播放控制", "首页模式"]
def settings_menu_read():
    menu = menu_named("设置(S)")
    if menu is None:
        return False
    names = [c.name for c in menu if c is not None and c.getRole() != pyatspi.ROLE_SEPARATOR]
    return names == settings_items and state(menu.getChildAtIndex(0), pyatspi.STATE_SHOWING)
if not pump(5, settings_menu_read):
    menu = menu_named("设置(S)")
    fail("the settings menu reads %r" % ([c.name for c in menu] if menu else None))
def first_item_announced():
    menu = menu_named("设置(S)")
    first = menu.getChildAtIndex(0) if menu is not None else None
    return first is not None and focus_event_from(first.getRole(), "播放器设置") and \
        (focused(first) or state(first, pyatspi.STATE_SELECTED))
if not pump(3, first_item_announced):
    fail("the first item of the settings menu was not announced: %r" % events)
ask("close_menu")
# The list, or the row in it that has the cursor.
if not pump(3, lambda: any(focused(o) for o in walk(table))):
    fail("after the menu closed the focus is on %r, not the list"
         % [o.getRoleName() + ":" + (o.name or "") for o in walk(app) if focused(o)])

nameless = nameless_focusable(main_frame)
if nameless:
    fail("focusable objects of the main window without a name: %r" % nameless)

# A message box speaks Chinese.
ask("box")
def box_button():
    for f in app:
        if f is None or f.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
            continue
        for o in walk(f):
            if o.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                return o
    return None
if not pump(5, lambda: box_button() is not None):
    fail("no message box appeared")
button = box_button()
# GTK's Chinese label carries its mnemonic as "(O)".
if re.sub(r"\(\w\)$", "", button.name) != "确定":
    fail("the message box's button reads %r" % button.name)
box = button
while box is not None and box.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
    box = box.parent
if box is None or box.name in ("Information", "Error", "Warning", "Question", "Message"):
    fail("the message box is named %r" % (box.name if box else None))
button.queryAction().doAction(0)
if not pump(5, lambda: box_button() is None):
    fail("the message box did not close")

# The player window: its focus on a control named by the title, nothing
# focusable without a name.
ask("player")
def player_frame():
    for f in frames():
        if f.name == "测试视频":
            return f
    return None
if not pump(5, lambda: player_frame() is not None):
    fail("no player window: %r" % [f.name for f in frames()])
player = player_frame()
if not pump(3, lambda: any(focused(o) for o in walk(player))):
    fail("nothing in the player window has the focus")
names = [o.name for o in walk(player) if focused(o)]
if names != ["测试视频"]:
    fail("the player's focus is on %r" % names)
nameless = nameless_focusable(player)
if nameless:
    fail("focusable objects of the player window without a name: %r" % nameless)
print("accessibility check passed")
