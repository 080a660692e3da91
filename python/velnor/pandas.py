"""Parsing a pandas Series of names into a DataFrame.

Columns are the attributes of velnor.Release (origins aside), in the same
order: "string" for text, "Int32" for numbers, "boolean" for flags, float32
for confidences, categories of the labels for enumerations, datetime64 for
the air date and lists of str for the list fields. Every column is nullable:
a missing name (None, NaN, pd.NA) gives a row of missing values.
"""
from __future__ import annotations

from typing import Iterable, List, Optional

import numpy as np
import pandas as pd

from . import Parser, Release, _types, _velnor

_TABLES = [
    _types.MediumKind, _types.ResolutionTier, _types.SourceKind, _types.VideoCodec,
    _types.SubtitleFormat, _types.EditionKind, _types.ContentKind, _types.AdultKind,
    _types.NumberingKind, _types.PackScope, _types.SpecialKind, _types.Field,
]
_CATEGORIES = [pd.CategoricalDtype([m.value for m in t]) for t in _TABLES]


def _column(kind, *payload):
    if kind == "text":
        return pd.array(payload[0], dtype="string")
    if kind == "texts":
        column = np.empty(len(payload[0]), dtype=object)
        column[:] = payload[0]
        return column
    if kind == "int":
        values = np.frombuffer(payload[0], dtype=np.int32).copy()
        missing = np.frombuffer(payload[1], dtype=np.uint8).astype(bool)
        return pd.arrays.IntegerArray(values, missing)
    if kind == "bool":
        values = np.frombuffer(payload[0], dtype=np.uint8).astype(bool)
        missing = np.frombuffer(payload[1], dtype=np.uint8).astype(bool)
        return pd.arrays.BooleanArray(values, missing)
    if kind == "float":
        return np.frombuffer(payload[0], dtype=np.float32).copy()
    if kind == "enum":
        codes = np.frombuffer(payload[1], dtype=np.int8)
        return pd.Categorical.from_codes(codes, dtype=_CATEGORIES[payload[0]])
    if kind == "date":
        days = np.frombuffer(payload[0], dtype=np.int64).view("datetime64[D]")
        return days.astype("datetime64[ns]")
    raise ValueError(f"unknown column kind {kind!r}")


def frame(records: List[Optional[Release]], index=None) -> pd.DataFrame:
    """The DataFrame of parsed records (None for a missing row)."""
    if not isinstance(records, list):
        records = list(records)
    raw = _velnor.columns(records)
    data = {name: _column(*spec) for name, spec in raw.items()}
    return pd.DataFrame(data, index=index if index is not None else pd.RangeIndex(len(records)))


def empty_frame(index=None) -> pd.DataFrame:
    """A frame with no rows and the columns and types parse_column gives."""
    return frame([], index=index if index is not None else pd.RangeIndex(0))


def parse_names(names: Iterable, parser: Optional[Parser] = None,
                threads: Optional[int] = None, index=None) -> pd.DataFrame:
    """Parses names (str, bytes, or missing values) into a DataFrame."""
    parser = parser if parser is not None else Parser()
    values = list(names)
    missing = pd.isna(pd.Series(values, dtype=object)).to_numpy() if values else np.zeros(0, bool)
    present = [v for v, m in zip(values, missing) if not m]
    parsed = parser.parse_many(present, threads) if present else []
    if len(parsed) == len(values):
        records = parsed
    else:
        it = iter(parsed)
        records = [None if m else next(it) for m in missing]
    return frame(records, index=index)


def parse_column(series: pd.Series, threads: Optional[int] = None,
                 parser: Optional[Parser] = None) -> pd.DataFrame:
    """Parses every name of `series`; the result keeps the series' index.

    threads: worker threads (None: half the hardware threads).
    parser: the Parser to use (default: one over the default model directory).
    """
    return parse_names(series.tolist(), parser=parser, threads=threads, index=series.index)
