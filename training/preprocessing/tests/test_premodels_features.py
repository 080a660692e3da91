from pathlib import Path

from training.preprocessing import cj_features
from training.preprocessing.sample import SAMPLE_FILE, load_model, read_sample, sample_rows

REPO = Path(__file__).resolve().parents[3]


def test_known_feature_values():
    assert cj_features.fnv_words([cj_features.TAG_NGRAM, 0x4E2D]) == 0xFCDF2B41DFC908FF
    assert cj_features.fnv_words([cj_features.TAG_LENGTH, 0x120001]) == 0xA9CDA44712A4D7A8
    assert cj_features.fnv_words([cj_features.TAG_REPEAT]) == 0x49A4DF187094271B


def test_feature_counts_by_stretch_shape():
    one = cj_features.features([0x4E2D])
    assert len(one) == 3 + 2 + 1 + 1          # 1-, 2-, 3-grams and the length feature
    two = cj_features.features([0x4E2D, 0x6587])
    assert len(two) == 4 + 3 + 2 + 1 + 1      # 1- to 4-grams and the length feature
    repeat = cj_features.features([0x4E2D, 0x4E2D])
    assert 0x49A4DF187094271B in repeat and 0x49A4DF187094271B not in two
    long = cj_features.features(list(range(0x4E00, 0x4E00 + 20)))
    assert cj_features.fnv_words([cj_features.TAG_LENGTH, 0x120000 + 12]) in long


def test_vectorised_features_equal_the_plain_ones():
    stretches = [[0x4E2D], [0x6771, 0x4EAC], [0x4E2D, 0x6587, 0x4E2D, 0x6587, 0x5B57],
                 list(range(0x9000, 0x900D))]
    hashes, rows = cj_features.batch_features(stretches)
    for k, s in enumerate(stretches):
        assert sorted(int(h) for h in hashes[rows == k]) == cj_features.features(s)


def test_committed_sample_matches_the_hashing_and_the_shipped_model():
    rows = read_sample(REPO / SAMPLE_FILE)
    assert rows == sample_rows(load_model())
    assert any(total < 0 for _, total, _ in rows) and any(total > 0 for _, total, _ in rows)
