"""Writers (and small readers, for checks) of the three preprocessing file formats.

All integers are little-endian and packed. The readers mirror the library's validation closely
enough to catch writer faults; the library's own loaders remain the authority.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field

import numpy as np

CHARACTER_MAP_MAGIC = b"RCTBL1\0\0"
CJ_MODEL_MAGIC = b"CJHSM1\0\0"
TRANSLITERATION_MAGIC = b"RCTXTR1\0"

TABLE_NAMES = ("han_generic", "han_japanese", "kana_japanese", "hangul", "cyrillic",
               "latin_modified")
LATIN_TABLE = "latin_modified"
MAX_LETTERS_5BIT = 12
MAX_LETTERS_7BIT = 8

# --- character map ----------------------------------------------------------------------------


def pack_letters(letters: str) -> int:
    """Packs a reading of letters a-z into the 5-bit form (code 1 is "a")."""
    if len(letters) > MAX_LETTERS_5BIT:
        raise ValueError(f"reading {letters!r} has more than {MAX_LETTERS_5BIT} letters")
    value = len(letters)
    for k, ch in enumerate(letters):
        if not "a" <= ch <= "z":
            raise ValueError(f"reading {letters!r} holds a non-letter")
        value |= (ord(ch) - ord("a") + 1) << (4 + 5 * k)
    return value


def pack_tokens(text: str) -> int:
    """Packs printable ASCII letters into the 7-bit form (token = code - 30, capitals kept)."""
    if len(text) > MAX_LETTERS_7BIT:
        raise ValueError(f"reading {text!r} has more than {MAX_LETTERS_7BIT} letters")
    value = len(text)
    for k, ch in enumerate(text):
        if not 0x20 <= ord(ch) <= 0x7E:
            raise ValueError(f"reading {text!r} holds a non-printable character")
        value |= (ord(ch) - 30) << (4 + 7 * k)
    return value


def unpack_value(value: int, seven_bit: bool) -> str:
    n = value & 0xF
    out = []
    for k in range(n):
        if seven_bit:
            out.append(chr(((value >> (4 + 7 * k)) & 0x7F) + 30))
        else:
            out.append(chr(((value >> (4 + 5 * k)) & 0x1F) - 1 + ord("a")))
    return "".join(out)


def write_character_map(tables: dict[str, dict[int, str]]) -> bytes:
    """Serialises the six reading tables (code point -> letters) in table-name order."""
    out = bytearray(CHARACTER_MAP_MAGIC)
    out += struct.pack("<II", 1, len(TABLE_NAMES))
    for name in TABLE_NAMES:
        entries = tables[name]
        pack = pack_tokens if name == LATIN_TABLE else pack_letters
        raw = name.encode()
        out += struct.pack("<B", len(raw)) + raw + struct.pack("<I", len(entries))
        for cp in sorted(entries):
            out += struct.pack("<IQ", cp, pack(entries[cp]))
    return bytes(out)


def read_character_map(data: bytes) -> dict[str, dict[int, str]]:
    if data[:8] != CHARACTER_MAP_MAGIC:
        raise ValueError("bad magic")
    version, count = struct.unpack_from("<II", data, 8)
    if version != 1:
        raise ValueError("bad version")
    pos = 16
    tables: dict[str, dict[int, str]] = {}
    for _ in range(count):
        n = data[pos]
        name = data[pos + 1:pos + 1 + n].decode()
        pos += 1 + n
        (entries,) = struct.unpack_from("<I", data, pos)
        pos += 4
        table: dict[int, str] = {}
        last = -1
        for _ in range(entries):
            cp, value = struct.unpack_from("<IQ", data, pos)
            pos += 12
            if cp < last:
                raise ValueError(f"table {name} is not sorted")
            last = cp
            table.setdefault(cp, unpack_value(value, name == LATIN_TABLE))
        tables.setdefault(name, table)
    return tables


# --- Chinese/Japanese linear model -------------------------------------------------------------


def pack_weights(weights: np.ndarray, bits: int) -> bytes:
    w = np.asarray(weights, dtype=np.int64)
    lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
    if w.min(initial=0) < lo or w.max(initial=0) > hi:
        raise ValueError("weight out of range for its width")
    if bits == 16:
        return w.astype("<i2").tobytes()
    if bits == 8:
        return w.astype("i1").tobytes()
    if bits == 4:
        nib = (w & 0xF).astype(np.uint8)
        if len(nib) % 2:
            nib = np.append(nib, np.uint8(0))
        return (nib[0::2] | (nib[1::2] << 4)).astype(np.uint8).tobytes()
    raise ValueError("weight width must be 4, 8 or 16")


def write_cj_model(weights: np.ndarray, bits: int, threshold: int, scale: float,
                   order_mask: int = 30, flags: int = 12) -> bytes:
    buckets = len(weights)
    if buckets == 0 or buckets & (buckets - 1):
        raise ValueError("bucket count must be a power of two")
    header = CJ_MODEL_MAGIC + struct.pack("<IIIIIif", 1, buckets, order_mask, flags, bits,
                                          threshold, scale)
    return header + pack_weights(weights, bits)


@dataclass
class CjModelFile:
    buckets: int
    order_mask: int
    flags: int
    bits: int
    threshold: int
    scale: float
    weights: np.ndarray


def read_cj_model(data: bytes) -> CjModelFile:
    if len(data) < 36 or data[:8] != CJ_MODEL_MAGIC:
        raise ValueError("bad magic")
    version, buckets, order_mask, flags, bits, threshold, scale = struct.unpack_from(
        "<IIIIIif", data, 8)
    if version != 1 or buckets == 0 or buckets & (buckets - 1) or bits not in (4, 8, 16):
        raise ValueError("bad header")
    payload = (buckets * bits + 7) // 8
    if len(data) != 36 + payload:
        raise ValueError("bad payload size")
    raw = np.frombuffer(data, dtype=np.uint8, offset=36)
    if bits == 8:
        w = raw.view(np.int8).astype(np.int32)
    elif bits == 16:
        w = raw.view("<i2").astype(np.int32)
    else:
        nib = np.empty(buckets + (buckets & 1), dtype=np.int32)
        nib[0::2] = raw & 0xF
        nib[1::2] = raw >> 4
        w = np.where(nib >= 8, nib - 16, nib)[:buckets]
    return CjModelFile(buckets, order_mask, flags, bits, threshold, scale, w)


# --- contextual transliteration trie ---------------------------------------------------------


@dataclass
class _Node:
    children: dict[int, "_Node"] = field(default_factory=dict)
    readings: list[str] | None = None


def write_transliteration(words: dict[str, list[str]]) -> bytes:
    """Serialises a dictionary of words (text -> letters of each of its characters) as a trie.

    Nodes are numbered breadth-first, so every node's edges are contiguous and sorted by code
    point; identical letter strings share one bag.
    """
    root = _Node()
    for word, readings in words.items():
        if len(readings) != len(word):
            raise ValueError(f"word {word!r} needs one reading per character")
        node = root
        for ch in word:
            node = node.children.setdefault(ord(ch), _Node())
        node.readings = list(readings)

    order: list[_Node] = [root]
    i = 0
    while i < len(order):
        node = order[i]
        for label in sorted(node.children):
            order.append(node.children[label])
        i += 1
    index = {id(n): k for k, n in enumerate(order)}

    bag_index: dict[str, int] = {}
    bags: list[tuple[int, int]] = []
    letters = bytearray()
    terminals: list[tuple[int, int]] = []
    bag_refs: list[int] = []
    node_rows: list[tuple[int, int, int]] = []
    edges: list[tuple[int, int]] = []
    for node in order:
        terminal = 0xFFFFFFFF
        if node.readings is not None:
            terminal = len(terminals)
            terminals.append((len(bag_refs), len(node.readings)))
            for reading in node.readings:
                if len(reading) > MAX_LETTERS_5BIT or not all("a" <= c <= "z" for c in reading):
                    raise ValueError(f"bad reading {reading!r}")
                if reading not in bag_index:
                    bag_index[reading] = len(bags)
                    bags.append((len(letters), len(reading)))
                    letters += bytes(ord(c) - ord("a") for c in reading)
                bag_refs.append(bag_index[reading])
        node_rows.append((len(edges), len(node.children), terminal))
        for label in sorted(node.children):
            edges.append((label, index[id(node.children[label])]))

    out = bytearray(TRANSLITERATION_MAGIC)
    out += struct.pack("<IIIIII", 1, len(node_rows), len(edges), len(terminals), len(bags),
                       len(letters))
    out += b"".join(struct.pack("<IHI", *row) for row in node_rows)
    out += b"".join(struct.pack("<II", *e) for e in edges)
    out += b"".join(struct.pack("<IH", *t) for t in terminals)
    out += struct.pack(f"<{len(bag_refs)}I", *bag_refs)
    out += b"".join(struct.pack("<IH", *b) for b in bags)
    out += bytes(letters)
    return bytes(out)


class Transliteration:
    """Reader of a trie file, with the greedy longest-match walk, for checks."""

    def __init__(self, data: bytes):
        if data[:8] != TRANSLITERATION_MAGIC:
            raise ValueError("bad magic")
        version, nn, ne, nt, nb, nl = struct.unpack_from("<IIIIII", data, 8)
        if version != 1 or nn == 0:
            raise ValueError("bad header")
        pos = 32
        self.nodes = [struct.unpack_from("<IHI", data, pos + 10 * k) for k in range(nn)]
        pos += 10 * nn
        self.edges = [struct.unpack_from("<II", data, pos + 8 * k) for k in range(ne)]
        pos += 8 * ne
        self.terminals = [struct.unpack_from("<IH", data, pos + 6 * k) for k in range(nt)]
        pos += 6 * nt
        refs = sum(t[1] for t in self.terminals)
        self.bag_refs = list(struct.unpack_from(f"<{refs}I", data, pos))
        pos += 4 * refs
        self.bags = [struct.unpack_from("<IH", data, pos + 6 * k) for k in range(nb)]
        pos += 6 * nb
        self.letters = data[pos:pos + nl]
        if len(self.letters) != nl:
            raise ValueError("truncated")
        for first, count, term in self.nodes:
            if first + count > ne or (term != 0xFFFFFFFF and term >= nt):
                raise ValueError("node out of bounds")
        for k in range(nn):
            first, count, _ = self.nodes[k]
            labels = [self.edges[first + j][0] for j in range(count)]
            if labels != sorted(labels):
                raise ValueError("edges not sorted")

    def child(self, node: int, label: int) -> int | None:
        first, count, _ = self.nodes[node]
        lo, hi = first, first + count
        while lo < hi:
            mid = (lo + hi) // 2
            if self.edges[mid][0] < label:
                lo = mid + 1
            else:
                hi = mid
        if lo < first + count and self.edges[lo][0] == label:
            return self.edges[lo][1]
        return None

    def bag(self, index: int) -> str:
        first, count = self.bags[index]
        return "".join(chr(b + ord("a")) for b in self.letters[first:first + count])

    def encode(self, text: str) -> list[tuple[str, int, int] | None]:
        """Per character: (letters, index in word, word length), or None when uncovered."""
        out: list[tuple[str, int, int] | None] = [None] * len(text)
        i = 0
        while i < len(text):
            node, best, best_end = 0, None, i
            for j in range(i, min(i + 12, len(text))):
                nxt = self.child(node, ord(text[j]))
                if nxt is None:
                    break
                node = nxt
                if self.nodes[node][2] != 0xFFFFFFFF:
                    best, best_end = self.nodes[node][2], j + 1
            if best is None:
                i += 1
                continue
            first, count = self.terminals[best]
            m = best_end - i
            for k in range(m):
                out[i + k] = (self.bag(self.bag_refs[first + k]), k, m)
            i += m
        return out
