"""addon_host.addons against `addon-host describe`, and the folders add-ons are found in."""

import ast
import json
import os
import re
import subprocess
from pathlib import Path

import numpy as np
import pytest

import addon_host
from conftest import PROGRAM

TEST_ADD_ONS = os.path.dirname(os.environ["NO_RESULT_ADD_ON"])


def describe(name):
    done = subprocess.run([PROGRAM, "describe", name], capture_output=True, text=True,
                          check=True)
    fields, controls = {}, []
    for line in done.stdout.splitlines():
        key, _, value = line.partition(":")
        value = value.lstrip()
        if key == "control":
            label, kind, values, shown = re.fullmatch(
                r'"(.*)" \((.*)\) takes (.*); shows (.*)', value).groups()
            controls.append({"label": label, "kind": kind, "values": values, "shown": shown})
        elif key != "controls":
            fields.setdefault(key, value)
    return fields, controls


def listed_files():
    """The add-ons `addon-host list` lists, by file name without extension: those of the
    folders of ADDON_HOST_ADDONS, then the program's own."""
    done = subprocess.run([PROGRAM, "list"], capture_output=True, text=True, check=True)
    return [line.split()[0][:-len(".so")] for line in done.stdout.splitlines()]


def test_each_add_on_as_describe_tells_it():
    listed = addon_host.addons()
    assert [entry["file"] for entry in listed] == listed_files()
    for entry in listed:
        fields, controls = describe(entry["file"])
        assert entry["path"] == fields["file"]
        assert entry["label"] == fields["menu label"]
        assert entry["help"] == fields["menu help"]
        # The host's own line, which for some add-ons says what their help does not; an add-on
        # the host has no line for is summed up by its own help.
        assert entry["summary"]
        assert entry["summary"] == entry["help"] or not entry["summary"].endswith(".")
        assert entry["category"] == fields["category"].split()[0]
        assert entry["version"] == int(fields["version"])
        assert entry["name"] == fields["name"]
        assert entry["kind"] == fields["kind"]
        assert entry["dialog_help"] == fields.get("help")
        assert entry["controls"] == controls


def test_the_records_are_those_of_list_json():
    done = subprocess.run([PROGRAM, "list", "--json"], capture_output=True, text=True,
                          check=True)
    assert addon_host.addons() == json.loads(done.stdout)


def test_another_folder_by_argument_and_by_environment(monkeypatch):
    image = np.zeros((3, 3, 4), np.uint8)
    given = addon_host.addons(addons_folder=TEST_ADD_ONS)
    assert [entry["file"] for entry in given] == ["NoResult", "Probe"]
    # An add-on the host has no line for is summed up by its own help.
    assert all(entry["summary"] == entry["help"] for entry in given)
    with pytest.raises(addon_host.AddOnError):
        addon_host.run("noresult", image, addons_folder=TEST_ADD_ONS)
    with pytest.raises(addon_host.LoadError, match="no add-on named 'grayscale'"):
        addon_host.run("grayscale", image, addons_folder=TEST_ADD_ONS)

    monkeypatch.delenv("ADDON_HOST_ADDONS", raising=False)
    built = addon_host.addons_folders()
    built_files = [entry["file"] for entry in addon_host.addons()]
    monkeypatch.setenv("ADDON_HOST_ADDONS", TEST_ADD_ONS + "::/no/such/folder")
    assert addon_host.addons_folders() == [TEST_ADD_ONS, "/no/such/folder"] + built
    names = [entry["file"] for entry in addon_host.addons()]
    assert names == ["NoResult", "Probe"] + built_files
    # Found in the listed folder first, then in the module's own.
    with pytest.raises(addon_host.AddOnError):
        addon_host.run("No Result", image)
    assert addon_host.run("grayscale", image).shape == image.shape


def stub_functions():
    """Each public function of the stub, and Session's methods, with its parameter names."""
    stub = ast.parse((Path(addon_host.__file__).parent / "_addon_host.pyi").read_text())
    found = {}
    for node in stub.body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            found[node.name] = node
        if isinstance(node, ast.ClassDef) and node.name == "Session":
            for method in node.body:
                if isinstance(method, ast.FunctionDef) and not method.name.startswith("__e"):
                    found[f"Session.{method.name}"] = method
    return {name: [a.arg for a in node.args.args + node.args.kwonlyargs if a.arg != "self"]
            for name, node in found.items()
            if not any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)}


def test_help_shows_the_stubs_arguments_with_their_types():
    for name, parameters in stub_functions().items():
        target = addon_host
        for part in name.split("."):
            target = getattr(target, part)
        signature = target.__doc__.splitlines()[0]
        shown = re.findall(r"(\w+): ([^,=)]+)", signature.split("(", 1)[1])
        assert [p for p, _ in shown if p != "self"] == parameters, name
        assert "object" not in [kind.strip() for _, kind in shown], signature
