"""The updater end to end: a signed package behind redirects, its download progress reported to
the page, the AppImage replaced and the new version started with the old arguments."""
import base64
import json
import shutil
import subprocess
import threading
from pathlib import Path

from registry import case
from servers import Redirect, Route
from session import ORIGIN, Session, expect

# The update's "AppImage": a small program that records how it was started, so the test sees
# the restart into the new version.
PACKAGE_SOURCE = r"""
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
    FILE *f = fopen(getenv("KORVEL_E2E_MARKER"), "w");
    if (!f) return 1;
    for (int i = 0; i < argc; i++) fprintf(f, "%s\n", argv[i]);
    return fclose(f) != 0;
}
"""
NEW_VERSION = "1.6.1-korvel.1"


def make_signed_package(folder: Path):
    """Builds the package, a key pair and its signature; returns (package bytes, signature, pubkey) in base64."""
    source, package = folder / "package.c", folder / "package"
    source.write_text(PACKAGE_SOURCE)
    subprocess.run(["cc", "-O2", "-o", str(package), str(source)], check=True)
    public, secret, signature = folder / "key.pub", folder / "key.sec", folder / "package.minisig"
    run = lambda *args: subprocess.run(["minisign", *args], check=True, capture_output=True)
    run("-G", "-W", "-f", "-p", str(public), "-s", str(secret))
    run("-S", "-s", str(secret), "-m", str(package), "-x", str(signature), "-t", f"version:{NEW_VERSION}")
    b64 = lambda path: base64.b64encode(path.read_bytes()).decode()
    return package.read_bytes(), b64(signature), b64(public)


@case(timeout=90)
def test_update_install(s: Session):
    work = s.tmp / "update"
    work.mkdir()
    package, signature, pubkey = make_signed_package(work)
    # Both the manifest and the package sit behind a redirect that keeps its connection open.
    download = "/desktop/e2e/Korvel_Chat_1.6.1.AppImage"
    manifest = json.dumps({"version": NEW_VERSION, "notes": "e2e", "pub_date": "2026-01-01T00:00:00Z",
                           "platforms": {"linux-x86_64-appimage": {"url": ORIGIN + "/releases/latest",
                                                                   "signature": signature}}}).encode()
    s.server.routes["/releases/latest"] = Redirect(download)
    s.server.routes["/desktop/updates-mirel/manifest.json"] = Route(manifest, "application/json")
    for path in ("/desktop/updates-mirel/linux/x86_64/1.6.0-korvel.5", "/desktop/updates-mirel/latest.json"):
        s.server.routes[path] = Redirect("/desktop/updates-mirel/manifest.json")
    # The package's second half waits until the page has reported download progress.
    release = threading.Event()
    s.server.routes[download] = Route(package, hold=release, split=len(package) // 2)

    # The client runs as the AppImage that the update replaces.
    appimage = s.tmp / "apps" / "Korvel_Chat.AppImage"
    appimage.parent.mkdir()
    shutil.copy2(s.binary, appimage)
    marker = s.tmp / "restarted"
    s.extra_env.update({
        "APPIMAGE": str(appimage),
        "APPDIR": str(appimage.parent),  # as the AppImage runtime sets it: the program lies inside
        "KORVEL_E2E_MARKER": str(marker),
        "KORVEL_TEST_UPDATE_PUBKEY": pubkey,
        "KORVEL_TEST_CA_FILE": str(s.ca),
        "https_proxy": f"http://127.0.0.1:{s.proxy.port}",  # the updater's HTTP client
    })
    proc = s.launch(binary=appimage, args=["--e2e-arg"])
    s.server.wait_report("hello")
    s.server.actions.put("update")
    # A redirect costs its bytes only, never a wait for its connection to end.
    first = s.server.wait_report("progress", timeout=10)["seen"]
    expect(first[0]["status"] == "download" and 0 < first[0]["percent"] < 100, f"first progress {first}")
    release.set()
    # The client lets the page run the events it sent before it restarts.
    ready = s.server.wait_report("ready", timeout=30)
    expect(ready["update"] == {"version": NEW_VERSION}, f"desktop-update-ready {ready}")
    seen = ready["seen"]
    expect(proc.wait(30) == 0, f"the restarted program ended with {proc.returncode}")
    expect(marker.is_file(), "the new AppImage did not run")
    expect(marker.read_text().splitlines() == [str(appimage), "--e2e-arg"],
           f"the restart ran {marker.read_text().splitlines()}")
    expect(appimage.read_bytes() == package, "the AppImage does not hold the package")
    expect(all(p["version"] == NEW_VERSION for p in seen), f"progress {seen}")
    downloads = [p["percent"] for p in seen[:-1]]
    expect(all(p["status"] == "download" for p in seen[:-1]) and downloads == sorted(downloads)
           and all(0 < p < 100 for p in downloads), f"download progress {seen}")
    expect(seen[-1]["status"] == "installing" and seen[-1]["percent"] == 100.0, f"last progress {seen[-1]}")
