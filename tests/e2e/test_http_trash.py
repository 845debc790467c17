"""Deleting from the browser into the PC's trash, and Undo, against the real program: the entries
land in the freedesktop.org trash of the program's home (read back here as a file manager reads
it), come back where they were (or beside it when the place was taken), and every refusal leaves
the share as it was."""
import http.client
import json
import os
import shutil
import tempfile
import unittest
import urllib.parse

from harness import PASSWORD, Program, basic, tree_digest

LOGIN = {"Authorization": basic("user", PASSWORD)}
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def write(root, relative, data=b"x"):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Trash(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tessaline-trash-")
        cls.share = os.path.join(cls.base, "share")
        os.mkdir(cls.share)
        os.symlink("/etc", os.path.join(cls.share, "out"))
        cls.program = Program(cls.share, "--allow-changes").wait_started()
        cls.trash = os.path.join(cls.program.home, ".local", "share", "Trash")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.base, ignore_errors=True)

    def post(self, route, fields, headers=None, source="127.0.0.1"):
        connection = http.client.HTTPConnection("127.0.0.1", self.program.port, timeout=60, source_address=(source, 0))
        try:
            body = urllib.parse.urlencode(fields)
            connection.request("POST", route, body=body,
                               headers={"Host": f"127.0.0.1:{self.program.port}", **FORM, **LOGIN, **(headers or {})})
            response = connection.getresponse()
            return response.status, response.read().decode()
        finally:
            connection.close()

    def trashed(self):
        """What the trash holds, as a file manager reads it: each .trashinfo's Path and its entry."""
        info = os.path.join(self.trash, "info")
        held = {}
        for name in sorted(os.listdir(info)) if os.path.isdir(info) else []:
            with open(os.path.join(info, name)) as f:
                lines = f.read().splitlines()
            self.assertEqual(lines[0], "[Trash Info]")
            fields = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
            self.assertRegex(fields["DeletionDate"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$")
            kept = os.path.join(self.trash, "files", name[:-len(".trashinfo")])
            self.assertTrue(os.path.lexists(kept), name)
            held[urllib.parse.unquote(fields["Path"])] = kept
        return held

    def test_deleted_entries_go_to_the_trash_and_undo_brings_them_back(self):
        write(self.share, "Docs/a.txt", b"alpha")
        write(self.share, "Docs/Old/deep.txt", b"deep")
        status, body = self.post("/api/delete", [("path", "Docs/a.txt"), ("path", "Docs/Old")])
        self.assertEqual(status, 200, body)
        answer = json.loads(body)["trashed"]
        self.assertEqual([t["path"] for t in answer], ["Docs/a.txt", "Docs/Old"])
        self.assertFalse(os.path.lexists(os.path.join(self.share, "Docs", "a.txt")))
        held = self.trashed()
        a, old = os.path.join(self.share, "Docs", "a.txt"), os.path.join(self.share, "Docs", "Old")
        self.assertIn(a, held)
        self.assertIn(old, held)
        with open(os.path.join(held[old], "deep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"deep")
        self.program.wait_for(r"info Moved to the trash: Docs/a\.txt, Docs/Old \(127\.0\.0\.1\)$")

        # The place of a.txt is taken meanwhile: it comes back beside it.
        write(self.share, "Docs/a.txt", b"new")
        tokens = {t["path"]: t["undo"] for t in answer}
        status, body = self.post("/api/restore", [("undo", tokens["Docs/a.txt"])])
        self.assertEqual((status, json.loads(body)), (200, {"path": "Docs/a (1).txt"}))
        status, body = self.post("/api/restore", [("undo", tokens["Docs/Old"])])
        self.assertEqual((status, json.loads(body)), (200, {"path": "Docs/Old"}))
        with open(os.path.join(self.share, "Docs", "a (1).txt"), "rb") as f:
            self.assertEqual(f.read(), b"alpha")
        with open(os.path.join(self.share, "Docs", "Old", "deep.txt"), "rb") as f:
            self.assertEqual(f.read(), b"deep")
        self.assertNotIn(a, self.trashed())
        self.program.wait_for(r"info Restored Docs/Old \(127\.0\.0\.1\)$")

        self.assertEqual(self.post("/api/restore", [("undo", tokens["Docs/Old"])])[0], 410)
        self.assertEqual(self.post("/api/restore", [("undo", "0" * 32)])[0], 404)
        self.assertEqual(self.post("/api/restore", [("undo", "")])[0], 400)

    def test_an_entry_emptied_from_the_trash_is_gone(self):
        write(self.share, "gone.txt", b"g")
        status, body = self.post("/api/delete", [("path", "gone.txt")])
        self.assertEqual(status, 200, body)
        token = json.loads(body)["trashed"][0]["undo"]
        # Emptied from the trash, as a file manager empties it: the entry and its record.
        kept = self.trashed()[os.path.join(self.share, "gone.txt")]
        os.remove(kept)
        os.remove(os.path.join(self.trash, "info", os.path.basename(kept) + ".trashinfo"))
        self.assertEqual(self.post("/api/restore", [("undo", token)])[0], 410)
        self.assertFalse(os.path.lexists(os.path.join(self.share, "gone.txt")))

    def test_permanent_deletes_for_good(self):
        write(self.share, "Tmp/x/y.txt", b"y")
        before = set(self.trashed())
        status, body = self.post("/api/delete", [("path", "Tmp"), ("permanent", "1")])
        self.assertEqual((status, json.loads(body)), (200, {"deleted": ["Tmp"]}))
        self.assertFalse(os.path.lexists(os.path.join(self.share, "Tmp")))
        self.assertEqual(set(self.trashed()), before)
        self.program.wait_for(r"info Deleted for good: Tmp \(127\.0\.0\.1\)$")

    def test_refusals_change_nothing(self):
        write(self.share, "Keep/k.txt", b"k")
        write(self.share, ".tessaline-uploads/x", b"x")
        before = tree_digest(self.share)
        cases = [
            ([("path", "")], {}, 400),
            ([("path", "/")], {}, 403),
            ([("path", "..")], {}, 403),
            ([("path", "Keep/../..")], {}, 403),
            ([("path", "../elsewhere/k.txt")], {}, 403),
            ([("path", ".tessaline-uploads")], {}, 403),
            ([("path", "out/passwd")], {}, 403),
            ([("path", "Keep/k.txt"), ("path", "Keep/missing.txt")], {}, 404),
            ([], {}, 400),
            ([("path", "Keep/k.txt")], {"Origin": "http://evil.example", "Sec-Fetch-Site": "cross-site"}, 403),
            ([("path", "Keep/k.txt")], {"Authorization": basic("user", "wrong")}, 401),
        ]
        for i, (fields, headers, status) in enumerate(cases):
            with self.subTest(fields=fields, headers=headers):
                self.assertEqual(self.post("/api/delete", fields, headers, source=f"127.0.4.{i + 1}")[0], status)
        self.assertEqual(tree_digest(self.share), before)

    def test_many_entries_in_one_request_are_one_log_line(self):
        for i in range(300):
            write(self.share, f"Many/{i:03d}.jpg", b"j")
        status, body = self.post("/api/delete", [("path", f"Many/{i:03d}.jpg") for i in range(300)])
        self.assertEqual(status, 200, body)
        self.assertEqual(len(json.loads(body)["trashed"]), 300)
        self.assertEqual(os.listdir(os.path.join(self.share, "Many")), [])
        self.program.wait_for(r"info Moved to the trash: Many/000\.jpg, Many/001\.jpg, Many/002\.jpg and 297 more \(127\.0\.0\.1\)$")


class SwitchedOff(unittest.TestCase):
    def test_deleting_needs_the_switch(self):
        share = tempfile.mkdtemp(prefix="tessaline-trash-off-")
        try:
            write(share, "a.txt")
            with Program(share) as program:
                connection = http.client.HTTPConnection("127.0.0.1", program.port, timeout=60)
                connection.request("POST", "/api/delete?path=a.txt", headers={"Host": f"127.0.0.1:{program.port}", **LOGIN})
                response = connection.getresponse()
                self.assertEqual((response.status, response.read()), (403, b"Changes are turned off"))
                connection.close()
            self.assertTrue(os.path.exists(os.path.join(share, "a.txt")))
        finally:
            shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
