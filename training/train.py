"""Trains the segmenter network on encoded corpus arrays.

    /usr/bin/python3 training/train.py --train DIR --valid DIR --out DIR [--steps N] ...

DIR arrays come from velnor-encode-corpus. The run writes OUT/last.pt
(checkpoint with optimizer state, rewritten every --checkpoint-every steps;
an existing one is resumed), OUT/model.pt (config and weights at the end),
OUT/segmenter-float.bin and OUT/segmenter.bin (int8, one scale per row) and
OUT/train.log. The same seed gives the same run, resumed or not.

Batches are padded; the batched forward below computes, for every real
position and token, exactly what the network computes for the name alone:
padded positions are zeroed before every convolution, padded tokens are
masked out of attention and the position from the end counts from each
name's own last token.
"""

from __future__ import annotations

import argparse
import dataclasses
import json
import math
import os
import sys
import time
from typing import Dict, List, Sequence

# Torch parallelises over its own threads; BLAS threads of its own on top of
# them only contend (several times slower on a busy machine).
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import torch  # noqa: E402
from torch.nn import functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from dataset import Batch, EncodedCorpus, length_batches, make_batch, ordered_batches  # noqa: E402
from segmenter_model import SegmenterConfig, SegmenterModel  # noqa: E402

try:
    from tqdm import tqdm
except ImportError:  # progress shown through the log only
    tqdm = None


def make_config(span_types: Sequence[str], global_fields, **widths) -> SegmenterConfig:
    """A config whose first span type is the no-span class of the corpus labels.

    The module's own check expects a placeholder name for that class; the
    label written to the artifact must be the one the library's schema knows.
    """
    placeholder = ("none",) + tuple(span_types[1:])
    config = SegmenterConfig(span_types=placeholder, global_fields=tuple(
        (name, tuple(classes)) for name, classes in global_fields), **widths)
    config.span_types = tuple(span_types)
    return config


def config_from_dict(d: dict) -> SegmenterConfig:
    d = dict(d)
    span_types = d.pop("span_types")
    global_fields = d.pop("global_fields")
    for key in ("conv_channels", "conv_kernels", "conv_dilations"):
        d[key] = tuple(d[key])
    return make_config(span_types, global_fields, **d)


def convolve(x: torch.Tensor, conv: torch.nn.Conv1d) -> torch.Tensor:
    """The module's dilated convolution over [B, N, C] rows as one matrix
    product over gathered windows (zeros outside the name), as the C++ network
    computes it. (The library convolution's input gradient was seen to read
    stale memory on this torch build.)"""
    out_channels, in_channels, kernel = conv.weight.shape
    dilation = conv.dilation[0]
    pad = dilation * (kernel // 2)
    n = x.shape[1]
    padded = F.pad(x, (0, 0, pad, pad))
    windows = torch.cat([padded[:, t * dilation:t * dilation + n] for t in range(kernel)], dim=2)
    weight = conv.weight.permute(0, 2, 1).reshape(out_channels, kernel * in_channels)
    return F.linear(windows, weight, conv.bias)


def batched_forward(model: SegmenterModel, batch: Batch) -> Dict[str, torch.Tensor]:
    """Logits for a padded batch: split [B, T, 2], types [B, T, K], global.<name> [B, classes]."""
    c = model.config
    mask = batch.position_mask
    bsz, positions = batch.characters.shape
    x = model.encoder(batch.characters, batch.scripts, batch.cases)  # [B, N, E]
    keep = mask.unsqueeze(2).to(x.dtype)
    for i in range(0, len(model.char_trunk), 2):
        conv, norm = model.char_trunk[i], model.char_trunk[i + 1].norm
        y = convolve(x * keep, conv)
        x = F.gelu(F.layer_norm(y, norm.normalized_shape, norm.weight, norm.bias, norm.eps))
    chars = x  # [B, N, C]
    channels = chars.shape[2]

    tokens = batch.token_starts.shape[1]
    rows = max(tokens, 1)
    count = batch.token_counts.clamp(min=1)
    # Max-pooling per token over the positions listed for it; list padding
    # points at an extra row of -inf, and a row nothing points at becomes 0.
    padded = torch.cat([chars, chars.new_full((bsz, 1, channels), float("-inf"))], dim=1)
    members = batch.members[:, :rows]
    width = members.shape[2]
    gathered = torch.gather(padded, 1, members.reshape(bsz, -1, 1).expand(-1, -1, channels))
    pooled = gathered.view(bsz, rows, width, channels).amax(dim=2)
    pooled = torch.where(torch.isneginf(pooled), torch.zeros_like(pooled), pooled)

    t = model.token_trunk
    index = torch.arange(rows).unsqueeze(0)
    start = index.clamp(max=c.position_rows - 1).expand(bsz, rows)
    end = (count.unsqueeze(1) - 1 - index).clamp(0, c.position_rows - 1)
    seq = t.project(pooled) + t.position(start) + t.position_end(end)
    summary_rows = t.summary.shape[0]
    seq = torch.cat([t.summary.unsqueeze(0).expand(bsz, -1, -1), seq], dim=1)
    padding = torch.cat([torch.zeros(bsz, summary_rows, dtype=torch.bool),
                         index.expand(bsz, rows) >= count.unsqueeze(1)], dim=1)
    out = t.encoder(seq, src_key_padding_mask=padding)
    summary_out, token_out = out[:, :summary_rows], out[:, summary_rows:summary_rows + tokens]

    starts = batch.token_starts.clamp(0, positions - 1)
    at_start = torch.gather(chars, 1, starts.unsqueeze(2).expand(-1, -1, channels))
    result = {
        "split": model.split_head(torch.cat([at_start, token_out], dim=2)),
        "types": model.type_head(token_out),
    }
    g = model.global_trunk(summary_out)
    for i, (name, _) in enumerate(c.global_fields):
        result["global." + name] = model.global_heads[name](g[:, i])
    return result


def losses(model: SegmenterModel, out: Dict[str, torch.Tensor], batch: Batch) -> Dict[str, torch.Tensor]:
    tmask = batch.token_mask
    # The split of a name's first token is never read by span decoding.
    smask = tmask.clone()
    smask[:, 0] = False
    result = {
        "split": F.cross_entropy(out["split"][smask], batch.split[smask])
        if smask.any() else out["split"].sum() * 0,
        "type": F.cross_entropy(out["types"][tmask], batch.type[tmask])
        if tmask.any() else out["types"].sum() * 0,
    }
    total_global = 0
    for i, (name, _) in enumerate(model.config.global_fields):
        target = batch.globals[:, i]
        if (target >= 0).any():
            loss = F.cross_entropy(out["global." + name], target, ignore_index=-100)
        else:
            loss = out["global." + name].sum() * 0
        result["global." + name] = loss
        total_global = total_global + loss
    result["total"] = result["split"] + result["type"] + 0.5 * total_global
    return result


def soft_cross_entropy(student: torch.Tensor, teacher: torch.Tensor, temperature: float) -> torch.Tensor:
    """Mean over rows of the KL divergence from the teacher's softened
    distribution to the student's, times temperature squared (so its gradient
    keeps the size of the hard loss's as the temperature changes)."""
    if student.shape[0] == 0:
        return student.sum() * 0
    t = temperature
    target = F.log_softmax(teacher / t, dim=-1)
    return F.kl_div(F.log_softmax(student / t, dim=-1), target, reduction="batchmean",
                    log_target=True) * (t * t)


def distillation_losses(model: SegmenterModel, out: Dict[str, torch.Tensor],
                        teacher: Dict[str, torch.Tensor], batch: Batch,
                        temperature: float) -> Dict[str, torch.Tensor]:
    """The soft-target terms over the same outputs the hard losses read: the
    split of every token but a name's first, the type of every token and every
    global field of every name (the teacher has an answer where the label is
    unknown)."""
    tmask = batch.token_mask
    smask = tmask.clone()
    smask[:, 0] = False
    result = {
        "split": soft_cross_entropy(out["split"][smask], teacher["split"][smask], temperature),
        "type": soft_cross_entropy(out["types"][tmask], teacher["types"][tmask], temperature),
    }
    total_global = 0
    for name, _ in model.config.global_fields:
        key = "global." + name
        total_global = total_global + soft_cross_entropy(out[key], teacher[key], temperature)
    result["global"] = total_global
    result["total"] = result["split"] + result["type"] + 0.5 * total_global
    return result


def decode(token_split: np.ndarray, token_types: np.ndarray) -> List[tuple]:
    """Span decoding over token indices: (first token, last token, type) per kept segment."""
    n = len(token_types)
    spans = []
    s = 0
    while s < n:
        e = s
        while e + 1 < n and not token_split[e + 1] > 0.5:
            e += 1
        best = int(np.argmax(token_types[s:e + 1].sum(axis=0, dtype=np.float32)))
        if best != 0:
            spans.append((s, e, best))
        s = e + 1
    return spans


@torch.no_grad()
def validate(model: SegmenterModel, corpus: EncodedCorpus, batch_size: int, limit: int) -> dict:
    model.eval()
    names = same = 0
    tokens = type_right = split_right = 0
    global_right = np.zeros(len(model.config.global_fields))
    global_seen = np.zeros(len(model.config.global_fields))
    k = len(model.config.span_types)
    for indices in ordered_batches(corpus, batch_size):
        indices = indices[:max(0, limit - names)]
        if len(indices) == 0:
            break
        batch = make_batch(corpus, indices)
        out = batched_forward(model, batch)
        split = F.softmax(out["split"], -1)[..., 1].numpy()
        types = F.softmax(out["types"], -1).numpy()
        for row in range(len(indices)):
            n = int(batch.token_counts[row])
            gold_split = batch.split[row, :n].numpy().astype(np.float32)
            gold_types = np.eye(k, dtype=np.float32)[batch.type[row, :n].numpy()]
            pred = decode(split[row, :n], types[row, :n])
            same += pred == decode(gold_split, gold_types)
            tokens += n
            type_right += int((types[row, :n].argmax(-1) == batch.type[row, :n].numpy()).sum())
            split_right += int(((split[row, 1:n] > 0.5) == (gold_split[1:] > 0.5)).sum()) + min(n, 1)
        for i, (name, _) in enumerate(model.config.global_fields):
            target = batch.globals[:, i]
            seen = target >= 0
            global_seen[i] += int(seen.sum())
            global_right[i] += int((out["global." + name].argmax(-1)[seen] == target[seen]).sum())
        names += len(indices)
    model.train()
    result = {"names": names, "same_spans": same / max(names, 1),
              "token_type": type_right / max(tokens, 1), "token_split": split_right / max(tokens, 1)}
    for i, (name, _) in enumerate(model.config.global_fields):
        result[name] = global_right[i] / max(global_seen[i], 1)
    return result


def learning_rate(step: int, total: int, peak: float, warmup: int, progress: float = 0.0) -> float:
    """Linear warm-up, then cosine decay to 3% of the peak; `progress` (0 to 1)
    can run the decay ahead of the step count (a time budget)."""
    if step < warmup:
        return peak * (step + 1) / warmup
    progress = min(1.0, max(progress, (step - warmup) / max(1, total - warmup)))
    return peak * (0.03 + 0.97 * 0.5 * (1 + math.cos(math.pi * progress)))


def export_artifacts(model: SegmenterModel, out_dir: str) -> None:
    from export_segmenter_weights import export

    model.eval()
    export(model, os.path.join(out_dir, "segmenter-float.bin"), int8=False)
    export(model, os.path.join(out_dir, "segmenter.bin"), int8=True)


def ints(text: str) -> tuple:
    return tuple(int(v) for v in text.split(","))


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description="Train the segmenter network.")
    ap.add_argument("--train", help="encoded training arrays")
    ap.add_argument("--export-from", metavar="CHECKPOINT",
                    help="only export the weights of CHECKPOINT into --out (float and int8)")
    ap.add_argument("--valid", help="encoded validation arrays")
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", type=int, default=20000)
    ap.add_argument("--batch", type=int, default=128)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--warmup", type=int, default=500)
    ap.add_argument("--weight-decay", type=float, default=0.01)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--threads", type=int, default=min(4, os.cpu_count() or 1))
    ap.add_argument("--conv-channels", type=ints, default=(64, 64, 64))
    ap.add_argument("--conv-kernels", type=ints, default=(3, 3, 3))
    ap.add_argument("--conv-dilations", type=ints, default=(1, 2, 4))
    ap.add_argument("--character-width", type=int, default=32)
    ap.add_argument("--token-width", type=int, default=64)
    ap.add_argument("--token-heads", type=int, default=4)
    ap.add_argument("--token-layers", type=int, default=1)
    ap.add_argument("--feed-forward", type=int, default=128)
    ap.add_argument("--position-rows", type=int, default=64)
    ap.add_argument("--split-hidden", type=int, default=64)
    ap.add_argument("--global-trunk", type=int, default=64)
    ap.add_argument("--dropout", type=float, default=0.05)
    ap.add_argument("--valid-every", type=int, default=2000)
    ap.add_argument("--valid-names", type=int, default=5000)
    ap.add_argument("--checkpoint-every", type=int, default=500)
    ap.add_argument("--max-minutes", type=float, default=0.0,
                    help="time budget: the learning rate decays by time as well as by step, and "
                         "training ends when either runs out (the run then depends on speed)")
    ap.add_argument("--small-init", type=int, default=1,
                    help="start the position tables small (1) or at unit variance (0)")
    ap.add_argument("--stop-after", type=int, default=0,
                    help="leave after this many steps of this session (checkpoint kept)")
    ap.add_argument("--no-progress", action="store_true")
    ap.add_argument("--teacher", metavar="SEGMENTER_BIN",
                    help="distil from this weights artifact: its softened outputs are mixed "
                         "into the loss (its span types and global fields must be the corpus's)")
    ap.add_argument("--distill-weight", type=float, default=0.3,
                    help="share of the teacher's soft targets in the loss (the labels get the rest)")
    ap.add_argument("--temperature", type=float, default=1.0,
                    help="softening of both networks' logits for the soft targets")
    args = ap.parse_args(argv)

    torch.set_num_threads(max(1, args.threads))
    os.makedirs(args.out, exist_ok=True)
    if args.export_from:
        checkpoint = torch.load(args.export_from, map_location="cpu")
        model = SegmenterModel(config_from_dict(checkpoint["config"]))
        model.load_state_dict(checkpoint["state_dict"])
        export_artifacts(model, args.out)
        return 0
    if not args.train:
        ap.error("--train is required")
    log_file = open(os.path.join(args.out, "train.log"), "a", encoding="utf-8")

    def log(message: str) -> None:
        line = time.strftime("%H:%M:%S ") + message
        print(line, file=sys.stderr, flush=True)
        log_file.write(line + "\n")
        log_file.flush()

    train = EncodedCorpus(args.train)
    valid = EncodedCorpus(args.valid) if args.valid else None
    checkpoint_path = os.path.join(args.out, "last.pt")
    resumed = None
    if os.path.exists(checkpoint_path):
        resumed = torch.load(checkpoint_path, map_location="cpu")
        config = config_from_dict(resumed["config"])
        log(f"resuming at step {resumed['step']}")
    else:
        config = make_config(
            train.span_types, train.global_fields, character_width=args.character_width,
            conv_channels=args.conv_channels, conv_kernels=args.conv_kernels,
            conv_dilations=args.conv_dilations, token_width=args.token_width,
            token_heads=args.token_heads, token_layers=args.token_layers,
            feed_forward=args.feed_forward, position_rows=args.position_rows,
            dropout=args.dropout, split_hidden=args.split_hidden, global_trunk=args.global_trunk)
    if list(config.span_types) != train.span_types:
        raise SystemExit("span types of the checkpoint and the arrays differ")

    teacher = None
    if args.teacher:
        from segmenter_artifact import load_artifact

        teacher = load_artifact(args.teacher)
        if list(teacher.config.span_types) != train.span_types or \
                list(teacher.config.global_fields) != list(train.global_fields):
            raise SystemExit("span types or global fields of the teacher and the arrays differ")
        for p in teacher.parameters():
            p.requires_grad_(False)
        if not 0.0 <= args.distill_weight <= 1.0 or args.temperature <= 0:
            raise SystemExit("--distill-weight must lie in [0, 1] and --temperature above 0")

    torch.manual_seed(args.seed)
    model = SegmenterModel(config)
    if args.small_init:
        # Unit-variance position tables would drown the pooled character
        # features they are added to.
        for table in (model.token_trunk.position, model.token_trunk.position_end):
            torch.nn.init.normal_(table.weight, std=0.02)
    decay = [p for n, p in model.named_parameters() if p.dim() >= 2 and "encoder." not in n[:8]]
    rest = [p for n, p in model.named_parameters() if not (p.dim() >= 2 and "encoder." not in n[:8])]
    optimizer = torch.optim.AdamW([{"params": decay, "weight_decay": args.weight_decay},
                                   {"params": rest, "weight_decay": 0.0}], lr=args.lr)
    step = 0
    elapsed_before = 0.0
    if resumed is not None:
        model.load_state_dict(resumed["state_dict"])
        optimizer.load_state_dict(resumed["optimizer"])
        step = int(resumed["step"])
        elapsed_before = float(resumed.get("elapsed", 0.0))
    parameters = sum(p.numel() for p in model.parameters())
    log(f"{parameters} parameters; {len(train)} training names; {args.threads} threads; "
        f"config {json.dumps(dataclasses.asdict(config))}")
    if teacher is not None:
        log(f"teacher {args.teacher} ({sum(p.numel() for p in teacher.parameters())} parameters), "
            f"soft-target weight {args.distill_weight}, temperature {args.temperature}")

    def save(path: str, with_optimizer: bool) -> None:
        state = {"config": dataclasses.asdict(config), "state_dict": model.state_dict(),
                 "step": step, "elapsed": elapsed()}
        if with_optimizer:
            state["optimizer"] = optimizer.state_dict()
        torch.save(state, path + ".tmp")
        os.replace(path + ".tmp", path)

    def elapsed() -> float:
        return elapsed_before + time.time() - started

    def time_progress() -> float:
        return elapsed() / (60 * args.max_minutes) if args.max_minutes > 0 else 0.0

    epoch = -1
    batches: List[np.ndarray] = []
    progress = None
    if tqdm is not None and not args.no_progress:
        progress = tqdm(total=args.steps, initial=step, unit="step", dynamic_ncols=True)
    model.train()
    smoothed = float("nan")
    started, started_step, names_seen = time.time(), step, 0
    stopped = False
    skipped = 0
    while step < args.steps and time_progress() < 1.0:
        # Batches depend only on the seed and the epoch, so a resumed run
        # continues with the batch it would have taken.
        per_epoch = max(1, math.ceil(len(train) / args.batch))
        if step // per_epoch != epoch:
            epoch = step // per_epoch
            batches = length_batches(train, args.batch, np.random.default_rng([args.seed, epoch]))
        indices = batches[step % per_epoch]
        torch.manual_seed(args.seed * 1000003 + step)
        for group in optimizer.param_groups:
            group["lr"] = learning_rate(step, args.steps, args.lr, args.warmup, time_progress())
        batch = make_batch(train, indices)
        out = batched_forward(model, batch)
        parts = losses(model, out, batch)
        if teacher is not None:
            with torch.no_grad():
                taught = batched_forward(teacher, batch)
            soft = distillation_losses(model, out, taught, batch, args.temperature)
            w = args.distill_weight
            parts["total"] = (1 - w) * parts["total"] + w * soft["total"]
            parts["soft"] = soft["total"]
        optimizer.zero_grad(set_to_none=True)
        parts["total"].backward()
        norm = torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        if torch.isfinite(norm):
            optimizer.step()
        else:
            # One bad batch must not poison the weights: skip its update.
            skipped += 1
            log(f"step {step + 1}: non-finite gradient, update skipped ({skipped} so far)")
        step += 1
        names_seen += len(indices)
        value = float(parts["total"])
        if math.isfinite(value):
            smoothed = value if math.isnan(smoothed) else 0.98 * smoothed + 0.02 * value
        if progress is not None:
            progress.update(1)
            progress.set_postfix(loss=f"{smoothed:.4f}", refresh=False)
        if step % 100 == 0:
            rate = names_seen / max(time.time() - started, 1e-9)
            detail = " ".join(f"{k}={float(v):.4f}" for k, v in parts.items() if k != "total")
            log(f"step {step} loss {smoothed:.4f} ({detail}) {rate:.0f} names/s "
                f"lr {optimizer.param_groups[0]['lr']:.2e}")
        last = step == args.steps or time_progress() >= 1.0
        if step % args.checkpoint_every == 0 or last:
            save(checkpoint_path, True)
        if valid is not None and (step % args.valid_every == 0 or last):
            figures = validate(model, valid, 256, args.valid_names)
            log("valid step %d: %s" % (step, json.dumps({k: round(v, 5) if isinstance(v, float)
                                                         else v for k, v in figures.items()})))
        if args.stop_after and step - started_step >= args.stop_after and not last:
            save(checkpoint_path, True)
            stopped = True
            break
    if progress is not None:
        progress.close()
    if stopped:
        log(f"stopped at step {step}; run again to resume")
        return 0
    save(os.path.join(args.out, "model.pt"), False)
    export_artifacts(model, args.out)
    log(f"done at step {step}; wrote {args.out}/segmenter.bin and segmenter-float.bin")
    return 0


if __name__ == "__main__":
    sys.exit(main())
