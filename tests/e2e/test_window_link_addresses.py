"""The window's links card on a PC with two addresses (a Wi-Fi-like interface with the default
route and a second Ethernet), run as root inside a network namespace made here, with a private
mDNS responder in it: tests/ui/link_address_window.cpp drives the real window under Xvfb."""
import contextlib
import json
import os
import shutil
import subprocess
import unittest

from harness import can_make_namespaces
from mdns_namespace import MdnsNamespace, namespace
from test_network_following import FAKE_FIREWALLD, SYSTEM_PYTHON, system_python_has_dbus

WINDOW_TEST = os.environ.get("TESSALINE_LINK_WINDOW", "")
XVFB_RUN = os.environ.get("XVFB_RUN") or shutil.which("xvfb-run") or ""


@unittest.skipUnless(WINDOW_TEST and XVFB_RUN, "needs the window test program and xvfb-run")
@unittest.skipUnless(can_make_namespaces(), "needs root and network namespaces")
class WindowLinkAddresses(unittest.TestCase):
    def test_the_links_card_with_two_addresses(self):
        responder = shutil.which("avahi-daemon") and shutil.which("dbus-daemon")
        with contextlib.ExitStack() as stack:
            ns = stack.enter_context(namespace("tessaline-window", interface="wlan0", address="192.168.77.20/24"))
            for args in (["route", "add", "default", "via", "192.168.77.1", "dev", "wlan0"],
                         ["link", "add", "eth1", "type", "veth", "peer", "name", "eth1p"],
                         ["link", "set", "eth1", "up"], ["link", "set", "eth1p", "up"],
                         ["addr", "add", "10.44.0.5/24", "dev", "eth1"]):
                subprocess.run(["ip", "-n", ns, *args], check=True, timeout=10)
            env = dict(TESSALINE_BEST_ADDRESS="192.168.77.20", TESSALINE_BEST_INTERFACE="wlan0",
                       TESSALINE_PICK_ADDRESS="10.44.0.5", TESSALINE_PICK_INTERFACE="eth1")
            command = [XVFB_RUN, "-a", "-s", "-screen 0 1280x1024x24", WINDOW_TEST]
            if responder:
                mdns = stack.enter_context(MdnsNamespace(ns, interfaces=("wlan0",)))
                env["TESSALINE_EXPECT_NAME_HOST"] = mdns.host_name + ".local"
                if system_python_has_dbus():
                    # firewalld's answers on the same bus: the links' ports are closed in the zone.
                    state = os.path.join(mdns.directory, "firewall.json")
                    with open(state, "w") as f:
                        json.dump({"default": "public", "interfaces": {"wlan0": "public"}, "ports": {"public": []}}, f)
                    fake = mdns.popen([SYSTEM_PYTHON, FAKE_FIREWALLD, state], stdout=subprocess.PIPE, text=True)
                    self.assertEqual(fake.stdout.readline().strip(), "ready")
                    env["TESSALINE_FIREWALL_STATE"] = state
                # The fixture's environment names its private bus; only the test's own values are added.
                ran = mdns.run(command, env=env, timeout=240, capture_output=True, text=True)
            else:
                ran = subprocess.run(["ip", "netns", "exec", ns, *command], env=dict(os.environ, **env), timeout=240,
                                     capture_output=True, text=True)
        self.assertEqual(ran.returncode, 0, ran.stdout[-6000:] + ran.stderr[-3000:])
        if responder:
            self.assertNotIn("SKIP", ran.stdout, ran.stdout)


if __name__ == "__main__":
    unittest.main()
