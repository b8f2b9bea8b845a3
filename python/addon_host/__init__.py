"""The add-ons of addon-host on numpy arrays.

The same add-ons, loader and sessions as the ``addon-host`` command, without a file between
them and the array in hand:

    import addon_host

    image, info = addon_host.read("photo.png")
    result = addon_host.run("reducer", image, {"Palette Size": 16})
    addon_host.write("reduced.png", result, info)

Arrays are height x width x 4 (RGBA), x 3 (RGB) or height x width (gray) of numpy.uint8, in
any memory layout; ``channels="BGRA"`` takes and gives the add-ons' own byte order, and with
``out=`` a C-contiguous array of it the add-on works in that memory with no copy at all. A
result is in the input's shape and layout. Errors: ValueError for a setting, click or option
the add-on does not take, OSError for a file that cannot be read or written, LoadError for an
add-on that cannot be found or loaded, AddOnError for an add-on that gives no result; damage a
decoder reads past is an ImageWarning (an OSError with ``strict=True``).
``addon_host.dask.run_files`` runs an add-on on many files on a Dask cluster.
"""

import ctypes
import os
import sys

import numpy  # noqa: F401  (loaded before the flags below, with the interpreter's own)


def _sanitizer_loaded() -> bool:
    """True in a process that runs a sanitizer's runtime, which refuses RTLD_DEEPBIND."""
    program = ctypes.CDLL(None)
    return any(hasattr(program, name) for name in ("__asan_init", "__tsan_init"))


# The compiled part and the host's libraries it brings bind first to each other, then to the
# program's: a program that imports the module (a paint program) may define classes of the same
# names as ours (its own `Selection`) without a version, which would otherwise take our
# references, being loaded first.
_flags = sys.getdlopenflags()
if not _sanitizer_loaded():
    sys.setdlopenflags(_flags | os.RTLD_DEEPBIND)
try:
    from ._addon_host import (
        AddOnError,
        ImageWarning,
        LoadError,
        Session,
        __version__,
        addons,
        addons_folders,
        read,
        run,
        write,
    )
finally:
    sys.setdlopenflags(_flags)

__all__ = [
    "AddOnError",
    "ImageWarning",
    "LoadError",
    "Session",
    "__version__",
    "addons",
    "addons_folders",
    "read",
    "run",
    "write",
]
