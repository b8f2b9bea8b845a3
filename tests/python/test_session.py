"""addon_host.Session against the command line's --set, --click and --preview."""

import numpy as np
import pytest

import addon_host
from conftest import command_line_result

# Steps of a session, each a ("set", label, value) or ("click", x, y, secondary), and the same
# as the command line's settings and clicks (which keep sets before clicks).
SESSIONS = [
    ("reducer", [("set", "Palette Size", 8), ("set", "Dither Mode", "Floyd-Steinberg EDD"),
                 ("set", "Palette Mode", "GLA Palette")]),
    ("dedotter", [("set", "Block Size", 3), ("set", "Reduce Resolution", True),
                  ("set", "Reduce Resolution", False)]),
    ("inksplitter", [("set", "Select C-M-Y-K:", "Yellow"), ("click", 4, 4, False)]),
    ("interference", [("click", 10, 60, False), ("click", 80, 5, True)]),
]


def command_options(steps):
    settings, clicks = {}, []
    for step in steps:
        if step[0] == "set":
            settings.setdefault(step[1], [])
            settings[step[1]].append(step[2])
        else:
            clicks.append(step[1:3] + (("secondary",) if step[3] else ()))
    extra = []
    for label, values in settings.items():
        for value in values:
            if isinstance(value, bool):
                value = "on" if value else "off"
            extra += ["--set", f"{label}={value}"]
    return {"clicks": clicks, "extra": extra}


def work(session, steps, previewed=True):
    for step in steps:
        if step[0] == "set":
            session.set(step[1], step[2], preview=previewed)
        else:
            session.click(step[1], step[2], secondary=step[3])


# Settings previewed each, or left for the next preview, click or accept to answer at once.
@pytest.mark.parametrize("previewed", [True, False], ids=["previewed", "unseen"])
@pytest.mark.parametrize("addon,steps", SESSIONS, ids=[s[0] for s in SESSIONS])
def test_preview_and_accept_equal_the_command_line(tmp_path, translucent, addon, steps,
                                                   previewed):
    options = command_options(steps)
    preview = command_line_result(tmp_path, addon, translucent, preview=True, **options)
    accepted = command_line_result(tmp_path, addon, translucent, **options)
    with addon_host.Session(addon, translucent) as session:
        work(session, steps, previewed)
        np.testing.assert_array_equal(session.preview(), preview)
        np.testing.assert_array_equal(session.accept(), accepted)
        assert session.closed


def test_a_session_on_rgb_with_a_selection(tmp_path, photo):
    rgb = photo[:, :, :3]
    selected = np.zeros(rgb.shape[:2], bool)
    selected[10:40, 20:70] = True
    mask_file = tmp_path / "mask.png"
    addon_host.write(mask_file, np.where(selected[:, :, None], 255, 0).astype(np.uint8)
                     .repeat(3, axis=2))
    options = {"settings": {"Palette Size": 2}, "selection": mask_file}
    preview = command_line_result(tmp_path, "reducer", photo, preview=True, **options)
    expected = command_line_result(tmp_path, "reducer", photo, **options)
    with addon_host.Session("reducer", rgb, selection=selected) as session:
        session.set("Palette Size", 2)
        np.testing.assert_array_equal(session.preview(), preview[:, :, :3])
        result = session.accept()
    assert result.shape == rgb.shape
    np.testing.assert_array_equal(result, expected[:, :, :3])


def test_controls_show_what_was_set(photo):
    with addon_host.Session("dedotter", photo) as session:
        assert [c["label"] for c in session.controls()] == ["Block Size", "Reduce Resolution"]
        session.set("Block Size", 7)
        shown = {c["label"]: c["shown"] for c in session.controls()}
        assert shown == {"Block Size": "7", "Reduce Resolution": "off"}
        assert session.controls()[0]["values"] == "whole numbers 0 to 99999"


def test_cancel_shows_the_image_and_ends_the_session(photo):
    session = addon_host.Session("reducer", photo)
    session.set("Palette Size", 2)
    assert not np.array_equal(session.preview(), photo)
    session.cancel()
    assert session.closed
    with pytest.raises(ValueError, match="this Reducer session is finished"):
        session.preview()


def test_a_finished_session_takes_nothing_more(photo):
    with addon_host.Session("interference", photo) as session:
        session.accept()
        for call in (lambda: session.set("x", 1), lambda: session.click(1, 1), session.accept,
                     session.cancel, session.controls):
            with pytest.raises(ValueError, match="session is finished"):
                call()
    session.close()  # closing again does nothing

