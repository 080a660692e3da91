"""Encoded training arrays (written by velnor-encode-corpus) and padded batches.

A directory holds header.json and one flat little-endian array per field; the
arrays are memory-mapped, so a corpus of any size costs only what a batch reads.
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass
from typing import Iterator, List, Sequence

import numpy as np
import torch

UNKNOWN_CLASS = 255


class EncodedCorpus:
    def __init__(self, directory: str):
        self.directory = directory
        with open(os.path.join(directory, "header.json"), encoding="utf-8") as f:
            self.header = json.load(f)
        self.arrays = {}
        for name, kind in self.header["arrays"].items():
            path = os.path.join(directory, name)
            dtype = np.dtype("<" + kind)
            if os.path.getsize(path) == 0:
                self.arrays[name] = np.zeros(0, dtype)
            else:
                self.arrays[name] = np.memmap(path, dtype=dtype, mode="r")
        self.count = int(self.header["names"])
        self.position_offsets = np.asarray(self.arrays["position_offsets"])
        self.token_offsets = np.asarray(self.arrays["token_offsets"])
        self.globals = np.asarray(self.arrays["globals"]).reshape(self.count, -1)
        self.span_types: List[str] = list(self.header["span_types"])
        self.global_fields = [(f["name"], tuple(f["classes"])) for f in self.header["global_fields"]]

    def __len__(self) -> int:
        return self.count

    def positions(self, i: int) -> int:
        return int(self.position_offsets[i + 1] - self.position_offsets[i])

    def tokens(self, i: int) -> int:
        return int(self.token_offsets[i + 1] - self.token_offsets[i])

    def lengths(self) -> np.ndarray:
        return np.diff(self.position_offsets)


@dataclass
class Batch:
    characters: torch.Tensor  # [B, N] long
    scripts: torch.Tensor
    cases: torch.Tensor
    token_of_character: torch.Tensor  # [B, N], index within the name, >= max(T, 1) for none
    position_mask: torch.Tensor  # [B, N] bool
    token_starts: torch.Tensor  # [B, T]
    token_counts: torch.Tensor  # [B]
    split: torch.Tensor  # [B, T] long
    type: torch.Tensor  # [B, T] long
    token_mask: torch.Tensor  # [B, T] bool
    globals: torch.Tensor  # [B, fields] long, -100 for unknown
    names: np.ndarray  # corpus indices
    members: torch.Tensor  # [B, max(T, 1), L]: positions pooled into each token row, N for none


def make_batch(corpus: EncodedCorpus, indices: Sequence[int]) -> Batch:
    a = corpus.arrays
    po, to = corpus.position_offsets, corpus.token_offsets
    b = len(indices)
    n = max(1, max(int(po[i + 1] - po[i]) for i in indices))
    t = max(1, max(int(to[i + 1] - to[i]) for i in indices))
    chars = np.zeros((b, n), np.int64)
    scripts = np.zeros((b, n), np.int64)
    cases = np.zeros((b, n), np.int64)
    owner = np.full((b, n), t, np.int64)
    pmask = np.zeros((b, n), bool)
    starts = np.zeros((b, t), np.int64)
    split = np.zeros((b, t), np.int64)
    types = np.zeros((b, t), np.int64)
    tmask = np.zeros((b, t), bool)
    counts = np.zeros(b, np.int64)
    member_lists = []
    for row, i in enumerate(indices):
        p0, p1 = int(po[i]), int(po[i + 1])
        t0, t1 = int(to[i]), int(to[i + 1])
        m, k = p1 - p0, t1 - t0
        chars[row, :m] = a["characters"][p0:p1]
        scripts[row, :m] = a["scripts"][p0:p1]
        cases[row, :m] = a["cases"][p0:p1]
        owner[row, :m] = a["token_of_character"][p0:p1]
        pmask[row, :m] = True
        starts[row, :k] = a["token_starts"][t0:t1]
        split[row, :k] = a["split"][t0:t1]
        types[row, :k] = a["type"][t0:t1]
        tmask[row, :k] = True
        counts[row] = k
        # Pooling rows read the positions whose token index is below max(k, 1),
        # as the network does; other positions feed no row.
        o = owner[row, :m]
        keep = np.nonzero((o >= 0) & (o < max(k, 1)))[0]
        member_lists.append((o[keep], keep))
    width = 1
    for o, _ in member_lists:
        if len(o):
            width = max(width, int(np.bincount(o).max()))
    members = np.full((b, t, width), n, np.int64)
    for row, (o, positions) in enumerate(member_lists):
        if len(o) == 0:
            continue
        order = np.argsort(o, kind="stable")
        o, positions = o[order], positions[order]
        first = np.searchsorted(o, o, side="left")
        members[row, o, np.arange(len(o)) - first] = positions
    g = corpus.globals[np.asarray(indices)].astype(np.int64)
    g[g == UNKNOWN_CLASS] = -100
    as_t = torch.from_numpy
    return Batch(as_t(chars), as_t(scripts), as_t(cases), as_t(owner), as_t(pmask), as_t(starts),
                 as_t(counts), as_t(split), as_t(types), as_t(tmask), as_t(g),
                 np.asarray(indices), as_t(members))


def length_batches(corpus: EncodedCorpus, batch_size: int, rng: np.random.Generator,
                   pool: int = 64) -> List[np.ndarray]:
    """One epoch of batches: shuffled, then sorted by length within pools of
    `pool` batches so that padding stays small, then the batches shuffled."""
    order = rng.permutation(len(corpus))
    lengths = corpus.lengths()
    batches = []
    step = batch_size * pool
    for s in range(0, len(order), step):
        chunk = order[s:s + step]
        chunk = chunk[np.argsort(lengths[chunk], kind="stable")]
        for q in range(0, len(chunk), batch_size):
            batches.append(chunk[q:q + batch_size])
    rng.shuffle(batches)
    return batches


def ordered_batches(corpus: EncodedCorpus, batch_size: int) -> Iterator[np.ndarray]:
    order = np.argsort(corpus.lengths(), kind="stable")
    for s in range(0, len(order), batch_size):
        yield order[s:s + batch_size]
