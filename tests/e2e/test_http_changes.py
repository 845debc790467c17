"""Renaming and moving over HTTP against the real program: the switch that turns them on, a table
of refusals that leave the disk as it was (names, paths above the share, links out, the share
itself, clashes, a folder into itself, other sites, no login), and what lands on disk and in the
activity log when they succeed."""
import http.client
import json
import os
import shutil
import tempfile
import threading
import time
import unittest
import urllib.parse

from harness import PASSWORD, READY_WITHIN, Program, basic, small_disk_launcher, tree_digest

AUTH = basic("user", PASSWORD)
WORKSPACE = ".tessaline-uploads"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def query(*pairs):
    return urllib.parse.urlencode(pairs, quote_via=urllib.parse.quote)


class Client:
    """Requests to one program, with its login unless told otherwise, from `source` (a 127/8
    address)."""

    def __init__(self, port, source="127.0.0.1"):
        self.port = port
        self.source = source

    def request(self, method, path, body=None, headers=None, auth=AUTH):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30, source_address=(self.source, 0))
        try:
            sent = {"Authorization": auth} if auth else {}
            sent.update(headers or {})
            connection.request(method, path, body=body, headers=sent)
            response = connection.getresponse()
            return response.status, response.read().decode("utf-8", "replace")

        finally:
            connection.close()

    def change(self, route, *pairs, in_body=False, headers=None, **kwargs):
        """POST /api/<route> with the fields in the address, or as a form."""
        if in_body:
            return self.request("POST", "/api/" + route, query(*pairs).encode(), {**FORM, **(headers or {})}, **kwargs)
        return self.request("POST", "/api/" + route + "?" + query(*pairs), headers=headers, **kwargs)


def make_share(base):
    """A share with folders, files, a link that leads out and one that leads to its own top."""
    share = os.path.join(base, "share")
    outside = os.path.join(base, "outside")
    for folder in ("Docs/Sub", "Photos", WORKSPACE, "outside"):
        os.makedirs(os.path.join(share if folder != "outside" else base, folder))
    files = {"Docs/a.txt": b"a", "Docs/c.txt": b"c", "Docs/Sub/deep.txt": b"deep", "Photos/c.txt": b"other c",
             "top.txt": b"top", WORKSPACE + "/part": b"part"}
    for name, data in files.items():
        with open(os.path.join(share, name), "wb") as f:
            f.write(data)
    with open(os.path.join(outside, "secret.txt"), "wb") as f:
        f.write(b"secret")
    os.symlink(outside, os.path.join(share, "leads-out"))
    os.symlink(share, os.path.join(share, "to-top"))
    return share


class ChangesTestCase(unittest.TestCase):
    arguments = ("--allow-changes",)

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-changes-")
        self.share = make_share(self.base)
        self.program = Program(self.share, *self.arguments).wait_started()
        self.client = Client(self.program.port)

    def tearDown(self):
        self.program.stop()
        shutil.rmtree(self.base, ignore_errors=True)

    def read(self, *parts):
        with open(os.path.join(self.share, *parts), "rb") as f:
            return f.read()

    def infos(self, start):
        return [text for level, text in self.program.log_messages()[start:] if level == "info"]

    def wait_logged(self, text, start=0):
        deadline = time.monotonic() + READY_WITHIN
        while time.monotonic() < deadline:
            if text in self.infos(start):
                return
            time.sleep(0.05)
        self.fail(f"no log entry {text!r}; log: {self.program.log_messages()[-10:]}")


class ChangesTurnedOff(ChangesTestCase):
    # Uploads on: the changes have a switch of their own.
    arguments = ("--allow-uploads",)

    def test_every_change_is_refused_and_the_share_is_unchanged(self):
        before = tree_digest(self.base)
        status, body = self.client.request("GET", "/api/settings")
        self.assertEqual((status, json.loads(body)["changesAllowed"], json.loads(body)["uploadsAllowed"]),
                         (200, False, True))
        for route, pairs in (("rename", [("path", "top.txt"), ("to", "new.txt")]),
                             ("move", [("path", "top.txt"), ("to", "Photos")])):
            for in_body in (False, True):
                with self.subTest(route=route, in_body=in_body):
                    self.assertEqual(self.client.change(route, *pairs, in_body=in_body),
                                     (403, "Changes are turned off"))
        self.assertEqual(tree_digest(self.base), before)
        self.assertIn(("info", "Browser uploads enabled"), self.program.log_messages())
        self.assertNotIn(("info", "Browser changes enabled"), self.program.log_messages())


class Refusals(ChangesTestCase):
    def assert_refused(self, route, pairs, status, body, in_body=False, **kwargs):
        before = tree_digest(self.base)
        answer = self.client.change(route, *pairs, in_body=in_body, **kwargs)
        self.assertEqual(answer[0], status, answer)
        self.assertIn(body, answer[1])
        self.assertEqual(tree_digest(self.base), before, "nothing changed on disk")

    def test_names_an_upload_could_not_have_are_refused(self):
        names = [
            ("", "The file name is empty"),
            (".", "The file name cannot be \".\""),
            ("..", "The file name cannot be \"..\""),
            ("a/b.txt", "The file name cannot contain \"/\" or \"\\\""),
            ("..\\b.txt", "The file name cannot contain \"/\" or \"\\\""),
            ("../outside.txt", "The file name cannot contain"),
            ("bell\x07.txt", "The file name cannot contain control characters"),
            ("line\nbreak", "The file name cannot contain control characters"),
            ("del\x7f", "The file name cannot contain control characters"),
            ("x" * 256, "The file name is longer than 255 bytes"),
        ]
        for name, refusal in names:
            for in_body in (False, True):
                with self.subTest(name=name[:20], in_body=in_body):
                    self.assert_refused("rename", [("path", "Docs/a.txt"), ("to", name)], 400, refusal, in_body)
        # The longest name that fits is taken.
        self.assertEqual(self.client.change("rename", ("path", "Docs/a.txt"), ("to", "y" * 255))[0], 200)

    def test_windows_reserved_names_are_refused_as_uploads_refuse_them(self):
        # One set of rules for both: on Windows, device names and what Windows cannot store; here,
        # where they can be stored, uploads take them, and so does a rename.
        reserved = ["CON", "aux.txt", "nul", "COM1.log", "LPT9", "a<b", "what?", "dot.", "space "]
        for name in reserved:
            with self.subTest(name=name):
                answer = self.client.change("rename", ("path", "top.txt"), ("to", name))
                if os.name == "nt":
                    self.assertEqual(answer[0], 400, answer)
                else:
                    self.assertEqual(answer, (200, json.dumps({"path": name}, separators=(",", ":"))))
                    self.assertEqual(self.read(name), b"top")
                    self.assertEqual(self.client.change("rename", ("path", name), ("to", "top.txt"))[0], 200)

    def test_paths_outside_the_share_through_links_and_the_share_itself_are_refused(self):
        cases = [
            # (route, fields, status, words in the answer)
            ("rename", [("path", "../outside/secret.txt"), ("to", "x.txt")], 403, "Access denied"),
            ("rename", [("path", "Docs/../../outside/secret.txt"), ("to", "x.txt")], 403, "Access denied"),
            ("rename", [("path", "/../outside/secret.txt"), ("to", "x.txt")], 403, "Access denied"),
            ("rename", [("path", "..\\outside\\secret.txt"), ("to", "x.txt")], 403, "Access denied"),
            ("rename", [("path", "Docs\\..\\..\\outside"), ("to", "x")], 403, "Access denied"),
            ("rename", [("path", self.base + "/outside/secret.txt"), ("to", "x.txt")], 403, "Access denied"),
            ("rename", [("path", "leads-out/secret.txt"), ("to", "x.txt")], 403, "Access denied"),
            ("rename", [("path", "to-top/../../outside/secret.txt"), ("to", "x.txt")], 403, "Access denied"),
            ("rename", [("path", ""), ("to", "x")], 400, "The shared folder itself cannot be renamed, moved or deleted"),
            ("rename", [("path", "/"), ("to", "x")], 403, "Access denied"),
            ("rename", [("path", "to-top/Docs/../.."), ("to", "x")], 400, "The shared folder itself"),
            ("rename", [("path", "."), ("to", "x")], 400, "The shared folder itself"),
            ("rename", [("path", "Docs/.."), ("to", "x")], 400, "The shared folder itself"),
            ("rename", [("path", WORKSPACE), ("to", "x")], 403, "Access denied"),
            ("rename", [("path", WORKSPACE + "/part"), ("to", "x")], 403, "Access denied"),
            ("rename", [("path", "to-top/" + WORKSPACE), ("to", "x")], 403, "Access denied"),
            ("rename", [("path", "top.txt"), ("to", WORKSPACE)], 403, "Access denied"),
            ("rename", [("path", "to-top/top.txt"), ("to", WORKSPACE)], 403, "Access denied"),
            ("rename", [("path", "Docs/none.txt"), ("to", "x.txt")], 404, "Not found: Docs/none.txt"),
            ("rename", [("path", "None/a.txt"), ("to", "x.txt")], 404, "Folder not found"),
            ("rename", [("path", "%2e%2e/outside"), ("to", "x")], 404, "Folder not found"),
            ("rename", [("to", "x.txt")], 400, "Say which entry to rename: path"),
            ("rename", [("path", "top.txt")], 400, "Say the new name: to"),
            ("rename", [("path", "top.txt"), ("path", "Docs"), ("to", "x")], 400, "Rename one entry at a time"),
            ("move", [("path", "../outside/secret.txt"), ("to", "Photos")], 403, "Access denied"),
            ("move", [("path", "leads-out/secret.txt"), ("to", "Photos")], 403, "Access denied"),
            ("move", [("path", "top.txt"), ("to", "..")], 403, "Access denied"),
            ("move", [("path", "top.txt"), ("to", "Docs/../..")], 403, "Access denied"),
            ("move", [("path", "top.txt"), ("to", "leads-out")], 403, "Access denied"),
            ("move", [("path", "top.txt"), ("to", WORKSPACE)], 403, "Access denied"),
            ("move", [("path", "top.txt"), ("to", "to-top/" + WORKSPACE)], 404, "Folder not found"),
            ("move", [("path", WORKSPACE), ("to", "Photos")], 403, "Access denied"),
            ("move", [("path", "to-top/" + WORKSPACE), ("to", "Photos")], 403, "Access denied"),
            ("move", [("path", ""), ("to", "Photos")], 400, "The shared folder itself"),
            ("move", [("path", "top.txt"), ("to", "top.txt")], 404, "Folder not found"),
            ("move", [("path", "top.txt"), ("to", "Nowhere")], 404, "Folder not found"),
            ("move", [("path", "none.txt"), ("to", "Photos")], 404, "Not found: none.txt"),
            ("move", [("to", "Photos")], 400, "Say which entries to move: path"),
            ("move", [("path", "top.txt")], 400, "Say where to move them: to"),
        ]
        for route, pairs, status, words in cases:
            with self.subTest(route=route, fields=pairs):
                self.assert_refused(route, pairs, status, words)

    def test_nothing_is_ever_replaced_and_nothing_moves_when_one_name_is_taken(self):
        cases = [
            ("rename", [("path", "Docs/a.txt"), ("to", "c.txt")], 409, "\"c.txt\" is already there"),
            ("rename", [("path", "Docs/a.txt"), ("to", "Sub")], 409, "\"Sub\" is already there"),
            ("rename", [("path", "Docs/Sub"), ("to", "a.txt")], 409, "\"a.txt\" is already there"),
            ("rename", [("path", "Docs/a.txt"), ("to", "a.txt")], 409, "is already there"),
            # The first one could go; the second one's name is taken, so neither moves.
            ("move", [("path", "top.txt"), ("path", "Docs/c.txt"), ("to", "Photos")], 409,
             "\"c.txt\" is already in Photos"),
            ("move", [("path", "Docs/c.txt"), ("path", "Photos/c.txt"), ("to", "")], 409,
             "\"c.txt\" is already in the top folder"),
            ("move", [("path", "Docs/a.txt"), ("to", "Docs")], 409, "\"a.txt\" is already in Docs"),
            ("move", [("path", "Docs"), ("to", "to-top")], 409, "\"Docs\" is already in to-top"),
        ]
        for route, pairs, status, words in cases:
            with self.subTest(route=route, fields=pairs):
                self.assert_refused(route, pairs, status, words)

    def test_a_folder_never_goes_into_itself(self):
        for target in ("Docs", "Docs/Sub", "to-top/Docs/Sub"):
            with self.subTest(target=target):
                self.assert_refused("move", [("path", "top.txt"), ("path", "Docs"), ("to", target)], 400,
                                    "A folder cannot be moved into itself: Docs")

    def test_other_sites_and_clients_without_the_login_are_refused(self):
        refused_site = "Requests from other sites cannot change the shared folder"
        for route, pairs in (("rename", [("path", "top.txt"), ("to", "new.txt")]),
                             ("move", [("path", "top.txt"), ("to", "Photos")])):
            for headers in ({"Origin": "http://evil.example"}, {"Sec-Fetch-Site": "cross-site"},
                            {"Origin": "null"}, {"Sec-Fetch-Site": "same-site"}):
                with self.subTest(route=route, headers=headers):
                    self.assert_refused(route, pairs, 403, refused_site, headers=headers)
                    self.assert_refused(route, pairs, 403, refused_site, in_body=True, headers=headers)
            with self.subTest(route=route, login=None):
                self.assert_refused(route, pairs, 401, "", auth=None)
                self.assert_refused(route, pairs, 401, "", auth=basic("user", "wrong"))
            with self.subTest(route=route, method="GET"):
                status, _ = self.client.request("GET", "/api/" + route + "?" + query(*pairs))
                self.assertEqual(status, 405)
        self.assertEqual(self.read("top.txt"), b"top")


class Changes(ChangesTestCase):
    def test_a_rename_changes_the_name_and_says_who_asked(self):
        # Turned on from the command line: said once at the start.
        self.wait_logged("Browser changes enabled")
        self.assertNotIn(("info", "Browser uploads enabled"), self.program.log_messages())
        start = len(self.program.log_messages())
        status, body = self.client.request("GET", "/api/settings")
        self.assertEqual((status, json.loads(body)["changesAllowed"], json.loads(body)["uploadsAllowed"]),
                         (200, True, False))
        self.assertEqual(self.client.change("rename", ("path", "Docs/a.txt"), ("to", "b.txt")),
                         (200, '{"path":"Docs/b.txt"}'))
        self.assertEqual(self.read("Docs", "b.txt"), b"a")
        self.assertFalse(os.path.lexists(os.path.join(self.share, "Docs", "a.txt")))
        self.wait_logged("Renamed Docs/a.txt to b.txt (127.0.0.1)", start)

        # A folder, from another address, with its fields in a form and a name in other scripts.
        other = Client(self.program.port, source="127.0.0.2")
        self.assertEqual(other.change("rename", ("path", "Docs"), ("to", "Dökümanlar 文書"), in_body=True),
                         (200, '{"path":"Dökümanlar 文書"}'))
        self.assertEqual(self.read("Dökümanlar 文書", "Sub", "deep.txt"), b"deep")
        self.wait_logged("Renamed Docs to Dökümanlar 文書 (127.0.0.2)", start)
        # A link is renamed itself; what it leads to stays as it was.
        self.assertEqual(self.client.change("rename", ("path", "leads-out"), ("to", "still-out"))[0], 200)
        self.assertEqual(os.readlink(os.path.join(self.share, "still-out")), os.path.join(self.base, "outside"))
        self.assertTrue(os.path.exists(os.path.join(self.base, "outside", "secret.txt")))
        self.wait_logged("Renamed leads-out to still-out (127.0.0.1)", start)
        renames = [text for text in self.infos(start) if text.startswith("Renamed")]
        self.assertEqual(len(renames), 3, renames)

    def test_a_move_takes_files_and_folders_with_everything_in_them(self):
        start = len(self.program.log_messages())
        os.makedirs(os.path.join(self.share, "Docs", "Empty"))
        status, body = self.client.change("move", ("path", "Docs/a.txt"), ("path", "Docs/Sub"), ("path", "Docs/Empty"),
                                          ("to", "Photos"), in_body=True)
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body), {"moved": [{"from": "Docs/a.txt", "path": "Photos/a.txt"},
                                                      {"from": "Docs/Sub", "path": "Photos/Sub"},
                                                      {"from": "Docs/Empty", "path": "Photos/Empty"}]})
        self.assertEqual(sorted(os.listdir(os.path.join(self.share, "Docs"))), ["c.txt"])
        self.assertEqual(self.read("Photos", "a.txt"), b"a")
        self.assertEqual(self.read("Photos", "Sub", "deep.txt"), b"deep")
        self.assertTrue(os.path.isdir(os.path.join(self.share, "Photos", "Empty")))
        self.wait_logged("Moved 3 items from Docs to Photos (127.0.0.1)", start)

        # To the top, with the fields in the address; then from two folders at once.
        self.assertEqual(self.client.change("move", ("path", "Photos/Sub"), ("to", "")),
                         (200, '{"moved":[{"from":"Photos/Sub","path":"Sub"}]}'))
        self.wait_logged("Moved 1 item from Photos to the top folder (127.0.0.1)", start)
        self.assertEqual(self.client.change("move", ("path", "Sub/deep.txt"), ("path", "top.txt"), ("to", "Docs"))[0], 200)
        self.assertEqual((self.read("Docs", "deep.txt"), self.read("Docs", "top.txt")), (b"deep", b"top"))
        self.wait_logged("Moved 2 items to Docs (127.0.0.1)", start)
        # One entry named twice, in two spellings, moves once.
        self.assertEqual(self.client.change("move", ("path", "Docs/top.txt"), ("path", "Docs/Sub/../top.txt"), ("to", "")),
                         (200, '{"moved":[{"from":"Docs/top.txt","path":"top.txt"}]}'))
        self.wait_logged("Moved 1 item from Docs to the top folder (127.0.0.1)", start)
        moves = [text for text in self.infos(start) if text.startswith("Moved")]
        self.assertEqual(len(moves), 4, moves)

    def test_two_renames_of_one_file_at_once_leave_one_winner(self):
        for round in range(20):
            with self.subTest(round=round):
                with open(os.path.join(self.share, "race.txt"), "wb") as f:
                    f.write(b"race")
                answers = [None, None]

                def rename(slot, name):
                    answers[slot] = self.client.change("rename", ("path", "race.txt"), ("to", name))

                threads = [threading.Thread(target=rename, args=(slot, name)) for slot, name in enumerate(("x.txt", "y.txt"))]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join(60)
                statuses = sorted(answer[0] for answer in answers)
                self.assertEqual(statuses, [200, 404], answers)
                landed = [name for name in ("x.txt", "y.txt") if os.path.exists(os.path.join(self.share, name))]
                self.assertEqual(len(landed), 1, landed)
                self.assertEqual(self.read(landed[0]), b"race")
                os.remove(os.path.join(self.share, landed[0]))


class AcrossDrives(ChangesTestCase):
    """A folder of the share on a file system of its own (a tmpfs in the program's own mount
    namespace)."""

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-changes-")
        self.share = make_share(self.base)
        self.drive = os.path.join(self.share, "Drive")
        os.makedirs(self.drive)
        launcher = small_disk_launcher(self.base, self.drive, "4m", self)
        self.program = Program(self.share, *self.arguments, binary=launcher).wait_started()
        self.client = Client(self.program.port)
        self.seen = f"/proc/{self.program.process.pid}/root{self.drive}"

    def test_a_move_to_another_drive_copies_whole_then_removes_the_original(self):
        start = len(self.program.log_messages())
        os.symlink("c.txt", os.path.join(self.share, "Docs", "Sub", "to-c"))
        moved = tree_digest(os.path.join(self.share, "Docs"))
        status, body = self.client.change("move", ("path", "Docs"), ("path", "top.txt"), ("to", "Drive"))
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["moved"], [{"from": "Docs", "path": "Drive/Docs"},
                                                     {"from": "top.txt", "path": "Drive/top.txt"}])
        self.assertEqual(tree_digest(os.path.join(self.seen, "Docs")), moved)
        with open(os.path.join(self.seen, "top.txt"), "rb") as f:
            self.assertEqual(f.read(), b"top")
        self.assertFalse(os.path.lexists(os.path.join(self.share, "Docs")))
        self.assertFalse(os.path.lexists(os.path.join(self.share, "top.txt")))
        self.wait_logged("Moved 2 items from the top folder to Drive (127.0.0.1)", start)
        # And back out of it.
        self.assertEqual(self.client.change("move", ("path", "Drive/Docs"), ("to", "Photos"))[0], 200)
        self.assertEqual(tree_digest(os.path.join(self.share, "Photos", "Docs")), moved)
        self.assertFalse(os.path.lexists(os.path.join(self.seen, "Docs")))

    def test_a_copy_cut_by_a_full_drive_is_removed_and_the_original_kept(self):
        with open(os.path.join(self.share, "Docs", "Sub", "big.bin"), "wb") as f:
            f.write(os.urandom(6 * 1024 * 1024))
        before = tree_digest(self.share)
        for path in ("Docs/Sub/big.bin", "Docs"):
            with self.subTest(path=path):
                status, body = self.client.change("move", ("path", "top.txt"), ("path", path), ("to", "Drive"))
                self.assertEqual(status, 507, body)
                self.assertIn("Not enough free space on the PC to move " + path, body)
                self.assertIn("Moved 1 of 2", body)
                # What went before the full drive went whole; the cut copy is gone.
                self.assertEqual(sorted(os.listdir(self.seen)), ["top.txt"])
                self.assertEqual(self.client.change("move", ("path", "Drive/top.txt"), ("to", ""))[0], 200)
                self.assertEqual(tree_digest(self.share), before)
