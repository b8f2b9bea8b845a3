"""The add-ons of addon-host inside Krita: a Python plug-in (an Extension) over the addon_host
module. core.py holds what needs no Krita (pixels, masks, the module's place), dialog.py the
dialog in PyQt5, extension.py Krita's side."""

try:
    from krita import Krita
except ImportError:  # outside Krita: core and dialog on their own
    Krita = None

if Krita is not None:
    from .extension import AddOnHostExtension

    Krita.instance().addExtension(AddOnHostExtension(Krita.instance()))
