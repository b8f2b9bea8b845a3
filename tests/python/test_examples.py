"""The Python examples of the module's docstrings, each run as a script as a user would paste it,
in a folder holding the files they name. (Those of docs/ are run by documentation_examples.)"""

import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

import addon_host
import addon_host.dask
from conftest import SAMPLES

DEADLINE = 300  # seconds; a hang is the fault this catches


def docstring_example(module):
    """The indented block of a module's docstring."""
    block = re.search(r"\n\n((?:    .*\n|\n)+)", module.__doc__).group(1)
    return textwrap.dedent(block)


EXAMPLES = [
    ("addon_host docstring", docstring_example(addon_host)),
    ("addon_host.dask docstring", docstring_example(addon_host.dask)),
]


@pytest.mark.parametrize("code", [code for _, code in EXAMPLES], ids=[n for n, _ in EXAMPLES])
def test_the_example_runs_as_a_script(tmp_path, photo, code):
    # Large enough for the README's clicks.
    picture = np.ascontiguousarray(addon_host.read(SAMPLES / "coffee.png")[0][:300, :400])
    addon_host.write(tmp_path / "photo.png", picture)
    addon_host.write(tmp_path / "photo.jpg", picture)
    (tmp_path / "photos").mkdir()
    for index in range(3):
        addon_host.write(tmp_path / "photos" / f"{index}.jpg", np.roll(photo, 9 * index, axis=1))
    (tmp_path / "example.py").write_text(code)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, env=environment,
                          capture_output=True, text=True, timeout=DEADLINE, check=False)
    assert done.returncode == 0, done.stderr[-3000:]
    assert "Traceback" not in done.stderr
    if "run_files" in code:
        assert sorted(os.listdir(tmp_path / "out")) == ["0.jpg", "1.jpg", "2.jpg"]
        assert "3 of 3 written" in done.stdout
