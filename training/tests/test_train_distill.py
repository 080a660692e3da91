"""Training from a teacher artifact: the student is pulled towards the
teacher's outputs, an interrupted distilled run resumes to the same weights,
and a teacher of other labels is refused."""

import os
import sys

import pytest
import torch
from torch.nn import functional as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import train  # noqa: E402
from dataset import EncodedCorpus, make_batch  # noqa: E402
from export_segmenter_weights import export  # noqa: E402
from segmenter_artifact import load_artifact  # noqa: E402
from test_train_forward import FIELDS  # noqa: E402
from test_train_resume import write_corpus  # noqa: E402

TINY = ["--conv-kernels", "3", "--conv-dilations", "1", "--token-layers", "1",
        "--split-hidden", "4", "--global-trunk", "4", "--batch", "2", "--warmup", "2",
        "--threads", "1", "--no-progress", "--checkpoint-every", "100"]


def divergence(student, teacher, batch):
    """Mean KL from the teacher's type and split distributions to the student's."""
    with torch.no_grad():
        s, t = train.batched_forward(student, batch), train.batched_forward(teacher, batch)
    mask = batch.token_mask
    total = 0.0
    for key in ("types", "split"):
        total += float(F.kl_div(F.log_softmax(s[key][mask], -1), F.log_softmax(t[key][mask], -1),
                                reduction="batchmean", log_target=True))
    return total


@pytest.fixture
def setup(tmp_path):
    data = str(tmp_path / "data")
    write_corpus(data, 1)
    # A teacher of another shape, its weights random but fixed.
    torch.manual_seed(9)
    corpus = EncodedCorpus(data)
    config = train.make_config(corpus.span_types, corpus.global_fields, conv_channels=(12,),
                               conv_kernels=(3,), conv_dilations=(1,), token_width=12,
                               token_heads=2, token_layers=1, feed_forward=16, split_hidden=6,
                               global_trunk=6)
    teacher_path = str(tmp_path / "teacher.bin")
    export(train.SegmenterModel(config).eval(), teacher_path, int8=True)
    return data, teacher_path, tmp_path


def test_student_moves_towards_teacher(setup):
    data, teacher_path, tmp_path = setup
    student = ["--train", data, "--conv-channels", "8", "--token-width", "8", "--token-heads", "2",
               "--feed-forward", "8", "--dropout", "0", "--lr", "0.02"] + TINY
    before, after = str(tmp_path / "before"), str(tmp_path / "after")
    assert train.main(student + ["--out", before, "--steps", "1", "--lr", "0"]) == 0
    assert train.main(student + ["--out", after, "--steps", "150", "--teacher", teacher_path,
                                 "--distill-weight", "1", "--temperature", "1"]) == 0
    corpus = EncodedCorpus(data)
    batch = make_batch(corpus, list(range(len(corpus))))
    teacher = load_artifact(teacher_path)
    start = divergence(load_artifact(os.path.join(before, "segmenter-float.bin")), teacher, batch)
    end = divergence(load_artifact(os.path.join(after, "segmenter-float.bin")), teacher, batch)
    assert end < 0.3 * start, (start, end)


def test_resumed_distilled_run_equals_uninterrupted_run(setup):
    data, teacher_path, tmp_path = setup
    common = ["--train", data, "--valid", data, "--steps", "8", "--conv-channels", "8",
              "--token-width", "8", "--token-heads", "2", "--feed-forward", "8",
              "--teacher", teacher_path, "--distill-weight", "0.5", "--temperature", "2"] + TINY
    straight, resumed = str(tmp_path / "straight"), str(tmp_path / "resumed")
    assert train.main(common + ["--out", straight]) == 0
    assert train.main(common + ["--out", resumed, "--stop-after", "3"]) == 0
    assert train.main(common + ["--out", resumed]) == 0
    with open(os.path.join(straight, "segmenter.bin"), "rb") as f1, \
            open(os.path.join(resumed, "segmenter.bin"), "rb") as f2:
        assert f1.read() == f2.read()


def test_teacher_of_other_labels_is_refused(setup):
    data, _, tmp_path = setup
    torch.manual_seed(9)
    config = train.make_config(("O", "MAIN"), FIELDS, conv_channels=(8,), conv_kernels=(3,),
                               conv_dilations=(1,), token_width=8, token_heads=2, token_layers=1,
                               feed_forward=8)
    other = str(tmp_path / "other.bin")
    export(train.SegmenterModel(config).eval(), other, int8=True)
    with pytest.raises(SystemExit, match="differ"):
        train.main(["--train", data, "--out", str(tmp_path / "run"), "--steps", "2",
                    "--conv-channels", "8", "--token-width", "8", "--token-heads", "2",
                    "--feed-forward", "8", "--teacher", other] + TINY)
