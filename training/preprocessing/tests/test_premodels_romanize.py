import pytest

from training.preprocessing import romanize, transliteration
from training.preprocessing.sources import Kanji


@pytest.mark.parametrize("kana,letters", [
    ("とうきょう", ["to", "u", "kyo", "", "u"]),
    ("がっこう", ["ga", "k", "ko", "u"]),
    ("まっちゃ", ["ma", "t", "cha", ""]),
    ("ソニー", ["so", "ni", ""]),
    ("ファイナル", ["fa", "", "i", "na", "ru"]),
    ("ティー", ["ti", "", ""]),
    ("しんじゃう", ["shi", "n", "ja", "", "u"]),
    ("いすゞ", ["i", "su", "zu"]),
    ("あっ", ["a", ""]),
])
def test_kana_in_context(kana, letters):
    assert romanize.kana_letters(kana) == letters


def test_kana_letters_refuse_non_kana():
    assert romanize.kana_letters("かa") is None


@pytest.mark.parametrize("syllable,plain", [
    ("zhong1", "zhong"), ("Zhong1", "zhong"), ("zhōng", "zhong"), ("lu:4", "lu"),
    ("lǜ", "lu"), ("r5", "r"), ("xx5", "xx"), ("C", "c"), ("·", None), ("", None)])
def test_plain_pinyin(syllable, plain):
    assert romanize.plain_pinyin(syllable) == plain


@pytest.mark.parametrize("text,reading", [
    ("서울", "seoul"), ("한국", "hanguk"), ("가", "ga"), ("힣", "hit"), ("쐥", "sswaeng")])
def test_hangul_from_parts(text, reading):
    assert "".join(romanize.hangul_syllable(ord(c)) for c in text) == reading


def test_alignment_of_readings_to_kanji():
    readings = transliteration.kanji_readings({
        "東": Kanji(on=["トウ"], kun=["ひがし"]), "京": Kanji(on=["キョウ", "ケイ"]),
        "学": Kanji(on=["ガク"], kun=["まな.ぶ"]), "校": Kanji(on=["コウ"]),
        "食": Kanji(on=["ショク"], kun=["く.う", "た.べる"]), "人": Kanji(on=["ジン", "ニン"],
                                                                     kun=["ひと"])})
    align = transliteration.align
    assert align("東京", "とうきょう", readings) == ["とう", "きょう"]
    assert align("学校", "がっこう", readings) == ["がっ", "こう"]       # gemination
    assert align("食べる", "たべる", readings) == ["た", "べ", "る"]      # okurigana
    assert align("人々", "ひとびと", readings) == ["ひと", "びと"]        # iteration, voiced
    # one kanji unknown to the dictionary takes what its neighbours leave
    assert align("東雨", "とうあめ", readings) == ["とう", "あめ"]
    assert align("東京", "にし", readings) is None
