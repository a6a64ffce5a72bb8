# Reads the room's chat over AT-SPI: its messages are a table whose rows a
# screen reader reads one by one, the name row and then the text row.
import sys
import time

import pyatspi
from atspi_check import ask, fail, find_app, focused, frame_named, pump, record_events, table_row_texts, walk

pid = int(sys.argv[1])
events = record_events("object:active-descendant-changed")


def header(user, ts):
    return user + "  " + time.strftime("%H:%M:%S", time.localtime(ts))


app = find_app(pid)
if app is None:
    fail("the program is not on the accessibility bus")
ask("chat")
if not pump(5, lambda: frame_named(app, "房间消息") is not None):
    fail("no chat window")
chat = frame_named(app, "房间消息")


def message_table():
    for o in walk(chat):
        if o.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
            return o
    return None


table = message_table()
if table is None:
    fail("the chat has no table: %r" % [o.getRoleName() for o in walk(chat)])
if table.name != "消息":
    fail("the chat's table is named %r" % table.name)
expected = [[header("甲", 3600)], ["你好"], [header("乙", 7322)], ["晚上好"]]
rows = table_row_texts(table)
if rows != expected:
    fail("the chat's rows read %r, not %r" % (rows, expected))

# With the focus in it: the table has it, and Down moves to the next row.
ask("focus_messages")
if not pump(3, lambda: focused(table)):
    fail("the chat's table does not take the focus")
events.clear()
ask("down")
if not pump(3, lambda: any(e[0].startswith("object:active-descendant-changed") for e in events)):
    fail("Down in the chat moved no active descendant: %r" % events)

# A message that arrives adds its two rows.
ask("more")
expected += [[header("丙", 86399)], ["新消息"]]
if not pump(3, lambda: table_row_texts(table) == expected):
    fail("after a new message the rows read %r" % table_row_texts(table))
print("chat accessibility check passed")
