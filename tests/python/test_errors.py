"""Each error the module raises, with the message the command line gives for the same."""

import os

import numpy as np
import pytest

import addon_host
from conftest import command_line, error_line


def cli_message(tmp_path, image, addon, **options):
    source = tmp_path / "in.png"
    addon_host.write(source, image)
    done = command_line(addon, source, tmp_path / "out.png", **options)
    assert done.returncode != 0
    return done.returncode, error_line(done)


@pytest.mark.parametrize("addon,settings,clicks", [
    ("reducer", {"Palete Size": 16}, ()),
    ("reducer", {"Palette Size": 17}, ()),
    ("dedotter", {"Block Size": -1}, ()),
    ("dedotter", {"Reduce Resolution": "maybe"}, ()),
    ("grayscale", {"Block Size": 4}, ()),
    ("interference", None, ((96, 10),)),
], ids=["unknown label", "unknown menu item", "number out of range", "check box value",
        "one-shot add-on with a setting", "click off the image"])
def test_value_errors_carry_the_command_lines_message(tmp_path, photo, addon, settings, clicks):
    status, message = cli_message(tmp_path, photo, addon, settings=settings, clicks=clicks)
    assert status == 2
    with pytest.raises(ValueError) as raised:
        addon_host.run(addon, photo, settings, clicks)
    assert str(raised.value) == message


def test_an_unknown_add_on_is_a_load_error(tmp_path, photo):
    status, message = cli_message(tmp_path, photo, "greyscale")
    assert status == 3
    with pytest.raises(addon_host.LoadError) as raised:
        addon_host.run("greyscale", photo)
    assert str(raised.value) == message
    assert isinstance(raised.value, LookupError)


def test_a_broken_add_on_is_a_load_error(photo):
    with pytest.raises(addon_host.LoadError, match="has interface version 7, expected 8"):
        addon_host.run(os.environ["BROKEN_ADD_ON"], photo)


def test_an_add_on_without_a_result_is_an_add_on_error(tmp_path, photo):
    addon = os.environ["NO_RESULT_ADD_ON"]
    status, message = cli_message(tmp_path, photo, addon)
    assert status == 1
    told = []
    with pytest.raises(addon_host.AddOnError) as raised:
        addon_host.run(addon, photo, progress=told.append)
    assert str(raised.value) == message == "NoResult gave no result"
    assert isinstance(raised.value, RuntimeError)
    assert told == [0.5]


def test_file_errors_are_os_errors(tmp_path, photo):
    with pytest.raises(OSError, match=r"cannot read .*missing\.png: No such file"):
        addon_host.read(tmp_path / "missing.png")
    (tmp_path / "text.png").write_text("not an image\n")
    with pytest.raises(OSError, match="text.png"):
        addon_host.read(tmp_path / "text.png")
    (tmp_path / "folder.png").mkdir()
    with pytest.raises(OSError, match="folder.png"):
        addon_host.write(tmp_path / "folder.png", photo)
    with pytest.raises(OSError, match="mask"):
        addon_host.run("grayscale", photo, selection=tmp_path / "mask.png")
    # An array of the wrong size is the caller's value, not a file.
    with pytest.raises(ValueError, match="selection of 5 x 5 pixels does not fit the image of 96"):
        addon_host.run("grayscale", photo, selection=np.ones((5, 5), bool))


BYTES = np.zeros((4, 4, 4), np.uint8)


# (image, options of run, error, what its message says): each names the call that works.
@pytest.mark.parametrize("image,options,kind,text", [
    (np.zeros((4, 4, 4), np.float32), {}, ValueError,
     r"dtype float32; for levels 0 to 1 pass \(image \* 255\)\.round\(\)\.astype"),
    (np.zeros((4, 4, 2), np.uint8), {}, ValueError, r"shape \(4, 4, 2\)"),
    (np.zeros((0, 4, 4), np.uint8), {}, ValueError, "no pixels"),
    (np.zeros((1, 40000, 3), np.uint8), {}, ValueError, "beyond the limit"),
    ([[[0, 0, 0]]], {}, TypeError, "must be a numpy array, not list"),
    (BYTES, {"channels": "ARGB"}, ValueError, r"channels takes .* not 'ARGB'"),
    (BYTES[:, :, :3], {"channels": "BGRA"}, ValueError,
     r"with channels=\"BGRA\" an array of height x width x 4 .* leave channels out"),
    (BYTES, {"out": np.zeros((4, 4, 3), np.uint8)}, ValueError,
     r"out must be an array of uint8 of the image's shape \(4, 4, 4\)"),
    (BYTES, {"out": [[0]]}, TypeError, "out must be a numpy array, not list"),
    (BYTES, {"out": np.broadcast_to(np.uint8(0), (4, 4, 4))}, ValueError, "read-only"),
])
def test_arrays_that_are_no_image(image, options, kind, text):
    with pytest.raises(kind, match=text):
        addon_host.run("grayscale", image, **options)


def test_out_sharing_memory_with_the_image_is_refused_unless_it_is_the_image():
    memory = np.zeros((5, 4, 4), np.uint8)
    with pytest.raises(ValueError, match="pass out=image to work in place"):
        addon_host.run("grayscale", memory[1:], channels="BGRA", out=memory[:4])


@pytest.mark.parametrize("settings,clicks,kind,text", [
    ({"Palette Size": 16.5}, (), ValueError, "16.5"),
    ({"Palette Size": [16]}, (), TypeError, "must be a str, an int or a bool, not list"),
    ({16: 16}, (), TypeError, "label must be a str"),
    (None, ((1, 2, 3, 4),), ValueError, r"a click is \(x, y\)"),
    (None, ((1, 2, "middle"),), ValueError, "primary\" or \"secondary\", not 'middle'"),
])
def test_settings_and_clicks_of_the_wrong_form(photo, settings, clicks, kind, text):
    with pytest.raises(kind, match=text):
        addon_host.run("reducer", photo, settings, clicks)


def test_write_refuses_unknown_extensions_and_qualities(tmp_path, photo):
    with pytest.raises(ValueError, match="has no known extension; the known ones are .png"):
        addon_host.write(tmp_path / "out.bmp", photo)
    with pytest.raises(ValueError, match="from 1 to 100, not 0"):
        addon_host.write(tmp_path / "out.jpg", photo, quality=0)
    assert os.listdir(tmp_path) == []


def test_a_one_shot_add_on_has_no_session(photo):
    with pytest.raises(ValueError, match="Grayscale works in one shot"):
        addon_host.Session("grayscale", photo)
