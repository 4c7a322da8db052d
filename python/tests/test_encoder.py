# SPDX-License-Identifier: MIT
"""The Encoder against the emulated encoders of both libraries."""

import os

import pytest

import rfenc
from conftest import EMULATED_SERIAL, TRANSPORT_KEY
from rfenc import Encoder, EncoderNotFound, RfencError

# The result each library gives when the encoder refuses.
REFUSED = {"corvex": -1, "pendrel": 1}


@pytest.mark.parametrize(
    "data",
    [
        bytes(16),  # all zero: corvex's rf_write would refuse it, and a zeroed read buffer too
        bytes(range(16)),
        b"RFENC\x00\x01\x02 \x26\x12\x16\x00\x00\xbe\xef",
        b"\xff" * 16,
    ],
    ids=["zeros", "counting", "record", "ones"],
)
def test_issues_a_card(emulate, library, data):
    emulate(library)
    with Encoder(library) as encoder:
        assert encoder.card() == EMULATED_SERIAL
        encoder.load_key(1, TRANSPORT_KEY)
        encoder.authenticate(1)
        encoder.write_block(5, data)
        assert encoder.read_block(5) == data
        encoder.halt()


def test_a_key_with_a_zero_byte_is_loaded(emulate, library):
    new_key = bytes.fromhex("001122334400")
    trailer = new_key + bytes.fromhex("FF078069") + TRANSPORT_KEY
    emulate(library)
    with Encoder(library) as encoder:
        encoder.card()
        encoder.load_key(2, TRANSPORT_KEY)
        encoder.authenticate(2)
        encoder.write_block(8, b"sector two data!")
        encoder.write_block(11, trailer, allow_trailer=True)

        encoder.load_key(2, new_key)
        encoder.authenticate(2)
        assert encoder.read_block(8) == b"sector two data!"

        # The old key no longer opens the sector: the error carries code and meaning.
        encoder.load_key(2, TRANSPORT_KEY)
        with pytest.raises(RfencError) as refused:
            encoder.authenticate(2)
    assert refused.value.function == "rf_authentication"
    assert refused.value.code == REFUSED[library]
    assert refused.value.meaning == rfenc.result_meaning(library, REFUSED[library])
    assert "wrong key" in str(refused.value)


def test_no_card_is_an_error_with_its_meaning(emulate, library):
    emulate(library, no_card=True)
    with Encoder(library) as encoder:
        with pytest.raises(RfencError) as failure:
            encoder.card()
    assert failure.value.library == library
    assert failure.value.function == "rf_card"
    assert failure.value.code != 0
    assert str(failure.value).startswith(f"{library} rf_card returned {failure.value.code}: ")


def test_reading_an_unauthenticated_sector_fails(emulate, library):
    emulate(library)
    with Encoder(library) as encoder:
        encoder.card()
        with pytest.raises(RfencError) as failure:
            encoder.read_block(20)
    assert failure.value.function == "rf_read"


def test_no_encoder(monkeypatch, library):
    # corvex: COM1 leads nowhere (see private_ports); pendrel: the USB list holds no encoder.
    monkeypatch.setenv("RFENC_EMU_DEVICES", "AB12CD")
    with pytest.raises(EncoderNotFound) as missing:
        Encoder(library).open()
    assert missing.value.code == 0
    assert "no encoder" in missing.value.meaning


def test_leaving_the_block_closes_the_encoder(emulate):
    emulate("corvex")
    with pytest.raises(KeyError):
        with Encoder("corvex") as encoder:
            raise KeyError("a host error inside the block")
    assert not encoder.is_open
    with pytest.raises(RuntimeError, match="not open"):
        encoder.card()
    # corvex drives one link per process: it opens again only because the first was closed.
    with Encoder("corvex") as again:
        assert again.card() == EMULATED_SERIAL


def test_a_second_corvex_encoder_leaves_the_first_open(emulate):
    emulate("corvex")
    with Encoder("corvex") as first:
        with pytest.raises(RfencError) as second:
            Encoder("corvex").open()
        assert second.value.code == -3
        assert first.card() == EMULATED_SERIAL


@pytest.mark.parametrize(
    "call, error, message",
    [
        pytest.param(
            lambda e: e.load_key(1, b"\xff" * 5),
            ValueError,
            "key must be 6 bytes",
            id="key-too-short",
        ),
        pytest.param(
            lambda e: e.load_key(1, "FFFFFFFFFFFF"),
            TypeError,
            "key must be bytes",
            id="key-as-text",
        ),
        pytest.param(
            lambda e: e.load_key(16, TRANSPORT_KEY),
            ValueError,
            "sector must be from 0 to 15",
            id="sector-16",
        ),
        pytest.param(
            lambda e: e.load_key(1, TRANSPORT_KEY, "C"),
            ValueError,
            "key_type",
            id="key-type-C",
        ),
        pytest.param(
            lambda e: e.authenticate(-1),
            ValueError,
            "sector",
            id="sector-negative",
        ),
        pytest.param(
            lambda e: e.read_block(64),
            ValueError,
            "block must be from 0 to 63",
            id="block-64",
        ),
        pytest.param(
            lambda e: e.read_block(True),
            TypeError,
            "block must be an int",
            id="block-bool",
        ),
        pytest.param(
            lambda e: e.write_block(4, bytes(15)),
            ValueError,
            "data must be 16 bytes",
            id="data-15-bytes",
        ),
        pytest.param(
            lambda e: e.write_block(0, bytes(16)),
            ValueError,
            "block must be from 1 to 63",
            id="write-block-0",
        ),
        pytest.param(
            lambda e: e.write_block(7, bytes(16)),
            ValueError,
            "allow_trailer=True",
            id="trailer-unasked",
        ),
    ],
)
def test_bad_arguments_are_refused_before_any_call(emulate, library, call, error, message):
    emulate(library)
    with Encoder(library) as encoder:
        encoder.card()
        encoder.load_key(1, TRANSPORT_KEY)
        encoder.authenticate(1)
        encoder.write_block(4, b"\x11" * 16)
        with pytest.raises(error, match=message):
            call(encoder)
        # Nothing reached the card: the block still holds what was written.
        assert encoder.read_block(4) == b"\x11" * 16


def test_the_package_version_is_the_project_version():
    expected = os.environ.get("RFENC_PROJECT_VERSION")
    if expected is None:
        pytest.skip("RFENC_PROJECT_VERSION not set (CTest sets it)")
    assert rfenc.__version__ == expected
