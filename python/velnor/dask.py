"""Parsing a dask Series of names on a cluster.

Each partition is parsed where it lives, by the worker process that holds it:
the parser travels to the workers as a reference to its model directory, and
each worker process loads those models once and shares them between its
threads. The output schema is declared up front, so building the graph
parses nothing.
"""
from __future__ import annotations

from typing import Optional

import dask.dataframe as dd
import pandas as pd

from . import Parser
from . import pandas as vpd


def _parse_partition(part: pd.Series, parser: Parser) -> pd.DataFrame:
    # Dask runs one partition per worker thread; the parser's pool gives each
    # thread its own C++ parser over the process's one network.
    return vpd.parse_column(part, threads=1, parser=parser)


def meta(series: dd.Series) -> pd.DataFrame:
    """The empty frame describing parse_column's output for `series`."""
    return vpd.empty_frame(index=series._meta.index[:0])


def parse_column(series: dd.Series, parser: Optional[Parser] = None,
                 model_dir: Optional[str] = None) -> dd.DataFrame:
    """Parses every name of a dask Series into a dask DataFrame (same index).

    parser: the Parser to ship (default: Parser(model_dir)).
    """
    if parser is None:
        parser = Parser(model_dir)
    return series.map_partitions(_parse_partition, parser, meta=meta(series))
