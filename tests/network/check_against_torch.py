"""Checks the C++ segmenter network against the PyTorch module it implements.

A randomly initialised SegmenterModel is exported as a float and as an int8
artifact; velnor-encode runs the C++ network on the same encoded names. The
Float32 probabilities must match PyTorch's within 1e-4, the Int8 path must stay
within the measured tolerance below, and span decoding of the same
probabilities must agree exactly.

Usage: check_against_torch.py --tool PATH/velnor-encode --source SOURCE_DIR
"""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

FLOAT_TOLERANCE = 1e-4
FAST_FLOAT_TOLERANCE = 1e-4
# The Int8 path against torch with the same int8 weights and the same
# activation quantisation: most names agree to about 1e-7; a name where an
# activation lands on a rounding boundary (float operations in another order)
# moves one int8 step and its probabilities by up to about 1e-2.
EMULATED_MATCH = 1e-5
EMULATED_MATCHING_SHARE = 0.75
# The Int8 path against the dequantised float model: measured over seeds 1 to 8
# of these weights, the largest difference was 0.019 to 0.042 and the mean 1e-3
# to 1.7e-3 (heads sharpened four times over the default initialisation).
INT8_TOLERANCE = 0.06
INT8_MEAN_TOLERANCE = 0.005

NAMES = [
    "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
    "A.Movie.Title.2019.2160p.UHD.BluRay.REMUX.HDR.HEVC.Atmos-XYZ",
    "[Sub] Some Anime - 07 (1080p) [ABCD1234].mkv",
    "Another_Film_(1999)_DVDRip_XviD_AC3",
    "series.name.s10e100.720p.hdtv.x265-abc",
    "The Documentary 2021 1080p NF WEBRip AAC2.0 H 264",
    "Music.Artist-Album.Title-2CD-FLAC-2004-GRP",
    "K-On! S2 - 12 [BD 1920x1080 HEVC 10bit FLAC]",
    "x",
    "2012",
    "",
    "---...___",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "a1b2c3d4e5f6g7h8i9j0",
    "One.Two.Three.Four.Five.Six.Seven.Eight.Nine.Ten.Eleven.Twelve.Thirteen.Fourteen.Fifteen",
    "Title.Part.1.And.Part.2.Complete.Season.1-3.PROPER.REPACK.iNTERNAL",
    "MiXeD.CaSe.NaMe.WiTh.NuMbErS.123.456",
    "Show S01 E01-E03 1080p AMZN WEB-DL DDP2.1 H.264",
    "movie.title.3d.hsbs.1080p.bluray.x264-grp",
    "!!!Name???",
    "Long_" * 14 + "End",
    "Z",
]


def encode_ascii(name):
    """The encoding of an ASCII name: start, one position per character, end."""
    characters, scripts, cases = [138], [5], [1]
    for ch in name:
        o = ord(ch)
        sym = (o + 32 if "A" <= ch <= "Z" else o) - 30 if 32 <= o < 127 else 137
        characters.append(sym)
        scripts.append(3 if sym == 137 else 1)
        cases.append(3 if "A" <= ch <= "Z" else 2 if "a" <= ch <= "z" else 1)
    characters.append(139), scripts.append(6), cases.append(1)

    def kind(ch):
        return 1 if ch.isdigit() else 2 if ch.isalpha() or ch in "!?" else 0

    spans = []
    s = 0
    while s < len(name):
        k = kind(name[s])
        if k == 0:
            s += 1
            continue
        t = s + 1
        while t < len(name) and kind(name[t]) == k:
            t += 1
        spans.append([s, t])
        s = t
    count = max(len(spans), 1)
    owner = [count] * len(characters)
    previous = 0
    for k, (b, e) in enumerate(spans):
        for p in range(previous + 1, e + 1):
            owner[p] = k
        previous = e
    return {"characters": characters, "scripts": scripts, "cases": cases,
            "tokenOfCharacter": owner, "tokenStarts": [b + 1 for b, _ in spans],
            "tokenSpans": spans}


def synthetic(rng, length):
    """An encoding with readings of other scripts: several positions per character."""
    characters, scripts, cases = [138], [5], [1]
    first_positions = []
    for _ in range(length):
        first_positions.append(len(characters))
        if rng.random() < 0.5:
            marker = rng.choice([7, 9, 11, 13, 15, 17])
            for j in range(rng.randint(1, 4)):
                characters.append(rng.randint(67, 92))
                scripts.append(marker if j == 0 else marker + 1)
                cases.append(2)
        else:
            characters.append(rng.choice([2, 14, 16, 23, 24, 70, 129, 133, 137]))
            scripts.append(rng.choice([1, 2, 3, 4]))
            cases.append(rng.choice([1, 1, 3]))
    first_positions.append(len(characters))
    characters.append(139), scripts.append(6), cases.append(1)
    spans, s = [], 0
    while s < length:
        t = min(length, s + rng.randint(1, 3))
        spans.append([s, t])
        s = t + rng.randint(0, 1)
    count = max(len(spans), 1)
    owner = [count] * len(characters)
    previous = 0
    for k, (b, e) in enumerate(spans):
        for p in range(first_positions[previous], first_positions[min(length, e) - 1] + 1):
            owner[p] = k
        previous = e
    return {"characters": characters, "scripts": scripts, "cases": cases,
            "tokenOfCharacter": owner, "tokenStarts": [first_positions[b] for b, _ in spans],
            "tokenSpans": spans}


def emulated_int8(model, quantise_rows):
    """A reference for the Int8 path: the module's arithmetic with the artifact's
    int8 weights and activations quantised as the integer kernels do it (one
    scale per matrix row of activations, one per convolution input), integer
    sums computed exactly. Exact GELU and softmax: the fast forms differ by
    less than 1e-5."""
    import torch
    from torch.nn import functional as F

    state = {k: v.detach().float() for k, v in model.state_dict().items()}
    cache = {}

    def weight(name):
        if name not in cache:
            q, scales = quantise_rows(state[name].numpy())
            cache[name] = (torch.from_numpy(q.astype("float64")), torch.from_numpy(scales))
        return cache[name]

    def quantise(x):  # per last-dimension row
        m = x.abs().amax(dim=-1, keepdim=True) if x.shape[-1] else torch.zeros(x.shape[:-1] + (1,))
        scale = torch.clamp(m, min=1e-12) / 127
        return torch.round(x * (1 / scale)).clamp(-127, 127), scale

    def linear(prefix, x, weight_name=None, bias_name=None):
        q, s = weight(weight_name or prefix + ".weight")
        xq, xs = quantise(x)
        acc = (xq.double() @ q.reshape(q.shape[0], -1).T).float()
        return (xs * acc) * s + state[bias_name or prefix + ".bias"]

    def layer_norm(x, prefix):
        return F.layer_norm(x, x.shape[-1:], state[prefix + ".weight"], state[prefix + ".bias"], 1e-5)

    c = model.config

    def predict(e):
        with torch.no_grad():
            ids = lambda key, table: torch.tensor(e[key]).clamp(0, state[table].shape[0] - 1)
            x = torch.cat([state["encoder.chars.weight"][ids("characters", "encoder.chars.weight")],
                           state["encoder.script.weight"][ids("scripts", "encoder.script.weight")],
                           state["encoder.case.weight"][ids("cases", "encoder.case.weight")]], 1)
            for k, (kernel, dilation) in enumerate(zip(c.conv_kernels, c.conv_dilations)):
                q, s = weight(f"char_trunk.{2 * k}.weight")
                m = x.abs().max() if x.numel() else torch.tensor(0.0)
                scale = torch.clamp(m, min=1e-12) / 127
                xq = torch.round(x * (1 / scale)).clamp(-127, 127)
                acc = F.conv1d(xq.double().T.unsqueeze(0), q, padding=dilation * (kernel // 2),
                               dilation=dilation)[0].T.float()
                y = (scale * acc) * s + state[f"char_trunk.{2 * k}.bias"]
                x = F.gelu(layer_norm(y, f"char_trunk.{2 * k + 1}.norm"))
            chars = x
            tokens = len(e["tokenStarts"])
            rows = max(tokens, 1)
            pooled = torch.zeros(rows, chars.shape[1])
            seen = torch.zeros(rows, dtype=torch.bool)
            for p, u in enumerate(e["tokenOfCharacter"]):
                if 0 <= u < rows:
                    pooled[u] = chars[p] if not seen[u] else torch.maximum(pooled[u], chars[p])
                    seen[u] = True
            t = linear("token_trunk.project", pooled)
            for i in range(rows):
                t[i] = t[i] + state["token_trunk.position.weight"][min(i, c.position_rows - 1)] \
                    + state["token_trunk.position_end.weight"][max(0, min(rows - 1 - i, c.position_rows - 1))]
            summary = state["token_trunk.summary"]
            x = torch.cat([summary, t], 0)
            d, h = c.token_width, c.token_heads
            for layer in range(c.token_layers):
                p = f"token_trunk.encoder.layers.{layer}."
                qkv = linear(None, layer_norm(x, p + "norm1"), p + "self_attn.in_proj_weight",
                             p + "self_attn.in_proj_bias")
                q, k_, v = qkv[:, :d], qkv[:, d:2 * d], qkv[:, 2 * d:]
                heads = []
                for j in range(h):
                    sl = slice(j * d // h, (j + 1) * d // h)
                    w = torch.softmax((q[:, sl] @ k_[:, sl].T) * (1 / (d // h) ** 0.5), dim=-1)
                    heads.append(w @ v[:, sl])
                x = x + linear(p + "self_attn.out_proj", torch.cat(heads, 1))
                x = x + linear(p + "linear2", F.gelu(linear(p + "linear1", layer_norm(x, p + "norm2"))))
            summary_out, token_out = x[:summary.shape[0]], x[summary.shape[0]:]
            out = {"split": [], "types": [], "globals": []}
            if tokens:
                starts = torch.tensor(e["tokenStarts"]).clamp(0, chars.shape[0] - 1)
                hidden = F.gelu(linear("split_head.0", torch.cat([chars[starts], token_out], 1)))
                out["split"] = torch.softmax(linear("split_head.2", hidden), -1)[:, 1].tolist()
                out["types"] = torch.softmax(linear("type_head", token_out), -1).tolist()
            g = F.gelu(linear("global_trunk.0", summary_out))
            for i, (name, _) in enumerate(c.global_fields):
                out["globals"].append(torch.softmax(linear("global_heads." + name, g[i:i + 1]), -1)[0].tolist())
            return out

    return predict


def differences(a, b):
    """Every absolute difference between two predictions' probabilities."""
    out = []
    for key in ("split", "types", "globals"):
        x, y = a[key], b[key]
        assert len(x) == len(y), (key, len(x), len(y))
        for u, v in zip(x, y):
            if isinstance(u, list):
                assert len(u) == len(v)
                out.extend(abs(p - q) for p, q in zip(u, v))
            else:
                out.append(abs(u - v))
    return out


def run_tool(tool, weights, precision, encoded, directory):
    path = os.path.join(directory, "input.json")
    with open(path, "w") as f:
        json.dump({"encoded": encoded}, f)
    done = subprocess.run([tool, "--weights", weights, "--precision", precision, "--input", path],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"velnor-encode failed: {done.stderr}")
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.source, "training"))
    import torch
    from export_segmenter_weights import dequantised_state, export, quantise_rows
    from segmenter_model import SegmenterConfig, SegmenterModel, decode_spans

    torch.manual_seed(args.seed)
    config = SegmenterConfig(
        character_width=16, script_width=4, case_width=3,
        conv_channels=(24, 24, 32), conv_kernels=(3, 5, 3), conv_dilations=(1, 2, 4),
        token_width=32, token_heads=4, token_layers=2, feed_forward=64, position_rows=12,
        split_hidden=16, global_trunk=16,
        span_types=("none", "title", "year", "resolution", "source", "group"),
        global_fields=(("content_kind", ("movie", "series", "music")), ("adult", ("no", "yes")),
                       ("anime", ("no", "yes", "unsure", "x"))))
    model = SegmenterModel(config)
    with torch.no_grad():
        # Spread the parameters beyond their initial values so every stage matters.
        for name, p in model.named_parameters():
            if "norm" in name:
                p.add_(torch.randn_like(p) * 0.3)
            elif name.endswith("summary"):
                p.normal_(0, 1)
            elif name.endswith("bias"):
                p.add_(torch.randn_like(p) * 0.2)
            elif "type_head" in name or "split_head.2" in name or "global_heads" in name:
                p.mul_(4)
    model.eval()
    quantised = SegmenterModel(config)
    quantised.load_state_dict(dequantised_state(model))
    quantised.eval()

    rng = random.Random(args.seed + 4)
    encoded = [encode_ascii(n) for n in NAMES] + [synthetic(rng, n) for n in (1, 3, 8, 20, 40, 0)]

    with tempfile.TemporaryDirectory() as directory:
        float_path = os.path.join(directory, "float.bin")
        int8_path = os.path.join(directory, "int8.bin")
        export(model, float_path, int8=False)
        export(model, int8_path, int8=True)
        float_out = run_tool(args.tool, float_path, "float32", encoded, directory)
        dequantised_out = run_tool(args.tool, int8_path, "float32", encoded, directory)
        int8_out = run_tool(args.tool, int8_path, "int8", encoded, directory)
        fast_out = run_tool(args.tool, float_path, "int8", encoded, directory)
    float_ref = [model.predict(e) for e in encoded]
    dequantised_ref = [quantised.predict(e) for e in encoded]
    emulate = emulated_int8(model, quantise_rows)
    emulated_ref = [emulate(e) for e in encoded]
    checks = [
        # label, C++ output, reference, limit on the largest difference, exact spans expected
        ("Float32, float artifact vs torch", float_out, float_ref, FLOAT_TOLERANCE, True),
        ("Float32, int8 artifact vs torch (dequantised)", dequantised_out, dequantised_ref,
         FLOAT_TOLERANCE, True),
        ("Int8, float artifact vs torch (fast GELU and exponential only)", fast_out, float_ref,
         FAST_FLOAT_TOLERANCE, False),
        ("Int8, int8 artifact vs torch with the same quantisation", int8_out, emulated_ref,
         INT8_TOLERANCE, False),
        ("Int8, int8 artifact vs torch (dequantised)", int8_out, dequantised_ref, INT8_TOLERANCE,
         False),
    ]
    failures = []
    for label, out, reference, limit, exact_spans in checks:
        assert out["spanTypes"] == list(config.span_types)
        diffs = []
        matching = 0
        span_mismatch = 0
        reference_span_mismatch = 0
        for e, result, want in zip(encoded, out["results"], reference):
            assert result["encoding"]["characters"] == e["characters"]
            got = result["prediction"]
            here = differences(got, want)
            matching += max(here + [0.0]) <= EMULATED_MATCH
            diffs.extend(here)
            mine = decode_spans(e["tokenSpans"], got["split"], got["types"])
            theirs = [{k: s[k] for k in ("type", "start", "end", "confidence")} for s in result["spans"]]
            if mine != theirs:
                span_mismatch += 1
            from_reference = decode_spans(e["tokenSpans"], want["split"], want["types"])
            if [(s["type"], s["start"], s["end"]) for s in from_reference] != \
               [(s["type"], s["start"], s["end"]) for s in theirs]:
                reference_span_mismatch += 1
        worst = max(diffs)
        mean = sum(diffs) / len(diffs)
        print(f"{label}: max difference {worst:.3g} (limit {limit:g}), mean {mean:.2g}, "
              f"{matching} of {len(encoded)} names within {EMULATED_MATCH:g}; "
              f"decoding the same probabilities differs for {span_mismatch} of {len(encoded)} names; "
              f"spans differ from the reference's for {reference_span_mismatch}")
        if worst > limit:
            failures.append(f"{label}: difference {worst} above {limit}")
        if "same quantisation" in label and matching < EMULATED_MATCHING_SHARE * len(encoded):
            failures.append(f"{label}: only {matching} names match the emulation")
        if limit == INT8_TOLERANCE and mean > INT8_MEAN_TOLERANCE:
            failures.append(f"{label}: mean difference {mean} above {INT8_MEAN_TOLERANCE}")
        if span_mismatch:
            failures.append(f"{label}: span decoding of the same probabilities differs")
        if exact_spans and reference_span_mismatch:
            failures.append(f"{label}: spans differ from those of the reference probabilities")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
