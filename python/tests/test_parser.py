from __future__ import annotations

import datetime
import enum
import json
import os
import pickle
import random
import shutil
import subprocess
import threading

import pytest

import velnor
from velnor import _velnor

from sample_names import MIXED_BYTES, synthetic_names


def tool_records(tool, model_dir, names, tmp_path, *extra):
    """One JSON record per name from the C++ command-line tool."""
    path = tmp_path / "names.txt"
    path.write_bytes(b"\n".join(n if isinstance(n, bytes) else n.encode() for n in names) + b"\n")
    out = subprocess.run([str(tool), "--model", model_dir, "--legacy-keys", "--input", str(path), *extra],
                         check=True, capture_output=True).stdout
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


def test_records_equal_the_tools_json(parser, parse_tool, model_dir, mixed_names, tmp_path):
    # Random bytes test the replacement of invalid UTF-8; the tool reads one name a line.
    rng = random.Random(9)
    alphabet = b"ab.- \x80\xbf\xc3\xe6\xf0\xff"
    noise = [bytes(rng.choice(alphabet) for _ in range(rng.randrange(1, 30))) for _ in range(60)]
    mixed_names = mixed_names + noise
    expected = tool_records(parse_tool, model_dir, mixed_names, tmp_path, "--origins")
    assert len(expected) == len(mixed_names)
    for name, want in zip(mixed_names, expected):
        assert parser.parse(name).to_dict(origins=True) == want, name
    # The threaded tool and parse_many agree too.
    threaded = tool_records(parse_tool, model_dir, mixed_names, tmp_path, "--threads", "3")
    assert [r.to_dict() for r in parser.parse_many(mixed_names, threads=3)] == threaded


def test_str_bytes_and_escaped_str_are_the_same_name(parser):
    for raw in MIXED_BYTES:
        by_bytes = parser.parse(raw)
        # File names read with surrogateescape carry undecodable bytes as surrogates.
        assert parser.parse(raw.decode("utf-8", "surrogateescape")) == by_bytes
    assert parser.parse("Show.Name.S01E02") == parser.parse(b"Show.Name.S01E02")
    # Surrogates that are no escaped byte are parsed, not refused.
    assert parser.parse("Name\ud800.2019").input == "Name\ufffd\ufffd\ufffd.2019"


def test_parse_many_equals_one_by_one_in_order(parser, mixed_names):
    rng = random.Random(3)
    # Arbitrary bytes, and a name far past the encoder's limit, must parse like any other.
    noise = [bytes(rng.randrange(256) for _ in range(rng.randrange(80))) for _ in range(100)]
    names = mixed_names + synthetic_names(300) + noise + [b"Huge.\xff." * 40000]
    rng.shuffle(names)
    one_by_one = [parser.parse(n) for n in names]
    for threads in (None, 1, 4):
        assert parser.parse_many(names, threads=threads) == one_by_one
    assert parser.parse_many(iter(names[:50]), threads=2) == one_by_one[:50]
    assert parser.parse_many([]) == []


def test_parser_shared_by_eight_threads(parser):
    names = synthetic_names(400, seed=11)
    expected = [parser.parse(n) for n in names]
    results = [None] * 8
    errors = []

    def work(k):
        try:
            order = list(range(len(names)))
            random.Random(k).shuffle(order)
            got = {i: parser.parse(names[i]) for i in order}
            results[k] = [got[i] for i in range(len(names))]
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert all(r == expected for r in results)


def test_pickling_round_trips(parser, mixed_names, monkeypatch, tmp_path):
    loads = velnor.network_loads()
    copy = pickle.loads(pickle.dumps(parser))
    assert copy.model_dir == parser.model_dir
    # A relative directory is pinned when the parser is made, not when it is unpickled.
    monkeypatch.chdir(os.path.dirname(parser.model_dir))
    relative = pickle.dumps(velnor.Parser(os.path.basename(parser.model_dir)))
    monkeypatch.chdir(tmp_path)
    assert pickle.loads(relative).model_dir == parser.model_dir
    assert velnor.network_loads() == loads  # same process: the loaded models are reused
    releases = parser.parse_many(mixed_names, threads=1)
    assert [copy.parse(n) for n in mixed_names] == releases
    back = pickle.loads(pickle.dumps(releases))
    assert back == releases
    assert [r.to_dict(origins=True) for r in back] == [r.to_dict(origins=True) for r in releases]


@pytest.mark.parametrize("bad", [None, 3, 2.5, bytearray(b"x"), ["Show"], object()])
def test_names_other_than_str_or_bytes_raise_type_error(parser, bad):
    with pytest.raises(TypeError, match="str or bytes"):
        parser.parse(bad)
    with pytest.raises(TypeError, match="str or bytes"):
        parser.parse_many(["Show.Name.2019", bad])
    with pytest.raises(TypeError, match="single name"):
        parser.parse_many("Show.Name.2019")


def test_bad_thread_counts_raise_value_error(parser):
    for threads in (0, -1, 1.5, True):
        with pytest.raises(ValueError):
            parser.parse_many(["a"], threads=threads)


def test_model_directory_errors_carry_the_librarys_message(parse_tool, model_dir, tmp_path):
    def tool_message(directory):
        run = subprocess.run([str(parse_tool), "--model", str(directory), "x"],
                             capture_output=True, text=True)
        assert run.returncode != 0
        return run.stderr.strip().removeprefix("velnor-parse: ").split("; a model directory holds")[0]

    missing = tmp_path / "missing"
    incomplete = tmp_path / "incomplete"
    broken = tmp_path / "broken"
    shutil.copytree(model_dir, incomplete)
    (incomplete / "transliteration_chinese.bin").unlink()
    shutil.copytree(model_dir, broken)
    data = (broken / "segmenter.bin").read_bytes()
    (broken / "segmenter.bin").write_bytes(data[: len(data) // 2])
    for directory in (missing, incomplete, broken):
        with pytest.raises(velnor.ModelError) as caught:
            velnor.Parser(directory)
        assert str(caught.value) == tool_message(directory)
        assert isinstance(caught.value, RuntimeError)


def test_default_model_directory(monkeypatch, model_dir):
    monkeypatch.setenv("VELNOR_MODEL_DIR", model_dir)
    assert velnor.Parser().model_dir == model_dir
    monkeypatch.delenv("VELNOR_MODEL_DIR")
    default = velnor.default_model_dir()
    if all(os.path.isfile(os.path.join(default, f)) for f in velnor.MODEL_FILES):
        assert velnor.Parser().parse("Show.Name.S01E02").input == "Show.Name.S01E02"
    else:
        with pytest.raises(velnor.ModelError):
            velnor.Parser()


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(w[:1].upper() + w[1:] for w in rest)


def test_attributes_agree_with_to_dict(parser, mixed_names):
    attributes = [n for n, v in vars(velnor.Release).items()
                  if isinstance(v, property) and n != "origins"]
    assert len(attributes) == 68
    for release in parser.parse_many(mixed_names + synthetic_names(200), threads=2):
        d = release.to_dict()
        for name in attributes:
            value, key = getattr(release, name), camel(name)
            if value is None or value == () or value == "":
                assert key not in d, (name, d)
            elif isinstance(value, enum.Enum):
                assert d[key] == value.value
            elif isinstance(value, tuple):
                assert list(v.value if isinstance(v, enum.Enum) else v for v in value) == d[key]
            elif isinstance(value, datetime.date):
                assert d[key] == value.isoformat()
            elif isinstance(value, float):
                assert d[key] == value
            else:
                assert d[key] == value and type(d[key]) is type(value), name
        assert release.origins == tuple(release.origins)
        for origin, want in zip(release.origins, release.to_dict(origins=True)["origins"]):
            assert isinstance(origin.field, velnor.Field)
            assert origin._replace(field=origin.field.value)._asdict() == want
        assert repr(release).startswith(f"Release(input={release.input!r}")


def test_enumerations_carry_the_librarys_labels():
    labels = _velnor.library_labels()
    python = {"medium": velnor.MediumKind, "resolution": velnor.ResolutionTier,
              "source": velnor.SourceKind, "video_codec": velnor.VideoCodec,
              "subtitle_format": velnor.SubtitleFormat, "edition": velnor.EditionKind,
              "field": velnor.Field}
    for key, cls in python.items():
        assert [m.value for m in cls] == labels[key], key


def test_release_is_read_only(parser):
    release = parser.parse("Show.Name.S01E02")
    with pytest.raises(AttributeError):
        release.title = "x"
    with pytest.raises(TypeError):
        hash(release)


def test_malformed_pickle_state_raises(parser):
    release = parser.parse("Show.Name.S01E02")
    state = release.__getstate__()
    for bad in [(), state[:-1], state + (1,), (b"x",) * len(state)]:
        blank = velnor.Release.__new__(velnor.Release)
        with pytest.raises((ValueError, TypeError, RuntimeError)):
            blank.__setstate__(bad)
