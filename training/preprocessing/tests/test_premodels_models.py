"""Checks of the shipped model files in models/."""

from pathlib import Path

import pytest

from training.preprocessing import formats

MODELS = Path(__file__).resolve().parents[3] / "models"
FILES = ("character_map.bin", "chinese_japanese.bin", "transliteration_japanese.bin",
         "transliteration_chinese.bin")


@pytest.fixture(scope="module")
def tables():
    return formats.read_character_map((MODELS / "character_map.bin").read_bytes())


def test_files_fit_the_size_budget():
    assert sum((MODELS / f).stat().st_size for f in FILES) < 8 * 1024 * 1024


def test_character_map_coverage(tables):
    assert set(tables) == set(formats.TABLE_NAMES)
    assert len(tables["han_generic"]) > 40_000
    assert len(tables["han_japanese"]) > 6_000
    assert all(0xAC00 + k in tables["hangul"] for k in range(11172))
    kana = tables["kana_japanese"]
    assert all(cp in kana for cp in range(0x3041, 0x3097))
    assert all(cp in kana for cp in range(0x30A1, 0x30FF))


@pytest.mark.parametrize("table,text,reading", [
    ("han_generic", "中", "zhong"), ("han_generic", "國", "guo"), ("han_generic", "国", "guo"),
    ("han_japanese", "中", "chuu"), ("han_japanese", "東", "tou"),
    ("kana_japanese", "ソニー", "soni"), ("kana_japanese", "きゃ", "kiya"),
    ("hangul", "서울", "seoul"), ("cyrillic", "Москва", "moskva"), ("cyrillic", "щ", "shch"),
    ("latin_modified", "é", "e"), ("latin_modified", "É", "E"), ("latin_modified", "ß", "ss"),
    ("latin_modified", "æ", "ae"), ("latin_modified", "ø", "o"), ("latin_modified", "ł", "l"),
    ("latin_modified", "þ", "th"),
])
def test_character_readings(tables, table, text, reading):
    assert "".join(tables[table][ord(c)] for c in text) == reading


def test_chinese_words_carry_contextual_readings():
    trie = formats.Transliteration((MODELS / "transliteration_chinese.bin").read_bytes())
    assert [p[0] for p in trie.encode("银行")] == ["yin", "hang"]
    assert [p[0] for p in trie.encode("銀行")] == ["yin", "hang"]
    assert trie.encode("行人")[0][0] == "xing"


def test_japanese_words_and_kana_sequences():
    trie = formats.Transliteration((MODELS / "transliteration_japanese.bin").read_bytes())
    assert trie.encode("東京") == [("tou", 0, 2), ("kyou", 1, 2)]
    assert [p[0] for p in trie.encode("きゃ")] == ["kya", ""]
    assert [p[0] for p in trie.encode("ロック")[1:]] == ["k", "ku"]


def test_detector_file_is_well_formed():
    model = formats.read_cj_model((MODELS / "chinese_japanese.bin").read_bytes())
    assert model.buckets & (model.buckets - 1) == 0
    assert (model.order_mask, model.flags) == (30, 12)
    assert model.weights.any()
