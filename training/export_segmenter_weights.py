"""Writes a SegmenterModel as a segmenter weights artifact (segmenter.bin).

Format "RPSEG2" version 3, little-endian: magic, version, entry count, the
entry table (name, dims, type, payload offset/length, scale offset/length),
the payload base, then the payloads. Entry names are the module's parameter
names plus the meta entries that describe the architecture.

With ``int8=True`` every linear and convolution weight is stored as int8 with
one scale per row (max |row| / 127, rounded to nearest, clamped to +-127);
embedding, position and summary tables, biases and norms stay float.

Usage as a script: ``export_segmenter_weights.py CHECKPOINT OUT [--int8]``
where CHECKPOINT is written by ``segmenter_model.save_checkpoint``.
"""

from __future__ import annotations

import argparse
import struct
from typing import Dict, List, Tuple

import numpy as np
import torch

from segmenter_model import SegmenterConfig, SegmenterModel, load_checkpoint

MAGIC = b"RPSEG2\0\0"
VERSION = 3
FLOAT, INT8, TEXT = 0, 1, 2

# Float tables the network dequantises anyway: kept float for precision.
_FLOAT_TABLES = ("encoder.", "token_trunk.position", "token_trunk.summary")


def quantise_rows(weight: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """int8 values and one float32 scale per row (first dimension)."""
    rows = weight.reshape(weight.shape[0], -1).astype(np.float32)
    peak = np.abs(rows).max(axis=1) if rows.shape[1] else np.zeros(rows.shape[0], np.float32)
    scales = (np.maximum(peak, np.float32(1e-12)) / np.float32(127)).astype(np.float32)
    q = np.clip(np.rint(rows / scales[:, None]), -127, 127).astype(np.int8)
    return q.reshape(weight.shape), scales


def dequantised_state(model: SegmenterModel) -> Dict[str, torch.Tensor]:
    """The state the int8 artifact stands for: quantised weights turned back into floats."""
    state = {}
    for name, value in model.state_dict().items():
        if _quantised(name, value):
            q, scales = quantise_rows(value.detach().cpu().numpy())
            rows = q.reshape(q.shape[0], -1).astype(np.float32) * scales[:, None]
            state[name] = torch.from_numpy(rows.reshape(q.shape))
        else:
            state[name] = value
    return state


def _quantised(name: str, value: torch.Tensor) -> bool:
    return value.dim() >= 2 and name.endswith("weight") and not name.startswith(_FLOAT_TABLES)


def meta_entries(config: SegmenterConfig) -> List[Tuple[str, int, list, bytes]]:
    fields = "".join(f"{name}={','.join(classes)}\n" for name, classes in config.global_fields)

    def scalar(name, v):
        return (name, FLOAT, [1], struct.pack("<f", float(v)))

    return [
        scalar("meta.separator_tokens", 0),
        scalar("meta.logograph_tokens", 0),
        scalar("meta.token_arch", 1),
        scalar("meta.token_heads", config.token_heads),
        ("meta.char_dilations", FLOAT, [len(config.conv_dilations)],
         np.asarray(config.conv_dilations, dtype="<f4").tobytes()),
        ("meta.span_types", TEXT, [], ("\n".join(config.span_types) + "\n").encode("utf-8")),
        ("meta.global_fields", TEXT, [], fields.encode("utf-8")),
    ]


def artifact_bytes(model: SegmenterModel, int8: bool = False) -> bytes:
    entries = []  # (name, type, dims, payload, scales)
    for name, type_, dims, payload in meta_entries(model.config):
        entries.append((name, type_, dims, payload, b""))
    for name, value in model.state_dict().items():
        array = value.detach().cpu().numpy()
        dims = list(array.shape)
        if int8 and _quantised(name, value):
            q, scales = quantise_rows(array)
            entries.append((name, INT8, dims, q.tobytes(), scales.astype("<f4").tobytes()))
        else:
            entries.append((name, FLOAT, dims, array.astype("<f4").tobytes(), b""))

    table = bytearray()
    payload = bytearray()
    for name, type_, dims, data, scales in entries:
        encoded = name.encode("utf-8")
        offset = len(payload)
        payload += data
        scale_offset = len(payload)
        payload += scales
        table += struct.pack("<H", len(encoded)) + encoded
        table += struct.pack("<B", len(dims)) + b"".join(struct.pack("<I", d) for d in dims)
        table += struct.pack("<BIIII", type_, offset, len(data), scale_offset, len(scales))
    header = MAGIC + struct.pack("<II", VERSION, len(entries))
    base = len(header) + len(table) + 4
    return bytes(header + table + struct.pack("<I", base) + payload)


def export(model: SegmenterModel, path: str, int8: bool = False) -> None:
    with open(path, "wb") as out:
        out.write(artifact_bytes(model, int8))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("checkpoint")
    parser.add_argument("output")
    parser.add_argument("--int8", action="store_true", help="int8 weights with per-row scales")
    args = parser.parse_args()
    export(load_checkpoint(args.checkpoint), args.output, args.int8)


if __name__ == "__main__":
    main()
