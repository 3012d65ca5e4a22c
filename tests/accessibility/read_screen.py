#!/usr/bin/env python3
"""Reads the program's screens over the accessibility bus as a screen reader does.

Usage: read_screen.py HARNESS

Starts the harness (which opens every lookup screen, picks values in their
pickers from the keyboard and runs a search for 70300 on the CEP screen),
finds its windows through AT-SPI, and checks what a screen reader would
announce: the window title, the named controls and the result grid's column
titles and cells, the CEPs in their displayed form; on every screen, the
value each picker shows; that a new pick is announced; and that an open
picker list is a list of its rows with the current one focused. Prints what
it read. Exit 0 = all as expected, 1 = a check failed, 2 = could not read
at all.
"""
import os
import re
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

TITLE = "Consulta pelo número do CEP"
APP = "zlv-a11y-harness"
CEP = re.compile(r"^\d{5}-\d{3}$")

failures = []


def check(ok, what):
    print(("  ok    " if ok else "  FAIL  ") + what)
    if not ok:
        failures.append(what)


def children(node):
    try:
        count = node.get_child_count()
    except Exception:  # the object went away while we looked
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def walk(node, depth=0):
    yield node, depth
    if depth < 30:
        for child in children(node):
            yield from walk(child, depth + 1)


def role(node):
    return node.get_role_name()


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def text_of(node):
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


class Harness:
    """The harness process: its output read line by line while the
    accessibility events keep coming, and commands written to it."""

    def __init__(self, path, env):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
        self.buffer = b""
        self.lines = []
        self.picked = []  # (window title, picker's name, text in the box)

    def pump(self, seconds=0.05):
        """Dispatches pending accessibility events and collects output."""
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while True:
            while context.pending():
                context.iteration(False)
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.02)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    return False
                self.buffer += chunk
                while b"\n" in self.buffer:
                    line, self.buffer = self.buffer.split(b"\n", 1)
                    text = line.decode("utf-8", "replace").rstrip("\r")
                    print("harness: " + text)
                    self.lines.append(text)
            if time.monotonic() >= deadline:
                return self.proc.poll() is None

    def wait_for(self, prefix, timeout):
        """The first line beginning with prefix (None on FAILED, exit or timeout)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.lines:
                line = self.lines.pop(0)
                self.seen(line)
                if line.startswith(prefix):
                    return line
                if line.startswith("FAILED"):
                    return None
            if not self.pump():
                if not self.lines:
                    return None
        return None

    def seen(self, line):
        if line.startswith("PICKED "):
            title, name, value = line[len("PICKED "):].split("\t")
            self.picked.append((title, name, value))

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def stop(self):
        # The end of its input ends the harness, which then removes its
        # fixture; a harness that does not end is stopped.
        try:
            self.proc.stdin.close()
            self.proc.wait(5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def find_window_titled(title, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_name() != APP:
                continue
            for window in children(app):
                if window.get_name() == title:
                    return window
        time.sleep(0.2)
    return None


def find_combo(window, name):
    for node, _ in walk(window):
        if role(node) == "combo box" and node.get_name() == name and showing(node):
            return node
    return None


def check_picked_values(harness):
    """Every picker the harness set reads, over the bus, the text it shows."""
    screens = []
    for title, _, _ in harness.picked:
        if title not in screens:
            screens.append(title)
    check(len(screens) == 7, "the harness picked values on the seven picker screens (%d)"
          % len(screens))
    for title in screens:
        window = find_window_titled(title, 10)
        check(window is not None, 'the window "%s" is on the bus' % title)
        if window is None:
            continue
        print('window: "%s"' % title)
        for t, name, value in harness.picked:
            if t != title:
                continue
            combo = find_combo(window, name)
            read = text_of(combo) if combo is not None else None
            print('  combo box "%s" = "%s"' % (name, read))
            check(read == value, '%s: the picker "%s" reads "%s" (%r)' % (title, name, value, read))


def check_announcements(harness):
    """A new pick is announced by the picker; an open list is a list of its
    rows, the current row focused and selected."""
    events = []

    def heard(event):
        try:
            source = event.source
            events.append((event.type, role(source), source.get_name(), event.detail1))
        except Exception:  # the object went away meanwhile
            pass

    listener = Atspi.EventListener.new(heard)
    for kind in ("object:property-change:accessible-name", "object:selection-changed",
                 "object:text-changed", "object:state-changed:focused",
                 "object:property-change:accessible-value"):
        listener.register(kind)
    harness.pump(1.0)  # the program learns that someone listens

    title = "Consulta CEP por Bairro"
    harness.send("PICK")
    if harness.wait_for("PICKED " + title, 10) is None:
        check(False, "the harness picked another neighbourhood")
        return
    harness.pump(1.0)
    from_combo = [e for e in events if e[1] == "combo box" and e[2] == "Bairro"
                  and not e[0].startswith("object:state-changed")]
    print("events from the picker: %s" % from_combo)
    check(bool(from_combo), 'the picker "Bairro" announced its new value')
    window = find_window_titled(title, 10)
    combo = find_combo(window, "Bairro") if window is not None else None
    check(combo is not None and text_of(combo) == "Asa Norte",
          'the picker "Bairro" reads "Asa Norte" after the pick')

    del events[:]
    harness.send("OPEN")
    opened = harness.wait_for("OPENED " + title, 10)
    if opened is None:
        check(False, "the harness opened the neighbourhood list")
        return
    _, name, rows, current = opened[len("OPENED "):].split("\t")
    harness.pump(1.0)
    lists = []
    if combo is not None:
        lists = [n for n, _ in walk(combo) if role(n) == "list"]
    if not lists:
        for app in children(Atspi.get_desktop(0)):
            if app.get_name() == APP:
                lists = [n for n, _ in walk(app) if role(n) == "list" and showing(n)]
    check(bool(lists), "the open list is on the bus as a list")
    if not lists:
        return
    the_list = lists[0]
    items = children(the_list)
    names = [i.get_name() for i in items]
    print('list "%s": %s' % (the_list.get_name(), names))
    check(the_list.get_name() == name, 'the list is named "%s" (%r)' % (name, the_list.get_name()))
    check(len(items) == int(rows), "the list has its %s rows (%d)" % (rows, len(items)))
    check(all(role(i) == "list item" for i in items), "its rows are list items")
    chosen = [i.get_name() for i in items
              if i.get_state_set().contains(Atspi.StateType.SELECTED)]
    check(chosen == [current], 'the current row "%s" is the selected item (%s)' % (current, chosen))
    focused = [e for e in events if e[0].startswith("object:state-changed:focused") and e[3] == 1]
    print("focus events: %s" % focused)
    check(any(e[1] == "list item" and e[2] == current for e in focused),
          'moving in the list focuses the row "%s"' % current)


def find_window(timeout):
    """The harness's frame, once the registry lists it (it may take a moment)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_name() != APP:
                continue
            for window in children(app):
                if window.get_name() == TITLE:
                    return window
        time.sleep(0.2)
    return None


def find_table(window, name, timeout):
    """The grid with `name`, once its rows are on the bus."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for node, _ in walk(window):
            if role(node) == "table" and node.get_name() == name:
                if "Table" in node.get_interfaces() and Atspi.Table.get_n_rows(node) > 0:
                    return node
        time.sleep(0.2)
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env.pop("QT_ACCESSIBILITY", None)
    harness = Harness(sys.argv[1], env)
    try:
        ready = harness.wait_for("READY", 60)
        if ready is None:
            print("the harness did not get the screen ready")
            return 2
        rows_found = int(ready.split()[1])

        window = find_window(15)
        if window is None:
            print("no window \"%s\" of %s on the accessibility bus" % (TITLE, APP))
            return 2
        print('window: "%s" (%s)' % (window.get_name(), role(window)))
        check(True, "the window reads its title")

        # What Tab and review mode reach: every control with its name.
        controls = {}
        for node, depth in walk(window):
            r = role(node)
            if not showing(node):
                continue
            if r in ("push button", "text", "combo box", "table", "page tab list", "page tab",
                     "panel", "tool bar"):
                name = node.get_name()
                value = text_of(node) if r == "text" else ""
                print("  " * depth + '%s "%s"%s' % (r, name, ' = "%s"' % value if value else ""))
                controls.setdefault((r, name), value)
        check(controls.get(("text", "CEP")) == "70300", 'the CEP box is named "CEP" and reads 70300')
        for button in ("Pesquisar", "Fechar"):
            check(("push button", button) in controls, 'a button named "%s"' % button)
        unnamed = [k for k in controls if k[0] in ("push button", "text", "combo box", "table")
                   and not k[1].strip()]
        check(not unnamed, "no control without a name (%s)" % unnamed)

        table = find_table(window, "Resultado da pesquisa", 10)
        check(table is not None, 'a table named "Resultado da pesquisa" with rows')
        if table is None:
            return 1
        rows, columns = Atspi.Table.get_n_rows(table), Atspi.Table.get_n_columns(table)
        check(rows == rows_found, "the table has the %d rows the search found (%d)" % (rows_found, rows))
        titles = [Atspi.Table.get_column_description(table, c) or "" for c in range(columns)]
        print("columns: " + " | ".join(titles))
        check("CEP" in titles, 'a column titled "CEP"')
        cells = []
        for r in range(rows):
            line = []
            for c in range(columns):
                cell = Atspi.Table.get_accessible_at(table, r, c)
                line.append(cell.get_name() if cell is not None else None)
            print("row %d: %s" % (r + 1, " | ".join(str(x) for x in line)))
            cells.append(line)
        if "CEP" in titles:
            column = titles.index("CEP")
            ceps = [line[column] for line in cells]
            check(all(c is not None and CEP.match(c) for c in ceps),
                  "every CEP cell reads NNNNN-NNN (%s)" % ceps)
            check(sorted(ceps) == ["70300-500", "70300-600"], "the two streets' CEPs")

        check_picked_values(harness)
        check_announcements(harness)
        return 1 if failures else 0
    finally:
        harness.stop()


if __name__ == "__main__":
    sys.exit(main())
