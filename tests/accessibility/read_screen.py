#!/usr/bin/env python3
"""Reads the CEP screen over the accessibility bus as a screen reader does.

Usage: read_screen.py HARNESS

Starts the harness (which opens the screen and runs a search for 70300),
finds its window through AT-SPI, and checks what a screen reader would
announce: the window title, the named controls and the result grid's column
titles and cells, the CEPs in their displayed form. Prints what it read.
Exit 0 = all as expected, 1 = a check failed, 2 = could not read at all.
"""
import os
import re
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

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


def wait_for_ready(proc, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.2)
        if ready:
            line = proc.stdout.readline()
            if not line:
                return None
            line = line.strip()
            print("harness: " + line)
            if line.startswith("READY"):
                return line
            if line.startswith("FAILED"):
                return None
        elif proc.poll() is not None:
            return None
    return None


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
    proc = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env=env)
    try:
        ready = wait_for_ready(proc, 30)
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
        return 1 if failures else 0
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
