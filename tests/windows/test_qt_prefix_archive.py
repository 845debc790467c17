"""scripts/unpack-qt-windows, which scripts/build-qt-windows and ./test use to unpack the prebuilt
Qt for Windows: a small archive of the same shape unpacked into a path with spaces (the build path
left in its files becomes the new prefix), a second run that keeps it, and damaged archives (a
checksum that differs, a cut-off archive, one without its step markers) that leave nothing behind
and say what is wrong. With the real archive beside the repository, it is unpacked into a path
with spaces and a small program is built against it and run under Wine."""
import hashlib
import io
import os
import shutil
import subprocess
import tarfile
import tempfile
import textwrap
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UNPACK = os.path.join(REPO, "scripts", "unpack-qt-windows")
REAL_ARCHIVE = os.path.join(REPO, "..", "shared", "windows-qt", "qt-6.4.2-mingw64.tar.xz")
BUILT_AT = "/root/.cache/tessaline/qt-6.4.2-mingw64"
STEPS = ("qrcodegen", "qtbase-configure", "qtbase-build", "qtdeclarative-configure", "qtdeclarative-build")


def fake_prefix_files(steps=STEPS):
    """The files of a prefix as scripts/build-qt-windows leaves them, naming the path it was built at."""
    files = {
        "qt-6.4.2-mingw64/lib/cmake/Qt6BuildInternals/QtBuildInternalsExtra.cmake":
            f'    set(qtbi_orig_prefix "{BUILT_AT}")\n',
        "qt-6.4.2-mingw64/lib/cmake/Qt6/qt.toolchain.cmake":
            f'set(__qt_initially_configured_toolchain_file "{BUILT_AT}-build/mingw-toolchain.cmake")\n',
        "qt-6.4.2-mingw64/lib/Qt6Gui.prl": f"QMAKE_PRL_LIBS = {BUILT_AT}/lib/libQt6Core.a\n",
        "qt-6.4.2-mingw64/bin/target_qt.conf":
            f"[Paths]\nPrefix=../\nHostPrefix=../../../../../usr\nHostData=..{BUILT_AT}\n",
        "qt-6.4.2-mingw64/lib/libQt6Core.a": b"\x00binary " + BUILT_AT.encode() + b"\x00",
        "qt-6.4.2-mingw64-build/mingw-toolchain.cmake": "set(CMAKE_SYSTEM_NAME Windows)\n",
    }
    for step in steps:
        files[f"qt-6.4.2-mingw64/.steps/{step}"] = ""
    return files


def write_archive(folder, files, name="qt-6.4.2-mingw64.tar.xz", checksum=None):
    """The archive and its SHA256SUMS (with `checksum` instead of the real one when given)."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with tarfile.open(path, "w:xz") as tar:
        for member, content in files.items():
            data = content if isinstance(content, bytes) else content.encode()
            info = tarfile.TarInfo(member)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    with open(path, "rb") as f:
        digest = checksum or hashlib.sha256(f.read()).hexdigest()
    with open(os.path.join(folder, "SHA256SUMS"), "w") as f:
        f.write(f"{digest}  {name}\n")
    return path


def unpack(archive, prefix):
    return subprocess.run([UNPACK, archive, prefix], capture_output=True, text=True, timeout=600)


def read(path):
    with open(path) as f:
        return f.read()


class UnpackQtPrefix(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tessaline-qt-archive-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # Spaces, and characters that mean something to sed and to shells.
        self.prefix = os.path.join(self.work, "my cache", "Qt & Co for Windows")

    def left_over(self):
        parent = os.path.dirname(self.prefix)
        return sorted(os.listdir(parent)) if os.path.isdir(parent) else []

    def test_unpacked_into_a_path_with_spaces_names_that_path_and_is_kept_the_second_time(self):
        archive = write_archive(os.path.join(self.work, "archive"), fake_prefix_files())
        result = unpack(archive, self.prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        for step in STEPS:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, ".steps", step)), step)
        self.assertIn(f'"{self.prefix}"', read(os.path.join(self.prefix, "lib/cmake/Qt6BuildInternals/QtBuildInternalsExtra.cmake")))
        self.assertIn(f'"{self.prefix}-build/mingw-toolchain.cmake"', read(os.path.join(self.prefix, "lib/cmake/Qt6/qt.toolchain.cmake")))
        self.assertIn(f"{self.prefix}/lib/libQt6Core.a", read(os.path.join(self.prefix, "lib/Qt6Gui.prl")))
        conf = read(os.path.join(self.prefix, "bin/target_qt.conf"))
        self.assertIn("HostPrefix=/usr\n", conf)
        self.assertIn(f"HostData={self.prefix}\n", conf)
        # Binary files are left as they are.
        with open(os.path.join(self.prefix, "lib/libQt6Core.a"), "rb") as f:
            self.assertIn(BUILT_AT.encode(), f.read())
        self.assertTrue(os.path.isfile(self.prefix + "-build/mingw-toolchain.cmake"))
        self.assertEqual([n for n in self.left_over() if not n.startswith(".qt-unpack")],
                         ["Qt & Co for Windows", "Qt & Co for Windows-build"])

        again = unpack(archive, self.prefix)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("already done", again.stdout)

    def test_a_prefix_from_another_archive_is_replaced_and_two_unpacks_at_once_both_succeed(self):
        old = fake_prefix_files()
        old["qt-6.4.2-mingw64/lib/old-only"] = "from the old archive"
        first = unpack(write_archive(os.path.join(self.work, "old"), old), self.prefix)
        self.assertEqual(first.returncode, 0, first.stderr)
        archive = write_archive(os.path.join(self.work, "new"), fake_prefix_files())
        other = os.path.join(os.path.dirname(self.prefix), "second prefix")
        both = [subprocess.Popen([UNPACK, archive, target], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for target in (self.prefix, other)]
        for process in both:
            out, err = process.communicate(timeout=600)
            self.assertEqual(process.returncode, 0, out + err)
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "lib", "old-only")))
        for target in (self.prefix, other):
            self.assertTrue(os.path.isfile(os.path.join(target, ".steps", "qtdeclarative-build")))
            self.assertIn(f'"{target}"', read(os.path.join(target, "lib/cmake/Qt6BuildInternals/QtBuildInternalsExtra.cmake")))
        self.assertEqual([n for n in self.left_over() if n.startswith(".qt-unpack.") and n != ".qt-unpack.lock"], [])

    def test_an_unfinished_prefix_is_replaced(self):
        os.makedirs(os.path.join(self.prefix, ".steps"))
        open(os.path.join(self.prefix, ".steps", "qtbase-build"), "w").close()
        open(os.path.join(self.prefix, "half-built"), "w").close()
        archive = write_archive(os.path.join(self.work, "archive"), fake_prefix_files())
        result = unpack(archive, self.prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "half-built")))
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, ".steps", "qtdeclarative-build")))

    def test_damaged_archives_leave_nothing_and_say_why(self):
        folder = os.path.join(self.work, "archive")
        good = fake_prefix_files()
        cases = []  # (what, archive path, words the error must hold)
        cases.append(("checksum differs", write_archive(os.path.join(folder, "sum"), good, checksum="0" * 64),
                      "does not match its checksum"))
        cut = write_archive(os.path.join(folder, "cut"), good)
        with open(cut, "rb") as f:
            data = f.read()
        with open(cut, "wb") as f:
            f.write(data[:len(data) // 2])
        with open(os.path.join(folder, "cut", "SHA256SUMS"), "w") as f:
            f.write(f"{hashlib.sha256(data[:len(data) // 2]).hexdigest()}  qt-6.4.2-mingw64.tar.xz\n")
        cases.append(("cut off", cut, "could not unpack"))
        unfinished = {k: v for k, v in good.items() if not k.endswith("qtdeclarative-build")}
        cases.append(("no step markers", write_archive(os.path.join(folder, "steps"), unfinished), "no complete prefix"))
        listless = write_archive(os.path.join(folder, "list"), good)
        with open(os.path.join(folder, "list", "SHA256SUMS"), "w") as f:
            f.write("")
        cases.append(("not in SHA256SUMS", listless, "does not list"))
        cases.append(("missing", os.path.join(folder, "none", "qt-6.4.2-mingw64.tar.xz"), "does not exist"))
        for what, archive, words in cases:
            with self.subTest(what=what):
                result = unpack(archive, self.prefix)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(words, result.stderr)
                self.assertIn("qt-6.4.2-mingw64.tar.xz", result.stderr)
                self.assertFalse(os.path.exists(self.prefix))
                self.assertEqual([n for n in self.left_over() if n.startswith(".qt-unpack.") and n != ".qt-unpack.lock"], [])

    @unittest.skipUnless(os.path.isfile(REAL_ARCHIVE) and shutil.which("x86_64-w64-mingw32-g++-posix")
                         and shutil.which("wine") and os.environ.get("WINEPREFIX"),
                         "the prebuilt Qt for Windows, mingw-w64 or wine is missing")
    def test_the_real_archive_builds_a_program_wherever_it_is_unpacked(self):
        # Through the prefix's own qt-cmake, whose toolchain file names the build folder beside it.
        self.prefix = os.path.join(self.work, "my cache", "Qt for Windows")
        result = unpack(REAL_ARCHIVE, self.prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        source = os.path.join(self.work, "probe source")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(textwrap.dedent("""\
                cmake_minimum_required(VERSION 3.25)
                project(probe LANGUAGES CXX)
                find_package(Qt6 6.4 REQUIRED COMPONENTS Gui)
                add_executable(probe probe.cpp)
                target_link_libraries(probe PRIVATE Qt6::Gui)
                qt_import_plugins(probe INCLUDE Qt6::QJpegPlugin)
                """))
        with open(os.path.join(source, "probe.cpp"), "w") as f:
            f.write(textwrap.dedent("""\
                #include <QBuffer>
                #include <QImage>
                #include <cstdio>
                int main() {
                    QImage picture(6, 4, QImage::Format_RGB32);
                    picture.fill(Qt::red);
                    QByteArray jpeg;
                    QBuffer buffer(&jpeg);
                    buffer.open(QIODevice::WriteOnly);
                    if (!picture.save(&buffer, "JPEG")) return 1;
                    const QImage back = QImage::fromData(jpeg, "JPEG");
                    std::printf("%dx%d red=%d\\n", back.width(), back.height(), qRed(back.pixel(2, 2)));
                    return 0;
                }
                """))
        build = os.path.join(self.work, "probe-build")
        configure = subprocess.run(
            [os.path.join(self.prefix, "bin", "qt-cmake"), "-S", source, "-B", build, "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_EXE_LINKER_FLAGS=-static", "-DQT_HOST_PATH=/usr",
             "-DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake"],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        made = subprocess.run(["cmake", "--build", build], capture_output=True, text=True, timeout=600)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        ran = subprocess.run(["wine", os.path.join(build, "probe.exe")], capture_output=True, text=True, timeout=120)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        width, rest = ran.stdout.strip().split("x")
        height, red = rest.split(" red=")
        self.assertEqual((width, height), ("6", "4"))
        self.assertGreater(int(red), 200)


if __name__ == "__main__":
    unittest.main()
