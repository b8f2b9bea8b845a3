"""addon_host.run on arrays against `addon-host run` on the same pixels as PNG files."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import addon_host
from conftest import command_line_result

# (add-on, settings, clicks, preview): every add-on, and several settings of each
# interactive one. An add-on built without a case here (one of the folders of ADDON_HOST_ADDONS,
# say) is run with its defaults, and test_every_add_on_has_a_case names it.
KNOWN_CASES = [
    ("grayscale", None, (), False),
    ("histostretcher", None, (), False),
    ("contourer", None, (), False),
    ("radialwarper", None, (), False),
    ("teq", None, (), False),
    ("dedotter", None, (), False),
    ("dedotter", {"Block Size": 6, "Reduce Resolution": True}, (), False),
    ("dedotter", {"Block Size": 2}, (), True),
    ("reducer", {"Palette Size": 16}, (), False),
    ("reducer", {"Dither Mode": "Floyd-Steinberg EDD", "Palette Mode": "GLA Palette",
                 "Palette Size": 32}, (), False),
    ("reducer", {"Dither Mode": "N-Candidate", "Palette Size": 8}, (), False),
    ("reducer", {"Dither Mode": "Preserve solids FS", "Palette Size": 4}, (), True),
    ("inksplitter", {"Select C-M-Y-K:": "Magenta"}, (), False),
    ("inksplitter", {"Select C-M-Y-K:": "cyan"}, (), False),
    ("interference", None, ((20, 10),), False),
    ("interference", None, ((30, 40), (70, 20, "secondary")), False),
    ("interference", None, ((5, 5, "secondary"),), True),
]


def built_add_ons():
    """The add-ons the module finds, by file name in lower case."""
    return [entry["file"].lower() for entry in addon_host.addons()]


CASES = KNOWN_CASES + [(addon, None, (), False) for addon in built_add_ons()
                       if addon not in {case[0] for case in KNOWN_CASES}]


def case_id(case):
    addon, settings, clicks, preview = case
    parts = [addon] + [f"{k}={v}" for k, v in (settings or {}).items()]
    parts += [",".join(map(str, click)) for click in clicks]
    return " ".join(parts) + (" preview" if preview else "")


def test_every_add_on_has_a_case():
    known = {case[0] for case in KNOWN_CASES}
    assert [addon for addon in built_add_ons() if addon not in known] == [], \
        "add-ons without a case in KNOWN_CASES (run with their defaults)"
    assert known <= set(built_add_ons()), "cases of add-ons not built"


@pytest.mark.parametrize("case", CASES, ids=case_id)
@pytest.mark.parametrize("channels", [4, 3])
def test_run_equals_the_command_line(tmp_path, photo, translucent, case, channels):
    addon, settings, clicks, preview = case
    source = translucent if channels == 4 else photo
    given = source[:, :, :channels].copy()
    expected = command_line_result(tmp_path, addon, source, settings=settings, clicks=clicks,
                                   preview=preview)
    result = addon_host.run(addon, given, settings, clicks, preview=preview)
    assert result.dtype == np.uint8 and result.shape == given.shape
    assert result.flags.c_contiguous and result.flags.writeable
    np.testing.assert_array_equal(result, expected[:, :, :channels])
    # The input is left as it was.
    np.testing.assert_array_equal(given, source[:, :, :channels])


def views(image):
    """Views of `image` in other memory layouts, each with the same pixels."""
    height, width, _ = image.shape
    spaced = np.zeros((2 * height, 3 * width, 4), np.uint8)
    spaced[::2, ::3] = image
    planes = np.ascontiguousarray(np.moveaxis(image, 2, 0))
    return {
        "every other row and third column": spaced[::2, ::3],
        "Fortran order": np.asfortranarray(image),
        "channel planes": np.moveaxis(planes, 0, 2),
        "a window of a larger image": np.pad(image, ((3, 5), (7, 2), (0, 0)))[3:-5, 7:-2],
    }


@pytest.mark.parametrize("addon,settings", [("radialwarper", None),
                                            ("reducer", {"Palette Size": 8})])
@pytest.mark.parametrize("layout", list(views(np.zeros((2, 2, 4), np.uint8))))
def test_views_in_any_layout_give_the_result_of_a_copy(translucent, addon, settings, layout):
    view = views(translucent)[layout]
    assert not view.flags.c_contiguous
    expected = addon_host.run(addon, translucent, settings)
    np.testing.assert_array_equal(addon_host.run(addon, view, settings), expected)
    # Three channels taken from four: each pixel four bytes apart.
    np.testing.assert_array_equal(addon_host.run(addon, view[:, :, :3], settings),
                                  expected[:, :, :3])


def test_reversed_views_are_read_as_they_show(translucent):
    flipped = translucent[::-1, ::-1]
    np.testing.assert_array_equal(addon_host.run("teq", flipped),
                                  addon_host.run("teq", flipped.copy()))


def disc_mask(image):
    height, width = image.shape[:2]
    y, x = np.mgrid[0:height, 0:width]
    return (x - width / 2) ** 2 + (y - height / 2) ** 2 < (height / 3) ** 2


@pytest.mark.parametrize("addon,settings", [("contourer", None), ("teq", None),
                                            ("reducer", {"Palette Size": 4}),
                                            ("inksplitter", {"Select C-M-Y-K:": "Yellow"})])
def test_a_selection_equals_the_command_lines_mask(tmp_path, translucent, addon, settings):
    selected = disc_mask(translucent)
    mask_file = tmp_path / "mask.png"
    # The mask file: light where selected, with a gray level either side of the threshold.
    gray = np.where(selected, 128, 127).astype(np.uint8)
    addon_host.write(mask_file, np.dstack([gray, gray, gray, np.full_like(gray, 255)]))
    expected = command_line_result(tmp_path, addon, translucent, settings=settings,
                                   selection=mask_file)
    for selection in (selected, gray, np.dstack([gray] * 3), mask_file, str(mask_file)):
        result = addon_host.run(addon, translucent, settings, selection=selection)
        np.testing.assert_array_equal(result, expected)
    assert (expected[~selected] == translucent[~selected]).all()


def test_a_selection_of_no_pixel_returns_the_image_with_a_warning(translucent):
    nothing = np.zeros(translucent.shape[:2], bool)
    with pytest.warns(UserWarning, match="the selection selects no pixel"):
        result = addon_host.run("grayscale", translucent, selection=nothing)
    np.testing.assert_array_equal(result, translucent)


def test_progress_rises_to_one(photo):
    told = []
    addon_host.run("contourer", photo, progress=told.append)
    assert len(told) > 2
    assert told == sorted(told) and 0 < told[0] and told[-1] == 1.0


def test_an_exception_in_the_progress_callback_is_raised_after_the_run(photo):
    calls = []

    def failing(fraction):
        calls.append(fraction)
        raise KeyError("stop telling")

    with pytest.raises(KeyError, match="stop telling"):
        addon_host.run("contourer", photo, progress=failing)
    assert len(calls) == 1


def test_runs_on_other_threads_go_on_while_one_waits_in_its_callback(photo):
    # The first run's progress callback waits for a whole run on another thread: that can end
    # only if the first run holds no lock the second needs, the interpreter's included.
    other_done = threading.Event()
    waited = []

    def waiting(fraction):
        if not waited:
            waited.append(other_done.wait(timeout=60))

    def other():
        addon_host.run("reducer", photo, {"Palette Size": 8})
        other_done.set()

    first = threading.Thread(target=addon_host.run, args=("contourer", photo),
                             kwargs={"progress": waiting})
    first.start()
    second = threading.Thread(target=other)
    second.start()
    first.join()
    second.join()
    assert waited == [True]


THREAD_JOBS = [case for case in CASES if not case[3]]


def test_eight_threads_give_the_results_of_one(translucent):
    def job(case):
        addon, settings, clicks, _ = case
        return addon_host.run(addon, translucent, settings, clicks)

    alone = [job(case) for case in THREAD_JOBS]
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(job, THREAD_JOBS * 4))
    for index, result in enumerate(together):
        np.testing.assert_array_equal(result, alone[index % len(THREAD_JOBS)],
                                      err_msg=case_id(THREAD_JOBS[index % len(THREAD_JOBS)]))


def to_bgra(rgba):
    return np.ascontiguousarray(rgba[:, :, [2, 1, 0, 3]])


# (add-on, settings, clicks): one working in place, one giving a new bitmap, an interactive one.
LAYOUT_CASES = [("grayscale", None, ()), ("reducer", {"Palette Size": 8}, ()),
                ("interference", None, ((20, 10),))]


@pytest.mark.parametrize("addon,settings,clicks", LAYOUT_CASES, ids=[c[0] for c in LAYOUT_CASES])
def test_every_layout_and_out_give_the_rgba_result(translucent, addon, settings, clicks):
    expected = addon_host.run(addon, translucent, settings, clicks)
    bgra = to_bgra(translucent)

    def run(image, **options):
        return addon_host.run(addon, image, settings, clicks, **options)

    np.testing.assert_array_equal(run(bgra, channels="BGRA"), to_bgra(expected))
    np.testing.assert_array_equal(bgra, to_bgra(translucent))  # the input is kept
    # A strided BGRA view, converted as any other layout.
    wide = np.zeros((72, 192, 4), np.uint8)
    wide[:, ::2] = bgra
    np.testing.assert_array_equal(run(wide[:, ::2], channels="BGRA"), to_bgra(expected))
    # Into out=: another array, then in place, in the add-ons' order and in RGBA.
    for layout, image, result in (("BGRA", bgra, to_bgra(expected)),
                                  ("RGBA", translucent, expected)):
        out = np.zeros_like(image)
        assert run(image, channels=layout, out=out) is out
        np.testing.assert_array_equal(out, result)
        in_place = image.copy()
        assert run(in_place, channels=layout, out=in_place) is in_place
        np.testing.assert_array_equal(in_place, result)
    rgb_out = np.zeros((72, 96, 3), np.uint8)
    run(translucent[:, :, :3], out=rgb_out[:, :])
    np.testing.assert_array_equal(rgb_out, run(translucent[:, :, :3]))


@pytest.mark.parametrize("channels", ["RGBA", "RGB", "BGRA", "L"])
def test_strided_views_in_and_out_give_the_packed_result(translucent, channels):
    image = {"RGBA": translucent, "RGB": translucent[:, :, :3], "BGRA": to_bgra(translucent),
             "L": translucent[:, :, 1]}[channels]
    image = np.ascontiguousarray(image)
    expected = addon_host.run("grayscale", image, channels=channels)
    # Every other column of a wider array, read from the even columns and written into the
    # odd ones: the even ones are left as they were.
    wide = np.zeros((image.shape[0], 2 * image.shape[1]) + image.shape[2:], np.uint8)
    wide[:, ::2] = image
    target = wide[:, 1::2]
    assert addon_host.run("grayscale", wide[:, ::2], channels=channels, out=target) is target
    np.testing.assert_array_equal(target, expected)
    np.testing.assert_array_equal(wide[:, ::2], image)


def test_a_gray_array_is_run_as_gray(photo):
    gray = np.ascontiguousarray(photo[:, :, 1])
    as_rgb = addon_host.run("reducer", np.dstack([gray] * 3), {"Palette Size": 4})
    result = addon_host.run("reducer", gray, {"Palette Size": 4})
    assert result.shape == gray.shape
    np.testing.assert_array_equal(result, as_rgb[:, :, 0])
    with addon_host.Session("reducer", gray) as session:
        session.set("Palette Size", 4)
        np.testing.assert_array_equal(session.accept(), result)


def test_a_session_in_bgra_into_out(translucent):
    expected = addon_host.run("dedotter", translucent, {"Block Size": 3})
    preview = np.zeros_like(translucent)
    with addon_host.Session("dedotter", to_bgra(translucent), channels="BGRA") as session:
        session.set("Block Size", 3)
        assert session.preview(out=preview) is preview
        np.testing.assert_array_equal(preview, to_bgra(expected))
        np.testing.assert_array_equal(session.accept(), to_bgra(expected))
