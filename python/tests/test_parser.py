from __future__ import annotations

import datetime
import enum
import json
import os
import copy as copy_module
import pickle
import random
import re
import shutil
import struct
import subprocess
import sys
import threading

import numpy
import pytest

import velnor
from velnor import _velnor

from sample_names import MIXED_BYTES, synthetic_names


def tool_records(tool, model_dir, names, tmp_path, *extra):
    """One JSON record per name from the C++ command-line tool, with every member
    when the tool can print them all."""
    path = tmp_path / "names.txt"
    path.write_bytes(b"\n".join(n if isinstance(n, bytes) else n.encode() for n in names) + b"\n")
    command = [str(tool), "--model", model_dir, "--input", str(path), *extra]
    run = subprocess.run(command + ["--all"], capture_output=True)
    if run.returncode != 0:  # a tool without --all prints every member it has
        run = subprocess.run(command, check=True, capture_output=True)
    return [json.loads(line) for line in run.stdout.decode("utf-8").splitlines()]


def snake(key):
    return re.sub(r"(?<=[a-z0-9])([A-Z])", lambda m: "_" + m.group(1).lower(), key)


def in_tool_terms(record):
    """to_dict(origins=True) as the tool writes a line: byte offsets only."""
    out = dict(record)
    if "origins" in out:
        out["origins"] = [{k: v for k, v in o.items() if k not in ("start", "end")}
                          for o in out["origins"]]
    return out


AUDIO = {"audio_codec", "audio_channels", "audio_profile"}


def tool_line(line):
    """A tool line under the record's names: snake_case keys, provenance fields named
    as Field values, its byte offsets under byte_start and byte_end; empty text is
    None, as in the record's attributes."""
    out = {snake(k): None if v == "" and k != "input" else v for k, v in line.items()}
    if "origins" in out:
        out["origins"] = [{"field": o["field"] if o["field"] == "audio"
                           else velnor.Field(o["field"]).value, "value": o["value"],
                           "text": o["text"], "confidence": o["confidence"],
                           "byte_start": o["start"], "byte_end": o["end"]}
                          for o in out["origins"]]
    return out


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def same_floats(record):
    """Confidences as the 32-bit floats they are, however many digits were written."""
    out = {k: float32(v) if k.endswith("_confidence") else v for k, v in record.items()}
    if "origins" in out:
        out["origins"] = [dict(o, confidence=float32(o["confidence"])) for o in out["origins"]]
    return out


def assert_same_as_tool(release, line, origins=False):
    want = same_floats(tool_line(line))
    full = same_floats(in_tool_terms(release.to_dict(origins=origins, all=True)))
    # A tool that writes the library's field names has one "audio" for all three.
    for mine, theirs in zip(full.get("origins", []), want.get("origins", [])):
        if theirs["field"] == "audio" and mine["field"] in AUDIO:
            mine["field"] = "audio"
    assert {k: full[k] for k in want} == want, release.input
    # What the tool leaves out is at its default in the record.
    left_out = set(release.to_dict(compact=True)) - set(want) - {"input"}
    assert not left_out, (release.input, left_out)


def test_records_equal_the_tools_json(parser, parse_tool, model_dir, mixed_names, tmp_path):
    # Random bytes test the replacement of invalid UTF-8; the tool reads one name a line.
    rng = random.Random(9)
    alphabet = b"ab.- \x80\xbf\xc3\xe6\xf0\xff"
    noise = [bytes(rng.choice(alphabet) for _ in range(rng.randrange(1, 30))) for _ in range(60)]
    mixed_names = mixed_names + noise
    expected = tool_records(parse_tool, model_dir, mixed_names, tmp_path, "--origins")
    assert len(expected) == len(mixed_names)
    for name, want in zip(mixed_names, expected):
        assert_same_as_tool(parser.parse(name), want, origins=True)
    # The threaded tool and parse_many agree too.
    threaded = tool_records(parse_tool, model_dir, mixed_names, tmp_path, "--threads", "3")
    assert len(threaded) == len(mixed_names)
    for release, want in zip(parser.parse_many(mixed_names, threads=3), threaded):
        assert_same_as_tool(release, want)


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
    # Every protocol, the oldest text ones too, and copies.
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(releases, protocol=protocol)) == releases, protocol
    assert [copy_module.deepcopy(r) for r in releases] == releases


def test_no_record_is_left_without_a_value():
    # __new__ and the constructor give the default record; nothing can
    # subclass it to skip that.
    blank = velnor.Release.__new__(velnor.Release)
    assert blank == velnor.Release()
    assert blank.input == "" and blank.title is None and blank.origins == ()
    assert blank.to_dict()["input"] == ""
    assert "Release(" in repr(blank)
    with pytest.raises(TypeError):
        velnor.Release.__new__(int)
    with pytest.raises(TypeError):
        type("Sub", (velnor.Release,), {})


def test_native_entry_points_check_what_they_are_given(parser):
    name = "Show.Name.S01E02.1080p"
    assert parser.parse(name=name) == parser.parse(name)
    for args, kwargs in [((), {}), ((name, name), {}), ((), {"nom": name}),
                         ((name,), {"name": name})]:
        with pytest.raises(TypeError):
            parser.parse(*args, **kwargs)
    # A parser whose __init__ never ran, and getters handed something else,
    # raise instead of reading memory that is not theirs.
    with pytest.raises(TypeError, match="not initialised"):
        velnor.Parser.__new__(velnor.Parser).parse(name)
    with pytest.raises(TypeError):
        velnor._velnor.ParserBase(object())
    for attribute in ("input", "title", "season", "origins"):
        with pytest.raises(TypeError):
            getattr(velnor.Release, attribute).fget(parser)
    with pytest.raises(TypeError):
        velnor.Release("x")
    with pytest.raises(TypeError):
        velnor._velnor.columns([parser.parse(name), "x"])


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
    with pytest.raises(ValueError) as caught:
        parser.parse_many(["a"], threads=-5)
    assert "threads" in str(caught.value) and "\n" not in str(caught.value)


def test_worker_threads_are_capped(parser):
    cap = velnor.MAX_THREADS
    assert cap >= 1
    for threads, names, workers in [(10**9, 10**9, cap), (cap + 1, 10**6, cap), (10**9, 5, 5),
                                    (3, 1, 1), (3, 0, 1), (2, 100, 2)]:
        assert _velnor.worker_count(threads, names) == workers, (threads, names)
    names = synthetic_names(5, seed=4)
    assert parser.parse_many(names, threads=10**30) == [parser.parse(n) for n in names]


def test_one_network_per_process_whatever_the_thread_counts(model_dir, tmp_path):
    # A copy of the models is a directory this process has not loaded yet.
    copy = tmp_path / "models"
    shutil.copytree(model_dir, copy)
    networks, parsers = velnor.network_loads(), _velnor.parsers_made()
    parser = velnor.Parser(copy)
    names = synthetic_names(6, seed=8)
    expected = [parser.parse(n) for n in names]
    for threads in (None, 1, 2, 3, 4, 6, 8, 16, 10**5, 2, 1):
        assert parser.parse_many(names, threads=threads) == expected
        assert velnor.Parser(copy).parse_many(names[:2], threads=threads) == expected[:2]
    assert velnor.network_loads() == networks + 1
    # One parser per name that ever parsed at once, however many thread counts
    # asked for them (and the one the others are made from).
    made = parser._core.parsers
    assert 1 <= made <= len(names)
    assert _velnor.parsers_made() == parsers + made + 1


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
        # The tool may add advice to the library's message; Python gives the message.
        assert str(caught.value) and str(caught.value) in tool_message(directory)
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


ATTRIBUTES = [n for n, v in vars(velnor.Release).items()
              if isinstance(v, property) and n not in ("input", "origins")]


def is_default(key, value):
    return value == 1 if key == "revision" else value in (None, [], False, 0)


def test_to_dict_has_every_attribute_as_plain_json(parser, mixed_names):
    assert len(ATTRIBUTES) == 69
    for release in parser.parse_many(mixed_names + synthetic_names(200), threads=2):
        d = release.to_dict(all=True)
        assert d == release.to_dict(compact=False)
        assert sorted(d) == sorted(["input"] + ATTRIBUTES)
        assert d["input"] == release.input
        for name in ATTRIBUTES:
            value, got = getattr(release, name), d[name]
            if isinstance(value, enum.Enum):
                assert got == value.value and type(got) is str, name
            elif isinstance(value, tuple):
                assert got == [str(v) for v in value] and all(type(v) is str for v in got), name
            elif isinstance(value, datetime.date):
                assert got == value.isoformat()
            elif value is None:
                assert got is None or (name == "air_date" and release.air_date is None), name
            elif name.endswith("_confidence"):
                # The shortest decimal of the 32-bit float, as the attribute has it.
                assert got == value and repr(got) == str(numpy.float32(got)), (name, got)
            else:
                assert got == value and type(got) is type(value), name
        with_origins = release.to_dict(origins=True)
        assert json.loads(json.dumps(with_origins)) == with_origins
        compact = release.to_dict()
        assert compact == release.to_dict(compact=True)
        assert list(compact.items()) == [
            (k, v) for k, v in d.items() if k == "input" or not is_default(k, v)]
        for origin, want in zip(release.origins, with_origins["origins"], strict=False):
            assert isinstance(origin.field, velnor.Field)
            assert origin._asdict() == want and type(want["field"]) is str
        assert repr(release).startswith(f"Release(input={release.input!r}")


def test_origin_offsets_index_the_input_str(parser, mixed_names):
    cjk = ["【字幕组】鬼灭之刃 第二季 [01-11][1080P][简繁内封]", "進撃の巨人 Attack on Titan S01E05 1080p",
           "Мастер.и.Маргарита.2024.WEB-DL.1080p.Rus"]
    checked = differ = 0
    for release in parser.parse_many(cjk + [n for n in mixed_names if isinstance(n, str)]):
        encoded = release.input.encode()
        for o in release.origins:
            if o.start < 0:
                assert (o.end, o.byte_start, o.byte_end, o.text) == (-1, -1, -1, "")
                continue
            stretch = release.input[o.start:o.end]
            assert stretch == encoded[o.byte_start:o.byte_end].decode(), (release.input, o)
            checked += 1
            differ += o.start != o.byte_start
    assert checked > 20 and differ > 5
    title = next(o for o in parser.parse(cjk[0]).origins if o.field == "title")
    assert cjk[0][title.start:title.end].startswith("鬼灭之刃")


def test_character_offsets_follow_pythons_decoding():
    # Offsets into invalid UTF-8 count the U+FFFD that str gives for each bad stretch.
    rng = random.Random(12)
    alphabet = [b"a", b"\x80", b"\xbf", b"\xc2", b"\xe0", b"\xa0", b"\xed", b"\x9f", b"\xf0",
                b"\x90", b"\xf4", b"\x8f", b"\xff", "é".encode(), "字".encode(), "😀".encode()]
    samples = [b"".join(rng.choice(alphabet) for _ in range(rng.randrange(12))) for _ in range(3000)]
    for data in samples + [b"", b"\xed\xa0\x80", b"\xe6\x97", b"\xf0\x9f\x98"]:
        offsets = _velnor.character_offsets(data)
        assert len(offsets) == len(data) + 1
        assert offsets[-1] == len(data.decode("utf-8", "replace")), data
        boundaries = [k for k in range(len(data) + 1) if k == 0 or offsets[k] != offsets[k - 1]]
        for k in boundaries:
            assert offsets[k] == len(data[:k].decode("utf-8", "replace")), (data, k)


LIBRARY_FIELD_NAMES = {"subtitle": "title", "alternate_title": "alternative_titles",
                       "pack_marker": "pack", "special_marker": "special",
                       "quality": "resolution", "release_source": "source",
                       "codec": "video_codec", "bit_depth": "ten_bit", "audio": "audio_codec",
                       "audio_language": "languages", "subtitle_language": "subtitle_languages"}


def test_enumerations_carry_the_librarys_labels():
    labels = _velnor.library_labels()
    python = {"medium": velnor.MediumKind, "resolution": velnor.ResolutionTier,
              "source": velnor.SourceKind, "video_codec": velnor.VideoCodec,
              "subtitle_format": velnor.SubtitleFormat, "edition": velnor.EditionKind,
              "content_kind": velnor.ContentKind, "adult_kind": velnor.AdultKind,
              "numbering_kind": velnor.NumberingKind, "pack_scope": velnor.PackScope,
              "special_kind": velnor.SpecialKind}
    for key, cls in python.items():
        assert [m.value for m in cls] == labels[key], key
    # Provenance fields are named as the record's attributes, by the library's numbers.
    numbers = velnor._types.FIELD_NUMBERS
    assert [m.value for m in numbers[:len(labels["field"])]] == [
        LIBRARY_FIELD_NAMES.get(n, n) for n in labels["field"]]
    assert {m.value for m in velnor.Field} - set(ATTRIBUTES) <= {"site_banner", "tracker_tag",
                                                                 "crc32"}
    assert set(numbers) == set(velnor.Field)
    for old, new in LIBRARY_FIELD_NAMES.items():
        assert velnor.Field(old) is velnor.Field(new)
    assert velnor.Field.Quality is velnor.Field.Resolution


def test_audio_entries_name_the_attribute_they_went_to(parser):
    release = parser.parse("The.Movie.2019.2160p.BluRay.TrueHD.7.1.Atmos-GRP")
    audio = {o.field.value: o.value for o in release.origins if o.field.startswith("audio")}
    assert audio == {"audio_codec": release.audio_codec, "audio_channels": release.audio_channels,
                     "audio_profile": release.audio_profile}
    assert None not in audio.values()
    assert pickle.loads(pickle.dumps(release)).origins == release.origins


ENUMS = [velnor.MediumKind, velnor.ResolutionTier, velnor.SourceKind, velnor.VideoCodec,
         velnor.SubtitleFormat, velnor.EditionKind, velnor.ContentKind, velnor.AdultKind,
         velnor.NumberingKind, velnor.PackScope, velnor.SpecialKind, velnor.Field]


@pytest.mark.parametrize("cls", ENUMS, ids=lambda c: c.__name__)
def test_enumeration_members_are_their_labels(cls):
    for member in cls:
        label = member.value
        assert isinstance(member, str) and member == label and label == member
        assert hash(member) == hash(label) and {label: 1}[member] == 1
        assert str(member) == label and f"{member}" == label and "%s" % member == label
        assert json.dumps(member) == json.dumps(label)
        assert cls(label) is member and member != label + "x"
    assert cls.__doc__


def test_enumerations_compare_in_records_and_frames(parser):
    release = parser.parse("Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP")
    assert release.resolution == "1080p" and release.source == "WEB-DL"
    assert json.loads(json.dumps({"r": release.resolution})) == {"r": "1080p"}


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


def test_models_verified_says_whether_a_manifest_checked_the_files(model_dir, tmp_path):
    assert velnor.Parser(model_dir).models_verified
    for name in velnor.MODEL_FILES:
        (tmp_path / name).write_bytes(open(os.path.join(model_dir, name), "rb").read())
    assert not velnor.Parser(str(tmp_path)).models_verified  # built by hand: no manifest
    (tmp_path / "sha256sums").write_text("0" * 64 + "  segmenter.bin\n")
    velnor.clear_cache()  # the directory's models are loaded anew
    with pytest.raises(velnor.ModelError, match="segmenter.bin does not match"):
        velnor.Parser(str(tmp_path))


_HOOKED_RUN = r"""
import json, sys
import pandas as pd
import velnor, velnor.pandas
parser = velnor.Parser(sys.argv[1])
hooked = "Hooked.Name.2011.720p"
names = ["Show.Name.S01E0%d.720p" % i for i in range(1, 10)]
names.insert(4, hooked)
one = parser.parse(hooked)
many = parser.parse_many(names, threads=3)
frame = velnor.pandas.parse_column(pd.Series(names), parser=parser, threads=2,
                                   columns=["input", "fallback", "fallback_reason"])
print(json.dumps({
    "one": [one.fallback, one.fallback_reason, one.title, one.year],
    "many": [[r.input, r.fallback, r.fallback_reason] for r in many],
    "alone": [r == parser.parse(n) for r, n in zip(many, names) if n != hooked],
    "frame": [[row.input, bool(row.fallback),
               None if pd.isna(row.fallback_reason) else row.fallback_reason]
              for row in frame.itertuples()],
}))
"""


def test_a_name_that_meets_an_internal_error_gets_its_fallback_record(model_dir):
    # The testing hook makes the library fail on one name. It is read when the
    # library loads, so the names are parsed by a fresh interpreter.
    env = dict(os.environ, VELNOR_TESTING_FAULT_NAME="Hooked.Name.2011.720p")
    run = subprocess.run([sys.executable, "-c", _HOOKED_RUN, model_dir], env=env,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    got = json.loads(run.stdout)
    reason = "internal error: fault injected by VELNOR_TESTING_FAULT_NAME"
    assert got["one"] == [True, reason, "Hooked Name 2011 720p", 2011]
    assert len(got["many"]) == 10 and len(got["frame"]) == 10
    for i, (many, row) in enumerate(zip(got["many"], got["frame"])):
        hooked = i == 4
        assert many[1:] == ([True, reason] if hooked else [False, None]), many
        assert row == many, row
    assert got["alone"] == [True] * 9


def test_ordinary_records_have_no_fallback_reason(parser):
    assert parser.parse("Show.Name.S01E02.720p").fallback_reason is None
    assert parser.parse("x" * 17000).fallback_reason == "too long for the network"
