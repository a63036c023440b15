"""Without a GPU the window process draws the page with cairo and loads no GL driver, while the
web process, which draws through EGL even in software, starts with the environment as it was."""
from pathlib import Path

from registry import case
from session import Session, expect, wait_for, web_processes

EGL_VENDORS = b"__EGL_VENDOR_LIBRARY_FILENAMES="


def gpu_present():
    return any(p.name.startswith("renderD") for p in Path("/dev/dri").glob("renderD*"))


@case()
def test_no_gl_in_window_process(s: Session):
    if gpu_present():
        print("skipped: this machine has a GPU, so WebKit's default rendering applies")
        return
    # The product's own rendering, not the tests' usual compositing switch (with it WebKit
    # opens the display later, and this process's driver stays loaded as before).
    s.extra_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "0"
    proc, _ = s.start()
    web = wait_for("the web process", lambda: web_processes(proc.pid))
    maps = Path(f"/proc/{proc.pid}/maps").read_text()
    expect("libEGL_mesa" not in maps and "swrast_dri" not in maps,
           "the window process loaded Mesa's EGL or software driver")
    inherited = Path(f"/proc/{web[0]}/environ").read_bytes().split(b"\0")
    expect(not any(e.startswith(EGL_VENDORS) for e in inherited),
           "the web process started with the window process's hidden EGL vendor list")
