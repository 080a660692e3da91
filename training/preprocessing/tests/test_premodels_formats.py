import struct

import numpy as np
import pytest

from training.preprocessing import formats


def test_character_map_round_trip_keeps_order_and_both_packings():
    tables = {name: {} for name in formats.TABLE_NAMES}
    tables["cyrillic"] = {0x0451: "yo", 0x0401: "yo", 0x044C: ""}
    tables["latin_modified"] = {0x00C9: "E", 0x00DF: "ss", 0x00C6: "AE"}
    tables["han_generic"] = {0x4E2D: "zhong", 0x20000: "abcdefghijkl"}
    data = formats.write_character_map(tables)
    assert data[:8] == b"RCTBL1\0\0"
    back = formats.read_character_map(data)
    assert back == tables
    # entries are written in code point order
    name_len = len("han_generic")
    first_key = struct.unpack_from("<I", data, 16 + 1 + name_len + 4)[0]
    assert first_key == 0x4E2D


@pytest.mark.parametrize("letters,value", [("", 0), ("a", 0x11), ("ba", 0x22 | (1 << 9))])
def test_five_bit_packing(letters, value):
    assert formats.pack_letters(letters) == value
    assert formats.unpack_value(value, seven_bit=False) == letters


def test_seven_bit_packing_uses_token_numbers():
    assert formats.pack_tokens("E") == 1 | (39 << 4)
    assert formats.pack_tokens("a") == 1 | (67 << 4)


def test_readings_that_do_not_fit_are_refused():
    with pytest.raises(ValueError):
        formats.pack_letters("a" * 13)
    with pytest.raises(ValueError):
        formats.pack_tokens("a" * 9)
    with pytest.raises(ValueError):
        formats.pack_letters("ä")


@pytest.mark.parametrize("bits", [4, 8, 16])
def test_cj_model_round_trip(bits):
    limit = (1 << (bits - 1)) - 1
    w = np.array([-limit - 1, -1, 0, 1, limit, 3, -2, 5], dtype=np.int64)
    data = formats.write_cj_model(w, bits, threshold=-3, scale=0.25)
    assert len(data) == 36 + (len(w) * bits + 7) // 8
    m = formats.read_cj_model(data)
    assert (m.buckets, m.bits, m.threshold, m.scale) == (8, bits, -3, 0.25)
    assert list(m.weights) == list(w)


def test_four_bit_weights_put_even_buckets_in_the_low_nibble():
    data = formats.write_cj_model(np.array([-1, 2]), 4, 0, 1.0)
    assert data[36] == 0x2F


def test_cj_model_refuses_bad_bucket_count_and_range():
    with pytest.raises(ValueError):
        formats.write_cj_model(np.zeros(6, dtype=np.int64), 8, 0, 1.0)
    with pytest.raises(ValueError):
        formats.write_cj_model(np.array([200, 0]), 8, 0, 1.0)


def test_trie_walk_takes_longest_word_and_never_overlaps():
    words = {"AB": ["a", "b"], "ABC": ["x", "y", "z"], "BC": ["p", "q"],
             "ABDE": ["m", "n", "o", "p"], "行人": ["xing", "ren"]}
    trie = formats.Transliteration(formats.write_transliteration(words))
    assert trie.encode("ABCD") == [("x", 0, 3), ("y", 1, 3), ("z", 2, 3), None]
    # AB wins at 0, so BC is never tried
    assert trie.encode("ABX") == [("a", 0, 2), ("b", 1, 2), None]
    # the walk passes AB and fails inside ABDE: falls back to AB
    assert trie.encode("ABDX") == [("a", 0, 2), ("b", 1, 2), None, None]
    assert trie.encode("X行人") == [None, ("xing", 0, 2), ("ren", 1, 2)]


def test_trie_shares_equal_letter_bags_and_rejects_bad_readings():
    data = formats.write_transliteration({"AB": ["ka", "ka"], "CD": ["ka", ""]})
    _, nn, ne, nt, nb, nl = struct.unpack_from("<IIIIII", data, 8)
    assert (nt, nb, nl) == (2, 2, 2)
    with pytest.raises(ValueError):
        formats.write_transliteration({"AB": ["a"]})
    with pytest.raises(ValueError):
        formats.write_transliteration({"AB": ["A", "b"]})
