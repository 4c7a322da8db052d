# SPDX-License-Identifier: MIT
"""Exceptions of the rfenc package and the meaning of each library result code."""

CORVEX_MEANINGS = {
    0: "done",
    -1: "the exchange failed or the encoder refused (no card, wrong key, no reply)",
    -2: "a buffer failed the library's check; nothing was sent",
    -3: "the link is already open (corvex drives one encoder per process)",
    10: "the link is not open",
}

PENDREL_MEANINGS = {
    0: "done",
    1: "not done: refused by the encoder (no card, wrong key), a bad reply check or bad input",
    3: "the request could not be written to the USB encoder",
    4: "the encoder's reply failed or came back short",
}

_MEANINGS = {"corvex": CORVEX_MEANINGS, "pendrel": PENDREL_MEANINGS}


def result_meaning(library: str, code: int) -> str:
    """What result `code` of a `library` ("corvex" or "pendrel") function means."""
    return _MEANINGS[library].get(code, f"not a {library} result code")


class RfencError(Exception):
    """A library call did not succeed.

    Attributes: ``library`` ("corvex" or "pendrel"), ``function`` (the C function called),
    ``code`` (its result) and ``meaning`` (what that result means).
    """

    def __init__(self, library: str, function: str, code: int, meaning: str | None = None):
        self.library = library
        self.function = function
        self.code = code
        self.meaning = meaning if meaning is not None else result_meaning(library, code)
        super().__init__(f"{library} {function} returned {code}: {self.meaning}")


class EncoderNotFound(RfencError):
    """rf_init gave no handle: no encoder on that port or on USB (code 0)."""
