#!/usr/bin/python3
"""Reads the accessibility tree of a program for the end-to-end tests, with pyatspi.

Every answer is a line that starts with "= "; anything else it prints is not an answer.

    wait-name NAME SECONDS     until the session bus has an owner for NAME: "owned NAME"
    name-owned NAME            "owned NAME" or "not-owned NAME", at once
    enable                     sets org.a11y.Status IsEnabled, as a screen reader does: "enabled"
    tree PID SECONDS           the program's accessible tree, once it is on the desktop:
                               "node DEPTH ROLE|NAME|STATES|INTERFACES" per object
    text PID SECONDS           its terminal's text: "count N", "caret C", "row I TEXT" for each
                               line, "attributes NAME:VALUE;..." (the defaults), then
                               "line-at C TEXT" (the line holding the caret)
    wait-text PID TEXT SECONDS until the terminal's text holds TEXT: "found" or "missing"
    extents PID OFFSET...      "terminal screen|window X Y W H", "frame screen X Y W H", and per
                               offset "char OFFSET screen|window X Y W H" and "at OFFSET
                               screen|window OFFSET'" (the offset at that character's middle)
    events PID SECONDS         "ready", then one line per event of the program, for SECONDS:
                               "insert|delete START LENGTH TEXT" (TEXT as JSON), "caret OFFSET",
                               "activate NAME", "focused ROLE"
    apps                       "app PID NAME" for every application on the desktop
"""

import json
import sys
import time

import pyatspi
from gi.repository import Gio, GLib


def say(*words):
    print("=", *words, flush=True)


def name_owned(name):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                          GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


def find_app(pid, seconds):
    deadline = time.monotonic() + seconds
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        if time.monotonic() > deadline:
            return None
        time.sleep(0.1)


def walk(node, depth=0):
    yield depth, node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def find_role(app, role):
    for _, node in walk(app):
        if node.getRole() == role:
            return node
    return None


def states(node):
    return ",".join(sorted(s.value_nick for s in node.getState().getStates()))


def box(extents):
    return "%d %d %d %d" % (extents.x, extents.y, extents.width, extents.height)


def terminal_of(pid, seconds):
    app = find_app(pid, seconds)
    if app is None:
        say("no-app", pid)
        sys.exit(1)
    deadline = time.monotonic() + seconds
    while True:
        terminal = find_role(app, pyatspi.ROLE_TERMINAL)
        if terminal is not None or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    if terminal is None:
        say("no-terminal", pid)
        sys.exit(1)
    return app, terminal


def show_tree(pid, seconds):
    app = find_app(pid, seconds)
    if app is None:
        say("no-app", pid)
        return 1
    for depth, node in walk(app):
        say("node", depth, "%s|%s|%s|%s" % (node.getRoleName(), node.name, states(node),
                                            ",".join(node.get_interfaces())))
    return 0


def show_text(pid, seconds):
    _, terminal = terminal_of(pid, seconds)
    text = terminal.queryText()
    say("count", text.characterCount)
    say("caret", text.caretOffset)
    for i, row in enumerate(text.getText(0, -1).split("\n")):
        say("row", i + 1, row)
    say("attributes", ";".join(sorted(text.getDefaultAttributes().split("; "))))
    line, start, end = text.getTextAtOffset(text.caretOffset, pyatspi.TEXT_BOUNDARY_LINE_START)
    say("line-at", start, line.rstrip("\n"))
    return 0


def wait_text(pid, wanted, seconds):
    _, terminal = terminal_of(pid, seconds)
    deadline = time.monotonic() + seconds
    while wanted not in terminal.queryText().getText(0, -1):
        if time.monotonic() > deadline:
            say("missing")
            return 1
        time.sleep(0.05)
    say("found")
    return 0


def show_extents(pid, offsets):
    app, terminal = terminal_of(pid, 10)
    coords = {"screen": pyatspi.DESKTOP_COORDS, "window": pyatspi.WINDOW_COORDS}
    component = terminal.queryComponent()
    for name, kind in coords.items():
        say("terminal", name, box(component.getExtents(kind)))
    frame = terminal.parent
    say("frame", "screen", box(frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)))
    text = terminal.queryText()
    for offset in offsets:
        for name, kind in coords.items():
            x, y, w, h = text.getCharacterExtents(offset, kind)
            say("char", offset, name, x, y, w, h)
            say("at", offset, name, text.getOffsetAtPoint(x + w // 2, y + h // 2, kind))
    return 0


def listen(pid, seconds):
    def owned(event):
        try:
            return event.source.getApplication().get_process_id() == pid
        except Exception:
            return False

    def heard(event):
        if not owned(event):
            return
        kind = event.type
        if kind.startswith("object:text-changed:insert"):
            say("insert", event.detail1, event.detail2, json.dumps(event.any_data,
                                                                   ensure_ascii=False))
        elif kind.startswith("object:text-changed:delete"):
            say("delete", event.detail1, event.detail2, json.dumps(event.any_data,
                                                                   ensure_ascii=False))
        elif kind.startswith("object:text-caret-moved"):
            say("caret", event.detail1)
        elif kind.startswith("window:activate"):
            say("activate", event.source.name)
        elif kind.startswith("object:state-changed:focused") and event.detail1:
            say("focused", event.source.getRoleName())

    pyatspi.Registry.registerEventListener(
        heard, "object:text-changed:insert", "object:text-changed:delete",
        "object:text-caret-moved", "window:activate", "object:state-changed:focused")
    GLib.timeout_add(200, lambda: say("ready") and False)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()
    return 0


def main(argv):
    command = argv[1]
    if command == "wait-name":
        deadline = time.monotonic() + float(argv[3])
        while not name_owned(argv[2]):
            if time.monotonic() > deadline:
                say("not-owned", argv[2])
                return 1
            time.sleep(0.05)
        say("owned", argv[2])
        return 0
    if command == "name-owned":
        say("owned" if name_owned(argv[2]) else "not-owned", argv[2])
        return 0
    if command == "enable":
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                             GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, -1, None)
        say("enabled")
        return 0
    if command == "tree":
        return show_tree(int(argv[2]), float(argv[3]))
    if command == "text":
        return show_text(int(argv[2]), float(argv[3]))
    if command == "wait-text":
        return wait_text(int(argv[2]), argv[3], float(argv[4]))
    if command == "extents":
        return show_extents(int(argv[2]), [int(a) for a in argv[3:]])
    if command == "events":
        return listen(int(argv[2]), float(argv[3]))
    if command == "apps":
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None:
                say("app", app.get_process_id(), app.name)
        return 0
    print("unknown command", command)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
