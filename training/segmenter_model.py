"""The name segmenter network in PyTorch.

The module's parameter names are the entry names of the weights artifact
(segmenter.bin), so ``export_segmenter_weights`` writes ``state_dict()`` as it
stands. The C++ network computes exactly this module in evaluation mode, one
name at a time.

Inputs, per name (batched with padding for training):

* ``characters``, ``scripts``, ``cases``: one id per position of the expanded
  character sequence (start and end positions included);
* ``token_of_character``: the token each position belongs to (a value at or
  above the token count means none);
* ``token_starts``: for each token, the position of its first character.

Architecture: three embeddings per position, concatenated; a stack of dilated
convolutions, each followed by layer normalisation over channels and GELU;
max-pooling of character features per token; a projection to the token width
plus a position embedding counted from the start and one counted from the end;
learned summary tokens in front (one per global field); pre-norm transformer
encoder layers without mask; a split head on (character features at the
token's start, token output), a type head on the token output, and a global
trunk with one head per global field on the summary tokens.
"""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence, Tuple

import torch
from torch import nn
from torch.nn import functional as F


@dataclass
class SegmenterConfig:
    # Embedding tables: rows and widths.
    character_rows: int = 142
    script_rows: int = 19
    case_rows: int = 4
    character_width: int = 32
    script_width: int = 8
    case_width: int = 4
    # Character convolutions, one entry per layer (odd kernels only).
    conv_channels: Tuple[int, ...] = (128, 128, 128)
    conv_kernels: Tuple[int, ...] = (3, 3, 3)
    conv_dilations: Tuple[int, ...] = (1, 2, 4)
    # Token transformer.
    token_width: int = 128
    token_heads: int = 4
    token_layers: int = 2
    feed_forward: int = 256
    position_rows: int = 64
    dropout: float = 0.1
    # Heads.
    split_hidden: int = 64
    global_trunk: int = 64
    span_types: Tuple[str, ...] = ("none", "title", "year")
    # (field name, class names), one summary token per field.
    global_fields: Tuple[Tuple[str, Tuple[str, ...]], ...] = (("content_kind", ("movie", "series")),)

    def __post_init__(self):
        n = len(self.conv_channels)
        if len(self.conv_kernels) != n or len(self.conv_dilations) != n or n == 0:
            raise ValueError("conv_channels, conv_kernels and conv_dilations need one entry per layer")
        if any(k % 2 == 0 for k in self.conv_kernels):
            raise ValueError("convolution kernels must be odd")
        if self.token_width % self.token_heads:
            raise ValueError("token_width must be a multiple of token_heads")
        if self.span_types and self.span_types[0] != "none":
            raise ValueError('the first span type is the no-span class "none"')
        for name, classes in self.global_fields:
            if "=" in name or "\n" in name or any("," in c or "\n" in c for c in classes):
                raise ValueError(f"global field {name!r} cannot be written to the artifact")

    @property
    def embedding_width(self) -> int:
        return self.character_width + self.script_width + self.case_width


class Embeddings(nn.Module):
    def __init__(self, c: SegmenterConfig):
        super().__init__()
        self.chars = nn.Embedding(c.character_rows, c.character_width)
        self.script = nn.Embedding(c.script_rows, c.script_width)
        self.case = nn.Embedding(c.case_rows, c.case_width)

    def forward(self, characters, scripts, cases):
        clamp = lambda ids, table: ids.clamp(0, table.num_embeddings - 1)
        return torch.cat(
            [self.chars(clamp(characters, self.chars)), self.script(clamp(scripts, self.script)),
             self.case(clamp(cases, self.case))], dim=-1)


class ChannelNorm(nn.Module):
    """Layer normalisation over the channels of [batch, channels, positions], then GELU."""

    def __init__(self, channels: int):
        super().__init__()
        self.norm = nn.LayerNorm(channels, eps=1e-5)

    def forward(self, x):
        return F.gelu(self.norm(x.transpose(1, 2))).transpose(1, 2)


class TokenTrunk(nn.Module):
    def __init__(self, c: SegmenterConfig, char_channels: int):
        super().__init__()
        d = c.token_width
        self.project = nn.Linear(char_channels, d)
        self.position = nn.Embedding(c.position_rows, d)
        self.position_end = nn.Embedding(c.position_rows, d)
        self.summary = nn.Parameter(torch.randn(len(c.global_fields), d) * 0.02)
        layer = nn.TransformerEncoderLayer(d, c.token_heads, c.feed_forward, c.dropout,
                                           activation="gelu", batch_first=True, norm_first=True)
        self.encoder = nn.TransformerEncoder(layer, c.token_layers, enable_nested_tensor=False)


class SegmenterModel(nn.Module):
    def __init__(self, config: SegmenterConfig):
        super().__init__()
        self.config = c = config
        self.encoder = Embeddings(c)
        blocks: List[nn.Module] = []
        width = c.embedding_width
        for out, k, dil in zip(c.conv_channels, c.conv_kernels, c.conv_dilations):
            blocks.append(nn.Conv1d(width, out, k, padding=dil * (k // 2), dilation=dil))
            blocks.append(ChannelNorm(out))
            width = out
        self.char_trunk = nn.Sequential(*blocks)
        self.char_channels = width
        self.token_trunk = TokenTrunk(c, width)
        d = c.token_width
        self.split_head = nn.Sequential(nn.Linear(width + d, c.split_hidden), nn.GELU(),
                                        nn.Linear(c.split_hidden, 2))
        self.type_head = nn.Linear(d, len(c.span_types))
        self.global_trunk = nn.Sequential(nn.Linear(d, c.global_trunk), nn.GELU())
        self.global_heads = nn.ModuleDict(
            {name: nn.Linear(c.global_trunk, len(classes)) for name, classes in c.global_fields})

    def character_features(self, characters, scripts, cases, position_mask=None):
        """[batch, positions] ids -> [batch, positions, channels]."""
        x = self.encoder(characters, scripts, cases).transpose(1, 2)
        keep = None if position_mask is None else position_mask.unsqueeze(1).to(x.dtype)
        for i in range(0, len(self.char_trunk), 2):
            # Positions beyond a name read zeros, as they would at its end.
            if keep is not None:
                x = x * keep
            x = self.char_trunk[i + 1](self.char_trunk[i](x))
        return x.transpose(1, 2)

    def forward(self, characters, scripts, cases, token_of_character, token_starts,
                token_counts: Optional[torch.Tensor] = None,
                position_mask: Optional[torch.Tensor] = None) -> Dict[str, torch.Tensor]:
        """Returns logits: ``split`` [B, T, 2], ``types`` [B, T, K] and ``global.<name>`` [B, classes].

        ``token_starts`` is [B, T] (padded); ``token_counts`` [B] gives each name's
        token count (default: T for every name); ``position_mask`` [B, N] marks
        real positions (default: all).
        """
        c = self.config
        batch, positions = characters.shape
        tokens = token_starts.shape[1]
        if token_counts is None:
            token_counts = torch.full((batch,), tokens, dtype=torch.long, device=characters.device)
        chars = self.character_features(characters, scripts, cases, position_mask)

        rows = max(tokens, 1)
        owner = token_of_character.long()
        if position_mask is not None:
            owner = owner.masked_fill(~position_mask, rows)
        # A position of another name's token range, or of none, belongs to no row.
        owner = torch.where(owner < token_counts.clamp(min=1).unsqueeze(1), owner,
                            torch.full_like(owner, rows))
        owner = owner.masked_fill(owner < 0, rows)
        member = owner.unsqueeze(2) == torch.arange(rows, device=owner.device).view(1, 1, rows)
        spread = chars.unsqueeze(2).masked_fill(~member.unsqueeze(3), float("-inf"))
        pooled = spread.amax(dim=1)
        pooled = torch.where(torch.isinf(pooled) & (pooled < 0), torch.zeros_like(pooled), pooled)

        t = self.token_trunk
        index = torch.arange(rows, device=owner.device).view(1, rows)
        count = token_counts.clamp(min=1).view(batch, 1)
        start = index.clamp(max=c.position_rows - 1).expand(batch, rows)
        end = (count - 1 - index).clamp(0, c.position_rows - 1)
        x = t.project(pooled) + t.position(start) + t.position_end(end)
        summary_rows = t.summary.shape[0]
        sequence = torch.cat([t.summary.unsqueeze(0).expand(batch, -1, -1), x], dim=1)
        padding = None
        if batch > 1:
            real = index < count
            padding = torch.cat(
                [torch.zeros(batch, summary_rows, dtype=torch.bool, device=owner.device), ~real], 1)
        out = t.encoder(sequence, src_key_padding_mask=padding)
        summary_out, token_out = out[:, :summary_rows], out[:, summary_rows:]

        starts = token_starts.long().clamp(0, positions - 1)
        at_start = torch.gather(chars, 1, starts.unsqueeze(2).expand(-1, -1, chars.shape[2]))
        result = {
            "split": self.split_head(torch.cat([at_start, token_out[:, :tokens]], dim=2)),
            "types": self.type_head(token_out[:, :tokens]),
        }
        g = self.global_trunk(summary_out)
        for i, (name, _) in enumerate(c.global_fields):
            result["global." + name] = self.global_heads[name](g[:, i])
        return result

    @torch.no_grad()
    def predict(self, encoded: dict) -> dict:
        """Probabilities for one encoded name (the C++ network's Prediction)."""
        self.eval()
        as_row = lambda key: torch.tensor([list(encoded[key])], dtype=torch.long)
        starts = list(encoded["tokenStarts"])
        out = self(as_row("characters"), as_row("scripts"), as_row("cases"),
                   as_row("tokenOfCharacter"),
                   torch.tensor([starts], dtype=torch.long).view(1, len(starts)))
        split = F.softmax(out["split"][0], dim=-1)[:, 1]
        types = F.softmax(out["types"][0], dim=-1)
        globals_ = [F.softmax(out["global." + name][0], dim=-1).tolist()
                    for name, _ in self.config.global_fields]
        return {"split": split.tolist(), "types": types.tolist(), "globals": globals_}


def collate(encodings: Sequence[dict]) -> Dict[str, torch.Tensor]:
    """Pads encoded names (dicts with the encoder's field names) into one batch
    for ``SegmenterModel.forward``. Outputs for padded tokens are meaningless and
    must be left out of any loss."""
    batch = len(encodings)
    positions = max(1, max(len(e["characters"]) for e in encodings))
    tokens = max(len(e["tokenStarts"]) for e in encodings)
    rows = max(tokens, 1)
    out = {
        "characters": torch.zeros(batch, positions, dtype=torch.long),
        "scripts": torch.zeros(batch, positions, dtype=torch.long),
        "cases": torch.zeros(batch, positions, dtype=torch.long),
        "token_of_character": torch.full((batch, positions), rows, dtype=torch.long),
        "token_starts": torch.zeros(batch, tokens, dtype=torch.long),
        "token_counts": torch.zeros(batch, dtype=torch.long),
        "position_mask": torch.zeros(batch, positions, dtype=torch.bool),
    }
    for i, e in enumerate(encodings):
        n = len(e["characters"])
        out["characters"][i, :n] = torch.tensor(e["characters"], dtype=torch.long)
        out["scripts"][i, :n] = torch.tensor(e["scripts"], dtype=torch.long)
        out["cases"][i, :n] = torch.tensor(e["cases"], dtype=torch.long)
        out["token_of_character"][i, :n] = torch.tensor(e["tokenOfCharacter"], dtype=torch.long)
        t = len(e["tokenStarts"])
        out["token_starts"][i, :t] = torch.tensor(e["tokenStarts"], dtype=torch.long)
        out["token_counts"][i] = t
        out["position_mask"][i, :n] = True
    return out


def decode_spans(token_spans: Sequence[Sequence[int]], split: Sequence[float],
                 types: Sequence[Sequence[float]]) -> List[dict]:
    """Span decoding in single precision, as the C++ decoder does it."""
    import numpy as np

    n = len(token_spans)
    if n == 0 or len(types) < n or len(split) < n:
        return []
    k = len(types[0])
    spans = []
    s = 0
    while True:
        e = s
        while e + 1 < n and not (np.float32(split[e + 1]) > np.float32(0.5)):
            e += 1
        total = np.zeros(k, dtype=np.float32)
        for t in range(s, e + 1):
            row = np.asarray(types[t][:k], dtype=np.float32)
            for j in range(len(row)):
                total[j] = np.float32(total[j] + row[j])
        best = 0
        for j in range(1, k):
            if total[j] > total[best]:
                best = j
        if best != 0:
            spans.append({"type": best, "start": int(token_spans[s][0]),
                          "end": int(token_spans[e][1]),
                          "confidence": float(np.float32(total[best] / np.float32(e - s + 1)))})
        if e + 1 >= n:
            return spans
        s = e + 1


def save_checkpoint(model: SegmenterModel, path: str) -> None:
    """Saves the config and parameters in the form export_segmenter_weights reads."""
    torch.save({"config": dataclasses.asdict(model.config), "state_dict": model.state_dict()}, path)


def load_checkpoint(path: str) -> SegmenterModel:
    checkpoint = torch.load(path, map_location="cpu")
    fields = dict(checkpoint["config"])
    for key in ("conv_channels", "conv_kernels", "conv_dilations", "span_types"):
        fields[key] = tuple(fields[key])
    fields["global_fields"] = tuple((name, tuple(classes)) for name, classes in fields["global_fields"])
    model = SegmenterModel(SegmenterConfig(**fields))
    model.load_state_dict(checkpoint["state_dict"])
    return model
