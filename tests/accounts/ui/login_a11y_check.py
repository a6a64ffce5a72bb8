# Reads each login dialog of the process named by its id over AT-SPI: every
# focusable control has a name, and the focus starts where a user expects.
import sys

import pyatspi
from atspi_check import ask, fail, find_app, focused_object, nameless_focusable, pump, top_window, walk

pid = int(sys.argv[1])


app = find_app(pid)
if app is None:
    fail("the program is not on the accessibility bus")


cases = [
    ("qr", "扫码登录", "复制二维码"),
    ("password", "密码登录", "账号"),
    ("sms", "短信登录", "手机号"),
    ("risk", "安全验证", "验证码"),
    ("manager", "账号管理", "已登录账号列表"),
]
for action, title, first in cases:
    ask(action)
    if not pump(10, lambda: top_window(app, title) is not None):
        fail("no window named %s" % title)
    win = top_window(app, title)
    def focus_name():
        o = focused_object(win)
        return o.name if o is not None else None
    if not pump(5, lambda: focus_name() == first):
        fail("%s: the focus starts on %r, not %r" % (title, focus_name(), first))
    # An empty cell (the status column of an account not in use) is content,
    # not a control.
    nameless = nameless_focusable(win, (pyatspi.ROLE_TABLE_CELL,))
    print("%s: %d focusable controls without a name" % (title, len(nameless)))
    if nameless:
        fail("%s: focusable controls without a name: %r" % (title, nameless))
    if action == "qr":
        def image():
            for o in walk(win):
                if o.name == "登录二维码":
                    return o
            return None
        if not pump(10, lambda: image() is not None and "qrcode_key=" in (image().description or "")):
            fail("the QR code is not named with its URL as description")
    # A label is read by what it shows (a status line is not "状态").
    for o in walk(win):
        if o.getRole() != pyatspi.ROLE_LABEL:
            continue
        try:
            shown = o.queryText().getText(0, -1)
        except Exception:
            continue
        if o.name != shown:
            fail("%s: a label showing %r is named %r" % (title, shown, o.name))
    if action in ("sms", "risk"):
        # The send button is named by what it shows as it counts down.
        def send_button():
            for o in walk(win):
                if o.getRole() == pyatspi.ROLE_PUSH_BUTTON and (o.name.startswith("发送") or o.name.startswith("重新发送")):
                    return o
            return None
        if send_button() is None or send_button().name != "发送验证码":
            fail("%s: the send button reads %r" % (title, send_button().name if send_button() else None))
        ask("countdown")
        if not pump(5, lambda: send_button() is not None and send_button().name == "重新发送(59s)"):
            fail("%s: counting down, the send button reads %r" % (title, send_button().name if send_button() else None))
    if action == "manager":
        tables = [o for o in walk(win) if o.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)]
        if not tables:
            fail("the account list is not a table")
        t = tables[0].queryTable()
        headers = [t.getColumnDescription(c) or (t.getColumnHeader(c).name if t.getColumnHeader(c) else "")
                   for c in range(t.nColumns)]
        if headers != ["用户昵称", "用户ID", "状态"]:
            fail("account list headers %r" % headers)
        # It opens on a row, selected, once the accounts are in.
        if not pump(10, lambda: t.nRows > 0 and t.nSelectedRows == 1):
            fail("the account list opens with %d of %d rows selected" % (t.nSelectedRows, t.nRows))
    ask("close")
print("login dialogs: accessibility check passed")
