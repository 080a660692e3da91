"""velnor.parse and velnor.parse_many: one call, the tool's line as a dict."""
from __future__ import annotations

import json
import struct
import subprocess

import numpy
import pytest

import velnor

from sample_names import synthetic_names

# Other media too: their records leave out members a video record has.
OTHER_MEDIA = ["Artist - Album Title (2019) [FLAC 24bit]", "Some.App.v2.1.0.x64.Multilingual-GRP",
               "Author Name - Book Title (2020) EPUB", "Game.Title.PROPER-CODEX"]


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def tool_lines(tool, model_dir, names, tmp_path):
    path = tmp_path / "names.txt"
    path.write_bytes(b"\n".join(n if isinstance(n, bytes) else n.encode() for n in names) + b"\n")
    run = subprocess.run([str(tool), "--model", model_dir, "--input", str(path)],
                         check=True, capture_output=True)
    return [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]


@pytest.fixture
def default_parser_on(monkeypatch, model_dir):
    """velnor.parse's parser made afresh on the test's model directory."""
    monkeypatch.setenv("VELNOR_MODEL_DIR", model_dir)
    monkeypatch.setattr(velnor, "_default_parser", None)
    yield
    monkeypatch.setattr(velnor, "_default_parser", None)


def test_parse_is_the_tools_line(default_parser_on, parse_tool, model_dir, mixed_names,
                                 tmp_path):
    names = mixed_names + OTHER_MEDIA + synthetic_names(100)
    lines = tool_lines(parse_tool, model_dir, names, tmp_path)
    assert len(lines) == len(names)
    for name, line in zip(names, lines):
        got = velnor.parse(name)
        assert list(got) == list(line), name  # the same keys in the same order
        for key, value in line.items():
            if key.endswith("_confidence"):
                # The same 32-bit float, written in as few digits as read it back.
                assert float32(got[key]) == float32(value)
                assert repr(got[key]) == str(numpy.float32(got[key]))
            else:
                assert got[key] == value, (name, key)
    assert velnor.parse_many(names, threads=3) == [velnor.parse(n) for n in names]
    assert velnor.parse_many([]) == []


def test_one_parser_and_one_network_per_process(default_parser_on, parser, model_dir):
    loads = velnor.network_loads()  # the `parser` fixture loaded this directory already
    first = velnor.parse("Show.Name.S01E02.1080p.WEB-DL-GRP")
    made = velnor._default_parser
    assert made is not None and made.model_dir == model_dir
    velnor.parse_many(["A.2019.1080p", "B.S01E01"] * 20, threads=4)
    assert velnor._default_parser is made and velnor.network_loads() == loads
    assert first == parser.parse("Show.Name.S01E02.1080p.WEB-DL-GRP").to_dict()
    with pytest.raises(TypeError):
        velnor.parse(5)
    with pytest.raises(TypeError):
        velnor.parse_many("Show.Name.S01E02")
    with pytest.raises(ValueError):
        velnor.parse_many(["x"], threads=0)


def test_to_dict_spellings(parser):
    release = parser.parse("Show.Name.S01E02.1080p.WEB-DL-GRP")
    compact, full = release.to_dict(), release.to_dict(all=True)
    assert release.to_dict(compact=True) == compact and release.to_dict(compact=False) == full
    assert release.to_dict(True) == release.to_dict(origins=True)  # origins stays first
    assert [k for k in full if k in compact] == list(compact)
    assert full["year"] is None and "year" not in compact
    with pytest.raises(ValueError):
        release.to_dict(all=True, compact=True)


def test_truth_values_follow_meaning(parser):
    falsy = {velnor.AdultKind.NotAdult, velnor.NumberingKind.NoNumbering,
             velnor.SpecialKind.NotSpecial}
    enums = [velnor.MediumKind, velnor.ResolutionTier, velnor.SourceKind, velnor.VideoCodec,
             velnor.SubtitleFormat, velnor.EditionKind, velnor.ContentKind, velnor.AdultKind,
             velnor.NumberingKind, velnor.PackScope, velnor.SpecialKind, velnor.Field]
    for enum_type in enums:
        for member in enum_type:
            assert bool(member) is (member not in falsy), member
    for release in parser.parse_many(["Show.Name.S01E02.1080p.WEB-DL-GRP",
                                      "Title.2019.1080p.BluRay.x264-GRP",
                                      "[Group] Title - OVA [1080p].mkv"]):
        assert bool(release.adult_kind) is (release.adult_kind == "true")
        assert bool(release.numbering_kind) is (release.numbering_kind != "none")
        assert bool(release.special_kind) is (release.special_kind != "none")
