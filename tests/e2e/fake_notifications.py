#!/usr/bin/python3
"""A freedesktop notification service of its own, on a private session bus.

Usage: fake_notifications.py RECORD_FILE [--choose ACTION] [--no-actions]

Starts a session bus (dbus-daemon --session), owns org.freedesktop.Notifications
on it and prints "notification service on ADDRESS" (the bus's address, for
DBUS_SESSION_BUS_ADDRESS). Every call of the service is appended to RECORD_FILE
as one JSON object a line ({"call": "Notify", ...}). With --choose ACTION the
person "chooses" that action of every notification a moment after it is shown
(the ActionInvoked signal); otherwise notifications stay until closed.
With --no-actions the service says it shows no actions. Ends on SIGTERM, and
takes its bus with it.
"""
import ctypes
import json
import os
import signal
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CLOSED_BY_CALL = 3
PR_SET_PDEATHSIG = 1


class Notifications(dbus.service.Object):
    def __init__(self, bus, record, choose, actions):
        super().__init__(bus, PATH)
        self.record, self.choose, self.actions = record, choose, actions
        self.next_id = 0

    def note(self, entry):
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"] if self.actions else ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "tav", "1.0", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, expire):
        self.next_id += 1
        shown = self.next_id
        self.note({"call": "Notify", "id": shown, "app": str(app), "summary": str(summary),
                   "body": str(body), "actions": [str(a) for a in actions],
                   "expire": int(expire)})
        if self.choose:
            GLib.timeout_add(100, self.chosen, shown)
        return shown

    def chosen(self, shown):
        self.ActionInvoked(shown, self.choose)
        return False

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, shown):
        self.note({"call": "CloseNotification", "id": int(shown)})
        self.NotificationClosed(shown, CLOSED_BY_CALL)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, shown, action):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, shown, reason):
        pass


def main():
    record = sys.argv[1]
    choose = sys.argv[sys.argv.index("--choose") + 1] if "--choose" in sys.argv else None
    actions = "--no-actions" not in sys.argv
    # The bus's socket in the test's own folder, when it has one.
    where = ["--address=unix:dir=" + os.environ["TAV_ROOT"]] if "TAV_ROOT" in os.environ else []
    # The bus ends with this script even when the script is killed.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"] + where,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              preexec_fn=lambda: libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM))
    try:
        address = daemon.stdout.readline().strip()
        DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(address)
        bus.request_name(NAME)
        service = Notifications(bus, record, choose, actions)
        loop = GLib.MainLoop()
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
        print("notification service on " + address, flush=True)
        loop.run()
        del service
    finally:
        daemon.terminate()
        daemon.wait()


if __name__ == "__main__":
    main()
