"""Parsing a pandas Series of names into a DataFrame.

Columns are "input" and the attributes of velnor.Release (origins aside), in
the same order and under the same names: "string" for text, "Int32" for
numbers, "boolean" for flags, float32 for confidences, categories of the
labels for enumerations, datetime64 for the air date and lists of str for the
list fields. Every column is nullable: a missing name (None, NaN, pd.NA) gives
a row of missing values.

    >>> frame = velnor.pandas.parse_column(df["name"], columns=["title", "year"],
    ...                                    prefix="parsed_")
    >>> df.join(frame)

velnor.dask.parse_column takes the same arguments in the same order.
"""
from __future__ import annotations

from typing import Iterable, List, Optional, Sequence

import numpy as np
import pandas as pd

from . import Parser, Release, _types, _velnor

__all__ = ["COLUMNS", "empty_frame", "frame", "parse_column", "parse_names"]

_TABLES = [
    _types.MediumKind, _types.ResolutionTier, _types.SourceKind, _types.VideoCodec,
    _types.SubtitleFormat, _types.EditionKind, _types.ContentKind, _types.AdultKind,
    _types.NumberingKind, _types.PackScope, _types.SpecialKind, _types.Field,
]
_CATEGORIES = [pd.CategoricalDtype([m.value for m in t]) for t in _TABLES]

#: Every column parse_column can give, in its order.
COLUMNS = tuple(_velnor.columns([]).keys())


def _column(kind, *payload):
    if kind == "text":
        if pd.get_option("mode.string_storage") == "python":
            # The same array as pd.array(..., dtype="string"), without its
            # conversion of every cell: the cells are already str or None.
            column = np.empty(len(payload[0]), dtype=object)
            column[:] = payload[0]
            return pd.arrays.StringArray(column)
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


def _selection(columns: Optional[Sequence[str]]) -> Optional[List[str]]:
    """The requested column names, checked; None for all."""
    if columns is None:
        return None
    if isinstance(columns, str):
        columns = [columns]
    selected = list(columns)
    unknown = [c for c in selected if c not in COLUMNS]
    if unknown:
        raise ValueError(f"unknown column {unknown[0]!r}; the columns are: {', '.join(COLUMNS)}")
    return list(dict.fromkeys(selected))


def frame(records: List[Optional[Release]], index=None, *,
          columns: Optional[Sequence[str]] = None, prefix: str = "") -> pd.DataFrame:
    """The DataFrame of parsed records (None for a missing row).

    columns: the columns to give, in this order (default: all of COLUMNS).
    prefix: put in front of every column name.
    """
    if not isinstance(records, list):
        records = list(records)
    selected = _selection(columns)
    raw = _velnor.columns(records, None if selected is None else set(selected))
    names = selected if selected is not None else list(raw)
    data = {prefix + name: _column(*raw[name]) for name in names}
    index = index if index is not None else pd.RangeIndex(len(records))
    return pd.DataFrame(data, index=index, columns=list(data))


def empty_frame(index=None, *, columns: Optional[Sequence[str]] = None,
                prefix: str = "") -> pd.DataFrame:
    """A frame with no rows and the columns and types parse_column gives."""
    return frame([], index=index if index is not None else pd.RangeIndex(0), columns=columns,
                 prefix=prefix)


def _check_parser(parser) -> Parser:
    if parser is None:
        return Parser()
    if not isinstance(parser, Parser):
        raise TypeError(f"parser must be a velnor.Parser or None, not {type(parser).__name__} "
                        f"(threads, columns and prefix are keyword arguments)")
    return parser


def parse_names(names: Iterable, parser: Optional[Parser] = None, *,
                threads: Optional[int] = None, columns: Optional[Sequence[str]] = None,
                prefix: str = "", index=None) -> pd.DataFrame:
    """Parses names (str, bytes, or missing values) into a DataFrame.

    Takes the arguments of parse_column; index: the frame's index (default:
    a RangeIndex).
    """
    parser = _check_parser(parser)
    _selection(columns)  # a wrong column name fails before any parse
    values = list(names)
    missing = pd.isna(pd.Series(values, dtype=object)).to_numpy() if values else np.zeros(0, bool)
    present = [v for v, m in zip(values, missing) if not m]
    parsed = parser.parse_many(present, threads) if present else []
    if len(parsed) == len(values):
        records = parsed
    else:
        it = iter(parsed)
        records = [None if m else next(it) for m in missing]
    return frame(records, index=index, columns=columns, prefix=prefix)


def parse_column(series: pd.Series, parser: Optional[Parser] = None, *,
                 threads: Optional[int] = None, columns: Optional[Sequence[str]] = None,
                 prefix: str = "") -> pd.DataFrame:
    """Parses every name of `series`; the result keeps the series' index.

    parser: the Parser to use (default: one over the default model directory).
    threads: worker threads (None: half the hardware threads); see
        Parser.parse_many.
    columns: the columns to give, in this order (default: all of COLUMNS).
    prefix: put in front of every column name, e.g. for joining the result
        to the frame the names came from.
    Raises ValueError for an unknown column, TypeError for a name that is
    neither str, bytes nor missing.
    """
    return parse_names(series.tolist(), parser, threads=threads, columns=columns, prefix=prefix,
                       index=series.index)
