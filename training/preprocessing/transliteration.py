"""Builds the word tries of the contextual transliterators.

Chinese words come from CC-CEDICT with one pinyin syllable per character. Japanese words come
from EDICT and mecab-ipadic; their kana reading is split over the characters by aligning it with
each kanji's KANJIDIC readings, and words that do not align are dropped and counted.
"""

from __future__ import annotations

from collections import Counter
from dataclasses import dataclass, field

from . import romanize, sources

MAX_WORD = 12


@dataclass
class BuildStats:
    counts: Counter = field(default_factory=Counter)

    def add(self, key: str, n: int = 1) -> None:
        self.counts[key] += n


def greedy_words(texts: list[str], words: dict[str, list[str]], route) -> Counter:
    """How often each word is taken by the greedy longest-match walk over the runs of texts
    whose characters satisfy route (the walk the library performs)."""
    trie: dict = {}
    for w in words:
        node = trie
        for c in w:
            node = node.setdefault(c, {})
        node[None] = w
    used: Counter = Counter()
    for text in texts:
        run: list[str] = []
        for c in text + "\0":
            if c != "\0" and route(c):
                run.append(c)
                continue
            i = 0
            while i < len(run):
                node, best = trie, None
                for j in range(i, min(i + MAX_WORD, len(run))):
                    node = node.get(run[j])
                    if node is None:
                        break
                    if None in node:
                        best = node[None]
                if best is None:
                    i += 1
                else:
                    used[best] += 1
                    i += len(best)
            run = []
    return used


def select_within_budget(ordered: list[str], words: dict[str, list[str]],
                         budget: int) -> dict[str, list[str]]:
    """Takes words in the given order while the trie file stays within budget bytes."""
    size = 32 + 10  # header and root
    trie: dict = {}
    bags: set[str] = set()
    chosen: dict[str, list[str]] = {}
    for w in ordered:
        node, new_nodes = trie, 0
        for c in w:
            if c not in node:
                new_nodes += 1
            node = node.get(c) or {}
        new_bags = {r for r in words[w] if r not in bags}
        cost = 18 * new_nodes + 6 + 4 * len(w) + sum(6 + len(r) for r in new_bags)
        if size + cost > budget:
            continue
        size += cost
        bags |= new_bags
        node = trie
        for c in w:
            node = node.setdefault(c, {})
        chosen[w] = words[w]
    return chosen


# --- Chinese ----------------------------------------------------------------------------------


def chinese_candidates(stats: BuildStats) -> dict[str, list[str]]:
    """Words of 2 to 12 Han characters (simplified and traditional) with each character's
    pinyin; common words (lower-case pinyin) win over proper nouns of the same spelling."""
    candidates: dict[str, tuple[int, list[str]]] = {}
    for trad, simp, pinyin in sources.cedict_entries():
        syllables = pinyin.split()
        if not (len(trad) == len(simp) == len(syllables)):
            stats.add("chinese_syllable_mismatch")
            continue
        if not all(romanize.is_han(c) for c in trad + simp):
            stats.add("chinese_not_han")
            continue
        letters = [romanize.plain_pinyin(s) for s in syllables]
        if any(r is None or len(r) > 12 for r in letters):
            stats.add("chinese_bad_pinyin")
            continue
        if len(syllables) < 2 or len(syllables) > MAX_WORD:
            continue
        rank = 0 if syllables[0][:1].islower() else 1
        for text in dict.fromkeys((simp, trad)):
            old = candidates.get(text)
            if old is None or rank < old[0]:
                candidates[text] = (rank, letters)
    return {t: letters for t, (_, letters) in candidates.items()}


def _prioritise(candidates: dict[str, list[str]], defaults, titles: list[str], route,
                extra_tiers, stats: BuildStats, prefix: str) -> list[str]:
    """Orders candidate words by use: words that change a reading and that the walk takes in
    the titles, other words that change a reading, words taken in the titles that guard a
    character read differently elsewhere, then further tiers; redundant words are left out."""
    differs = {w for w, letters in candidates.items() if letters != defaults(w)}
    changed_chars = {c for w in differs for c, own, d in zip(w, candidates[w], defaults(w))
                     if own != d}
    guards = {w for w in candidates if w not in differs and any(c in changed_chars for c in w)}
    used = greedy_words(titles, candidates, route)
    stats.add(f"{prefix}_words_differing", len(differs))
    stats.add(f"{prefix}_words_guarding", len(guards))
    stats.add(f"{prefix}_words_redundant", len(candidates) - len(differs) - len(guards))
    stats.add(f"{prefix}_words_in_titles", len(used))
    keep = differs | guards
    order = list(candidates)
    tiers = [
        lambda w: w in differs and w in used,
        lambda w: w in guards and w in used,
        *[(lambda t: (lambda w: w in differs and t(w)))(t) for t in extra_tiers],
        lambda w: w in differs,
        lambda w: w in guards and len(w) == 2,
        lambda w: w in guards,
    ]
    placed: set[str] = set()
    ordered: list[str] = []
    for tier in tiers:
        for w in order:
            if w in keep and w not in placed and tier(w):
                placed.add(w)
                ordered.append(w)
    return ordered


def chinese_words(default: dict[int, str], stats: BuildStats, budget: int) -> dict[str, list[str]]:
    """The Chinese words to ship: those that change a character's reading against its default,
    and those that guard such a character, by priority until the budget is spent."""
    candidates = chinese_candidates(stats)
    _, zh_titles = sources.bangumi_titles()
    ordered = _prioritise(candidates, lambda w: [default.get(ord(c)) for c in w], zh_titles,
                          romanize.is_han, [], stats, "chinese")
    words = select_within_budget(ordered, candidates, budget)
    stats.add("chinese_words", len(words))
    return words


# --- Japanese ---------------------------------------------------------------------------------

_RENDAKU = {}
for _plain, _voiced in zip("かきくけこさしすせそたちつてとはひふへほ",
                           "がぎぐげござじずぜぞだぢづでどばびぶべぼ"):
    _RENDAKU.setdefault(_plain, []).append(_voiced)
for _plain, _semi in zip("はひふへほ", "ぱぴぷぺぽ"):
    _RENDAKU[_plain].append(_semi)
_RENDAKU["ち"].append("じ")
_RENDAKU["つ"].append("ず")
_GEMINATE = set("つちくき")
_SMALL_OR_MARK = set("ぁぃぅぇぉゃゅょゎっーゕゖ")
_KANA_VARIANTS = {"ヶ": ("か", "が", "こ"), "ケ": ("け", "か", "が", "こ"), "ヵ": ("か",),
                  "ゖ": ("か", "が", "こ"), "ゕ": ("か",), "ヴ": ("ゔ", "ぶ")}
_ITERATION_KANJI = "々"


def _variants(reading: str) -> list[str]:
    out = [reading]
    if reading[:1] in _RENDAKU:
        out += [v + reading[1:] for v in _RENDAKU[reading[0]]]
    for r in list(out):
        if len(r) >= 2 and r[-1] in _GEMINATE:
            out.append(r[:-1] + "っ")
    return out


def kanji_readings(kanji: dict[str, sources.Kanji]) -> dict[str, list[str]]:
    """Hiragana readings each kanji may take inside a word, most likely first."""
    out: dict[str, list[str]] = {}
    for ch, entry in kanji.items():
        base: list[str] = []
        for r in entry.on:
            base.append(romanize.to_hiragana(r.replace("-", "")))
        for r in entry.kun:
            r = r.replace("-", "")
            base.append(r.split(".")[0])
            if "." in r:
                base.append(r.replace(".", ""))
        base += [r.replace("-", "") for r in entry.nanori]
        seen: dict[str, None] = {}
        for r in base:
            if r:
                for v in _variants(r):
                    seen.setdefault(v, None)
        out[ch] = list(seen)
    return out


def align(word: str, reading: str, readings: dict[str, list[str]]) -> list[str] | None:
    """Splits a hiragana reading over the characters of a word, or None.

    Kana in the word must read as themselves; each kanji takes one of its readings (with
    voicing and gemination variants), an iteration mark repeats the kanji before it, and one
    kanji per word, if anchored by other characters, may take any reading of 1 to 6 kana.
    """
    n, m = len(word), len(reading)
    memo: dict[tuple[int, int, bool, str], list[str] | None] = {}

    def options(i: int, prev: str) -> list[str] | None:
        c = word[i]
        if romanize.is_kana(c):
            h = romanize.to_hiragana(c)
            return list(_KANA_VARIANTS.get(c, ())) + [h] if c in _KANA_VARIANTS else [h]
        if c == _ITERATION_KANJI:
            return _variants(prev) if prev else []
        return readings.get(c)

    def go(i: int, j: int, free_used: bool, prev: str) -> list[str] | None:
        if i == n:
            return [] if j == m else None
        key = (i, j, free_used, prev)
        if key in memo:
            return memo[key]
        result = None
        opts = options(i, prev)
        for r in sorted(opts or [], key=len, reverse=True):
            if r and reading.startswith(r, j):
                rest = go(i + 1, j + len(r), free_used, r)
                if rest is not None:
                    result = [r] + rest
                    break
        if result is None and not free_used and romanize.is_han(word[i]) and n > 1:
            for length in range(1, min(6, m - j) + 1):
                seg = reading[j:j + length]
                if seg[0] in _SMALL_OR_MARK or seg[0] == "ん":
                    break
                if j + length < m and reading[j + length] in _SMALL_OR_MARK - {"っ", "ー"}:
                    continue
                rest = go(i + 1, j + length, True, seg)
                if rest is not None:
                    result = [seg] + rest
                    break
        memo[key] = result
        return result

    if not reading or m > 4 * n + 8:
        return None
    return go(0, 0, False, "")


def _letters_of(parts: list[str]) -> list[str] | None:
    joined = "".join(parts)
    per_kana = romanize.kana_letters(joined)
    if per_kana is None:
        return None
    out, pos = [], 0
    for p in parts:
        out.append("".join(per_kana[pos:pos + len(p)]))
        pos += len(p)
    return out


def _default_letters(word: str, han: dict[int, str], kana: dict[int, str]) -> list[str | None]:
    return [han.get(ord(c)) if romanize.is_han(c) else kana.get(ord(c)) for c in word]


def kana_pseudo_words() -> dict[str, list[str]]:
    """Short kana sequences whose letters depend on the neighbour: digraphs (きゃ), a small tsu
    before a kana (っか), and the marks with no letters of their own as one-character words."""
    table = romanize.kana_table()
    words: dict[str, list[str]] = {}
    bases = [chr(cp) for cp in sorted(table)
             if table[cp] and chr(cp) not in romanize.SMALL_Y | romanize.SMALL_VOWEL
             and len(table[cp]) >= 1]
    smalls = sorted(romanize.SMALL_Y | romanize.SMALL_VOWEL)
    units: list[str] = []
    for b in bases:
        units.append(b)
        for s in smalls:
            same_script = (ord(b) >= 0x30A0) == (ord(s) >= 0x30A0)
            if not same_script:
                continue
            letters = romanize.kana_letters(b + s)
            if letters is not None and letters[1] == "":
                words[b + s] = letters
                units.append(b + s)
    for sokuon in sorted(romanize.SOKUON):
        for u in units:
            if (ord(u[0]) >= 0x30A0) != (ord(sokuon) >= 0x30A0):
                continue
            letters = romanize.kana_letters(sokuon + u)
            if letters is not None and letters[0]:
                words[sokuon + u] = letters
    for mark in "・ー゛゜ゝゞヽヾっッ゠":
        words[mark] = [""]
    return words


def japanese_candidates(stats: BuildStats) -> tuple[dict[str, list[str]], set[str]]:
    """Aligned words of 2 to 12 Han and kana characters with at least one Han character, and
    the set of those EDICT marks as common."""
    readings = kanji_readings(sources.kanjidic())
    best: dict[str, tuple[int, int, str]] = {}
    for k, (surface, reading, cost) in enumerate(sources.ipadic_words()):
        old = best.get(surface)
        if old is None or cost < old[0]:
            best[surface] = (cost, k, romanize.to_hiragana(reading))
    # of a word's EDICT readings, take one marked common, else one IPADIC agrees with, else the
    # first
    edict = sources.edict_words()
    rank = {}
    for k, (w, r, common) in enumerate(edict):
        key = (not common, best.get(w, (0, 0, None))[2] != romanize.to_hiragana(r), k)
        if w not in rank or key < rank[w][0]:
            rank[w] = (key, r, common)
    pairs: list[tuple[str, str, str, bool]] = [(w, r, "edict", common)
                                               for w, (_, r, common) in rank.items()]
    pairs += [(s, r, "ipadic", False)
              for s, (_, _, r) in sorted(best.items(), key=lambda x: x[1][1])]
    candidates: dict[str, list[str]] = {}
    common: set[str] = set()
    for word, reading, origin, is_common in pairs:
        if word in candidates:
            continue
        if not (2 <= len(word) <= MAX_WORD):
            continue
        if not all(romanize.is_han(c) or romanize.is_kana(c) or c == _ITERATION_KANJI
                   for c in word):
            continue
        if not any(romanize.is_han(c) or c == _ITERATION_KANJI for c in word):
            continue
        hira = romanize.to_hiragana(reading)
        parts = align(word, hira, readings) if all(romanize.is_kana(c) for c in hira) else None
        letters = _letters_of(parts) if parts is not None else None
        if letters is None or any(len(x) > 12 for x in letters):
            stats.add(f"japanese_unaligned_{origin}")
            continue
        stats.add(f"japanese_aligned_{origin}")
        candidates[word] = letters
        if is_common:
            common.add(word)
    return candidates, common


def _japanese_route(c: str) -> bool:
    return romanize.is_han(c) or romanize.is_kana(c) or c == _ITERATION_KANJI


def japanese_words(han: dict[int, str], kana: dict[int, str], stats: BuildStats,
                   budget: int) -> dict[str, list[str]]:
    """The kana pseudo-words, then aligned words by priority (used in Japanese titles, marked
    common, the rest) until the budget is spent."""
    candidates, common = japanese_candidates(stats)
    pseudo = kana_pseudo_words()
    ja_titles, _ = sources.bangumi_titles()
    defaults = lambda w: _default_letters(w, han, kana)  # noqa: E731
    ordered = _prioritise(candidates, defaults, ja_titles, _japanese_route,
                          [lambda w: w in common, lambda w: len(w) <= 3], stats, "japanese")
    merged = dict(pseudo)
    merged.update(candidates)
    words = select_within_budget(list(pseudo) + ordered, merged, budget)
    stats.add("japanese_kana_sequences", len(pseudo))
    stats.add("japanese_words", len(words) - len(pseudo))
    return words
