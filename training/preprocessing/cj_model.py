"""Trains the hashed linear Chinese/Japanese model on Han-only strings.

Japanese strings: EDICT and mecab-ipadic words, KANJIDIC kanji and Japanese titles, each with
its kana (and everything else that is not Han) cut out. Chinese strings: CC-CEDICT words in
simplified and traditional spelling and Chinese titles, reduced to their Han characters the
same way. Strings found in both languages are dropped. Longer stretches are added by joining
random words of one language, since a name's Han characters are judged together.
"""

from __future__ import annotations

import random
import zlib
from dataclasses import dataclass

import numpy as np

from . import cj_features, romanize, sources

LENGTH_BANDS = ((1, 1), (2, 2), (3, 3), (4, 4), (5, 6), (7, 9), (10, 10_000))


def han_only(text: str) -> str:
    return "".join(c for c in text if romanize.is_han(c))


@dataclass
class Corpus:
    strings: list[str]
    labels: np.ndarray   # 1 = Japanese
    origin: list[str]
    shared_dropped: int


def build_corpus(seed: int = 11, joined_per_language: int = 120_000) -> Corpus:
    ja: dict[str, str] = {}
    zh: dict[str, str] = {}

    def put(target: dict[str, str], text: str, origin: str) -> None:
        s = han_only(text)
        if s and len(s) <= 40:
            target.setdefault(s, origin)

    for ch in sources.kanjidic():
        put(ja, ch, "kanjidic")
    for w, _, _ in sources.edict_words():
        put(ja, w, "edict")
    for surface, _, _ in sources.ipadic_words():
        put(ja, surface, "ipadic")
    for trad, simp, _ in sources.cedict_entries():
        put(zh, simp, "cedict")
        put(zh, trad, "cedict")
    ja_titles, zh_titles = sources.bangumi_titles()
    for t in ja_titles:
        put(ja, t, "titles")
    for t in zh_titles:
        put(zh, t, "titles")

    # joined stretches draw on all words of a language, shared ones included, as names do
    pools = {id(t): sorted(s for s, o in t.items() if o != "titles" and len(s) >= 2)
             for t in (ja, zh)}
    # A stretch that both languages write alike says nothing about the language: dropped.
    both = set(ja) & set(zh)
    for s in both:
        del ja[s]
        del zh[s]

    rng = random.Random(seed)
    for target, other in ((ja, zh), (zh, ja)):
        words = pools[id(target)]
        for _ in range(joined_per_language):
            s = "".join(rng.choice(words) for _ in range(rng.randint(2, 4)))
            if s not in other and s not in target:
                target[s] = "joined"

    strings = sorted(ja) + sorted(zh)
    labels = np.array([1] * len(ja) + [0] * len(zh), dtype=np.float32)
    origin = [ja[s] for s in sorted(ja)] + [zh[s] for s in sorted(zh)]
    return Corpus(strings, labels, origin, len(both))


def held_out(s: str) -> bool:
    return zlib.crc32(s.encode()) % 10 == 0


def bucket_matrix(strings: list[str], buckets: int) -> tuple[np.ndarray, np.ndarray]:
    """Unique bucket numbers per string as (flat indices, offsets)."""
    flat_parts, counts = [], []
    step = 50_000
    for start in range(0, len(strings), step):
        chunk = [[ord(c) for c in s] for s in strings[start:start + step]]
        hashes, rows = cj_features.batch_features(chunk)
        b = cj_features.buckets_of(hashes, buckets)
        key = rows.astype(np.int64) * buckets + b
        key = np.unique(key)
        rows_u, b_u = key // buckets, key % buckets
        flat_parts.append(b_u)
        counts.append(np.bincount(rows_u, minlength=len(chunk)))
    flat = np.concatenate(flat_parts)
    offsets = np.concatenate([[0], np.cumsum(np.concatenate(counts))])
    return flat, offsets


@dataclass
class TrainedModel:
    weights: np.ndarray     # quantised
    scale: float
    threshold: int
    bits: int
    buckets: int


TITLE_WEIGHT = 5.0


def train(corpus: Corpus, buckets: int = 1 << 20, bits: int = 8, epochs: int = 6,
          seed: int = 11, log=print) -> tuple[TrainedModel, dict]:
    """Logistic regression over the buckets a string hits (each bucket once, as the library
    scores), classes weighted equally and titles weighted up, then weights quantised to bits
    with the clipping scale that fits the training strings best."""
    import torch

    torch.manual_seed(seed)
    torch.set_num_threads(1)
    torch.use_deterministic_algorithms(True)
    test_mask = np.array([held_out(s) for s in corpus.strings])
    flat, offsets = bucket_matrix(corpus.strings, buckets)
    counts = np.diff(offsets)
    row_of = np.repeat(np.arange(len(corpus.strings)), counts)

    train_rows = np.nonzero(~test_mask)[0]
    y = torch.tensor(corpus.labels)
    n_ja = float(corpus.labels[train_rows].sum())
    n_zh = float(len(train_rows) - n_ja)
    class_w = torch.where(y > 0.5, torch.tensor(0.5 / n_ja), torch.tensor(0.5 / n_zh))
    class_w = class_w * len(train_rows)
    is_title = torch.tensor(np.array([o == "titles" for o in corpus.origin]))
    class_w = torch.where(is_title, class_w * TITLE_WEIGHT, class_w)

    emb = torch.nn.EmbeddingBag(buckets, 1, mode="sum")
    torch.nn.init.zeros_(emb.weight)
    opt = torch.optim.Adam(emb.parameters(), lr=0.02)
    batch = 2048
    gen = np.random.default_rng(seed)
    l2 = 1e-7
    for epoch in range(epochs):
        perm = gen.permutation(train_rows)
        total = 0.0
        for start in range(0, len(perm), batch):
            rows = np.sort(perm[start:start + batch])
            idx = np.concatenate([flat[offsets[r]:offsets[r + 1]] for r in rows])
            offs = np.concatenate([[0], np.cumsum(counts[rows])[:-1]])
            logits = emb(torch.tensor(idx), torch.tensor(offs)).squeeze(1)
            rt = torch.tensor(rows)
            loss = torch.nn.functional.binary_cross_entropy_with_logits(
                logits, y[rt], weight=class_w[rt])
            loss = loss + l2 * emb.weight.pow(2).sum()
            opt.zero_grad()
            loss.backward()
            opt.step()
            total += float(loss) * len(rows)
        for g in opt.param_groups:
            g["lr"] *= 0.6
        log(f"epoch {epoch}: loss {total / len(perm):.4f}")

    w = emb.weight.detach().numpy()[:, 0].astype(np.float64)
    limit = (1 << (bits - 1)) - 1
    best = None
    for pct in (99.0, 99.5, 99.9, 99.97, 100.0):
        top = np.percentile(np.abs(w[w != 0]), pct) if np.any(w) else 1.0
        scale = float(np.float32(top / limit))
        q = np.clip(np.rint(w / scale), -limit - 1, limit).astype(np.int64)
        sums = np.bincount(row_of, weights=q[flat], minlength=len(corpus.strings))
        acc = float(np.mean((sums[~test_mask] >= 0) == (corpus.labels[~test_mask] > 0.5)))
        if best is None or acc > best[0]:
            best = (acc, scale, q, sums)
    _, scale, q, sums = best
    model = TrainedModel(q, scale, 0, bits, buckets)
    report = evaluate(corpus, sums, test_mask)
    return model, report


def evaluate(corpus: Corpus, sums: np.ndarray, test_mask: np.ndarray) -> dict:
    """Held-out accuracy by stretch length, overall and for titles alone."""
    pred = sums >= 0
    truth = corpus.labels > 0.5
    lengths = np.array([len(s) for s in corpus.strings])
    origin = np.array(corpus.origin)
    out: dict = {"shared_dropped": corpus.shared_dropped,
                 "train_strings": int((~test_mask).sum()), "test_strings": int(test_mask.sum())}
    for name, mask in (("all", test_mask), ("titles", test_mask & (origin == "titles")),
                       ("dictionary", test_mask & np.isin(origin, ["kanjidic", "edict", "ipadic",
                                                                   "cedict"]))):
        rows = []
        for lo, hi in LENGTH_BANDS:
            m = mask & (lengths >= lo) & (lengths <= hi)
            if m.sum():
                rows.append((f"{lo}" if lo == hi else f"{lo}-{hi}" if hi < 10_000 else f"{lo}+",
                             int(m.sum()), float(np.mean(pred[m] == truth[m]))))
        total = float(np.mean(pred[mask] == truth[mask])) if mask.sum() else 0.0
        out[name] = {"accuracy": total, "count": int(mask.sum()), "by_length": rows}
    return out
