# SPDX-License-Identifier: MIT
"""Where rfenc finds the libraries: the order of rfenc._library.library_file."""

import os
import pathlib

import pytest

from rfenc import _library

NAME = {"corvex": "libcorvex.so.0", "pendrel": "libpendrel.so.0"}


@pytest.fixture
def no_configured_files(monkeypatch):
    for variable in ("RFENC_CORVEX_LIBRARY", "RFENC_PENDREL_LIBRARY", "RFENC_LIBRARY_PATH"):
        monkeypatch.delenv(variable, raising=False)


def _folder_with(tmp_path, name, *libraries):
    folder = tmp_path / name
    folder.mkdir()
    for library in libraries:
        (folder / NAME[library]).write_bytes(b"")
    return folder


def test_library_path_folders_are_searched_in_order(tmp_path, monkeypatch, no_configured_files):
    empty = _folder_with(tmp_path, "empty")
    first = _folder_with(tmp_path, "first", "corvex")
    second = _folder_with(tmp_path, "second", "corvex", "pendrel")
    # An empty entry is skipped, not read as the current folder (which holds a decoy).
    monkeypatch.chdir(_folder_with(tmp_path, "cwd", "corvex", "pendrel"))
    listed = ["", str(empty), str(first), "", str(second)]
    monkeypatch.setenv("RFENC_LIBRARY_PATH", os.pathsep.join(listed))
    assert _library.library_file("corvex") == str(first / NAME["corvex"])
    assert _library.library_file("pendrel") == str(second / NAME["pendrel"])


@pytest.mark.parametrize(
    "given, expected",
    [
        ({"path": "/given/file.so", "env": "/configured.so"}, "/given/file.so"),
        ({"env": "/configured.so"}, "/configured.so"),
        ({}, "folder"),
    ],
    ids=["path-argument", "per-library-variable", "library-path"],
)
def test_an_explicit_file_comes_first(tmp_path, monkeypatch, no_configured_files, given, expected):
    folder = _folder_with(tmp_path, "folder", "corvex")
    monkeypatch.setenv("RFENC_LIBRARY_PATH", str(folder))
    if "env" in given:
        monkeypatch.setenv("RFENC_CORVEX_LIBRARY", given["env"])
    found = _library.library_file("corvex", given.get("path"))
    assert found == (str(folder / NAME["corvex"]) if expected == "folder" else expected)


def test_without_a_folder_the_loader_searches_the_name(tmp_path, monkeypatch, no_configured_files):
    monkeypatch.setenv("RFENC_LIBRARY_PATH", str(_folder_with(tmp_path, "other", "pendrel")))
    assert _library.library_file("corvex") == NAME["corvex"]


@pytest.mark.parametrize(
    "package, prefix",
    [
        ("usr/lib/python3/dist-packages/rfenc", "usr"),
        ("venv/lib/python3.11/site-packages/rfenc", "venv"),
        ("opt/rfenc/lib64/python3.12/site-packages/rfenc", "opt/rfenc"),
        ("checkout/python/rfenc", None),
        ("usr/share/python3/dist-packages/rfenc", None),
    ],
)
def test_the_install_prefix_is_the_packages_own(tmp_path, package, prefix):
    folders = _library.install_prefix_folders(tmp_path / package / "_library.py")
    if prefix is None:
        assert folders == []
    else:
        root = pathlib.Path(tmp_path / prefix).resolve()
        assert folders[-2:] == [root / "lib64", root / "lib"]
        assert all(folder.is_relative_to(root) for folder in folders)


def test_a_library_that_does_not_load_says_how_to_name_it(monkeypatch, no_configured_files):
    monkeypatch.setenv("RFENC_PENDREL_LIBRARY", "/nonexistent/libpendrel.so.0")
    with pytest.raises(OSError, match="RFENC_LIBRARY_PATH"):
        _library.load("pendrel")
