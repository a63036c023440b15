#!/usr/bin/python3
"""End-to-end runner: the real client binary under Xvfb and a private session bus, against a
local HTTPS server that plays the chat host, reached through a CONNECT proxy.

  run_e2e.py --list                           every test (registered by the modules in cases/)
                                              with its time limit in seconds, one a line
  run_e2e.py --binary PATH --test NAME        one test; exit code 0 when it passes
  run_e2e.py --binary PATH --stand-in [--screenshot FILE]
                                              the client against the stand-in page: on the
                                              current display when there is one, otherwise
                                              under Xvfb, saving a screenshot

The client build must be a test build (KORVEL_TEST_BUILD): it reads KORVEL_TEST_CERT_FILE (the
server certificate it trusts for the chat host) and KORVEL_TEST_PROXY (the proxy it uses).
"""
import argparse
import os
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "support"))
sys.path.insert(0, str(HERE))

import registry  # noqa: E402
from session import ORIGIN, Session, wait_for  # noqa: E402

CASES = registry.load(HERE / "cases")
HEADER_BLUE = "#3d5afe"  # the stand-in page's header (www/index.html)


def stand_in(args):
    own_display = bool(os.environ.get("DISPLAY")) and not args.screenshot
    s = Session(Path(args.binary), own_display=own_display, keep=True, root=args.folder)
    try:
        proc = s.launch()
        print(f"stand-in chat page at {ORIGIN} (local server port {s.server.port}); data in {s.tmp}")
        if own_display:
            proc.wait()
            return proc.returncode
        s.server.wait_report("hello", timeout=30)
        # Painted: the document and its frames have loaded, and the header's blue is on screen.
        s.run_js("await until(() => document.readyState === 'complete');")
        wait_for("the page on screen", lambda: s.pixel(20, 20) == HEADER_BLUE)
        s.screenshot(args.screenshot)
        print(f"screenshot: {args.screenshot}")
        return 0
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--binary")
    parser.add_argument("--test", choices=sorted(CASES))
    parser.add_argument("--stand-in", action="store_true")
    parser.add_argument("--screenshot")
    parser.add_argument("--folder", help="stand-in: keep the client's folders here")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder")
    args = parser.parse_args()
    if args.list:
        for name, case in sorted(CASES.items()):
            print(name, case.timeout)
        return 0
    if not args.binary:
        parser.error("--binary is needed to run the client")
    headless = not (args.stand_in and os.environ.get("DISPLAY") and not args.screenshot)
    if headless and os.environ.get("KORVEL_E2E_BUS") != "1":
        # A private session bus for this run only; it ends with the run.
        env = dict(os.environ, KORVEL_E2E_BUS="1")
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:]], env)
    if args.stand_in:
        return stand_in(args)
    if not args.test:
        parser.error("--test or --stand-in")
    case = CASES[args.test]
    s = Session(Path(args.binary), keep=args.keep, **case.options)
    try:
        case.body(s)
        print(f"PASS {args.test}")
        return 0
    except Exception as error:  # report everything the run saw
        import traceback
        traceback.print_exc()
        print(f"FAIL {args.test}: {error!r}")
        print(s.client_output())
        return 1
    finally:
        s.close()


if __name__ == "__main__":
    sys.exit(main())
