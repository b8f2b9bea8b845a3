"""addon_host.dask.run_files on a local cluster of three worker processes, one of them killed
while it works on a file."""

import fcntl
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest
from distributed import Client, LocalCluster

import addon_host
import addon_host.dask
from conftest import PROGRAM, command_line

FILES = 60
SLOW = 30  # the file whose task is caught at work: its input is a FIFO
SETTINGS = {"Palette Size": 16, "Dither Mode": "Floyd-Steinberg EDD"}
DEADLINE = 120  # seconds; only a fault takes this long


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    pytest.fail(f"{what} did not happen within {DEADLINE} s")


def open_writer(fifo):
    """The FIFO's writing end once a reader has it open, else None."""
    try:
        return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        return None


def reader_of(fifo, pids):
    """The process among `pids` that has `fifo` open."""
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{fd}") == str(fifo):
                    return pid
        except OSError:
            continue
    return None


def feed(fifo, data, done):
    """Waits for a reader of the FIFO and writes `data` to it whole, unless `done()` first."""
    fd = wait_for(lambda: open_writer(fifo) or done(), "a reader of the FIFO")
    if fd is True:
        return
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    try:
        with os.fdopen(fd, "wb") as writer:
            writer.write(data)
    except BrokenPipeError:
        pass  # that reader went away: the next one is fed


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                      dashboard_address=":0", silence_logs=40) as cluster:
        # By its address, as a client reaches any scheduler.
        with Client(cluster.scheduler_address) as connected:
            yield connected


def test_a_killed_worker_loses_no_file(tmp_path, photo, client):
    inputs, plain = tmp_path / "in", tmp_path / "plain"
    inputs.mkdir()
    plain.mkdir()
    paths = []
    for index in range(FILES):
        tile = np.roll(photo, index * 7, axis=1)[:40, :56]
        name = f"tile-{index:02}.png"
        addon_host.write(plain / name, tile)
        if index == SLOW:
            os.mkfifo(inputs / name)
        else:
            addon_host.write(inputs / name, tile)
        paths.append(inputs / name)
    slow_png = (plain / f"tile-{SLOW:02}.png").read_bytes()

    # The command line's results of the same files, regular ones all.
    expected = tmp_path / "expected"
    expected.mkdir()
    arguments = [PROGRAM, "run", "reducer"] + sorted(str(p) for p in plain.iterdir())
    arguments += ["--output-dir", str(expected), "--jobs", "2", "--no-progress"]
    for label, value in SETTINGS.items():
        arguments += ["--set", f"{label}={value}"]
    assert subprocess.run(arguments, capture_output=True, check=False).returncode == 0

    output = tmp_path / "out"
    output.mkdir()
    finished = []
    runner = threading.Thread(target=lambda: finished.append(addon_host.dask.run_files(
        client, "reducer", paths, output, settings=SETTINGS)))
    runner.start()
    try:
        # The slow file's task waits on its FIFO: find the worker whose process has it open
        # and kill that process.
        fifo = paths[SLOW]
        writer = wait_for(lambda: open_writer(fifo), "a task reading the FIFO")
        pids = client.run(os.getpid).values()
        victim = wait_for(lambda: reader_of(fifo, pids), "a worker with the FIFO open")
        os.kill(victim, signal.SIGKILL)
        wait_for(lambda: reader_of(fifo, [victim]) is None, "the killed worker's end")
        os.close(writer)
        # Its task runs again on another worker. Every reader of the FIFO from now on gets the
        # file's bytes: the scheduler may start a task twice when a worker goes.
        end = time.monotonic() + DEADLINE
        while runner.is_alive() and time.monotonic() < end:
            feed(fifo, slow_png, lambda: not runner.is_alive())
    finally:
        runner.join(timeout=DEADLINE)
    assert finished, "run_files did not return"
    records = finished[0]

    assert [r.status for r in records] == [0] * FILES, [r.message for r in records if r.status]
    assert addon_host.dask.exit_status(records) == 0
    assert records[SLOW].retried and records[SLOW].attempts >= 2
    assert [r.input for r in records] == [str(p) for p in paths]
    # Every result is the command line's, and nothing else is in the folder.
    assert sorted(os.listdir(output)) == sorted(os.listdir(expected))
    for name in os.listdir(expected):
        assert (output / name).read_bytes() == (expected / name).read_bytes(), name


def test_records_carry_the_command_lines_statuses(tmp_path, photo, client):
    addon_host.write(tmp_path / "a.png", photo)
    (tmp_path / "damaged.png").write_bytes(b"\x89PNG\r\n\x1a\n broken")
    (tmp_path / "out").mkdir()
    addon_host.write(tmp_path / "out" / "kept.png", photo)
    (tmp_path / "kept.png").write_bytes((tmp_path / "a.png").read_bytes())
    paths = [tmp_path / n for n in ("a.png", "damaged.png", "kept.png", "missing.png")]

    ended = []
    records = addon_host.dask.run_files(client, "dedotter", paths, tmp_path / "out",
                                        settings={"Block Size": 3}, suffix="-d",
                                        progress=ended.append)
    assert [r.status for r in records] == [0, 4, 0, 4]
    assert sorted(ended, key=lambda r: r.input) == sorted(records, key=lambda r: r.input)
    assert "cannot read" in records[3].message and records[3].attempts == 1

    records = addon_host.dask.run_files(client, "dedotter", paths[:1], tmp_path / "out",
                                        settings={"Block Size": 3}, suffix="-d")
    assert records[0].status == 4
    assert records[0].message.endswith(
        "a-d.png exists; overwrite=True replaces it, skip_existing=True keeps it")
    kept = (tmp_path / "out" / "a-d.png").read_bytes()
    records = addon_host.dask.run_files(client, "dedotter", paths[:1], tmp_path / "out",
                                        settings={"Block Size": 3}, suffix="-d",
                                        skip_existing=True)
    assert records[0].status == 0 and records[0].skipped and records[0].attempts == 0
    assert (tmp_path / "out" / "a-d.png").read_bytes() == kept
    with pytest.raises(ValueError, match="exclude each other"):
        addon_host.dask.run_files(client, "dedotter", paths, tmp_path / "out",
                                  overwrite=True, skip_existing=True)

    records = addon_host.dask.run_files(client, "dedotter", paths[:1], tmp_path / "out",
                                        settings={"Block Size": -3})
    assert records[0].status == 2 and "Block Size" in records[0].message
    records = addon_host.dask.run_files(client, "greyscale", paths[:1], tmp_path / "out")
    assert records[0].status == 3 and "no add-on named 'greyscale'" in records[0].message
    records = addon_host.dask.run_files(client, os.environ["NO_RESULT_ADD_ON"], paths[:1],
                                        tmp_path / "out")
    assert records[0].status == 1 and records[0].message.endswith("NoResult gave no result")
    assert addon_host.dask.exit_status(records) == 1

    # Two inputs of one name: the second is refused, as a batch refuses it.
    other = tmp_path / "other"
    other.mkdir()
    addon_host.write(other / "a.png", photo)
    records = addon_host.dask.run_files(client, "grayscale", [paths[0], other / "a.png"],
                                        tmp_path / "out", format="tif")
    assert [r.status for r in records] == [0, 4]
    assert "give each input a name of its own" in records[1].message


@pytest.mark.parametrize("strict", [False, True])
def test_damage_is_a_records_warning_and_strict_fails_it(tmp_path, damaged, client, strict):
    # Into a folder that is not there yet, as --output-dir makes it.
    output = tmp_path / "new" / "out"
    paths = [damaged[extension] for extension in ("png", "jpg", "tif")]
    records = addon_host.dask.run_files(client, "grayscale", paths, output, strict=strict)
    for path, record in zip(paths, records):
        done = command_line("grayscale", path, tmp_path / "cli.png",
                            extra=["--fail-on-warning"] if strict else [])
        said = [line[len("addon-host: "):] for line in done.stderr.splitlines()]
        assert record.status == done.returncode == (4 if strict else 0)
        if strict:
            assert record.message == said[0].replace("--fail-on-warning", "strict=True")
        else:
            assert record.warnings == said
            if path.suffix == ".png":
                assert (output / path.name).read_bytes() == (tmp_path / "cli.png").read_bytes()
    assert sorted(os.listdir(output)) == ([] if strict else sorted(p.name for p in paths))


def test_a_result_that_appears_meanwhile_is_kept(tmp_path, photo, client):
    # The task waits on its FIFO input while another writer's file takes the result's name.
    source = tmp_path / "in.png"
    os.mkfifo(source)
    addon_host.write(tmp_path / "photo.png", photo)
    output = tmp_path / "out"
    finished = []
    runner = threading.Thread(target=lambda: finished.append(addon_host.dask.run_files(
        client, "grayscale", [source], output)))
    runner.start()
    try:
        writer = wait_for(lambda: open_writer(source), "a task reading the FIFO")
        (output / "in.png").write_bytes(b"another writer's")
        with os.fdopen(writer, "wb") as fifo:
            fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) & ~os.O_NONBLOCK)
            fifo.write((tmp_path / "photo.png").read_bytes())
    finally:
        runner.join(timeout=DEADLINE)
    record = finished[0][0]
    assert record.status == 4 and record.message.endswith("in.png exists; overwrite=True "
                                                          "replaces it, skip_existing=True keeps it")
    assert (output / "in.png").read_bytes() == b"another writer's"
