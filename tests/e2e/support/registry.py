"""The list of end-to-end tests. Each module in cases/ registers its tests with `case`; the runner
runs them from here, and the build registers one CTest test for each (`run_e2e.py --list`)."""
import importlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable


@dataclass(frozen=True)
class Case:
    body: Callable
    timeout: int   # seconds CTest gives the run
    options: dict  # for its Session


CASES: dict[str, Case] = {}


def case(name=None, timeout=60, **options):
    """Registers the function as the test `name` (by default its own name less "test_"), run in a
    Session made with `options`; stacked, one body runs in several setups under several names."""
    def register(body):
        key = name or body.__name__.removeprefix("test_")
        if key in CASES:
            raise ValueError(f"two e2e tests named {key}")
        CASES[key] = Case(body, timeout, options)
        return body
    return register


def load(folder: Path):
    """Imports every case module in folder (a package on the import path); gives the tests."""
    for module in sorted(folder.glob("[!_]*.py")):
        importlib.import_module(f"{folder.name}.{module.stem}")
    return CASES
