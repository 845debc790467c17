"""A small driver of WebKitGTK for the browser tests: one WebView in a window of 390x844 CSS pixels
on the X display in DISPLAY, spoken to in lines of JSON on standard input and output:
  {"id": 1, "op": "open", "url": "..."}  ->  {"id": 1, "ok": true, "value": ...} or {"id": 1, "ok": false, "error": "..."}
Operations: ready; open (url); evaluate (script: an expression, awaited; its value as JSON text);
shot (path: a PNG of what shows); scheme (dark: the desktop's dark preference, which the page sees
as prefers-color-scheme); click (x, y in CSS pixels: a real mouse click, XTEST through xdotool);
key (key: a DOM key name, pressed through XTEST); type (text, through XTEST); files (files: what the
next file picker the page opens is answered with); filesTaken; foreign (origin: the addresses
asked for beyond it).
The HTTP login comes from TESSALINE_LOGIN ("user:password"), answered on the WebView's
authenticate signal; a script run before the page's own from TESSALINE_PAGE_WATCH; every address
but 127.0.0.1's through a proxy at TESSALINE_NOWHERE. Ends when its input closes."""
import json
import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

WIDTH, HEIGHT = 390, 844
# DOM key names and the X keysyms xdotool presses for them.
KEYSYMS = {"ArrowRight": "Right", "ArrowLeft": "Left", "ArrowUp": "Up", "ArrowDown": "Down", "Escape": "Escape",
           "Enter": "Return", "Tab": "Tab", "Backspace": "BackSpace", " ": "space"}


class Driver:
    def __init__(self):
        user, _, password = os.environ.get("TESSALINE_LOGIN", ":").partition(":")
        self.credential = WebKit2.Credential.new(user, password, WebKit2.CredentialPersistence.FOR_SESSION)
        data = WebKit2.WebsiteDataManager.new_ephemeral()
        nowhere = os.environ.get("TESSALINE_NOWHERE", "127.0.0.1:9")
        data.set_network_proxy_settings(WebKit2.NetworkProxyMode.CUSTOM,
                                        WebKit2.NetworkProxySettings.new(f"http://{nowhere}", ["127.0.0.1", "localhost", "::1"]))
        context = WebKit2.WebContext.new_with_website_data_manager(data)
        content = WebKit2.UserContentManager()
        watch = os.environ.get("TESSALINE_PAGE_WATCH")
        if watch:
            content.add_script(WebKit2.UserScript.new(watch, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                                      WebKit2.UserScriptInjectionTime.START, None, None))
        self.view = WebKit2.WebView(web_context=context, user_content_manager=content)
        settings = self.view.get_settings()
        settings.set_enable_developer_extras(False)
        settings.set_javascript_can_access_clipboard(False)
        self.window = Gtk.Window()
        self.window.set_default_size(WIDTH, HEIGHT)
        self.window.set_decorated(False)
        self.window.add(self.view)
        self.window.move(0, 0)
        self.window.show_all()
        self.view.connect("authenticate", self.on_authenticate)
        self.view.connect("run-file-chooser", self.on_file_chooser)
        self.view.connect("resource-load-started", self.on_resource)
        self.view.connect("load-changed", self.on_load_changed)
        self.view.connect("load-failed", self.on_load_failed)
        self.view.connect("web-process-terminated", self.on_crash)
        self.loading = None       # the id of the open that waits for its page
        self.logins = 0
        self.files = None         # what the next file picker is answered with
        self.files_taken = False
        self.requested = []
        self.pending = b""  # what came on the input after its last whole line

    # Answers ---------------------------------------------------------------------------------------
    @staticmethod
    def reply(request_id, ok, value=None):
        sys.stdout.write(json.dumps({"id": request_id, "ok": ok, ("value" if ok else "error"): value}) + "\n")
        sys.stdout.flush()

    # The view's signals -------------------------------------------------------------------------------
    def on_authenticate(self, view, request):
        # A login asked again at once means the one given was refused: given up rather than looped.
        self.logins += 1
        if request.is_retry():
            request.cancel()
        else:
            request.authenticate(self.credential)
        return True

    def on_file_chooser(self, view, request):
        if self.files is None:
            request.cancel()
        else:
            request.select_files(self.files)
            self.files = None
            self.files_taken = True
        return True

    def on_resource(self, view, resource, request):
        self.requested.append(request.get_uri())

    def on_load_changed(self, view, event):
        if event == WebKit2.LoadEvent.FINISHED and self.loading is not None:
            request_id, self.loading = self.loading, None
            self.reply(request_id, True, view.get_uri())

    def on_load_failed(self, view, event, uri, error):
        if self.loading is not None:
            request_id, self.loading = self.loading, None
            self.reply(request_id, False, f"{uri} did not load: {error.message}")
        return True

    def on_crash(self, view, reason):
        sys.stderr.write(f"webkit_driver: the web process ended ({reason.value_nick})\n")
        Gtk.main_quit()

    # Input through the X server -----------------------------------------------------------------------
    def xdotool(self, *args):
        xid = str(self.window.get_window().get_xid())
        subprocess.run(["xdotool", "windowfocus", "--sync", xid], check=True, timeout=30)
        subprocess.run(["xdotool", *[xid if a == "WINDOW" else a for a in args]], check=True, timeout=60)

    # Requests -----------------------------------------------------------------------------------------
    def handle(self, message):
        request_id, op = message.get("id"), message.get("op")
        try:
            if op == "ready":
                self.reply(request_id, True, self.view.get_scale_factor())
            elif op == "open":
                self.loading = request_id
                self.view.load_uri(message["url"])
            elif op == "evaluate":
                body = "const v = await (" + message["script"] + ");\nreturn JSON.stringify(v === undefined ? null : v);"
                self.view.call_async_javascript_function(body, -1, None, None, None, None, self.evaluated, request_id)
            elif op == "shot":
                self.view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None,
                                       self.snapped, (request_id, message["path"]))
            elif op == "scheme":
                Gtk.Settings.get_default().set_property("gtk-application-prefer-dark-theme", bool(message["dark"]))
                self.reply(request_id, True)
            elif op == "click":
                scale = self.view.get_scale_factor()
                self.xdotool("mousemove", "--window", "WINDOW", "--sync", str(round(message["x"] * scale)),
                             str(round(message["y"] * scale)), "click", "1")
                self.reply(request_id, True)
            elif op == "key":
                self.xdotool("key", KEYSYMS.get(message["key"], message["key"]))
                self.reply(request_id, True)
            elif op == "type":
                self.xdotool("type", "--delay", "20", "--", message["text"])
                self.reply(request_id, True)
            elif op == "files":
                self.files, self.files_taken = list(message["files"]), False
                self.reply(request_id, True)
            elif op == "filesTaken":
                self.reply(request_id, True, self.files_taken)
            elif op == "foreign":
                origin = message["origin"].rstrip("/") + "/"
                self.reply(request_id, True, [u for u in self.requested if not (u.startswith(origin) or u.split(":", 1)[0] in ("data", "blob", "about"))])
            else:
                self.reply(request_id, False, f"no operation {op!r}")
        except Exception as e:  # the test is told, and the driver goes on
            self.reply(request_id, False, f"{op}: {e}")

    def evaluated(self, view, result, request_id):
        try:
            value = view.call_async_javascript_function_finish(result)
            self.reply(request_id, True, value.to_string())
        except GLib.Error as e:
            self.reply(request_id, False, e.message)

    def snapped(self, view, result, what):
        request_id, path = what
        try:
            view.get_snapshot_finish(result).write_to_png(path)
            self.reply(request_id, True, path)
        except GLib.Error as e:
            self.reply(request_id, False, e.message)

    def on_input(self, channel, condition):
        data = os.read(sys.stdin.fileno(), 1 << 16) if condition & GLib.IO_IN else b""
        if not data:
            Gtk.main_quit()
            return False
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            try:
                message = json.loads(line)
            except ValueError:
                sys.stderr.write(f"webkit_driver: not JSON: {line!r}\n")
                continue
            self.handle(message)
        return True


def main():
    driver = Driver()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, driver.on_input)
    Gtk.main()
    driver.window.destroy()


if __name__ == "__main__":
    main()
