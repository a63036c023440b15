#!/usr/bin/python3
"""The Linux install: `cmake --install` into a staging folder gives the program, its desktop
entry named by the application identifier, the icons in the hicolor theme, the AppStream
metainfo and the manual page; the desktop-entry and AppStream validators accept them; CPack
makes a .deb of it that lintian finds no error or warning in.

  install_test.py BUILD_DIR CMAKE CPACK
"""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

APP_ID = "org.marrowgate.korvel-chat"
SIZES = (16, 24, 32, 48, 64, 256)
# The identifier is fixed (folders and the desktop entry are named by it), hyphen and all.
APPSTREAM_ACCEPTED = {"cid-contains-hyphen"}


def run(*args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed:\n{result.stdout}\n{result.stderr}")
    return result.stdout


def png_size(path):
    header = path.read_bytes()[:24]
    assert header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")


def main(build, cmake, cpack):
    with tempfile.TemporaryDirectory(prefix="korvel-install-") as tmp:
        stage = Path(tmp) / "stage"
        run(cmake, "--install", build, "--prefix", stage)
        share = stage / "share"
        entry = share / "applications" / f"{APP_ID}.desktop"
        metainfo = share / "metainfo" / f"{APP_ID}.metainfo.xml"
        program = stage / "bin" / "korvel-chat"
        manual = share / "man" / "man1" / "korvel-chat.1.gz"
        for path in (entry, metainfo, program, manual):
            assert path.is_file(), f"not installed: {path}"
        for size in SIZES:
            icon = share / "icons" / "hicolor" / f"{size}x{size}" / "apps" / f"{APP_ID}.png"
            assert icon.is_file(), f"not installed: {icon}"
            assert png_size(icon) == (size, size), f"{icon} is {png_size(icon)}"

        text = entry.read_text()
        for line in (f"Icon={APP_ID}", "Exec=korvel-chat", f"StartupWMClass={APP_ID}"):
            assert line in text.splitlines(), f"{entry} lacks {line}"
        run("desktop-file-validate", entry)
        issues = re.findall(r"^[EWIP]: \S+: (\S+)", run("appstreamcli", "validate", "--pedantic", "--no-net",
                                                     metainfo), re.M)
        assert set(issues) <= APPSTREAM_ACCEPTED, f"appstreamcli validate --pedantic: {issues}"
        assert f"<launchable type=\"desktop-id\">{APP_ID}.desktop</launchable>" in metainfo.read_text()

        # The package holds the same files under /usr.
        run(cpack, "-G", "DEB", "-B", Path(tmp) / "deb", cwd=build)
        debs = list((Path(tmp) / "deb").glob("korvel-chat_*.deb"))
        assert len(debs) == 1, f"packages made: {debs}"
        listing = run("dpkg-deb", "--contents", debs[0])
        for name in ("./usr/bin/korvel-chat", f"./usr/share/applications/{APP_ID}.desktop",
                     f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"./usr/share/icons/hicolor/256x256/apps/{APP_ID}.png"):
            assert name in listing, f"{debs[0].name} lacks {name}:\n{listing}"
        depends = run("dpkg-deb", "--field", debs[0], "Depends")
        assert "libwebkit2gtk-4.1" in depends, f"package depends on {depends}"
        version = run("dpkg-deb", "--field", debs[0], "Version").strip()
        assert f'<release version="{version}"' in metainfo.read_text(), f"no AppStream release {version}"
        # Debian's own judgement: the tags it prints come with the failure.
        run("lintian", "--fail-on", "error,warning", debs[0])
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(*sys.argv[1:4])
