"""Thumbnails of the pictures in the share, against the real program: formats and sizes, EXIF
orientation, validators, refusals, hostile pictures, a decoding child that dies, many requests at
once, and the cache in the user's cache folder (bounded, never in the share, unwritable, full)."""
import http.client
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from harness import PASSWORD, Program, basic, small_disk_launcher, tree_digest

AUTH = basic("user", PASSWORD)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True, timeout=120)


def solid(path, colour, size):
    ffmpeg("-f", "lavfi", "-i", f"color=c={colour}:s={size}", "-frames:v", "1", path)


def halves(path, size, first="red", second="blue"):
    """A picture whose left half is `first` and right half `second`."""
    width, height = size
    ffmpeg("-f", "lavfi", "-i", f"color=c={first}:s={width // 2}x{height}", "-f", "lavfi", "-i",
           f"color=c={second}:s={width // 2}x{height}", "-filter_complex", "hstack", "-frames:v", "1", path)


def with_orientation(jpeg, orientation):
    """The JPEG with an EXIF block saying how it must be turned to stand upright."""
    tiff = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHIHH", 0x0112, 3, 1, orientation, 0)
    tiff += struct.pack("<I", 0)
    exif = b"Exif\x00\x00" + tiff
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[2:]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_claiming(width, height):
    """A tiny PNG whose header claims the given size."""
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(b"\x00" * 64)) +
            png_chunk(b"IEND", b""))


def jpeg_claiming(jpeg, width, height):
    """The JPEG with its frame header claiming another size."""
    at = jpeg.index(b"\xff\xc0")
    return jpeg[:at + 5] + struct.pack(">HH", height, width) + jpeg[at + 9:]


def decode(jpeg):
    """(width, height, rgb bytes) of a JPEG, decoded by ffmpeg."""
    ppm = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "image2pipe", "-c:v", "mjpeg", "-i", "-", "-f",
                          "image2pipe", "-c:v", "ppm", "-"], input=jpeg, capture_output=True, check=True).stdout
    fields = ppm.split(maxsplit=4)
    return int(fields[1]), int(fields[2]), fields[4]


def colour_at(picture, x, y):
    width, _, pixels = picture
    at = (y * width + x) * 3
    return tuple(pixels[at:at + 3])


def close_to(actual, expected, slack=60):
    return all(abs(a - e) <= slack for a, e in zip(actual, expected))


RED, GREEN, BLUE, YELLOW = (255, 0, 0), (0, 128, 0), (0, 0, 255), (255, 255, 0)


def check_thumbnail(test, picture, body, dimensions, centre):
    """A thumbnail within a pixel of `dimensions` and under 20 KB, `centre` in its middle, or
    with no centre given red on the left and blue on the right, as in the picture."""
    test.assertLessEqual(abs(picture[0] - dimensions[0]), 1, picture[:2])
    test.assertLessEqual(abs(picture[1] - dimensions[1]), 1, picture[:2])
    test.assertLess(len(body), 20 * 1024)
    if centre:
        test.assertTrue(close_to(colour_at(picture, picture[0] // 2, picture[1] // 2), centre))
    else:
        test.assertTrue(close_to(colour_at(picture, 2, picture[1] // 2), RED))
        test.assertTrue(close_to(colour_at(picture, picture[0] - 3, picture[1] // 2), BLUE))


def check_upright(test, picture):
    """The photo stored on its side (red left, blue right) with orientation 6, turned: 100 x 200, red on top."""
    width, height, _ = picture
    test.assertEqual((width, height), (100, 200))
    test.assertTrue(close_to(colour_at(picture, width // 2, 10), RED), colour_at(picture, width // 2, 10))
    test.assertTrue(close_to(colour_at(picture, width // 2, height - 10), BLUE))


class Client:
    def __init__(self, port, auth=AUTH):
        self.port = port
        self.auth = auth

    def get(self, path, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            sent = {"Authorization": self.auth} if self.auth else {}
            sent.update(headers or {})
            connection.request("GET", path, headers=sent)
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def thumb(self, path, size=None, headers=None):
        query = "/api/thumb?path=" + path.replace("%", "%25").replace(" ", "%20").replace("&", "%26")
        if size is not None:
            query += f"&size={size}"
        return self.get(query, headers)


def worker_pids(parent):
    """The decoding children of the program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            continue
        if ppid == parent and b"--thumbnail-worker" in command:
            found.append(int(entry))
    return found


class Thumbnails(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="tessaline-thumbs-")
        cls.share = os.path.join(cls.base, "share")
        photos = os.path.join(cls.share, "photos")
        hostile = os.path.join(cls.share, "hostile")
        os.makedirs(photos)
        os.makedirs(hostile)
        halves(os.path.join(photos, "wide.jpg"), (1200, 600))
        # A camera-sized photo with fine detail: each of its thumbnails takes a while to make.
        ffmpeg("-f", "lavfi", "-i", "nullsrc=s=4000x3000,geq=random(1)*255:random(2)*255:random(3)*255",
               "-frames:v", "1", "-q:v", "3", os.path.join(photos, "camera.jpg"))
        solid(os.path.join(photos, "tall.png"), "green", "300x900")
        solid(os.path.join(photos, "tiny.png"), "yellow", "10x10")
        solid(os.path.join(photos, "pic.bmp"), "blue", "640x480")
        solid(os.path.join(photos, "pic.webp"), "yellow", "640x480")
        halves(os.path.join(photos, "scan.tiff"), (600, 300))
        solid(os.path.join(photos, "scan.TIF"), "green", "40x20")
        # Two frames: the thumbnail shows the first.
        ffmpeg("-f", "lavfi", "-i", "color=c=red:s=320x240:r=2:d=1", "-vf", "drawbox=enable='gte(n,1)':c=blue:t=fill",
               os.path.join(photos, "anim.gif"))
        camera = os.path.join(cls.base, "camera.jpg")
        halves(camera, (400, 200))
        with open(camera, "rb") as f:
            cls.camera = f.read()
        # Stored on its side, with EXIF saying to turn it a quarter clockwise: upright, red is on top.
        with open(os.path.join(photos, "rotated.jpg"), "wb") as f:
            f.write(with_orientation(cls.camera, 6))
        if shutil.which("heif-enc"):
            source = os.path.join(cls.base, "phone.png")
            halves(source, (800, 600))
            subprocess.run(["heif-enc", "-q", "60", source, "-o", os.path.join(photos, "phone.heic")], check=True,
                           capture_output=True, timeout=120)
        with open(os.path.join(photos, "notes.txt"), "w") as f:
            f.write("not a picture\n")
        ffmpeg("-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=5", os.path.join(photos, "clip.mp4"))

        with open(os.path.join(photos, "tall.png"), "rb") as f:
            png = f.read()
        cls.hostile = {
            "bomb.png": png_claiming(100_000, 100_000),
            "huge.jpg": jpeg_claiming(cls.camera, 65_000, 65_000),
            "truncated.jpg": cls.camera[:len(cls.camera) // 3],
            "truncated.png": png[:len(png) // 2],
            "empty.jpg": b"",
            "text.jpg": b"hello, this is text\n",
            "noise.png": bytes(range(256)) * 40,
        }
        for name, data in cls.hostile.items():
            with open(os.path.join(hostile, name), "wb") as f:
                f.write(data)
        # The wrong name for what it is: still a picture, read by its content.
        with open(os.path.join(hostile, "png named.jpg"), "wb") as f:
            f.write(png)
        cls.outside = os.path.join(cls.base, "outside.jpg")
        shutil.copy(camera, cls.outside)
        os.symlink(cls.outside, os.path.join(photos, "link-out.jpg"))

        cls.program = Program(cls.share).wait_started()
        cls.client = Client(cls.program.port)
        cls.cache = os.path.join(cls.program.home, ".cache", "tessaline", "thumbnails")

    @classmethod
    def tearDownClass(cls):
        cls.program.stop()
        shutil.rmtree(cls.base, ignore_errors=True)

    def made(self, path, size=None):
        status, headers, body = self.client.thumb(path, size)
        self.assertEqual(status, 200, f"{path}: {body[:200]!r}")
        self.assertEqual(headers["content-type"], "image/jpeg")
        return decode(body), headers, body

    def test_each_format_gives_a_jpeg_within_the_size_and_of_the_picture(self):
        cases = [  # path, size asked, expected (width, height), colour at the centre
            ("photos/wide.jpg", None, (256, 128), None),
            ("photos/wide.jpg", 64, (64, 32), None),
            ("photos/wide.jpg", 5000, (256, 128), None),
            ("/photos/tall.png", None, (85, 256), GREEN),
            ("photos/tiny.png", 256, (10, 10), YELLOW),
            ("photos/pic.bmp", 100, (100, 75), BLUE),
            ("photos/pic.webp", 128, (128, 96), YELLOW),
            ("photos/anim.gif", None, (256, 192), RED),
            ("photos/scan.tiff", 200, (200, 100), None),
            ("photos/scan.TIF", None, (40, 20), GREEN),
            ("photos/link-out.jpg", 100, (100, 50), None),
        ]
        if os.path.exists(os.path.join(self.share, "photos", "phone.heic")):
            cases.append(("photos/phone.heic", 128, (128, 96), None))
        for path, size, dimensions, centre in cases:
            with self.subTest(path=path, size=size):
                picture, _, body = self.made(path, size)
                check_thumbnail(self, picture, body, dimensions, centre)

    def test_exif_orientation_is_applied(self):
        check_upright(self, self.made("photos/rotated.jpg", 200)[0])

    def test_validators_give_304_until_the_file_changes(self):
        path = os.path.join(self.share, "photos", "changing.png")
        solid(path, "red", "300x200")
        picture, headers, _ = self.made("photos/changing.png")
        tag = headers["etag"]
        self.assertTrue(tag.startswith('"'), tag)
        self.assertIn("no-cache", headers["cache-control"])
        status, again, body = self.client.thumb("photos/changing.png", headers={"If-None-Match": tag})
        self.assertEqual((status, body), (304, b""))
        self.assertEqual(again["etag"], tag)
        # With the file's version in the address, the browser keeps it without asking.
        status, versioned, _ = self.client.get("/api/thumb?path=photos/changing.png&v=1-2")
        self.assertEqual(status, 200)
        self.assertIn("immutable", versioned["cache-control"])
        self.assertEqual(versioned["etag"], tag)
        # Another thumbnail size is another representation.
        _, smaller, _ = self.made("photos/changing.png", 64)
        self.assertNotEqual(smaller["etag"], tag)

        solid(path + ".new.png", "blue", "300x200")
        os.replace(path + ".new.png", path)
        later = time.time() + 5
        os.utime(path, (later, later))
        status, changed, body = self.client.thumb("photos/changing.png", headers={"If-None-Match": tag})
        self.assertEqual(status, 200)
        self.assertNotEqual(changed["etag"], tag)
        fresh = decode(body)
        self.assertTrue(close_to(colour_at(fresh, fresh[0] // 2, fresh[1] // 2), BLUE))
        self.assertTrue(close_to(colour_at(picture, picture[0] // 2, picture[1] // 2), RED))

    def test_a_picture_replaced_while_its_thumbnail_is_made_never_leaves_the_old_one(self):
        path = os.path.join(self.share, "photos", "replaced.jpg")
        red = os.path.join(self.base, "red-big.jpg")
        blue = os.path.join(self.base, "blue-big.jpg")
        for source, colour in ((red, "red"), (blue, "blue")):
            ffmpeg("-f", "lavfi", "-i", f"color=c={colour}:s=4000x3000", "-vf", "noise=alls=20:allf=t",
                   "-frames:v", "1", "-q:v", "2", source)
        for delay in (0.0, 0.01, 0.03, 0.06):
            with self.subTest(delay=delay):
                shutil.copy(red, path + ".tmp.jpg")
                os.replace(path + ".tmp.jpg", path)
                results = []
                asker = threading.Thread(target=lambda: results.append(self.client.thumb("photos/replaced.jpg", 100 + int(delay * 1000))))
                asker.start()
                time.sleep(delay)
                shutil.copy(blue, path + ".tmp.jpg")
                later = time.time() + 10 + delay
                os.utime(path + ".tmp.jpg", (later, later))
                os.replace(path + ".tmp.jpg", path)
                asker.join(60)
                self.assertIn(results[0][0], (200, 503), results[0][2][:100])
                # Whatever that answer was, the picture now on disk is what the next one shows.
                picture, _, _ = self.made("photos/replaced.jpg", 100 + int(delay * 1000))
                self.assertTrue(close_to(colour_at(picture, picture[0] // 2, picture[1] // 2), BLUE))

    def test_refusals(self):
        cases = [  # path query, status
            ("/api/thumb?path=../outside.jpg", 403),
            ("/api/thumb?path=photos/../../outside.jpg", 403),
            ("/api/thumb?path=%2F..%2Foutside.jpg", 403),
            ("/api/thumb?path=photos/missing.jpg", 404),
            ("/api/thumb?path=photos", 404),
            ("/api/thumb?path=photos/notes.txt", 415),
            ("/api/thumb?path=photos/clip.mp4", 415),
            ("/api/thumb?path=photos/wide.jpg&size=0", 400),
            ("/api/thumb?path=photos/wide.jpg&size=-5", 400),
            ("/api/thumb?path=photos/wide.jpg&size=abc", 400),
            ("/api/thumb?path=photos/wide.jpg%00.png", 403),
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                status, _, _ = self.client.get(query)
                self.assertEqual(status, expected)
        status, _, _ = Client(self.program.port, auth=None).thumb("photos/wide.jpg")
        self.assertEqual(status, 401)
        status, _, _ = Client(self.program.port, auth=basic("user", "wrong")).thumb("photos/wide.jpg")
        self.assertEqual(status, 401)

    def test_hostile_pictures_get_a_clean_refusal_and_one_log_line(self):
        before = len(self.program.lines)
        for name in self.hostile:
            with self.subTest(name=name):
                status, headers, body = self.client.thumb("hostile/" + name)
                self.assertEqual(status, 422, body)
                self.assertTrue(body.startswith(b"No thumbnail: "), body)
                # The server keeps serving.
                self.assertEqual(self.client.get("/api/list?path=hostile")[0], 200)
        status, _, _ = self.client.thumb("hostile/png named.jpg")
        self.assertEqual(status, 200)
        expected = f"Could not make thumbnails of {len(self.hostile)} files in /hostile"
        self.program.wait_for(expected, start=before)
        # Asked again: refused at once from memory, and not counted twice.
        for name in self.hostile:
            self.assertEqual(self.client.thumb("hostile/" + name)[0], 422)
        time.sleep(3)
        lines = self.program.lines[before:]
        self.assertEqual(sum("Could not make" in line and "/hostile" in line for line in lines), 1, lines)
        self.assertFalse([line for line in lines if "/api/thumb" in line], "thumbnails are not logged one by one")

    def test_a_decoder_that_dies_costs_one_picture_and_is_replaced(self):
        self.made("photos/wide.jpg", 32)
        children = worker_pids(self.program.process.pid)
        self.assertTrue(children, "thumbnails are made in a child process")
        for child in children:
            os.kill(child, signal.SIGKILL)
        # The next picture is made by a new child.
        picture, _, _ = self.made("photos/wide.jpg", 33)
        self.assertEqual(picture[0], 33)
        self.assertTrue(set(worker_pids(self.program.process.pid)).isdisjoint(children))

        # A child killed while pictures wait: every request is answered, and the server goes on.
        results = []
        def ask(size):
            results.append(self.client.thumb("photos/tall.png", size)[0])
        threads = [threading.Thread(target=ask, args=(size,)) for size in range(40, 70)]
        for thread in threads:
            thread.start()
        for child in worker_pids(self.program.process.pid):
            os.kill(child, signal.SIGKILL)
        for thread in threads:
            thread.join(60)
        self.assertEqual(len(results), 30)
        self.assertTrue(set(results) <= {200, 422, 503}, results)
        self.made("photos/tall.png", 71)

    def test_decoders_stop_while_a_transfer_runs_and_still_make_thumbnails(self):
        def states():
            found = []
            for child in worker_pids(self.program.process.pid):
                try:
                    with open(f"/proc/{child}/stat") as f:
                        found.append(f.read().rsplit(")", 1)[1].split()[0])
                except OSError:
                    pass
            return found

        big = os.path.join(self.share, "transfer.bin")
        with open(big, "wb") as f:
            f.truncate(256 << 20)
        self.addCleanup(os.remove, big)
        # A download that the client reads only a little of: the transfer stays under way.
        download = socket.socket()
        download.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        download.settimeout(30)
        download.connect(("127.0.0.1", self.program.port))
        download.sendall(f"GET /files/transfer.bin HTTP/1.1\r\nHost: 127.0.0.1:{self.program.port}\r\nAuthorization: {AUTH}\r\n\r\n".encode())
        self.assertIn(b"200 OK", download.recv(4096))
        try:
            results = []
            askers = [threading.Thread(target=lambda size=size: results.append(self.client.thumb("photos/camera.jpg", size)[0]))
                      for size in (301, 302, 303)]
            for asker in askers:
                asker.start()
            seen = set()
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and (not results or "T" not in seen):
                seen.update(states())
                time.sleep(0.02)
            self.assertIn("T", seen, "a decoder is stopped while the transfer runs")
            # A tenth of each second is theirs: thumbnails come while the transfer goes on.
            self.assertEqual(results[:1], [200], "a thumbnail made during the transfer")
        finally:
            download.close()
        for asker in askers:
            asker.join(60)
        self.assertEqual(results, [200, 200, 200])
        # Once it is over, the decoders are never left stopped.
        time.sleep(1.5)
        after = set()
        for _ in range(50):
            after.update(states())
            time.sleep(0.02)
        self.assertNotIn("T", after)
        self.made("photos/camera.jpg", 304)

    def test_many_requests_at_once_are_bounded_and_abandoned_ones_dropped(self):
        # A page scrolled fast: hundreds of requests, most hung up before their answer.
        kept_before = sum(len(names) for _, _, names in os.walk(self.cache))
        sockets = []
        for size in range(20, 220):
            # From two addresses: one device keeps at most 128 connections open at once.
            s = socket.create_connection(("127.0.0.1", self.program.port), timeout=30,
                                         source_address=(f"127.0.0.{1 + size % 2}", 0))
            s.sendall(f"GET /api/thumb?path=photos/camera.jpg&size={size} HTTP/1.1\r\nHost: 127.0.0.1:{self.program.port}\r\n"
                      f"Authorization: {AUTH}\r\n\r\n".encode())
            sockets.append(s)
        for s in sockets[:-10]:
            s.close()
        for s in sockets[-10:]:
            reply = b""
            while b"\r\n\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
            self.assertRegex(reply.split(b"\r\n", 1)[0], rb"HTTP/1.1 (200|503)")
            s.close()
        picture, _, _ = self.made("photos/wide.jpg", 222)
        self.assertEqual(picture[:2], (222, 111))
        # Most of the 190 abandoned thumbnails were never made: their work was dropped.
        made = sum(len(names) for _, _, names in os.walk(self.cache)) - kept_before
        self.assertLess(made, 120)

    def test_the_cache_is_in_the_users_cache_folder_and_never_in_the_share(self):
        before = tree_digest(self.share)
        self.made("photos/wide.jpg", 250)
        self.made("photos/pic.bmp", 250)
        self.assertEqual(tree_digest(self.share), before)
        kept = [name for _, _, names in os.walk(self.cache) for name in names]
        self.assertTrue(kept)
        self.assertTrue(all(name.endswith(".jpg") for name in kept), kept)


class DecodersEndWithTheProgram(unittest.TestCase):
    def test_a_program_killed_while_its_decoders_are_stopped_leaves_none_behind(self):
        base = tempfile.mkdtemp(prefix="tessaline-thumb-orphans-")
        self.addCleanup(shutil.rmtree, base, True)
        share = os.path.join(base, "share")
        os.mkdir(share)
        halves(os.path.join(share, "wide.jpg"), (1200, 600))
        with open(os.path.join(share, "transfer.bin"), "wb") as f:
            f.truncate(256 << 20)
        program = Program(share).wait_started()
        self.addCleanup(program.stop)
        self.assertEqual(Client(program.port).thumb("wide.jpg", 64)[0], 200)
        children = worker_pids(program.process.pid)
        self.assertTrue(children)
        download = socket.create_connection(("127.0.0.1", program.port), timeout=30)
        self.addCleanup(download.close)
        download.sendall(f"GET /files/transfer.bin HTTP/1.1\r\nHost: 127.0.0.1:{program.port}\r\nAuthorization: {AUTH}\r\n\r\n".encode())
        self.assertIn(b"200 OK", download.recv(4096))

        def state(pid):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    return f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                return None  # gone

        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(state(pid) != "T" for pid in children):
            time.sleep(0.02)
        self.assertEqual({state(pid) for pid in children}, {"T"}, "the decoders are stopped for the transfer")
        # The program dies without a word: its stopped decoders go with it.
        program.process.kill()
        program.process.wait(10)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and any(state(pid) not in (None, "Z") for pid in children):
            time.sleep(0.05)
        self.assertEqual([pid for pid in children if state(pid) not in (None, "Z")], [])


class ThumbnailCacheLimits(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="tessaline-thumb-cache-")
        self.share = os.path.join(self.base, "share")
        os.mkdir(self.share)
        # Noise keeps the thumbnails large: about 16 KB each.
        ffmpeg("-f", "lavfi", "-i", "nullsrc=s=512x512:r=25,geq=random(1)*255:random(2)*255:random(3)*255",
               "-frames:v", "160", "-q:v", "2", os.path.join(self.share, "noise%03d.jpg"))
        self.names = sorted(os.listdir(self.share))

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def kept_files(self, folder):
        return [os.path.join(root, name) for root, _, names in os.walk(folder) for name in names]

    def test_the_bound_holds_with_the_newest_kept(self):
        with Program(self.share, "--thumbnail-cache-size", "1") as program:
            client = Client(program.port)
            cache = os.path.join(program.home, ".cache", "tessaline", "thumbnails")
            sizes = []
            for name in self.names:
                status, _, body = client.thumb(name)
                self.assertEqual(status, 200)
                sizes.append(len(body))
            self.assertGreater(sum(sizes), 2 << 20, "the pictures must overflow the cache for this test")
            files = self.kept_files(cache)
            self.assertLessEqual(sum(os.path.getsize(f) for f in files), 1 << 20)
            self.assertGreater(len(files), 5)
            self.assertFalse([f for f in files if not f.endswith(".jpg")], "no partial files are left")
            # The newest thumbnail is among the kept ones.
            self.assertIn(sizes[-1], [os.path.getsize(f) for f in files])

    def test_an_unwritable_cache_folder_gives_thumbnails_and_one_error(self):
        blocker = os.path.join(self.base, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("x")
        with Program(self.share, env={"XDG_CACHE_HOME": blocker}) as program:
            client = Client(program.port)
            for name in self.names[:5]:
                self.assertEqual(client.thumb(name)[0], 200)
            program.wait_for("Thumbnails cannot be kept in ")
            time.sleep(0.5)
            self.assertEqual(sum("Thumbnails cannot be kept" in line for line in program.lines), 1)

    def test_a_full_disk_for_the_cache_removes_the_oldest_and_serves_anyway(self):
        small = os.path.join(self.base, "small-cache")
        os.mkdir(small)
        launcher = small_disk_launcher(self.base, small, "400k", self)
        with Program(self.share, binary=launcher, env={"XDG_CACHE_HOME": small}) as program:
            client = Client(program.port)
            for name in self.names:
                status, _, body = client.thumb(name)
                self.assertEqual(status, 200, body[:100])
            seen = f"/proc/{program.process.pid}/root{small}/tessaline/thumbnails"
            files = self.kept_files(seen)
            self.assertTrue(files)
            self.assertFalse([f for f in files if not f.endswith(".jpg")], "no partial files are left")
            self.assertFalse([line for line in program.lines if "Thumbnails cannot be kept" in line])


if __name__ == "__main__":
    unittest.main()
