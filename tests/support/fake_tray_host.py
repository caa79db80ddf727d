#!/usr/bin/python3
"""A stand-in status-notifier watcher and host on the session bus, driven from stdin.

Owns org.kde.StatusNotifierWatcher, records the items that register, listens for launcher badges, and
answers one JSON line per command read from stdin:

  wait-watcher        until the watcher's name is ours          {"watcher": true}
  wait-item           until an item registered                   {"item": "<service name>"}
  props               the item's properties                      {"Id": ..., "IconPixmap": [[w, h, "<hex>"]],
                                                                   "ToolTip": "<tooltip title>", ...}
  layout              labels of the menu root's children         ["Show", "Quit"]
  click LABEL         dbusmenu "clicked" on the child so labelled {"clicked": LABEL}
  activate            Activate(0, 0) on the item                 {"activated": true}
  context-menu        ContextMenu(0, 0) on the item              {"context-menu": true}
  badge               the last LauncherEntry Update seen         {"app_uri", "count", "count-visible"} or null
  wait-badge COUNT    until the last badge has that count        the badge
  wait-label TEXT     until XAyatanaLabel is TEXT                {"label": TEXT}
  wait-layout JSON    until layout equals the JSON list          the layout
  quit                ends the host                              {"quit": true}

Failures answer {"error": "..."}; a wait that does not hold within --timeout seconds is one.
Options: --delay SECONDS before taking the watcher's name (a watcher that starts late), --timeout SECONDS.
"""
import argparse
import json
import sys
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
CALL_TIMEOUT_MS = 5000

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg name="service" type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Failure(Exception):
    pass


class Host:
    def __init__(self, bus, timeout):
        self.bus = bus
        self.timeout = timeout
        # Everything below is written on the main loop's thread and read by the command thread.
        self.changed = threading.Condition()
        self.watcher_owned = False
        self.items = []  # (bus name, object path), in the order they registered
        self.badge = None

    # --- the watcher, on the main loop ---

    def take_name(self):
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object("/StatusNotifierWatcher", info, self.on_call, self.on_property, None)
        Gio.bus_own_name_on_connection(self.bus, WATCHER, Gio.BusNameOwnerFlags.NONE, self.on_name, None)
        return False

    def on_name(self, _bus, _name):
        with self.changed:
            self.watcher_owned = True
            self.changed.notify_all()

    def on_call(self, bus, sender, _path, _interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item may name only its object path, on the caller's connection.
            if service.startswith("/"):
                item, announced = (sender, service), sender + service
            else:
                item, announced = (service, "/StatusNotifierItem"), service
            with self.changed:
                self.items.append(item)
                self.changed.notify_all()
            invocation.return_value(None)
            bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                            GLib.Variant("(s)", (announced,)))
        else:
            invocation.return_value(None)

    def on_property(self, _bus, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [name for name, _ in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_signal(self, _bus, _sender, _path, interface, member, parameters):
        with self.changed:
            if interface == "com.canonical.Unity.LauncherEntry" and member == "Update":
                app_uri, properties = parameters.unpack()
                self.badge = {"app_uri": app_uri, "count": properties.get("count", 0),
                              "count-visible": properties.get("count-visible", False)}
            # Any signal may be the change a wait is looking for: look again.
            self.changed.notify_all()

    # --- the commands, on their own thread ---

    def wait_for(self, check, what):
        """Waits until check() answers something other than None; checks again on every bus signal."""
        deadline = time.monotonic() + self.timeout
        while True:
            try:
                value = check()
            except Failure:
                value = None
            if value is not None:
                return value
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure("timed out waiting for " + what)
            with self.changed:
                # The bound only covers a change that came without a signal (a menu exported late).
                self.changed.wait(min(remaining, 0.25))

    def item(self):
        with self.changed:
            if not self.items:
                raise Failure("no item registered")
            return self.items[-1]

    def call(self, name, path, interface, method, parameters, reply_type):
        try:
            return self.bus.call_sync(name, path, interface, method, parameters,
                                      GLib.VariantType(reply_type) if reply_type else None,
                                      Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        except GLib.Error as error:
            raise Failure(f"{interface}.{method}: {error.message}") from None

    def props(self):
        name, path = self.item()
        reply = self.call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                          GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        props = reply.unpack()[0]
        if "IconPixmap" in props:
            props["IconPixmap"] = [[w, h, bytes(data).hex()] for w, h, data in props["IconPixmap"]]
        if "ToolTip" in props:
            props["ToolTip"] = props["ToolTip"][2]
        return props

    def menu_children(self):
        name, _ = self.item()
        menu = self.props().get("Menu")
        if not menu:
            raise Failure("the item has no menu")
        reply = self.call(name, menu, MENU_INTERFACE, "GetLayout",
                          GLib.Variant("(iias)", (0, 1, ["label", "visible"])), "(u(ia{sv}av))")
        _revision, (_root, _props, children) = reply.unpack()
        return name, menu, [(child_id, props) for child_id, props, _ in children]

    def layout(self):
        _, _, children = self.menu_children()
        return [props.get("label", "") for _, props in children if props.get("visible", True)]

    def click(self, label):
        name, menu, children = self.menu_children()
        ids = [child_id for child_id, props in children if props.get("label", "") == label]
        if not ids:
            raise Failure("no menu item labelled " + label)
        self.call(name, menu, MENU_INTERFACE, "Event",
                  GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)), None)
        return {"clicked": label}

    def item_method(self, method):
        name, path = self.item()
        self.call(name, path, ITEM_INTERFACE, method, GLib.Variant("(ii)", (0, 0)), None)

    def run(self, line):
        command, _, argument = line.partition(" ")
        if command == "wait-watcher":
            return self.wait_for(lambda: {"watcher": True} if self.watcher_owned else None, "the watcher")
        if command == "wait-item":
            return {"item": self.wait_for(lambda: self.item()[0], "an item")}
        if command == "props":
            return self.props()
        if command == "layout":
            self.item()
            # The menu is exported a moment after the item: give it that moment.
            return self.wait_for(self.layout, "the menu")
        if command == "click":
            return self.click(argument)
        if command == "activate":
            self.item_method("Activate")
            return {"activated": True}
        if command == "context-menu":
            self.item_method("ContextMenu")
            return {"context-menu": True}
        if command == "badge":
            with self.changed:
                return self.badge
        if command == "wait-badge":
            count = int(argument)
            return self.wait_for(lambda: self.badge if self.badge and self.badge["count"] == count else None,
                                 "badge count " + argument)
        if command == "wait-label":
            return self.wait_for(
                lambda: {"label": argument} if self.props().get("XAyatanaLabel") == argument else None,
                "label " + argument)
        if command == "wait-layout":
            wanted = json.loads(argument)
            return self.wait_for(lambda: wanted if self.layout() == wanted else None, "layout " + argument)
        raise Failure("unknown command " + command)


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def read_commands(host, loop):
    for raw in sys.stdin:
        line = raw.strip()
        if not line:
            continue
        if line == "quit":
            answer({"quit": True})
            break
        try:
            answer(host.run(line))
        except Failure as failure:
            answer({"error": str(failure)})
        except (ValueError, KeyError, TypeError) as error:
            answer({"error": f"{line}: {error}"})
    GLib.idle_add(loop.quit)


def main():
    parser = argparse.ArgumentParser(description="stand-in status-notifier watcher and host")
    parser.add_argument("--delay", type=float, default=0.0, help="seconds before taking the watcher's name")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds a wait-* command waits")
    options = parser.parse_args()

    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    except GLib.Error as error:
        answer({"error": "no session bus: " + error.message})
        return 1
    host = Host(bus, options.timeout)
    bus.signal_subscribe(None, None, None, None, None, Gio.DBusSignalFlags.NONE, host.on_signal)
    if options.delay > 0:
        GLib.timeout_add(int(options.delay * 1000), host.take_name)
    else:
        host.take_name()

    loop = GLib.MainLoop()
    threading.Thread(target=read_commands, args=(host, loop), daemon=True).start()
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
