# Type hints of the compiled part of addon_host.
import os
from typing import Any, Callable, Iterable, Mapping, Sequence, Tuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

PathLike = Union[str, bytes, os.PathLike]
# height x width x 4 (RGBA, or BGRA with channels="BGRA"), x 3 (RGB) or height x width (gray)
# of uint8, in any memory layout.
Image = npt.NDArray[np.uint8]
# "RGBA", "RGB", "BGRA" (the add-ons' own byte order) or "L" (gray); None: the shape tells.
Channels = Union[str, None]
# An image as --selection takes it, its path, or a height x width array of bool or uint8.
Selection = Union[PathLike, npt.NDArray[Any]]
SettingValue = Union[str, int, bool]
Settings = Union[Mapping[str, SettingValue], Iterable[Tuple[str, SettingValue]]]
Click = Union[Tuple[float, float], Tuple[float, float, str]]

class AddOnError(RuntimeError):
    """An add-on ran but gave no result (the command line's exit status 1)."""

class LoadError(LookupError):
    """An add-on that cannot be found or loaded (exit status 3)."""

class ImageWarning(UserWarning):
    """A file read past damage (a truncated file, a bad checksum)."""

__version__: str

class Control(TypedDict):
    label: str
    kind: str  # "number field", "check box", "menu" or "control"
    values: str  # what it takes, as `describe` says it
    shown: str  # what it shows now

class AddOnEntry(TypedDict, total=False):
    # The record of `addon-host list --json`, field for field.
    file: str  # the name to run it by: "Reducer"
    path: str
    label: str  # the menu label
    summary: str  # the host's own line of what it does
    help: str  # the menu help, as the add-on exports it
    category: str
    category_code: int
    version: int
    name: str  # the manipulator's name
    interactive: bool
    kind: str  # "one-shot" or "interactive"
    dialog_help: Union[str, None]
    controls: list[Control]
    error: str  # only for an add-on that does not load

class ImageInfo(TypedDict, total=False):
    icc_profile: Union[bytes, None]

def addons(*, addons_folder: Union[PathLike, None] = ...) -> list[AddOnEntry]: ...
def addons_folders(*, addons_folder: Union[PathLike, None] = ...) -> list[str]: ...
def run(
    addon: PathLike,
    image: Image,
    settings: Union[Settings, None] = ...,
    clicks: Iterable[Click] = ...,
    selection: Union[Selection, None] = ...,
    preview: bool = ...,
    progress: Union[Callable[[float], object], None] = ...,
    *,
    rough: bool = ...,
    addons_folder: Union[PathLike, None] = ...,
    channels: Channels = ...,
    out: Union[Image, None] = ...,
    strict: bool = ...,
) -> Image: ...
def read(path: PathLike, *, strict: bool = ..., channels: Channels = ...) -> Tuple[Image, ImageInfo]: ...
def write(
    path: PathLike,
    image: Image,
    info: Union[Mapping[str, Any], None] = ...,
    quality: Union[int, None] = ...,
    *,
    channels: Channels = ...,
) -> None: ...

class Session:
    def __init__(
        self,
        addon: PathLike,
        image: Image,
        *,
        selection: Union[Selection, None] = ...,
        rough: bool = ...,
        addons_folder: Union[PathLike, None] = ...,
        channels: Channels = ...,
        strict: bool = ...,
    ) -> None: ...
    def controls(self) -> list[Control]: ...
    def set(self, label: str, value: SettingValue, *, preview: bool = ...) -> None: ...
    def click(self, x: float, y: float, secondary: bool = ...) -> None: ...
    def preview(self, *, out: Union[Image, None] = ...) -> Image: ...
    def accept(
        self,
        progress: Union[Callable[[float], object], None] = ...,
        *,
        out: Union[Image, None] = ...,
    ) -> Image: ...
    def cancel(self) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def addon(self) -> str: ...
    def __enter__(self) -> "Session": ...
    def __exit__(self, *args: object) -> bool: ...

def _batch_outputs(inputs: Sequence[str], folder: str, suffix: str, format: str) -> list[str]: ...
def _run_timed(
    addon: PathLike,
    image: Image,
    settings: Union[Settings, None] = ...,
    *,
    channels: Channels = ...,
    out: Union[Image, None] = ...,
) -> Tuple[Image, dict[str, float]]: ...
def _run_file(
    addon: str,
    source: str,
    target: str,
    settings: Union[Settings, None],
    clicks: Iterable[Click],
    selection: Union[PathLike, None],
    preview: bool,
    rough: bool,
    quality: Union[int, None],
    addons_folder: str,
    strict: bool,
    replace: bool,
) -> list[str]: ...
