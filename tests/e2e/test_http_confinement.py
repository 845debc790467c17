"""What HTTP keeps inside the share against the real program: archives beside links that lead out
of it (to the disk's root among them) and links that go round inside it, and the uploads workspace,
whose records another client may change on disk and which no route serves."""
import http.client
import json
import os
import shutil
import tempfile
import unittest
import urllib.parse
import zipfile
import io

from harness import PASSWORD, Program, basic, tree_digest
from test_http_uploads import WORKSPACE, Client, metadata

AUTH = basic("user", PASSWORD)
# An archive of the test tree is a few kilobytes; one that walks the disk is cut off here.
ARCHIVE_READ_LIMIT = 8 << 20


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class ArchivesBesideLinks(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-confinement-")
        self.share = os.path.join(self.base, "share")
        outside = os.path.join(self.base, "outside")
        write(os.path.join(outside, "secret.txt"), b"secret")
        write(os.path.join(outside, "deeper", "more.txt"), b"more secret")
        docs = os.path.join(self.share, "Docs")
        write(os.path.join(docs, "note.txt"), b"note")
        write(os.path.join(self.share, "Photos", "a.jpg"), b"jpeg")
        write(os.path.join(self.share, "Photos", "2025", "b.jpg"), b"jpeg 2")
        os.symlink("/", os.path.join(docs, "disk root"))
        os.symlink(outside, os.path.join(docs, "outside folder"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(docs, "secret.txt"))
        os.symlink("../../outside/deeper", os.path.join(docs, "relative out"))
        # Links that stay inside the share: followed, but never round and round.
        os.symlink("../Photos", os.path.join(docs, "photos link"))
        os.symlink("../Photos/a.jpg", os.path.join(docs, "a shortcut.jpg"))
        os.symlink("../Docs", os.path.join(self.share, "Photos", "docs link"))
        os.symlink(".", os.path.join(self.share, "Photos", "2025", "itself"))
        # Two links to one folder, and links between two folders both ways: each folder once.
        os.symlink("../Photos/2025", os.path.join(docs, "year"))
        os.symlink("../Photos/2025", os.path.join(docs, "year again"))
        os.symlink("/", os.path.join(self.share, "whole disk"))
        self.program = Program(self.share).wait_started()

    def tearDown(self):
        self.program.stop()
        shutil.rmtree(self.base, ignore_errors=True)

    def get(self, target):
        """The status and at most ARCHIVE_READ_LIMIT bytes of the body (an endless archive ends there)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.program.port, timeout=30)
        try:
            connection.request("GET", target, headers={"Authorization": AUTH})
            response = connection.getresponse()
            body = response.read(ARCHIVE_READ_LIMIT + 1)
            return response.status, body
        finally:
            connection.close()

    def members(self, target):
        status, body = self.get(target)
        self.assertEqual(status, 200, body[:200])
        self.assertLessEqual(len(body), ARCHIVE_READ_LIMIT, f"{target}: the archive does not end")
        with zipfile.ZipFile(io.BytesIO(body)) as archive:
            self.assertIsNone(archive.testzip())
            return {info.filename: archive.read(info) for info in archive.infolist()}

    def test_an_archive_leaves_out_what_links_lead_to_outside_the_share(self):
        members = self.members("/api/zip?path=Docs")
        names = set(members)
        self.assertTrue({"Docs/", "Docs/note.txt", "Docs/photos link/a.jpg", "Docs/a shortcut.jpg",
                         "Docs/photos link/2025/b.jpg"} <= names, sorted(names))
        for name in names:
            for refused in ("disk root", "outside folder", "secret.txt", "relative out"):
                self.assertFalse(name.startswith(f"Docs/{refused}"), name)
            self.assertNotIn("docs link", name)  # back up to the archived folder
            self.assertNotIn("itself", name)
        self.assertNotIn(b"secret", b"".join(members.values()))
        # The folder 2025 is reached three ways through links (photos link/2025, year, year
        # again): a link to it is followed only while it has not been archived yet.
        self.assertFalse({"Docs/year/", "Docs/year again/"} <= names, sorted(names))
        copies = [name for name in names if name.endswith("/b.jpg")]
        self.assertIn(len(copies), (1, 2), copies)

    def test_the_whole_share_and_named_entries_stay_inside_it(self):
        whole = self.members("/api/zip?path=")
        self.assertIn("share/Photos/2025/b.jpg", whole)
        self.assertFalse([name for name in whole if "whole disk" in name or "secret" in name])
        self.assertNotIn(b"secret", b"".join(whole.values()))
        names = "&".join("name=" + urllib.parse.quote(name) for name in
                         ("disk root", "secret.txt", "outside folder", "note.txt", "photos link"))
        named = self.members("/api/zip?path=Docs&" + names)
        self.assertEqual(set(named), {"note.txt", "photos link/", "photos link/a.jpg", "photos link/2025/",
                                      "photos link/2025/b.jpg"})

    def test_a_folder_that_is_a_link_out_of_the_share_is_listed_but_not_archived(self):
        self.assertEqual(self.get("/api/list?path=Docs/outside%20folder")[0], 200)
        for path in ("Docs/outside%20folder", "Docs/disk%20root", "whole%20disk", "Docs/relative%20out"):
            with self.subTest(path=path):
                status, body = self.get("/api/zip?path=" + path)
                self.assertEqual((status, body), (403, b"Access denied"))


class UploadRecordsAndWorkspace(unittest.TestCase):
    """A resumable upload's record in the workspace, changed on disk the way an FTP client could
    change it, and every route asked for the workspace."""

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-workspace-")
        self.share = os.path.join(self.base, "share")
        os.makedirs(os.path.join(self.share, "Pictures"))
        self.program = Program(self.share, "--allow-uploads").wait_started()
        self.client = Client(self.program.port)

    def tearDown(self):
        self.program.stop()
        shutil.rmtree(self.base, ignore_errors=True)

    def half_sent_upload(self, name):
        location = self.client.create(10, filename=name)
        self.assertEqual(self.client.patch(location, 0, b"first")[0], 204)
        return location, location.rsplit("/", 1)[1]

    def rewrite_record(self, upload_id, **changes):
        path = os.path.join(self.share, WORKSPACE, upload_id + ".info")
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
        record.update(changes)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(record, f)

    def test_a_changed_record_lands_nothing_outside_the_share_and_is_removed(self):
        absolute = os.path.join(self.base, "ESC2.txt")
        cases = [{"filename": name} for name in ("../ESC1.txt", absolute, "../../ESC3.txt", "Pictures/../../ESC4.txt",
                                                 "..\\ESC5.txt", "sub/ESC6.txt", "..", "")]
        # The folder is checked as it always was: inside the share, links resolved.
        cases += [{"folder": "..", "filename": "ESC1.txt"}, {"folder": self.base, "filename": "ESC2.txt"},
                  {"folder": "Pictures/../..", "filename": "ESC3.txt"}]
        for finish in ("PATCH", "HEAD"):
            for changes in cases:
                if finish == "HEAD" and "folder" in changes:
                    continue  # a folder is looked at when the upload lands
                with self.subTest(changes=changes, finish=finish):
                    before = tree_digest(self.base)
                    location, upload_id = self.half_sent_upload("harmless.txt")
                    self.rewrite_record(upload_id, **changes)
                    if finish == "PATCH":
                        status, _, body = self.client.patch(location, 5, b"last!")
                    else:
                        status, _, body = self.client.tus("HEAD", location)
                    self.assertIn(status, (400, 409), body)
                    self.assertEqual(tree_digest(self.base), before, "nothing landed, nothing of the upload is left")
                    for escaped in ("ESC1.txt", "ESC2.txt", "ESC3.txt", "ESC4.txt", "ESC5.txt"):
                        self.assertFalse(os.path.exists(os.path.join(self.base, escaped)), escaped)
                        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.base), escaped)), escaped)
                    self.assertEqual(self.client.tus("HEAD", location)[0], 404)
        # A record changed to another plain name still lands, under that name.
        location, upload_id = self.half_sent_upload("first.txt")
        self.rewrite_record(upload_id, filename="renamed.txt")
        self.assertEqual(self.client.patch(location, 5, b"last!")[0], 204)
        with open(os.path.join(self.share, "renamed.txt"), "rb") as f:
            self.assertEqual(f.read(), b"firstlast!")

    def test_no_route_serves_the_workspace(self):
        location, upload_id = self.half_sent_upload("kept.txt")
        info, part = f"{WORKSPACE}/{upload_id}.info", f"{WORKSPACE}/{upload_id}.part"
        quoted = urllib.parse.quote(info, safe="")
        spellings = [info, f"./{info}", f"Pictures/../{info}", f"{WORKSPACE}//{upload_id}.info",
                     info.replace(".tessaline", "%2etessaline"), info.replace("/", "%2f")]
        cases = [("GET", f"/files/{spelling}") for spelling in spellings]
        cases += [("GET", f"/view/{info}"), ("HEAD", f"/files/{info}"), ("GET", f"/files/{part}"),
                  ("GET", f"/files/{WORKSPACE}/"), ("GET", f"/api/list?path={WORKSPACE}"),
                  ("GET", f"/api/list?path=Pictures/../{WORKSPACE}"), ("GET", f"/api/zip?path={WORKSPACE}"),
                  ("GET", f"/api/zip?path=&name={WORKSPACE}"), ("GET", f"/api/thumb?path={quoted}&size=256"),
                  ("GET", f"/api/search?path={WORKSPACE}&q=info"), ("PUT", f"/files/{WORKSPACE}/new.txt"),
                  ("PUT", f"/files/{info}"), ("POST", f"/api/mkdir?path={WORKSPACE}/made"),
                  ("POST", f"/api/zip"),
                  ]
        for method, target in cases:
            with self.subTest(method=method, target=target):
                body = b"name=" + WORKSPACE.encode() + b"&path=" if target == "/api/zip" else b"data"
                headers = {"Content-Type": "application/x-www-form-urlencoded"} if target == "/api/zip" else {}
                status, _, answer = self.client.request(method, target, body if method in ("PUT", "POST") else None,
                                                        headers)
                self.assertTrue(400 <= status < 500, (status, answer[:200]))
                self.assertNotIn(b"kept.txt", answer)
                self.assertNotIn(b'"length"', answer)
        # Search and the whole share's archive pass the workspace over, even through a link to it.
        os.symlink(WORKSPACE, os.path.join(self.share, "workspace link"))
        status, _, found = self.client.request("GET", f"/api/search?path=&q={upload_id[:8]}")
        self.assertEqual(status, 200)
        self.assertNotIn(upload_id.encode(), found)
        status, _, whole = self.client.request("GET", "/api/zip?path=")
        self.assertEqual(status, 200)
        with zipfile.ZipFile(io.BytesIO(whole)) as archive:
            self.assertFalse([name for name in archive.namelist() if WORKSPACE in name or upload_id in name],
                             archive.namelist())
        self.assertEqual(self.client.request("GET", "/api/zip?path=workspace%20link")[0], 403)
        os.remove(os.path.join(self.share, "workspace link"))
        # A tus upload aimed at the workspace is refused; the upload itself still finishes.
        status, _, _ = self.client.tus("POST", "/api/upload", headers={
            "Upload-Length": "1", "Upload-Metadata": metadata(filename="a", folder=WORKSPACE)})
        self.assertEqual(status, 403)
        self.assertEqual(self.client.patch(location, 5, b"12345")[0], 204)
        with open(os.path.join(self.share, "kept.txt"), "rb") as f:
            self.assertEqual(f.read(), b"first12345")


if __name__ == "__main__":
    unittest.main()
