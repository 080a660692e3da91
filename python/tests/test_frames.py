from __future__ import annotations

import datetime
import enum

import numpy as np
import pandas as pd
import pytest

import velnor
import velnor.pandas as vpd

from sample_names import synthetic_names


def cell(value):
    """A frame cell as the matching Release attribute would give it."""
    if value is pd.NA or value is pd.NaT or (isinstance(value, float) and np.isnan(value)):
        return None
    if isinstance(value, pd.Timestamp):
        return value.date()
    if isinstance(value, list):
        return tuple(value)
    return value


def attribute(value):
    if isinstance(value, enum.Enum):
        return value.value
    if isinstance(value, tuple):
        return tuple(v.value if isinstance(v, enum.Enum) else v for v in value)
    return value


def test_parse_column_gives_one_typed_column_per_field(parser, mixed_names):
    names = mixed_names + synthetic_names(200)
    index = pd.Index([f"row{i}" for i in range(len(names))])
    frame = vpd.parse_column(pd.Series(names, index=index, dtype=object), threads=2, parser=parser)
    assert frame.index.equals(index)
    attributes = [n for n, v in vars(velnor.Release).items()
                  if isinstance(v, property) and n != "origins"]
    assert list(frame.columns) == attributes
    dtypes = frame.dtypes
    assert dtypes["title"] == "string" and dtypes["season"] == "Int32"
    assert dtypes["proper"] == "boolean" and dtypes["content_confidence"] == np.float32
    assert dtypes["air_date"] == "datetime64[ns]"
    assert list(dtypes["source"].categories) == [m.value for m in velnor.SourceKind]
    for (_, row), release in zip(frame.iterrows(), parser.parse_many(names)):
        for name in attributes:
            want = attribute(getattr(release, name))
            got = cell(row[name])
            if isinstance(want, float):
                assert got == pytest.approx(want, rel=1e-7), name
            else:
                assert got == want, (name, release.input)


def test_missing_names_give_missing_rows(parser):
    series = pd.Series(["Show.Name.S01E02", None, np.nan, pd.NA, b"Other.2019"],
                       index=[10, 20, 30, 40, 50])
    frame = vpd.parse_column(series, parser=parser)
    assert frame.index.tolist() == [10, 20, 30, 40, 50]
    assert frame.loc[[20, 30, 40]].isna().all().all()
    assert frame.loc[10, "input"] == "Show.Name.S01E02" and frame.loc[50, "input"] == "Other.2019"
    alone = vpd.parse_column(series.iloc[[0, 4]], parser=parser)
    pd.testing.assert_frame_equal(frame.loc[[10, 50]], alone)
    with pytest.raises(TypeError):
        vpd.parse_column(pd.Series(["Show", 3]), parser=parser)


def test_empty_frame_has_the_same_schema(parser):
    frame = vpd.parse_column(pd.Series(["Show.Name.S01E02"]), parser=parser)
    empty = vpd.empty_frame()
    assert len(empty) == 0
    assert empty.dtypes.equals(frame.dtypes)
    assert vpd.parse_column(pd.Series([], dtype=object), parser=parser).dtypes.equals(frame.dtypes)


def test_columns_and_prefix_pick_and_rename(parser):
    series = pd.Series(["Show.Name.S01E02.1080p", None, "Movie.2019.720p.BluRay"],
                       index=[5, 6, 7])
    full = vpd.parse_column(series, parser)
    assert tuple(full.columns) == vpd.COLUMNS
    picked = vpd.parse_column(series, parser, columns=["year", "title", "resolution"],
                              prefix="p_")
    assert list(picked.columns) == ["p_year", "p_title", "p_resolution"]
    expected = full[["year", "title", "resolution"]].add_prefix("p_")
    pd.testing.assert_frame_equal(picked, expected)
    # Enumeration columns compare with the members, which are their labels.
    assert (full["resolution"] == velnor.ResolutionTier.P1080).tolist() == [True, False, False]
    empty = vpd.empty_frame(columns=["title"], prefix="p_")
    assert list(empty.columns) == ["p_title"] and empty.dtypes.equals(picked[["p_title"]].dtypes)
    with pytest.raises(ValueError, match="unknown column 'titel'"):
        vpd.parse_column(series, parser, columns=["title", "titel"])
    # The old order (threads second) fails loudly instead of parsing with a wrong parser.
    with pytest.raises(TypeError, match="keyword"):
        vpd.parse_column(series, 2)


def test_pandas_and_dask_helpers_take_the_same_arguments():
    pytest.importorskip("dask.dataframe")
    import inspect

    import velnor.dask as vdd

    pandas_args = list(inspect.signature(vpd.parse_column).parameters.values())
    dask_args = list(inspect.signature(vdd.parse_column).parameters.values())
    assert [(p.name, p.kind) for p in pandas_args] == [(p.name, p.kind)
                                                       for p in dask_args[:len(pandas_args)]]
    assert [p.name for p in dask_args[len(pandas_args):]] == ["model_dir"]
