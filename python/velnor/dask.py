"""Parsing a dask Series of names on a cluster.

Each partition is parsed where it lives, by the worker process that holds it:
the parser travels to the workers as a reference to its model directory, and
each worker process loads those models once and shares them between its
threads. The output schema is declared up front, so building the graph
parses nothing. parse_column takes the arguments of
velnor.pandas.parse_column, in the same order.
"""
from __future__ import annotations

from typing import Optional, Sequence

import dask.dataframe as dd
import pandas as pd

from . import Parser, _thread_count
from . import pandas as vpd

__all__ = ["meta", "parse_column"]


def _parse_partition(part: pd.Series, parser: Parser, threads: Optional[int],
                     columns: Optional[Sequence[str]], prefix: str) -> pd.DataFrame:
    return vpd.parse_column(part, parser, threads=threads, columns=columns, prefix=prefix)


def meta(series: dd.Series, *, columns: Optional[Sequence[str]] = None,
         prefix: str = "") -> pd.DataFrame:
    """The empty frame describing parse_column's output for `series`."""
    return vpd.empty_frame(index=series._meta.index[:0], columns=columns, prefix=prefix)


def parse_column(series: dd.Series, parser: Optional[Parser] = None, *,
                 threads: Optional[int] = 1, columns: Optional[Sequence[str]] = None,
                 prefix: str = "", model_dir: Optional[str] = None) -> dd.DataFrame:
    """Parses every name of a dask Series into a dask DataFrame (same index).

    parser: the Parser to ship (default: Parser(model_dir)).
    threads: worker threads per partition (default 1: dask already runs one
        partition per worker thread); see Parser.parse_many.
    columns, prefix: as in velnor.pandas.parse_column.
    model_dir: the model directory of the default parser.
    """
    if parser is None:
        parser = Parser(model_dir)
    parser = vpd._check_parser(parser)
    _thread_count(threads)  # a bad count fails here, not on the workers
    return series.map_partitions(_parse_partition, parser, threads, columns, prefix,
                                 meta=meta(series, columns=columns, prefix=prefix))
