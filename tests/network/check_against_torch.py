"""Checks the C++ segmenter network against the PyTorch module it implements.

A randomly initialised SegmenterModel is exported as a float and as an int8
artifact; velnor-encode encodes a few dozen varied names with the C++ encoder
(small test preprocessing models) and runs the C++ network on them, and the
module runs on the same encodings. The
Float32 probabilities must match PyTorch's within 1e-4, the Int8 path must stay
within the measured tolerance below, and span decoding of the same
probabilities must agree exactly.

Usage: check_against_torch.py --tool PATH/velnor-encode --write-models PATH --source SOURCE_DIR
"""

import argparse
import json
import os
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
    "\u041c\u043e\u0441\u043a\u0432\u0430.2020.1080p.WEB-DL",
    "\u4e2d\u6587\u5b57.\u6771\u4eac.S01E01.1080p",
    "[\u3042\u304b\u306e] \u30a2\u30ab - 03 (720p)",
    "\ud55c\uad6d.Drama.E05.720p",
    "\u00c9mile.et.Zo\u00e9.2019.FRENCH.1080p",
    "\u4eca\u65e5.\u957f\u5927.2018",
    "\u00d1and\u00fa.Stra\u00dfe.\u00c6ther.\u0152uvre",
    "Title\u00d7Other 2x04",
]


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


def run_tool(tool, weights, precision, request, directory, models=None):
    path = os.path.join(directory, "input.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(request, f, ensure_ascii=False)
    command = [tool, "--weights", weights, "--precision", precision, "--input", path]
    if models:
        command += ["--models", models]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"velnor-encode failed: {done.stderr}")
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--write-models", required=True,
                        help="program that writes the four preprocessing models into a directory")
    parser.add_argument("--source", required=True)
    parser.add_argument("--seed", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.source, "training"))
    import torch
    from export_segmenter_weights import dequantised_state, export, quantise_rows
    from segmenter_model import SegmenterConfig, SegmenterModel, collate, decode_spans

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

    with tempfile.TemporaryDirectory() as directory:
        float_path = os.path.join(directory, "float.bin")
        int8_path = os.path.join(directory, "int8.bin")
        export(model, float_path, int8=False)
        export(model, int8_path, int8=True)
        models = os.path.join(directory, "models")
        subprocess.run([args.write_models, models], check=True)
        # The C++ encoder's encodings of the names; every run below gets these.
        encoded = [r["encoding"] for r in run_tool(args.tool, float_path, "float32", {"names": NAMES},
                                                   directory, models)["results"]]
        assert len(encoded) == len(NAMES)
        request = {"encoded": encoded}
        float_out = run_tool(args.tool, float_path, "float32", request, directory)
        dequantised_out = run_tool(args.tool, int8_path, "float32", request, directory)
        int8_out = run_tool(args.tool, int8_path, "int8", request, directory)
        fast_out = run_tool(args.tool, float_path, "int8", request, directory)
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
    # Training runs padded batches: each name's outputs must equal its own run.
    with torch.no_grad():
        batch = model(**collate(encoded))
    batch_worst = 0.0
    for i, (e, want) in enumerate(zip(encoded, float_ref)):
        t = len(e["tokenStarts"])
        split = torch.softmax(batch["split"][i, :t], -1)[:, 1].tolist()
        types = torch.softmax(batch["types"][i, :t], -1).tolist()
        globals_ = [torch.softmax(batch["global." + name][i], -1).tolist()
                    for name, _ in config.global_fields]
        batch_worst = max([batch_worst] + differences(
            {"split": split, "types": types, "globals": globals_}, want))
    print(f"padded batch vs one name at a time (torch): max difference {batch_worst:.3g}")
    if batch_worst > FLOAT_TOLERANCE:
        failures.append(f"padded batches differ from single names by {batch_worst}")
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
