"""Reads a segmenter weights artifact (segmenter.bin) back into a SegmenterModel.

The inverse of ``export_segmenter_weights``: the architecture comes from the
entries' dimensions and the meta entries, int8 entries are turned back into
floats with their per-row scales (the values the C++ network multiplies by),
and the module's parameters are filled by entry name. Used to run a shipped
model as the teacher of a smaller one.

    model = load_artifact("models/segmenter.bin")   # evaluation mode
"""

from __future__ import annotations

import re
import struct
from typing import Dict, Tuple

import numpy as np
import torch

from export_segmenter_weights import FLOAT, INT8, MAGIC, TEXT, VERSION
from segmenter_model import SegmenterConfig, SegmenterModel

Entry = Tuple[int, list, bytes, bytes]  # type, dims, payload, scales


def read_entries(data: bytes) -> Dict[str, Entry]:
    """Entry name -> (type, dims, payload, scales). Raises ValueError on a
    file that is not a version-3 artifact or whose table points outside it."""
    try:
        return _read_entries(data)
    except struct.error as e:
        raise ValueError(f"segmenter artifact cut short: {e}") from None


def _read_entries(data: bytes) -> Dict[str, Entry]:
    if data[:8] != MAGIC:
        raise ValueError("not a segmenter artifact (bad magic)")
    version, count = struct.unpack_from("<II", data, 8)
    if version != VERSION:
        raise ValueError(f"segmenter artifact version {version}, expected {VERSION}")
    at = 16
    table = []
    for _ in range(count):
        (length,) = struct.unpack_from("<H", data, at)
        name = data[at + 2:at + 2 + length].decode("utf-8")
        at += 2 + length
        ndims = data[at]
        dims = list(struct.unpack_from(f"<{ndims}I", data, at + 1))
        at += 1 + 4 * ndims
        type_, offset, size, scale_offset, scale_size = struct.unpack_from("<BIIII", data, at)
        at += 17
        table.append((name, type_, dims, offset, size, scale_offset, scale_size))
    (base,) = struct.unpack_from("<I", data, at)
    entries = {}
    for name, type_, dims, offset, size, scale_offset, scale_size in table:
        end, scale_end = base + offset + size, base + scale_offset + scale_size
        if end > len(data) or scale_end > len(data):
            raise ValueError(f"entry {name} lies outside the file")
        entries[name] = (type_, dims, data[base + offset:end], data[base + scale_offset:scale_end])
    return entries


def entry_array(entry: Entry) -> np.ndarray:
    """A float or int8 entry as float32 in its dimensions (int8 rows times their scales)."""
    type_, dims, payload, scales = entry
    if type_ == FLOAT:
        return np.frombuffer(payload, "<f4").astype(np.float32).reshape(dims)
    if type_ == INT8:
        q = np.frombuffer(payload, np.int8).astype(np.float32).reshape(dims[0], -1)
        s = np.frombuffer(scales, "<f4").astype(np.float32)
        return (q * s[:, None]).reshape(dims)
    raise ValueError("a text entry has no array")


def config_of(entries: Dict[str, Entry]) -> SegmenterConfig:
    dims = lambda name: entries[name][1]
    text = lambda name: entries[name][2].decode("utf-8")
    scalar = lambda name: float(entry_array(entries[name]).reshape(-1)[0])
    convs = sorted(int(m.group(1)) for n in entries
                   if (m := re.fullmatch(r"char_trunk\.(\d+)\.weight", n)))
    layers = {int(m.group(1)) for n in entries
              if (m := re.fullmatch(r"token_trunk\.encoder\.layers\.(\d+)\..*", n))}
    span_types = tuple(line for line in text("meta.span_types").split("\n") if line)
    global_fields = []
    for line in text("meta.global_fields").split("\n"):
        if line:
            name, classes = line.split("=", 1)
            global_fields.append((name, tuple(classes.split(","))))
    config = SegmenterConfig(
        character_rows=dims("encoder.chars.weight")[0],
        character_width=dims("encoder.chars.weight")[1],
        script_rows=dims("encoder.script.weight")[0],
        script_width=dims("encoder.script.weight")[1],
        case_rows=dims("encoder.case.weight")[0],
        case_width=dims("encoder.case.weight")[1],
        conv_channels=tuple(dims(f"char_trunk.{i}.weight")[0] for i in convs),
        conv_kernels=tuple(dims(f"char_trunk.{i}.weight")[2] for i in convs),
        conv_dilations=tuple(int(round(v)) for v in entry_array(entries["meta.char_dilations"])),
        token_width=dims("token_trunk.project.weight")[0],
        token_heads=int(round(scalar("meta.token_heads"))),
        token_layers=len(layers),
        feed_forward=dims("token_trunk.encoder.layers.0.linear1.weight")[0],
        position_rows=dims("token_trunk.position.weight")[0],
        dropout=0.0,
        split_hidden=dims("split_head.0.weight")[0],
        global_trunk=dims("global_trunk.0.weight")[0],
        # The module's own check wants its placeholder for the no-span class.
        span_types=("none",) + span_types[1:],
        global_fields=tuple(global_fields))
    config.span_types = span_types
    return config


def load_artifact(path: str) -> SegmenterModel:
    """The model an artifact file stands for, in evaluation mode. Raises
    ValueError when the file's entries do not match the module's parameters."""
    with open(path, "rb") as f:
        entries = read_entries(f.read())
    model = SegmenterModel(config_of(entries))
    state = model.state_dict()
    extra = [n for n in entries if n not in state and not n.startswith("meta.")]
    missing = [n for n in state if n not in entries]
    if extra or missing:
        raise ValueError(f"artifact entries do not match the network: extra {extra}, missing {missing}")
    for name, value in state.items():
        array = entry_array(entries[name])
        if list(array.shape) != list(value.shape):
            raise ValueError(f"entry {name} has dims {list(array.shape)}, the network {list(value.shape)}")
        state[name] = torch.from_numpy(array.copy())
    model.load_state_dict(state)
    return model.eval()
