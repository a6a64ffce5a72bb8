# Reads each login dialog of the process named by its id over AT-SPI: every
# focusable control has a name, and the focus starts where a user expects.
import sys

import pyatspi
from atspi_check import ask, fail, find_app, pump, state, walk

pid = int(sys.argv[1])


app = find_app(pid)
if app is None:
    fail("the program is not on the accessibility bus")


def window(title):
    for w in app:
        if w is not None and w.name == title:
            return w
    return None


cases = [
    ("qr", "扫码登录", "复制二维码"),
    ("password", "密码登录", "账号"),
    ("sms", "短信登录", "手机号"),
    ("risk", "安全验证", "验证码"),
    ("manager", "账号管理", "已登录账号列表"),
]
for action, title, first in cases:
    ask(action)
    if not pump(10, lambda: window(title) is not None):
        fail("no window named %s" % title)
    win = window(title)
    def focus_name():
        for o in walk(win):
            if state(o, pyatspi.STATE_FOCUSED):
                return o.name
        return None
    if not pump(5, lambda: focus_name() == first):
        fail("%s: the focus starts on %r, not %r" % (title, focus_name(), first))
    # An empty cell (the status column of an account not in use) is content,
    # not a control.
    nameless = [o.getRoleName() for o in walk(win)
                if state(o, pyatspi.STATE_FOCUSABLE) and state(o, pyatspi.STATE_SHOWING) and not o.name
                and o.getRole() != pyatspi.ROLE_TABLE_CELL]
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
    if action == "manager":
        tables = [o for o in walk(win) if o.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE)]
        if not tables:
            fail("the account list is not a table")
        t = tables[0].queryTable()
        headers = [t.getColumnDescription(c) or (t.getColumnHeader(c).name if t.getColumnHeader(c) else "")
                   for c in range(t.nColumns)]
        if headers != ["用户昵称", "用户ID", "状态"]:
            fail("account list headers %r" % headers)
    ask("close")
print("login dialogs: accessibility check passed")
