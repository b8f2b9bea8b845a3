"""addon_host.read and write: pixel order, colour profile, formats and the safe write."""

import os
import struct
import zlib

import warnings

import numpy as np
import pytest

import addon_host
from conftest import command_line


def png_bytes(rgba, icc=None):
    """An RGBA PNG made here, apart from the host's codecs."""
    height, width, _ = rgba.shape

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    rows = b"".join(b"\0" + rgba[y].tobytes() for y in range(height))
    extra = b""
    if icc is not None:
        extra = chunk(b"iCCP", b"profile\0\0" + zlib.compress(icc))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + extra + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PIXELS = np.array([[[255, 0, 0, 255], [0, 255, 0, 128]],
                   [[0, 0, 255, 0], [10, 20, 30, 40]]], np.uint8)


def test_read_gives_red_green_blue_alpha(tmp_path):
    (tmp_path / "four.png").write_bytes(png_bytes(PIXELS))
    image, info = addon_host.read(tmp_path / "four.png")
    np.testing.assert_array_equal(image, PIXELS)
    assert info == {"icc_profile": None}


@pytest.mark.parametrize("extension", ["png", "jpg", "tif"])
def test_damage_warns_as_the_command_line_says_it_and_strict_refuses_it(tmp_path, damaged,
                                                                     extension):
    path = damaged[extension]
    done = command_line("grayscale", path, tmp_path / "out.png")
    said = [line[len("addon-host: "):] for line in done.stderr.splitlines()]
    assert done.returncode == 0 and said and all(str(path) in line for line in said)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        image, _ = addon_host.read(path)
    assert [str(w.message) for w in caught] == said
    assert all(w.category is addon_host.ImageWarning for w in caught)
    assert issubclass(addon_host.ImageWarning, UserWarning)
    assert image.shape[:2] == (72, 96)
    failed = command_line("grayscale", path, tmp_path / "strict.png", extra=["--fail-on-warning"])
    assert failed.returncode == 4
    with pytest.raises(OSError, match=r"\(strict=True\)$") as raised:
        addon_host.read(path, strict=True)
    assert str(raised.value).startswith(said[0])
    # A damaged mask file warns as well, or fails with strict=True.
    with pytest.warns(addon_host.ImageWarning, match=str(path)):
        addon_host.run("grayscale", image, selection=path)
    for start in (lambda: addon_host.run("grayscale", image, selection=path, strict=True),
                  lambda: addon_host.Session("reducer", image, selection=path, strict=True)):
        with pytest.raises(OSError, match=r"\(strict=True\)$"):
            start()


def test_read_and_write_in_each_layout(tmp_path, translucent):
    addon_host.write(tmp_path / "rgba.png", translucent)
    bgra = addon_host.read(tmp_path / "rgba.png", channels="BGRA")[0]
    np.testing.assert_array_equal(bgra, translucent[:, :, [2, 1, 0, 3]])
    addon_host.write(tmp_path / "bgra.png", bgra, channels="BGRA")
    assert (tmp_path / "bgra.png").read_bytes() == (tmp_path / "rgba.png").read_bytes()
    rgb = addon_host.read(tmp_path / "rgba.png", channels="rgb")[0]
    np.testing.assert_array_equal(rgb, translucent[:, :, :3])
    gray = translucent[:, :, 1].copy()
    addon_host.write(tmp_path / "gray.png", gray)
    np.testing.assert_array_equal(addon_host.read(tmp_path / "gray.png", channels="L")[0], gray)
    with pytest.raises(ValueError, match=r"not gray .*numpy\.dstack\(\[image\] \* 3\)"):
        addon_host.read(tmp_path / "rgba.png", channels="L")


def test_a_profile_goes_from_read_to_write(tmp_path):
    profile = open("/usr/share/color/icc/sRGB.icc", "rb").read() \
        if os.path.exists("/usr/share/color/icc/sRGB.icc") else None
    if profile is None:
        pytest.skip("no sRGB profile installed")
    (tmp_path / "in.png").write_bytes(png_bytes(PIXELS, profile))
    image, info = addon_host.read(tmp_path / "in.png")
    assert info["icc_profile"] == profile
    image[:, :, 3] = 255  # JPEG holds no alpha
    for name in ("out.png", "out.jpg", "out.webp", "out.tif"):
        addon_host.write(tmp_path / name, image, info)
        assert addon_host.read(tmp_path / name)[1]["icc_profile"] == profile, name


@pytest.mark.parametrize("name", ["out.png", "out.webp", "out.tif", "OUT.TIFF"])
def test_lossless_formats_give_back_every_pixel(tmp_path, translucent, name):
    addon_host.write(tmp_path / name, translucent)
    np.testing.assert_array_equal(addon_host.read(tmp_path / name)[0], translucent)


def test_rgb_arrays_are_written_opaque(tmp_path, photo):
    addon_host.write(tmp_path / "rgb.png", photo[:, :, :3])
    np.testing.assert_array_equal(addon_host.read(tmp_path / "rgb.png")[0], photo)


def test_jpeg_quality_and_transparency(tmp_path, photo, translucent):
    addon_host.write(tmp_path / "low.jpg", photo, quality=10)
    addon_host.write(tmp_path / "high.jpg", photo, quality=95)
    assert os.path.getsize(tmp_path / "low.jpg") < os.path.getsize(tmp_path / "high.jpg")
    with pytest.warns(UserWarning, match="composited over white"):
        addon_host.write(tmp_path / "translucent.jpg", translucent)


def test_a_failed_write_leaves_nothing(tmp_path, photo):
    with pytest.raises(OSError, match="cannot write"):
        addon_host.write(tmp_path / "no-folder" / "out.png", photo)
    with pytest.raises(ValueError, match="quality"):
        addon_host.write(tmp_path / "out.jpg", photo, quality=101)
    assert os.listdir(tmp_path) == []


def test_write_replaces_a_link_and_leaves_its_target(tmp_path, photo):
    (tmp_path / "target.png").write_bytes(b"untouched")
    os.symlink("target.png", tmp_path / "link.png")
    addon_host.write(tmp_path / "link.png", photo)
    assert not os.path.islink(tmp_path / "link.png")
    assert (tmp_path / "target.png").read_bytes() == b"untouched"
    assert sorted(os.listdir(tmp_path)) == ["link.png", "target.png"]
