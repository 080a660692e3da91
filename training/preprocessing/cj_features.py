"""Feature hashing of the Chinese/Japanese detector, bit for bit as the library computes it.

A feature is 64-bit FNV-1a over the little-endian bytes of (word count, tag, items...). Features
of a stretch: padded n-grams (n = 1..4), skip pairs at distance 2 and 3, a length feature and a
repetition feature.
"""

from __future__ import annotations

import numpy as np

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK64 = (1 << 64) - 1

PAD_START = 0x110000
PAD_END = 0x110001
TAG_NGRAM = 0x110002
TAG_SKIP2 = 0x110003
TAG_SKIP3 = 0x110004
TAG_LENGTH = 0x110005
TAG_REPEAT = 0x110006
LENGTH_BASE = 0x120000

DEFAULT_ORDER_MASK = 30
DEFAULT_FLAGS = 12


def fnv_words(words: list[int]) -> int:
    h = FNV_OFFSET
    for w in [len(words)] + list(words):
        for b in (w & 0xFFFFFFFF).to_bytes(4, "little"):
            h = ((h ^ b) * FNV_PRIME) & MASK64
    return h


def features(stretch: list[int], order_mask: int = DEFAULT_ORDER_MASK,
             flags: int = DEFAULT_FLAGS) -> list[int]:
    """Sorted, duplicate-free feature hashes of a stretch of code points."""
    n = len(stretch)
    out: list[int] = []
    padded = [PAD_START] + list(stretch) + [PAD_END]
    for order in range(1, 5):
        if order_mask & (1 << order) and n + 2 >= order:
            for i in range(n + 3 - order):
                out.append(fnv_words([TAG_NGRAM] + padded[i:i + order]))
    if flags & 4 and n > 2:
        for i in range(n - 2):
            out.append(fnv_words([TAG_SKIP2, stretch[i], stretch[i + 2]]))
    if flags & 8 and n > 3:
        for i in range(n - 3):
            out.append(fnv_words([TAG_SKIP3, stretch[i], stretch[i + 3]]))
    out.append(fnv_words([TAG_LENGTH, LENGTH_BASE + min(n, 12)]))
    if len(set(stretch)) < n:
        out.append(fnv_words([TAG_REPEAT]))
    return sorted(set(out))


def _fnv_columns(columns: np.ndarray) -> np.ndarray:
    """FNV-1a over rows of 32-bit words (rows x words, count word included), vectorised."""
    h = np.full(columns.shape[0], FNV_OFFSET, dtype=np.uint64)
    prime = np.uint64(FNV_PRIME)
    for col in range(columns.shape[1]):
        w = columns[:, col].astype(np.uint64)
        for shift in (0, 8, 16, 24):
            h ^= (w >> np.uint64(shift)) & np.uint64(0xFF)
            h *= prime
    return h


def batch_features(stretches: list[list[int]], order_mask: int = DEFAULT_ORDER_MASK,
                   flags: int = DEFAULT_FLAGS) -> tuple[np.ndarray, np.ndarray]:
    """Features of many stretches at once: (hashes, row) arrays, duplicates per row removed."""
    rows_parts: list[np.ndarray] = []
    hash_parts: list[np.ndarray] = []
    lengths = np.array([len(s) for s in stretches], dtype=np.int64)
    max_len = int(lengths.max(initial=0))
    pad = np.zeros((len(stretches), max_len + 2), dtype=np.int64)
    for r, s in enumerate(stretches):
        pad[r, 0] = PAD_START
        pad[r, 1:1 + len(s)] = s
        pad[r, 1 + len(s)] = PAD_END
    row_ids = np.arange(len(stretches))

    def add(rows: np.ndarray, words: np.ndarray) -> None:
        cols = np.concatenate([np.full((len(rows), 1), words.shape[1], dtype=np.int64), words],
                              axis=1)
        rows_parts.append(rows)
        hash_parts.append(_fnv_columns(cols))

    for order in range(1, 5):
        if not order_mask & (1 << order):
            continue
        for i in range(max_len + 3 - order):
            rows = row_ids[lengths + 2 >= i + order]
            if len(rows) == 0:
                continue
            words = np.concatenate([np.full((len(rows), 1), TAG_NGRAM, dtype=np.int64),
                                    pad[rows, i:i + order]], axis=1)
            add(rows, words)
    for flag, dist, tag in ((4, 2, TAG_SKIP2), (8, 3, TAG_SKIP3)):
        if not flags & flag:
            continue
        for i in range(max_len - dist):
            rows = row_ids[lengths > i + dist]
            if len(rows) == 0:
                continue
            words = np.stack([np.full(len(rows), tag, dtype=np.int64), pad[rows, 1 + i],
                              pad[rows, 1 + i + dist]], axis=1)
            add(rows, words)
    words = np.stack([np.full(len(stretches), TAG_LENGTH, dtype=np.int64),
                      LENGTH_BASE + np.minimum(lengths, 12)], axis=1)
    add(row_ids, words)
    repeated = np.array([len(set(s)) < len(s) for s in stretches], dtype=bool)
    if repeated.any():
        rows = row_ids[repeated]
        add(rows, np.full((len(rows), 1), TAG_REPEAT, dtype=np.int64))
    rows = np.concatenate(rows_parts)
    hashes = np.concatenate(hash_parts)
    order = np.lexsort((hashes, rows))
    rows, hashes = rows[order], hashes[order]
    keep = np.ones(len(rows), dtype=bool)
    keep[1:] = (rows[1:] != rows[:-1]) | (hashes[1:] != hashes[:-1])
    return hashes[keep], rows[keep]


def buckets_of(hashes: np.ndarray, bucket_count: int) -> np.ndarray:
    return (hashes & np.uint64(0xFFFFFFFF) & np.uint64(bucket_count - 1)).astype(np.int64)
