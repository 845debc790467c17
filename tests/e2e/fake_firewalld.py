"""Answers on the system bus as the firewall service does, for the calls the program makes:
getDefaultZone, getZoneOfInterface, queryPort, queryService (and addPort, as `firewall-cmd --add-port` would).
The zones and their open ports live in a JSON file that the test rewrites between checks:
{"default": "public", "interfaces": {"lan0": "public"}, "ports": {"public": ["2121/tcp"]},
 "services": {"public": ["http-alt"]}, "hang": false}; with "hang" true every call takes 30 s, as a firewall service that hangs.

Usage: python3 fake_firewalld.py STATE.json  (DBUS_SYSTEM_BUS_ADDRESS names the bus)."""
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.fedoraproject.FirewallD1"
ZONE = NAME + ".zone"


class Firewalld(dbus.service.Object):
    def __init__(self, bus, state_path):
        super().__init__(bus, "/org/fedoraproject/FirewallD1")
        self.state_path = state_path

    def state(self):
        with open(self.state_path) as f:
            state = json.load(f)
        if state.get("hang"):
            time.sleep(30)
        return state

    @dbus.service.method(NAME, in_signature="", out_signature="s")
    def getDefaultZone(self):
        return self.state()["default"]

    @dbus.service.method(ZONE, in_signature="s", out_signature="s")
    def getZoneOfInterface(self, interface):
        return self.state().get("interfaces", {}).get(interface, "")

    @dbus.service.method(ZONE, in_signature="sss", out_signature="b")
    def queryPort(self, zone, port, protocol):
        return f"{port}/{protocol}" in self.state().get("ports", {}).get(zone, [])

    @dbus.service.method(ZONE, in_signature="ss", out_signature="b")
    def queryService(self, zone, service):
        return service in self.state().get("services", {}).get(zone, [])

    @dbus.service.method(ZONE, in_signature="sssi", out_signature="s")
    def addPort(self, zone, port, protocol, timeout):
        state = self.state()
        state.setdefault("ports", {}).setdefault(zone, []).append(f"{port}/{protocol}")
        with open(self.state_path, "w") as f:
            json.dump(state, f)
        return zone


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    name = dbus.service.BusName(NAME, bus)
    service = Firewalld(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


if __name__ == "__main__":
    main()
