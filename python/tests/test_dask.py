from __future__ import annotations

import pandas as pd
import pytest

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")

import velnor
import velnor.dask as vdd
import velnor.pandas as vpd

from sample_names import synthetic_names

# Debian's tornado warns about its own event loop handling under distributed.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       dashboard_address=None, silence_logs=40)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def test_dask_column_equals_one_process_in_order(client, parser):
    names = synthetic_names(20_000, seed=5)
    series = pd.Series(names, index=pd.RangeIndex(100_000, 120_000), name="name")
    column = dd.from_pandas(series, npartitions=8)
    lazy = vdd.parse_column(column, parser=parser)
    assert lazy.npartitions == 8
    result = lazy.compute()

    expected = vpd.frame(parser.parse_many(names, threads=1), index=series.index)
    pd.testing.assert_frame_equal(result, expected)
    assert lazy.dtypes.equals(result.dtypes)  # the declared schema is the real one

    # Both workers took part, and each built its network once for all its partitions.
    loads = client.run(velnor.network_loads)
    assert len(loads) == 2
    assert all(n == 1 for n in loads.values()), loads


def test_dask_columns_and_prefix_match_pandas(client, parser):
    series = pd.Series(synthetic_names(300, seed=6), name="name")
    lazy = vdd.parse_column(dd.from_pandas(series, npartitions=3), parser,
                            columns=["title", "season", "source"], prefix="parsed_")
    assert list(lazy.columns) == ["parsed_title", "parsed_season", "parsed_source"]
    expected = vpd.parse_column(series, parser, columns=["title", "season", "source"],
                                prefix="parsed_")
    pd.testing.assert_frame_equal(lazy.compute(), expected)
