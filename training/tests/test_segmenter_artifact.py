"""The artifact reader gives back the network the C++ library runs: the shipped
segmenter read into the PyTorch module predicts what velnor-encode's float
network predicts for the same encodings, and a module written and read back
is unchanged."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, ".."))

from export_segmenter_weights import artifact_bytes, dequantised_state  # noqa: E402
from segmenter_artifact import config_of, load_artifact, read_entries  # noqa: E402
from train import make_config, SegmenterModel  # noqa: E402

MODELS = os.path.join(ROOT, "models")
BUILD = os.environ.get("VELNOR_BUILD_DIR", os.path.join(ROOT, "build", "release"))
ENCODE = os.path.join(BUILD if os.path.isabs(BUILD) else os.path.join(ROOT, BUILD),
                      "tools", "velnor-encode")

# Scripts, lengths and shapes the shipped network sees: one token, a long
# name, Japanese, a path, a name that is mostly separators.
NAMES = [
    "Alien.1979.German.DL.1080p.BluRay.x264-GRP",
    "Show.Name.S01E02.Episode.Title.720p.WEB-DL.DDP5.1.H.264-NTb",
    "[SubGroup] 進撃の巨人 The Final Season - 28 (1080p) [ABCD1234].mkv",
    "Movies/Some Film (2004)/Some.Film.2004.2160p.UHD.BluRay.REMUX.HDR.HEVC.Atmos-G.mkv",
    "x",
    "..__--  Title  --__..",
]


@pytest.mark.skipif(not os.path.exists(ENCODE), reason="velnor-encode is not built")
def test_shipped_artifact_predicts_what_the_library_float_network_predicts():
    out = subprocess.run([ENCODE, "--models", MODELS, "--precision", "float32", "--lines"],
                         input="\n".join(NAMES) + "\n", capture_output=True, text=True,
                         check=True)
    results = json.loads(out.stdout)["results"]
    assert len(results) == len(NAMES)
    model = load_artifact(os.path.join(MODELS, "segmenter.bin"))
    compared = 0
    for name, result in zip(NAMES, results):
        if result.get("rejected"):
            continue
        want = result["prediction"]
        got = model.predict(result["encoding"])
        assert len(got["split"]) == len(want["split"]), name
        for key in ("split", "types"):
            np.testing.assert_allclose(np.asarray(got[key], np.float64).reshape(-1),
                                       np.asarray(want[key], np.float64).reshape(-1),
                                       atol=2e-4, err_msg=f"{key} of {name!r}")
        for g, w in zip(got["globals"], want["globals"]):
            np.testing.assert_allclose(g, w, atol=2e-4, err_msg=f"globals of {name!r}")
        compared += 1
    assert compared >= len(NAMES) - 1


def test_written_and_read_back_module_is_the_dequantised_module():
    torch.manual_seed(4)
    fields = (("content_kind", ("movie", "series")), ("adult", ("false", "true")))
    config = make_config(("O", "MAIN", "year"), fields, conv_channels=(8, 12), conv_kernels=(3, 5),
                         conv_dilations=(1, 3), token_width=16, token_heads=2, token_layers=2,
                         feed_forward=24, position_rows=9, split_hidden=7, global_trunk=5)
    model = SegmenterModel(config).eval()
    for int8 in (False, True):
        entries = read_entries(artifact_bytes(model, int8=int8))
        read = config_of(entries)
        for key in ("conv_channels", "conv_kernels", "conv_dilations", "token_width", "token_heads",
                    "token_layers", "feed_forward", "position_rows", "split_hidden",
                    "global_trunk", "span_types", "global_fields"):
            assert getattr(read, key) == getattr(config, key), key
    import tempfile

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "segmenter.bin")
        with open(path, "wb") as f:
            f.write(artifact_bytes(model, int8=True))
        back = load_artifact(path).state_dict()
    for name, value in dequantised_state(model).items():
        torch.testing.assert_close(back[name], value, rtol=0, atol=0, msg=name)


@pytest.mark.parametrize("damage", ["magic", "version", "truncated", "table"])
def test_damaged_artifact_is_refused(damage):
    torch.manual_seed(4)
    config = make_config(("O", "MAIN"), (("content_kind", ("movie", "series")),),
                         conv_channels=(8,), conv_kernels=(3,), conv_dilations=(1,),
                         token_width=8, token_heads=2, token_layers=1, feed_forward=8)
    data = bytearray(artifact_bytes(SegmenterModel(config), int8=True))
    if damage == "magic":
        data[0] ^= 1
    elif damage == "version":
        data[8] += 1
    elif damage == "truncated":
        data = data[:len(data) - 40]
    else:
        data = data[:40]
    with pytest.raises(ValueError):
        read_entries(bytes(data))
