"""Writes bench/realistic_names.txt: names in the mix of scripts and lengths that
trackers and media libraries show, for the speed benchmarks.

Generated names (the test split, fixed seed) are drawn so that about half hold
characters outside ASCII, and about half get what real listings add around a
release name: library folders before it, a site before it, a size or a hash after
it. The names average about 80 bytes.

    /usr/bin/python3 bench/make_realistic_names.py > bench/realistic_names.txt
"""

import json
import os
import random
import subprocess
import sys
import tempfile

COUNT = 6000
SEED = 11

SITES = ["www.SiteName.org - ", "[ SiteName.io ] ", "【SiteName】", "www.Torrent.net_", "[www.Trackers.ru] "]
FOLDERS = ["/media/Movies/", "D:\\Downloads\\", "/srv/tv/Show Name/Season 02/", "/mnt/anime/",
           "Downloads/Complete/", "/data/series/"]
SIZES = [" [1.4GB]", " (700MB)", " 4.37 GB", " [2.1 GiB]", "_[ABCD1234]", " [HEVC]", " - 12.5GB"]


def generated(path):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    subprocess.run([sys.executable, "-m", "training.corpus.generate", "--count", str(COUNT * 3), "--seed",
                    str(SEED), "--split", "test", "--out", path, "--jobs", "4"],
                   cwd=root, check=True, stdout=subprocess.DEVNULL)
    with open(path, encoding="utf-8") as f:
        return [json.loads(line)["name"] for line in f]


def main():
    rng = random.Random(SEED)
    with tempfile.TemporaryDirectory() as tmp:
        names = generated(os.path.join(tmp, "names.jsonl"))
    wide = [n for n in names if any(ord(c) > 127 for c in n)]
    narrow = [n for n in names if n not in wide]
    rng.shuffle(wide)
    rng.shuffle(narrow)
    half = COUNT // 2
    chosen = wide[:half] + narrow[:COUNT - half]
    rng.shuffle(chosen)
    out = []
    for name in chosen:
        r = rng.random()
        if r < 0.14:
            name = rng.choice(FOLDERS) + name
        elif r < 0.26:
            name = rng.choice(SITES) + name
        elif r < 0.50:
            name = name + rng.choice(SIZES)
        out.append(name)
    sys.stdout.write("".join(n + "\n" for n in out))


if __name__ == "__main__":
    main()
