"""Parses media release names into typed records.

    >>> import velnor
    >>> velnor.parse("Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP")["season"]
    1
    >>> parser = velnor.Parser()
    >>> release = parser.parse("Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP")
    >>> release.season, release.episode, release.resolution == "1080p"
    (1, 2, True)
    >>> list(release.to_dict())[:3]
    ['input', 'title', 'season']

velnor.parse and velnor.parse_many give plain dicts (the command-line tool's
JSON line for each name) from one parser the process makes on first use;
Parser gives typed Release records.

A Parser may be shared by any number of threads (parsing releases the GIL) and
pickles as a reference to its model directory; every process loads a
directory's models once, and all its parsers share one network.
velnor.pandas and velnor.dask parse whole columns; `python -m velnor` parses
names from the command line or standard input into JSON lines.
"""
from __future__ import annotations

import os
import threading
from typing import Iterable, Optional, Union

from ._types import (AdultKind, ContentKind, EditionKind, Field, FieldOrigin, MediumKind,
                     ModelError, NumberingKind, PackScope, ResolutionTier, SourceKind,
                     SpecialKind, SubtitleFormat, VideoCodec)
from ._velnor import Release
from . import _velnor

__all__ = [
    "AdultKind", "ContentKind", "EditionKind", "Field", "FieldOrigin", "MediumKind",
    "ModelError", "NumberingKind", "PackScope", "Parser", "Release", "ResolutionTier",
    "SourceKind", "SpecialKind", "SubtitleFormat", "VideoCodec", "clear_cache", "default_model_dir",
    "MAX_THREADS", "MODEL_FILES", "network_loads", "parse", "parse_many",
]
__version__ = "0.1.0"

MODEL_FILES = ("segmenter.bin", "character_map.bin", "chinese_japanese.bin",
               "transliteration_japanese.bin", "transliteration_chinese.bin")

# The most worker threads one parse_many call runs (four per hardware thread);
# larger requests are cut to it.
MAX_THREADS: int = _velnor.max_threads()

_PACKAGE_MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "models")


def _complete(directory: str) -> bool:
    return all(os.path.isfile(os.path.join(directory, f)) for f in MODEL_FILES)


def default_model_dir() -> str:
    """The model directory a Parser uses when none is given.

    $VELNOR_MODEL_DIR when set; else the first complete directory of: the
    models shipped in this package, the library's install locations
    (/usr/local/share/velnor/models, /usr/share/velnor/models). With none
    complete, the package's own folder (so that loading reports what is
    missing).
    """
    env = os.environ.get("VELNOR_MODEL_DIR")
    if env:
        return env
    candidates = [_PACKAGE_MODELS, "/usr/local/share/velnor/models", "/usr/share/velnor/models"]
    for directory in candidates:
        if _complete(directory):
            return directory
    return _PACKAGE_MODELS


def network_loads() -> int:
    """How many times this process has built a network from a model directory.

    One per directory (and per replacement of its files) whatever the thread
    counts parsed with: every parser of a directory shares its network.
    """
    return _velnor.network_loads()


# One loaded model set per directory and process. The key includes the files'
# identity, so a directory whose files were replaced is loaded again.
_cores: dict = {}
_cores_lock = threading.Lock()


def _key(directory: str):
    stats = []
    for name in MODEL_FILES:
        try:
            s = os.stat(os.path.join(directory, name))
            stats.append((s.st_ino, s.st_size, s.st_mtime_ns))
        except OSError:
            stats.append(None)
    return os.path.realpath(directory), tuple(stats)


def _core(directory: str) -> _velnor.Core:
    key = _key(directory)
    with _cores_lock:
        core = _cores.get(key)
        if core is None:
            core = _velnor.Core(directory)
            _cores[key] = core
        return core


def clear_cache() -> None:
    """Forgets the loaded models; parsers that exist keep theirs."""
    with _cores_lock:
        _cores.clear()


Name = Union[str, bytes]


class Parser(_velnor.ParserBase):
    """Parses release names with the models of one directory.

    Safe to share between threads. Pickles by its model directory: unpickling
    in another process loads that directory there, once per process.
    Raises ModelError, with the library's message, when the directory is
    missing, incomplete or malformed.
    """

    __slots__ = ("_core", "model_dir")

    def __init__(self, model_dir: Union[str, os.PathLike, None] = None):
        directory = os.path.abspath(default_model_dir() if model_dir is None
                                    else os.fsdecode(model_dir))
        core = _core(directory)
        super().__init__(core)
        self._core = core
        self.model_dir = directory

    # parse(name) -> Release: native, so that a parse is a single call into
    # the library; its docstring is in the native module.
    parse = _velnor.ParserBase.parse

    def parse_many(self, names: Iterable[Name], threads: Optional[int] = None) -> list:
        """Parses names on worker threads; a list of Release in input order.

        Each result equals what parse() gives for the name.
        threads: worker threads; None for half the hardware threads (one on
            machines with up to three). Never more than MAX_THREADS nor than
            the names; all workers share the process's one loaded network.
            Zero, a negative count or a non-int raise ValueError.
        """
        if isinstance(names, (str, bytes)):
            raise TypeError("names must be an iterable of names, not a single name")
        return self._core.parse_many(names, _thread_count(threads))

    @property
    def models_verified(self) -> bool:
        """True when every model file was checked against the directory's SHA-256 manifest
        (sha256sums); False for a directory without one, whose files loaded unchecked."""
        return self._core.models_verified

    def __reduce__(self):
        return (Parser, (self.model_dir,))

    def __dask_tokenize__(self):
        return ("velnor.Parser", self.model_dir)

    def __repr__(self) -> str:
        return f"velnor.Parser({self.model_dir!r})"


def _thread_count(threads) -> int:
    """The native count for `threads`: 0 for the default, else 1 to MAX_THREADS."""
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError(f"threads must be None or a positive int, not {threads!r}")
    return min(threads, MAX_THREADS)


# The parser of velnor.parse and velnor.parse_many, made on first use.
_default_parser: Optional[Parser] = None
_default_lock = threading.Lock()


def _default() -> Parser:
    global _default_parser
    parser = _default_parser
    if parser is None:
        with _default_lock:
            if _default_parser is None:
                _default_parser = Parser()
            parser = _default_parser
    return parser


def parse(name: Name) -> dict:
    """Parses one name into a dict: the command-line tool's JSON line for it.

    The dict equals json.loads of `velnor-parse NAME`'s line, keys in the same
    order ("input" first; members at their default value left out), as
    `Release.to_dict()` gives it. Parses with a parser of the default model
    directory (`default_model_dir()`), made on the first call and kept for the
    process; it shares the process's one network with every Parser of that
    directory. Raises ModelError when the default directory has no models,
    TypeError for anything but str or bytes.
    """
    parser = _default_parser
    if parser is None:
        parser = _default()
    return parser.parse(name).to_dict()


def parse_many(names: Iterable[Name], threads: Optional[int] = None) -> list:
    """Parses names on worker threads; a list of dicts in input order.

    Each dict equals what parse() gives for its name; `threads` as for
    Parser.parse_many (None: half the hardware threads).
    """
    return [release.to_dict() for release in _default().parse_many(names, threads)]
