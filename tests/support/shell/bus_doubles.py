#!/usr/bin/python3
"""Test doubles of two desktop D-Bus services, each on the bus it is given.

  bus_doubles.py notifications   org.freedesktop.Notifications on the session
                                 bus; prints "notify <json>" per call.
  bus_doubles.py logind          org.freedesktop.login1 on the bus named by
                                 DBUS_SYSTEM_BUS_ADDRESS; prints
                                 "inhibit <what> <mode>" and "released <what>";
                                 reads "sleep 1|0" and "shutdown 1|0" from stdin
                                 and sends PrepareForSleep / PrepareForShutdown.
Each prints "ready" once its name is owned.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        say("notify " + json.dumps({
            "app": str(app), "replaces": int(replaces), "icon": str(icon),
            "summary": str(summary), "body": str(body),
            "hints": {str(k): (bool(v) if isinstance(v, dbus.Boolean) else
                               int(v) if isinstance(v, (dbus.Byte, dbus.Int32, dbus.UInt32)) else
                               str(v)) for k, v in hints.items()},
            "timeout": int(timeout)}, ensure_ascii=False))
        return self.next_id

    @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
    def GetServerInformation(self):
        return ("double", "sorrelvox-tests", "1", "1.2")


class Logind(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        read_end, write_end = os.pipe()
        say("inhibit %s %s %s" % (what, mode, json.dumps(str(why), ensure_ascii=False)))

        def released(fd, condition, what=str(what)):
            say("released " + what)
            os.close(fd)
            return False

        GLib.io_add_watch(write_end, GLib.IO_ERR | GLib.IO_HUP, released)
        fd = dbus.types.UnixFd(read_end)
        os.close(read_end)
        return fd

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForShutdown(self, start):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    role = sys.argv[1]
    if role == "notifications":
        bus = dbus.SessionBus()
        name = dbus.service.BusName("org.freedesktop.Notifications", bus)
        service = Notifications(bus)
    else:
        bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
        name = dbus.service.BusName("org.freedesktop.login1", bus)
        service = Logind(bus)

        def command(fd, condition):
            line = sys.stdin.readline()
            if not line:
                loop.quit()
                return False
            verb, _, value = line.strip().partition(" ")
            start = value == "1"
            if verb == "sleep":
                service.PrepareForSleep(start)
            elif verb == "shutdown":
                service.PrepareForShutdown(start)
            say("sent " + line.strip())
            return True

        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, command)
    loop = GLib.MainLoop()
    say("ready")
    _ = (name, service)
    loop.run()


if __name__ == "__main__":
    main()
