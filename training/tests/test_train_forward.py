"""The padded batch forward used for training equals the module run on each name alone."""

import os
import sys

import numpy as np
import pytest
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

from dataset import Batch, make_batch  # noqa: E402
from train import batched_forward, make_config, SegmenterModel  # noqa: E402

SPAN_TYPES = ("O", "MAIN", "year", "codec")
FIELDS = (("content_kind", ("movie", "series")), ("adult", ("false", "true")))


class FakeCorpus:
    """Names of very different lengths, including one without tokens."""

    def __init__(self, rng):
        self.arrays = {k: [] for k in ("characters", "scripts", "cases", "token_of_character",
                                       "token_starts", "split", "type")}
        po, to, glob = [0], [0], []
        for positions, tokens in ((7, 2), (40, 9), (2, 0), (19, 5), (70, 66)):
            chars = rng.integers(1, 141, positions)
            self.arrays["characters"] += list(chars)
            self.arrays["scripts"] += list(rng.integers(1, 19, positions))
            self.arrays["cases"] += list(rng.integers(1, 4, positions))
            if tokens == 0:
                owner = [1] * positions
                starts = []
            else:
                # Tokens over consecutive positions; the last ones belong to none.
                cuts = np.sort(rng.choice(np.arange(1, positions - 1), tokens - 1, replace=False)) \
                    if tokens > 1 else np.array([], int)
                bounds = [1] + list(cuts) + [positions - 1]
                owner = [tokens] * positions
                starts = []
                for k in range(tokens):
                    starts.append(bounds[k])
                    for p in range(bounds[k], bounds[k + 1]):
                        owner[p] = k
            self.arrays["token_of_character"] += owner
            self.arrays["token_starts"] += starts
            self.arrays["split"] += list(rng.integers(0, 2, tokens))
            self.arrays["type"] += list(rng.integers(0, len(SPAN_TYPES), tokens))
            po.append(po[-1] + positions)
            to.append(to[-1] + tokens)
            glob.append(rng.integers(0, 2, len(FIELDS)))
        self.arrays = {k: np.asarray(v) for k, v in self.arrays.items()}
        self.position_offsets = np.asarray(po)
        self.token_offsets = np.asarray(to)
        self.globals = np.asarray(glob)
        self.count = len(po) - 1


def single_name_batch(batch: Batch, row: int):
    n = int(batch.position_mask[row].sum())
    t = int(batch.token_counts[row])
    return (batch.characters[row:row + 1, :n], batch.scripts[row:row + 1, :n],
            batch.cases[row:row + 1, :n], batch.token_of_character[row:row + 1, :n],
            batch.token_starts[row:row + 1, :t])


@pytest.mark.parametrize("position_rows", [64, 4])
def test_batched_forward_equals_module_on_each_name(position_rows):
    torch.manual_seed(3)
    config = make_config(SPAN_TYPES, FIELDS, conv_channels=(16, 16), conv_kernels=(3, 5),
                         conv_dilations=(1, 3), token_width=16, token_heads=2, token_layers=2,
                         feed_forward=24, position_rows=position_rows, split_hidden=8,
                         global_trunk=8)
    model = SegmenterModel(config).eval()
    corpus = FakeCorpus(np.random.default_rng(5))
    batch = make_batch(corpus, list(range(corpus.count)))
    with torch.no_grad():
        together = batched_forward(model, batch)
        for row in range(corpus.count):
            chars, scripts, cases, owner, starts = single_name_batch(batch, row)
            alone = model(chars, scripts, cases, owner, starts)
            t = starts.shape[1]
            for key in ("split", "types"):
                assert torch.allclose(together[key][row, :t], alone[key][0], atol=1e-5), key
            for name, _ in FIELDS:
                key = "global." + name
                assert torch.allclose(together[key][row], alone[key][0], atol=1e-5), key


def test_padding_does_not_change_gradients_of_a_name():
    torch.manual_seed(4)
    config = make_config(SPAN_TYPES, FIELDS, conv_channels=(8,), conv_kernels=(3,),
                         conv_dilations=(2,), token_width=8, token_heads=2, token_layers=1,
                         feed_forward=8, position_rows=8, split_hidden=4, global_trunk=4,
                         dropout=0.0)
    model = SegmenterModel(config).train()
    corpus = FakeCorpus(np.random.default_rng(6))

    def grads(indices):
        model.zero_grad()
        out = batched_forward(model, make_batch(corpus, indices))
        t = corpus.token_offsets[1] - corpus.token_offsets[0]
        (out["types"][0, :t].sum() + out["global.adult"][0].sum()).backward()
        return [p.grad.clone() if p.grad is not None else torch.zeros_like(p)
                for p in model.parameters()]

    for a, b in zip(grads([0]), grads([0, 1, 4])):
        assert torch.allclose(a, b, atol=1e-5)
