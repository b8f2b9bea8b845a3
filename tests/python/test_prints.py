"""What the add-ons print reaches the logging module, a logger per add-on, never file
descriptor 1; the caller's own prints in a progress callback still reach it."""

import logging

import numpy as np

import addon_host

from conftest import SAMPLES


def photo():
    image, _ = addon_host.read(SAMPLES / "coffee.png")
    return np.ascontiguousarray(image[:120, :160])


def test_reducer_lines_reach_its_logger_not_standard_output(capfd, caplog):
    caplog.set_level(logging.INFO, logger="addon_host")
    addon_host.run("reducer", photo(), {"Dither Mode": "N-Candidate"})
    with addon_host.Session("interference", photo()) as session:
        session.accept()
    out, _ = capfd.readouterr()
    assert out == ""
    names = {record.name for record in caplog.records}
    assert names == {"addon_host.Reducer", "addon_host.Interference"}
    messages = [record.getMessage() for record in caplog.records]
    assert any(message.startswith("color:") for message in messages)
    assert any(message.startswith("StopWatch") for message in messages)
    assert all(record.levelno == logging.INFO for record in caplog.records)


def test_a_progress_callback_prints_to_standard_output(capfd, caplog):
    caplog.set_level(logging.INFO, logger="addon_host")
    addon_host.run("contourer", photo(), progress=lambda part: print("done", part))
    out, _ = capfd.readouterr()
    assert "done 1.0\n" in out
    assert not [record for record in caplog.records if record.getMessage().startswith("done")]


def test_runs_on_several_threads_print_nothing_to_standard_output(capfd, caplog):
    from concurrent.futures import ThreadPoolExecutor

    caplog.set_level(logging.INFO, logger="addon_host")
    image = photo()
    jobs = [("reducer", {"Dither Mode": "N-Candidate"}), ("interference", None)] * 3
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda job: addon_host.run(job[0], image, job[1]), jobs))
    assert len(results) == len(jobs)
    out, _ = capfd.readouterr()
    assert out == ""
    # Overlapping calls into different add-ons are told to the module's own logger.
    names = {record.name for record in caplog.records}
    assert names <= {"addon_host", "addon_host.Reducer", "addon_host.Interference"}
    assert any(record.getMessage().startswith("StopWatch") for record in caplog.records)
