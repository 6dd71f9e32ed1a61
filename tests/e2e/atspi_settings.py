"""Prints what a screen reader is told of the sound settings of the running player, through AT-SPI:
one line per label and slider of the application named by the first argument, "ROLE|NAME|VALUE"
(VALUE empty for a label). Exits 1 when no such application shows on the accessibility bus in 10 s.
Run with Debian's python3 (/usr/bin/python3), which has pyatspi."""
import sys
import time

import pyatspi


def application(name):
    for _ in range(50):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, out):
    try:
        role, name = node.getRoleName(), node.name
    except Exception:  # a node gone while it was read
        return
    if role in ("label", "slider"):
        value = ""
        if role == "slider":
            value = str(int(node.queryValue().currentValue))
        out.append(f"{role}|{name}|{value}")
    for child in node:
        if child is not None:
            walk(child, out)


app = application(sys.argv[1])
if app is None:
    sys.exit(1)
lines = []
walk(app, lines)
print("\n".join(lines))
