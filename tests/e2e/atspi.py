#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads what the programs on the accessibility bus show, as a screen reader
# does: Qt publishes each widget's text there once accessibility is on
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). For the end-to-end tests, which
# need the countdown's text and the context menu's lines as words, not
# pixels.
#
# usage: atspi.py address      starts the accessibility bus (on the session
#                              bus of DBUS_SESSION_BUS_ADDRESS), prints it
#        atspi.py counts [PID...]  one line per program (or per PID
#                              given): its pid and the text of its
#                              countdown field
#        atspi.py menu PID     the lines of PID's open popup menu, one a line
# Exits 1 with a line on stderr when what was asked for is not there.
import sys

import dbus

ACCESSIBLE = 'org.a11y.atspi.Accessible'
STATE_SHOWING = 25


def a11y_bus():
    session = dbus.SessionBus()
    address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
    return address, dbus.bus.BusConnection(address)


def role(bus, name, path):
    return bus.get_object(name, path, introspect=False).GetRoleName(dbus_interface=ACCESSIBLE, timeout=5)


def label(bus, name, path):
    obj = bus.get_object(name, path, introspect=False)
    return str(dbus.Interface(obj, 'org.freedesktop.DBus.Properties').Get(ACCESSIBLE, 'Name', timeout=5))


def children(bus, name, path):
    return bus.get_object(name, path, introspect=False).GetChildren(dbus_interface=ACCESSIBLE, timeout=5)


def showing(bus, name, path):
    states = bus.get_object(name, path, introspect=False).GetState(dbus_interface=ACCESSIBLE, timeout=5)
    return bool(int(states[0]) & (1 << STATE_SHOWING))


def programs(bus):
    """(pid, bus name, path of its root) of each application on the bus."""
    daemon = bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus')
    registry = children(bus, 'org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
    found = []
    for name, path in registry:
        try:
            pid = int(daemon.GetConnectionUnixProcessID(name, dbus_interface='org.freedesktop.DBus'))
        except dbus.DBusException:
            continue  # ended meanwhile
        found.append((pid, str(name), str(path)))
    return found


def find_role(bus, name, path, wanted, depth=0):
    """The path of the first object of the role wanted under path."""
    if role(bus, name, path) == wanted:
        return path
    if depth > 6:
        return None
    for child_name, child_path in children(bus, name, path):
        hit = find_role(bus, str(child_name), str(child_path), wanted, depth + 1)
        if hit:
            return hit
    return None


def count_of(bus, name, root):
    field = find_role(bus, name, root, 'spin box')
    if not field:
        return None
    obj = bus.get_object(name, field, introspect=False)
    return str(obj.GetText(0, -1, dbus_interface='org.a11y.atspi.Text', timeout=5))


def menu_lines(bus, name, root):
    # Qt lists no popup among an application's children; it publishes the
    # popup's object under the next free number once the popup has shown.
    # The numbers count up from the first object published, the window's own.
    field = find_role(bus, name, root, 'spin box')
    first = int(field.rsplit('/', 1)[1]) if field else 2**31 + 1
    misses = 0
    for number in range(first, first + 5000):
        path = '/org/a11y/atspi/accessible/%d' % number
        try:
            kind = role(bus, name, path)
        except dbus.DBusException:
            misses += 1
            if misses > 400:
                break
            continue
        misses = 0
        if kind == 'popup menu' and showing(bus, name, path):
            return [label(bus, name, str(p)) for _, p in children(bus, name, path)]
    return None


def main():
    address, bus = a11y_bus()
    command = sys.argv[1] if len(sys.argv) > 1 else ''
    if command == 'address':
        print(address)
    elif command == 'counts':
        wanted = {int(pid) for pid in sys.argv[2:]}
        for pid, name, root in programs(bus):
            if wanted and pid not in wanted:
                continue
            try:
                text = count_of(bus, name, root)
            except dbus.DBusException:
                continue
            if text is not None:
                print(pid, text)
    elif command == 'menu' and len(sys.argv) == 3:
        wanted = int(sys.argv[2])
        for pid, name, root in programs(bus):
            if pid == wanted:
                lines = menu_lines(bus, name, root)
                if lines is None:
                    sys.exit('no popup menu of %d is showing' % wanted)
                for line in lines:
                    print(line)
                return
        sys.exit('no program %d on the accessibility bus' % wanted)
    else:
        sys.exit(__doc__ if __doc__ else 'usage: atspi.py address | counts | menu PID')


if __name__ == '__main__':
    main()
