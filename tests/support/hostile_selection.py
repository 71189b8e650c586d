#!/usr/bin/python3
"""A hostile X selection client for the copy and paste tests (Debian's python3-xlib).

Run with /usr/bin/python3 and DISPLAY set; every command prints one line when it is ready (or
done), flushed at once, so a test can wait for that line.

    vanish SELECTION COUNT
        COUNT requests for SELECTION, each from a window destroyed right after it asks, before
        an answer can come. Prints "asked COUNT".
    resize WINDOW
        Resizes the window back and forth between two sizes until killed. Prints "resizing".
    own SELECTION MODE [ARGUMENT]
        Owns the selection and answers requests as MODE says, until killed or until it loses
        the selection. Prints "owned" once it owns it, "answered TARGET" after each answer it
        gives (for INCR once the parts begin), and "lost" when it loses the selection.
          text FILE    the file's bytes as UTF8_STRING or STRING, whichever is asked for
          incr SIZE [SECONDS]  SIZE letters, always in parts (INCR) of 128 KiB, or of 1 KiB
                       each SECONDS after the one before; prints "sent" after the last part, or
                       "requestor gone" when the requestor's window goes first
          appended SIZE  SIZE letters in one property, built by appending 128 KiB at a time (so
                       past the server's request limit) before the answer; prints "taken" once
                       the requestor has deleted it
          type TYPE    the bytes "not text" under the property type TYPE, whatever was asked
          trickle      in parts of one byte a second, for ever
          silent       never answers
    clear SELECTION
        Sends the owner of the selection the SelectionClear events another client's take would
        bring, stamped a millisecond before the owner took it, at that millisecond and one
        after, without taking it. Prints "cleared TIME" with the owner's time.
    race SELECTION X1 Y1 X2 Y2 DELAY_MS
        Drags the pointer from (X1, Y1) to (X2, Y2) through XTest (a copy in the window there),
        takes the selection DELAY_MS later, and half a second after that looks who owns it:
        prints "mine" when this client still does, else asks the owner and prints "answered"
        or "refused" (an owner that refuses a selection the server says it has was misled by
        a clear meant for an earlier ownership).
    convert SELECTION TARGET...
        Asks the owner for one target, or for several in one MULTIPLE request, and prints one
        line per target: "TARGET TYPE VALUE" (VALUE the text, the atom names, or the number;
        TYPE None for a target refused).
    manager MODE
        Owns CLIPBOARD_MANAGER, as the desktop's clipboard manager does, and prints "managing".
        Asked to save CLIPBOARD (SAVE_TARGETS), it prints "asked" and the targets listed, then:
          save    fetches them from the owner of CLIPBOARD in one MULTIPLE request, prints
                  "saved" and the targets it got, answers the request, owns CLIPBOARD with what
                  it saved and answers for it until killed
          silent  never answers
"""

import sys
import time

from Xlib import X, Xatom, display, error
from Xlib.ext import xtest
from Xlib.protocol import event

CHUNK = 128 * 1024


def say(line):
    print(line, flush=True)


def ignore_errors(*_):
    pass  # a requestor gone meanwhile: the test is about the other side


def open_display():
    d = display.Display()
    d.set_error_handler(ignore_errors)
    return d


def new_window(d):
    root = d.screen().root
    w = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
    w.change_attributes(event_mask=X.PropertyChangeMask)
    return w


def server_time(d, w):
    """The server's time now, from an empty append to a property of the window."""
    prop = d.intern_atom("HOSTILE_TIME")
    w.change_property(prop, Xatom.STRING, 8, b"", X.PropModeAppend)
    while True:
        e = d.next_event()
        if e.type == X.PropertyNotify and e.atom == prop:
            return e.time


def vanish(selection, count):
    d = open_display()
    sel = d.intern_atom(selection)
    utf8 = d.intern_atom("UTF8_STRING")
    prop = d.intern_atom("HOSTILE_PASTE")
    for _ in range(int(count)):
        w = new_window(d)
        w.convert_selection(sel, utf8, prop, X.CurrentTime)
        w.destroy()
        d.flush()
    d.sync()
    say("asked %s" % count)


def resize(window_id):
    d = open_display()
    w = d.create_resource_object("window", int(window_id, 0))
    say("resizing")
    sizes = [(640, 400), (720, 450)]
    i = 0
    while True:
        width, height = sizes[i % 2]
        w.configure(width=width, height=height)
        d.sync()
        i += 1
        time.sleep(0.005)


def reply(d, request, prop, answered=False):
    notice = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                   selection=request.selection, target=request.target,
                                   property=prop)
    request.requestor.send_event(notice)
    d.flush()
    if answered:
        say("answered %s" % d.get_atom_name(request.target))


def wait_for_deletion(d, requestor, prop):
    # A transfer goes on after the selection is lost (ICCCM 2.5); a requestor gone ends it.
    while True:
        e = d.next_event()
        if e.type == X.PropertyNotify and e.window == requestor and e.atom == prop and \
                e.state == X.PropertyDelete:
            return True
        if e.type == X.DestroyNotify and e.window == requestor:
            return False


def send_in_parts(d, request, prop, parts, delay=0.0):
    """INCR: announce, then each part once the requestor deleted the one before, then none."""
    requestor = request.requestor
    requestor.change_attributes(event_mask=X.PropertyChangeMask | X.StructureNotifyMask)
    requestor.change_property(prop, d.intern_atom("INCR"), 32, [CHUNK])
    reply(d, request, prop)
    say("answered %s" % d.get_atom_name(request.target))
    for part in parts:
        if not wait_for_deletion(d, requestor, prop):
            say("requestor gone")
            return
        time.sleep(delay)
        requestor.change_property(prop, request.target, 8, part)
        d.flush()
    if wait_for_deletion(d, requestor, prop):
        requestor.change_property(prop, request.target, 8, b"")
        d.flush()
        say("sent")


def letters(size):
    return (b"abcdefghijklmnopqrstuvwxyz" * (size // 26 + 1))[:size]


def take(d, sel):
    """A new window that owns the selection, or None when another client's take came last."""
    w = new_window(d)
    w.set_selection_owner(sel, server_time(d, w))
    return w if d.get_selection_owner(sel) == w else None


def own(selection, mode, argument=None, *rest):
    d = open_display()
    sel = d.intern_atom(selection)
    w = take(d, sel)
    if w is None:
        say("not owned")
        return
    say("owned")
    texts = {d.intern_atom("UTF8_STRING"), Xatom.STRING}
    while True:
        e = d.next_event()
        if e.type == X.SelectionClear:
            say("lost")
            return
        if e.type != X.SelectionRequest:
            continue
        prop = e.property if e.property != X.NONE else e.target
        if mode == "silent" or (mode != "type" and e.target not in texts):
            if mode != "silent":
                reply(d, e, X.NONE, answered=True)
            continue
        if mode == "text":
            with open(argument, "rb") as f:
                e.requestor.change_property(prop, e.target, 8, f.read())
            reply(d, e, prop, answered=True)
        elif mode == "type":
            e.requestor.change_property(prop, d.intern_atom(argument), 8, b"not text")
            reply(d, e, prop, answered=True)
        elif mode == "appended":
            size, first = int(argument), True
            for at in range(0, size, 1 << 17):
                e.requestor.change_property(prop, e.target, 8, letters(min(1 << 17, size - at)),
                                            X.PropModeReplace if first else X.PropModeAppend)
                first = False
            e.requestor.change_attributes(event_mask=X.PropertyChangeMask | X.StructureNotifyMask)
            reply(d, e, prop, answered=True)
            if wait_for_deletion(d, e.requestor, prop):
                say("taken")
        elif mode == "incr":
            size, delay = int(argument), float(rest[0]) if rest else 0.0
            part = 1024 if rest else CHUNK
            send_in_parts(d, e, prop, (letters(min(part, size - at))
                                       for at in range(0, size, part)), delay)
        elif mode == "trickle":
            send_in_parts(d, e, prop, iter(lambda: b"x", None), delay=1.0)


def owner_time(d, w, sel):
    """The owner's TIMESTAMP: when it took the selection."""
    prop = d.intern_atom("HOSTILE_TIMESTAMP")
    w.convert_selection(sel, d.intern_atom("TIMESTAMP"), prop, X.CurrentTime)
    while d.next_event().type != X.SelectionNotify:
        pass
    value = w.get_full_property(prop, X.AnyPropertyType)
    return value.value[0] if value is not None else None


def clear(selection):
    d = open_display()
    sel = d.intern_atom(selection)
    w = new_window(d)
    owner = d.get_selection_owner(sel)
    since = owner_time(d, w, sel)
    if owner == X.NONE or since is None:
        say("no owner")
        return
    for stamp in (since - 1, since, since + 1):
        owner.send_event(event.SelectionClear(time=stamp & 0xFFFFFFFF, window=owner,
                                              atom=sel))
    d.sync()
    say("cleared %d" % since)


def ask_text(d, w, sel):
    prop = d.intern_atom("HOSTILE_PASTE")
    w.convert_selection(sel, d.intern_atom("UTF8_STRING"), prop, X.CurrentTime)
    while True:
        e = d.next_event()
        if e.type == X.SelectionNotify:
            return e.property != X.NONE


def race(selection, x1, y1, x2, y2, delay_ms):
    d = open_display()
    sel = d.intern_atom(selection)
    w = new_window(d)
    root = d.screen().root
    xtest.fake_input(d, X.MotionNotify, x=int(x1), y=int(y1), root=root)
    xtest.fake_input(d, X.ButtonPress, 1)
    xtest.fake_input(d, X.MotionNotify, x=int(x2), y=int(y2), root=root)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()
    time.sleep(float(delay_ms) / 1000)
    w.set_selection_owner(sel, X.CurrentTime)
    d.sync()
    time.sleep(0.5)
    if d.get_selection_owner(sel) == w:
        say("mine")
    else:
        say("answered" if ask_text(d, w, sel) else "refused")


def describe(d, w, prop, target):
    value = w.get_full_property(prop, X.AnyPropertyType)
    if value is None:
        return "%s None" % d.get_atom_name(target)
    kind = d.get_atom_name(value.property_type)
    if value.format == 8:
        shown = value.value.decode("utf-8", "replace") if isinstance(value.value, bytes) \
            else value.value
    elif value.property_type == Xatom.ATOM:
        shown = ",".join(d.get_atom_name(a) for a in value.value)
    else:
        shown = ",".join(str(v) for v in value.value)
    return "%s %s %s" % (d.get_atom_name(target), kind, shown)


def convert(selection, *target_names):
    d = open_display()
    sel = d.intern_atom(selection)
    w = new_window(d)
    targets = [d.intern_atom(name) for name in target_names]
    props = [d.intern_atom("HOSTILE_%d" % i) for i in range(len(targets))]
    if len(targets) == 1:
        w.convert_selection(sel, targets[0], props[0], X.CurrentTime)
    else:
        pairs = d.intern_atom("HOSTILE_PAIRS")
        w.change_property(pairs, d.intern_atom("ATOM_PAIR"), 32,
                          [a for pair in zip(targets, props) for a in pair])
        w.convert_selection(sel, d.intern_atom("MULTIPLE"), pairs, X.CurrentTime)
    while True:
        e = d.next_event()
        if e.type == X.SelectionNotify:
            break
    if e.property == X.NONE:
        say("refused")
        return
    if len(targets) > 1:
        listed = w.get_full_property(pairs, X.AnyPropertyType).value
        for i, target in enumerate(targets):
            if listed[2 * i + 1] == X.NONE:
                say("%s None" % target_names[i])
            else:
                say(describe(d, w, props[i], target))
    else:
        say(describe(d, w, props[0], targets[0]))


def fetch_several(d, w, sel, targets, time):
    """The targets of a selection in one MULTIPLE request: {target: (type, format, value)} of
    those its owner gave."""
    props = [d.intern_atom("HOSTILE_SAVED_%d" % i) for i in range(len(targets))]
    pairs = d.intern_atom("HOSTILE_PAIRS")
    w.change_property(pairs, d.intern_atom("ATOM_PAIR"), 32,
                      [a for pair in zip(targets, props) for a in pair])
    w.convert_selection(sel, d.intern_atom("MULTIPLE"), pairs, time)
    while True:
        e = d.next_event()
        if e.type == X.SelectionNotify and e.selection == sel:
            break
    if e.property == X.NONE:
        return {}
    listed = w.get_full_property(pairs, X.AnyPropertyType).value
    got = {}
    for i, target in enumerate(targets):
        if listed[2 * i + 1] == X.NONE:
            continue
        value = w.get_full_property(props[i], X.AnyPropertyType)
        if value is not None:
            got[target] = (value.property_type, value.format, value.value)
    return got


def serve_saved(d, w, sel, saved):
    """Owns the selection with the saved values and answers for them (and TARGETS)."""
    w.set_selection_owner(sel, server_time(d, w))
    targets = d.intern_atom("TARGETS")
    while True:
        e = d.next_event()
        if e.type != X.SelectionRequest or e.selection != sel:
            continue
        prop = e.property if e.property != X.NONE else e.target
        if e.target == targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [targets] + list(saved))
        elif e.target in saved:
            kind, form, value = saved[e.target]
            e.requestor.change_property(prop, kind, form, value)
        else:
            prop = X.NONE
        reply(d, e, prop)


def manager(mode):
    d = open_display()
    sel = d.intern_atom("CLIPBOARD_MANAGER")
    clipboard = d.intern_atom("CLIPBOARD")
    w = take(d, sel)
    if w is None:
        say("not managing")
        return
    say("managing")
    while True:
        e = d.next_event()
        if e.type != X.SelectionRequest or e.selection != sel or \
                e.target != d.intern_atom("SAVE_TARGETS"):
            continue
        listed = e.requestor.get_full_property(e.property, Xatom.ATOM) \
            if e.property != X.NONE else None
        targets = list(listed.value) if listed is not None else []
        say("asked " + ",".join(d.get_atom_name(t) for t in targets))
        if mode == "silent":
            continue
        saved = fetch_several(d, w, clipboard, targets, e.time)
        say("saved " + ",".join(d.get_atom_name(t) for t in saved))
        reply(d, e, e.property)
        serve_saved(d, w, clipboard, saved)


COMMANDS = {"vanish": vanish, "resize": resize, "own": own, "clear": clear, "race": race,
            "convert": convert, "manager": manager}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    try:
        COMMANDS[sys.argv[1]](*sys.argv[2:])
    except error.ConnectionClosedError:
        pass  # the server went away with the test
