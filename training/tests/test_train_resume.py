"""An interrupted run resumed from its checkpoint ends with the same weights as an uninterrupted one."""

import json
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import train  # noqa: E402
from test_train_forward import FIELDS, SPAN_TYPES, FakeCorpus  # noqa: E402

KINDS = {"characters": "u1", "scripts": "u1", "cases": "u1", "token_of_character": "i4",
         "position_offsets": "i8", "token_starts": "i4", "split": "u1", "type": "u1",
         "token_offsets": "i8", "globals": "u1", "source_line": "i4"}


def write_corpus(directory, seed):
    fake = FakeCorpus(np.random.default_rng(seed))
    arrays = dict(fake.arrays, position_offsets=fake.position_offsets,
                  token_offsets=fake.token_offsets, globals=fake.globals.reshape(-1),
                  source_line=np.arange(fake.count))
    os.makedirs(directory)
    for name, kind in KINDS.items():
        np.asarray(arrays[name]).astype("<" + kind).tofile(os.path.join(directory, name))
    header = {"names": fake.count, "arrays": KINDS, "span_types": list(SPAN_TYPES),
              "global_fields": [{"name": n, "classes": list(c)} for n, c in FIELDS]}
    with open(os.path.join(directory, "header.json"), "w") as f:
        json.dump(header, f)


def test_resumed_run_equals_uninterrupted_run(tmp_path):
    data = str(tmp_path / "data")
    write_corpus(data, 1)
    common = ["--train", data, "--valid", data, "--steps", "8", "--batch", "2", "--warmup", "2",
              "--conv-channels", "8", "--conv-kernels", "3", "--conv-dilations", "1",
              "--token-width", "8", "--token-heads", "2", "--token-layers", "1",
              "--feed-forward", "8", "--split-hidden", "4", "--global-trunk", "4",
              "--threads", "1", "--no-progress", "--checkpoint-every", "100"]
    straight, resumed = str(tmp_path / "straight"), str(tmp_path / "resumed")
    assert train.main(common + ["--out", straight]) == 0
    assert train.main(common + ["--out", resumed, "--stop-after", "3"]) == 0
    assert not os.path.exists(os.path.join(resumed, "model.pt"))
    assert train.main(common + ["--out", resumed]) == 0
    a = torch.load(os.path.join(straight, "model.pt"))["state_dict"]
    b = torch.load(os.path.join(resumed, "model.pt"))["state_dict"]
    for key in a:
        assert torch.equal(a[key], b[key]), key
    with open(os.path.join(straight, "segmenter.bin"), "rb") as f1, \
            open(os.path.join(resumed, "segmenter.bin"), "rb") as f2:
        assert f1.read() == f2.read()
