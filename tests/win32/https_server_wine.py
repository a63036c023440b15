#!/usr/bin/env python3
"""The updater tests' HTTPS server for the Windows tests under Wine.

Usage: https_server_wine.py SERVER_SCRIPT FOLDER. Runs SERVER_SCRIPT (tests/unit/support/
https_server.py) on FOLDER with its standard streams closed, so that it holds none of CTest's
pipes. A Windows process cannot signal a Unix one, so the server ends by itself when FOLDER is
removed, or after ten minutes at the latest.
"""
import os
import runpy
import sys
import threading
import time

script, folder = sys.argv[1], sys.argv[2]
null = os.open(os.devnull, os.O_RDWR)
for stream in (0, 1, 2):
    os.dup2(null, stream)


def watch():
    end = time.monotonic() + 600
    while os.path.isdir(folder) and time.monotonic() < end:
        time.sleep(0.2)
    os._exit(0)


threading.Thread(target=watch, daemon=True).start()
sys.argv = [script, folder]
runpy.run_path(script, run_name="__main__")
