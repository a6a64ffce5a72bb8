# Reads, over AT-SPI, the windows the program opens on request: every shown
# focusable object has a name, a choice's focused object carries its label
# and current value (also after a pick), status bars read their text,
# progress buttons read their label, message boxes their title, a prompt
# names its field, and a list in a dialog is named, labelled by its prompt
# and keeps the row a reader is told has the focus on the selected row as
# keys move it. Prints the count of nameless focusable objects per window.
import re
import sys

import pyatspi
from atspi_check import (ask, fail, find_app, focused_cell, focused_object, focused_row, labelled_by,
                         nameless_focusable, pump, selected_rows, tables_in, text_of, top_window, walk)

pid = int(sys.argv[1])
app = find_app(pid)
if app is None:
    fail("the program is not on the accessibility bus")

events = []


focus = [None]  # the object that got the focus last
seen = []       # every focus event since the window in front opened


def on_focus(event):
    try:
        if event.detail1:
            parent = event.source.parent
            focus[0] = event.source
            seen.append((event.source.getRoleName(), event.source.name))
            events.append((event.source.getRoleName(), event.source.name,
                           parent.getRoleName() if parent else None, parent.name if parent else None))
    except Exception:
        pass


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")


def wait_window(title):
    if not pump(10, lambda: top_window(app, title) is not None):
        fail("no window named %r: %r" % (title, [w.name for w in app if w is not None]))
    return top_window(app, title)


def opening():
    seen.clear()


def check_named(title, win, skip_roles=()):
    # Objects outside the tree (a choice's button) are found by their focus.
    pump(0.3)
    nameless = nameless_focusable(win, skip_roles) + [r for r, n in seen if not n]
    print("%s: %d focusable objects without a name" % (title, len(nameless)))
    if nameless:
        fail("%s: focusable objects without a name: %r" % (title, nameless))


def check_choice(title, win, action, expected):
    """Focuses a choice; the object that gets the focus and its parent both
    carry a name, the focused one the label and the current value."""
    events.clear()
    focus[0] = None
    ask(action)
    if not pump(5, lambda: focus[0] is not None and focus[0].name == expected):
        fail("%s: the focus events carried %r, not %r" % (title, events, expected))
    f = focus[0]
    if f.parent is None or not f.parent.name:
        fail("%s: the choice's focused object sits under a nameless %s" %
             (title, f.parent.getRoleName() if f.parent else None))
    return f


# The main window's search type, and its name after a pick.
frames = [w for w in app if w is not None and w.getRole() == pyatspi.ROLE_FRAME]
main = frames[0]
opening()
ask("main")
search_type = check_choice("主窗口", main, "focus_choice_0", "搜索类型 视频")
ask("choose_second")
if not pump(5, lambda: search_type.name == "搜索类型 用户"):
    fail("after a pick the search type reads %r" % search_type.name)
# Labels read by what they show.
texts = [text_of(o) for o in walk(main) if o.getRole() == pyatspi.ROLE_LABEL]
for shown in ("项目(x)：", "关键词(K)：", "类型(T)："):
    if shown not in texts:
        fail("the main window has no label reading %r: %r" % (shown, texts))
check_named("主窗口", main)

cases = [
    # action, window title, [(choice action, expected focus name)]
    ("comments", "评论 - 视频", [("focus_choice_0", "排序 按点赞数")]),
    ("upload", "视频投稿", [("focus_choice_0", "分区"), ("focus_choice_1", "版权 自制")]),
    ("batch", "批量下载", [("focus_choice_0", "视频质量 720P 高清"),
                          ("focus_choice_1", "音频质量 192K 高品质")]),
]
for action, title, choices in cases:
    opening()
    ask(action)
    win = wait_window(title)
    if action == "batch":
        # The list opens on the row's text, not on its nameless check cell.
        if not pump(5, lambda: focused_object(win) is not None):
            fail("nothing in the batch download window has the focus")
        f = focused_object(win)
        if not f.name:
            fail("the batch download window opens on a nameless %s" % f.getRoleName())
    check_named(title, win)
    if action == "upload":
        tabs = [o.name for o in walk(win) if o.getRole() == pyatspi.ROLE_PAGE_TAB]
        if tabs != ["新建投稿", "投稿状态"]:
            fail("the upload form's page tabs read %r" % tabs)
    for choice_action, expected in choices:
        check_choice(title, win, choice_action, expected)
    ask("close")

# Lists in dialogs, driven by keys. Each case: the action that opens the
# window, its title, the list's name, the prompt that must label it (None
# where the list has a name of its own), the keys that reach the list, the
# row focused and selected once it is filled (-1: none, and no row reads as
# focused), the focused cell's text after Down, and the action that closes it.
list_cases = [
    ("coin", "投币", "选择投币数量", "选择投币数量", [], 0, "投2个币", "escape_front"),
    ("favorite", "选择收藏夹", "收藏夹列表", None, [], -1, "默认收藏夹", "escape_front"),
    ("upload", "视频投稿", None, None, [], None, None, None),
    ("category", "智能推荐分区", "请选择推荐的分区：", "请选择推荐的分区：", [], 0,
     "21-日常 (一般日常向的生活类视频)", "escape_front"),
    # The check cell is what has the focus: it reads its tag.
    ("tags", "智能推荐标签", "请选择要使用的标签（最多10个）：", "请选择要使用的标签（最多10个）：", [], 0,
     "编程", "escape_front"),
    ("close", None, None, None, [], None, None, None),
    ("ai_summary", "AI视频总结 - 视频甲", "分段大纲", None, ["right", "tab"], 0, "01:35", "close"),
    ("batch", "批量下载", "视频", "选择要下载的视频:", [], 0, "乙视频", "close"),
    ("bangumi", "选择集数 - 番剧甲", "集数列表", None, [], 0, "2 - 转折", "close"),
    ("interactive", "互动视频", "请选择：", "请选择：", [], 0, "走右边", "close"),
]


def cursor_agrees(table, row):
    return focused_row(table) == row and selected_rows(table) == ([row] if row >= 0 else [])


for action, title, table_name, prompt, keys, opening_row, after_down, close in list_cases:
    opening()
    ask(action)
    if table_name is None:  # the form the pickers belong to, or its end
        if title is not None:
            wait_window(title)
            ask("focus_front")
        continue
    win = wait_window(title)
    ask("focus_front")
    if action == "ai_summary":
        tab_lists = [o.name for o in walk(win) if o.getRole() == pyatspi.ROLE_PAGE_TAB_LIST]
        if tab_lists != [title]:
            fail("%s: the tab lists read %r" % (title, tab_lists))
    for k in keys:
        ask(k)

    def filled():
        return [t for t in tables_in(win) if t.name == table_name and t.queryTable().nRows > 0]
    if not pump(10, lambda: filled()):
        fail("%s: no filled table named %r: %r" % (title, table_name, [t.name for t in tables_in(win)]))
    table = filled()[0]
    if table.parent is None or not table.parent.name:
        fail("%s: the table sits in a nameless %s" % (title, table.parent.getRoleName() if table.parent else None))
    if prompt is not None and prompt not in labelled_by(table):
        fail("%s: the table is labelled by %r, not by its prompt" % (title, labelled_by(table)))
    if not pump(5, lambda: cursor_agrees(table, opening_row)):
        f = focused_object(win)
        fail("%s: once filled the focus is on row %d (%s %r) and the selection is %r, not row %d" %
             (title, focused_row(table), f.getRoleName() if f else None, f.name if f else None,
              selected_rows(table), opening_row))
    if opening_row < 0 and not pump(5, lambda: focused_object(win) == table):
        fail("%s: with nothing selected the focus is on %r, not the table" % (title, focused_object(win)))
    ask("down")
    row = opening_row + 1
    if not pump(5, lambda: cursor_agrees(table, row) and text_of(focused_cell(table)) == after_down):
        cell = focused_cell(table)
        fail("%s: after Down the focus is on row %d (%r) and the selection is %r, not row %d (%r)" %
             (title, focused_row(table), text_of(cell) if cell else None, selected_rows(table), row, after_down))
    # Cells are data (a folder without a date has an empty one); the
    # focused cell's text was read above.
    check_named(title, win, (pyatspi.ROLE_TABLE_CELL,))
    ask(close)
    if not pump(10, lambda: top_window(app, title) is None):
        fail("%s: %s left the window open" % (title, close))

# The danmaku lists' status bars.
for action, title, status in (("danmaku", "弹幕", "共加载 3 条弹幕"), ("live", "实时弹幕", "共 3 条弹幕")):
    opening()
    ask(action)
    win = wait_window(title)

    def bar_text():
        bars = [o for o in walk(win) if o.getRole() == pyatspi.ROLE_STATUS_BAR]
        return bars[0].name if bars else None
    if not pump(10, lambda: bar_text() == status):
        fail("%s: the status bar reads %r, not %r" % (title, bar_text(), status))
    check_named(title, win)
    ask("close")

# The progress windows: the button read by its label without the marker, not
# labelled by another text, inside its window and shown; after a failure it
# reads "关闭(C)" and Esc closes the window.
for action, title, label, closed in (("single", "正在下载", "取消(C)", "关闭(C)"),
                                     ("audio", "正在下载音频", "取消(C)", "关闭(C)"),
                                     ("batch_progress", "批量下载进度", "取消下载", "关闭")):
    opening()
    ask(action)
    win = wait_window(title)
    ask("progress_half")

    def button():
        for o in walk(win):
            if o.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                return o
        return None
    if not pump(5, lambda: button() is not None and button().name == label):
        fail("%s: the button reads %r, not %r" % (title, button().name if button() else None, label))
    b = button()
    if "&" in b.name:
        fail("%s: the button's name carries the marker: %r" % (title, b.name))
    if labelled_by(b):
        fail("%s: the button is labelled by %r" % (title, labelled_by(b)))
    if not b.getState().contains(pyatspi.STATE_SHOWING):
        fail("%s: the button is not shown" % title)
    bx, by, bw, bh = b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    wx_, wy, ww, wh = win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if bx < wx_ or by < wy or bx + bw > wx_ + ww or by + bh > wy + wh:
        fail("%s: the button (%d,%d %dx%d) lies outside the window (%d,%d %dx%d)" %
             (title, bx, by, bw, bh, wx_, wy, ww, wh))
    percents = [text_of(o) for o in walk(win) if o.getRole() == pyatspi.ROLE_LABEL]
    if action != "batch_progress" and not any(re.fullmatch(r"50(\.0)?%", t) for t in percents):
        fail("%s: no label reads the percent shown: %r" % (title, percents))
    check_named(title, win)
    ask("fail")
    if not pump(5, lambda: button() is not None and button().name == closed):
        fail("%s: after the failure the button reads %r" % (title, button().name if button() else None))
    ask("escape")
    if not pump(5, lambda: top_window(app, title) is None):
        fail("%s: Esc after the failure left the window open" % title)
    if top_window(app, "确认") is not None:
        fail("%s: Esc after the failure asked a question" % title)
    ask("close")


# Message boxes are exposed under their titles.
def box(title):
    for w in app:
        if w is not None and w.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG) and w.name == title:
            return w
    return None


for action, title in (("box", "关于程序"), ("error_box", "文件未找到"), ("question", "确认退出")):
    opening()
    ask(action)
    if not pump(5, lambda: box(title) is not None):
        fail("no message box named %r: %r" % (title, [(w.getRoleName(), w.name) for w in app if w is not None]))
    win = box(title)
    check_named(title, win)
    buttons = [o for o in walk(win) if o.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    if not buttons:
        fail("%s: no button" % title)
    # No (or OK) closes each of them.
    buttons[0].queryAction().doAction(0)
    if not pump(5, lambda: box(title) is None):
        fail("the box %r did not close" % title)

# A prompt of several lines names its field by the whole prompt.
opening()
ask("prompt")
win = wait_window("时间跳转")
entries = [o for o in walk(win) if o.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
expected = "当前时间: 00:10 总时长: 03:00 请输入要跳转的时间: - SS (如 90)"
if not entries or entries[0].name != expected:
    fail("the prompt's field reads %r" % [e.name for e in entries])
check_named("时间跳转", win)
for o in walk(win):
    if o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name.startswith("取消"):
        o.queryAction().doAction(0)
        break
if not pump(5, lambda: top_window(app, "时间跳转") is None):
    fail("the prompt did not close")
print("windows: accessibility check passed")
