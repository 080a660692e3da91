"""Full paths around a generated file name.

People hand the parser whole paths (`Series/Show Name/Season 2/Show.Name.S02E05.mkv`,
`D:\\Movies\\Title (2014)\\Title.2014.1080p.mkv`). The folders are context: they get no
span, and the record stays the one the file name states, so the network learns to read
the last path part. Only names that end in a file are wrapped; video names without an
extension get one first.
"""

from . import vocab as V

SHARE = 0.04  # of all names; about 2.5 % end up as paths (packs and bare names stay)

_VIDEO_FAMILIES = frozenset(("movie_scene", "movie_p2p", "series_scene", "series_p2p", "anime_fansub",
                             "chinese_fansub", "chinese_tv", "korean_drama", "japanese_tv"))

_SERIES_ROOTS = ("TV", "Series", "TV Shows", "Shows", "/mnt/media/TV", "/home/user/Videos/Series",
                 "/volume1/video/TV Shows", "D:\\TV Shows", "E:\\Series", "\\\\NAS\\media\\TV",
                 "/data/tv", "Serien")
_MOVIE_ROOTS = ("Movies", "Films", "/data/movies", "/mnt/media/Movies", "D:\\Movies",
                "C:\\Users\\me\\Videos\\Movies", "\\\\NAS\\Movies", "Filme", "/srv/media/films")
_ANIME_ROOTS = ("Anime", "/srv/anime", "D:\\Anime", "/mnt/media/Anime", "Anime Series")
_OTHER_ROOTS = ("Downloads", "/home/user/Downloads", "C:\\Users\\me\\Downloads", "complete",
                "/downloads/complete", "incoming", "D:\\Torrents")


def _season_folder(rng, season):
    r = rng.random()
    if season == 0:
        return "Specials"
    if r < 0.55:
        return "Season %d" % season
    if r < 0.8:
        return "Season %02d" % season
    if r < 0.9:
        return "S%02d" % season
    return rng.choice(["Staffel %d", "Saison %d", "Temporada %d"]) % season


def _folders(rng, family, rec, stem):
    # A folder name cannot hold a path separator (hack//Sign): those become spaces.
    title = " ".join((rec.get("_folder_title", rec.get("title")) or "").replace("/", " ").replace("\\", " ").split())
    year = rec.get("year")
    if family.startswith("series") or family in ("korean_drama", "cyrillic_tracker") and rec.get("season"):
        parts = [rng.choice(_SERIES_ROOTS)]
        season = rec.get("season")
        if title and season is not None and rng.random() < 0.25:
            # one folder for the show and its season: Title - Season 1 (2017), Title S03
            r = rng.random()
            if r < 0.5:
                parts.append("%s - Season %d%s" % (title, season, " (%d)" % year if year and rng.random() < 0.6
                                                   else ""))
            elif r < 0.8:
                parts.append("%s S%02d" % (title, season))
            else:
                parts.append("%s Season %d" % (title, season))
            return parts
        if title:
            parts.append(title + (" (%d)" % year if year and rng.random() < 0.3 else ""))
        if season is not None and rng.random() < 0.8:
            parts.append(_season_folder(rng, season))
        return parts
    if family.startswith("movie"):
        parts = [rng.choice(_MOVIE_ROOTS)]
        r = rng.random()
        if r < 0.6 and title:
            parts.append(title + (" (%d)" % year if year else ""))
        elif r < 0.85:
            parts.append(stem)  # the release folder of the same name
        return parts
    if family in ("anime_fansub", "chinese_fansub", "japanese_tv"):
        parts = [rng.choice(_ANIME_ROOTS)]
        if title and rng.random() < 0.8:
            parts.append(title)
        return parts
    parts = [rng.choice(_OTHER_ROOTS)]
    if rng.random() < 0.4:
        parts.append(stem)
    return parts


# Families written in the style of a main family take its folders.
_STYLE_OF = {"numbered_series": "series_p2p", "numbered_movie": "movie_p2p",
             "numbered_anime": "anime_fansub"}


def wrap_in_path(rng, n, family, g):
    """Puts folders in front of the name in `n` (a builder.Name) when it is a file;
    `g` holds the name's global labels. Returns whether it did."""
    if family == "short_video":
        family = "series_p2p" if g["content_kind"] == "series" else "movie_p2p"
    family = _STYLE_OF.get(family, family)
    has_ext = bool(n.spans) and n.spans[-1][2] == "file_extension" and n.spans[-1][1] == n.pos
    if not has_ext:
        if family not in _VIDEO_FAMILIES or g["pack_scope"] != "single" or n.text()[-1:] in "|,":
            return False
        t, v = rng.choice(V.VIDEO_EXT[:44])
        n.sep(".")
        n.extension(t, v)
    text = n.text()
    stem = text[:text.rfind(".")]
    folders = _folders(rng, family, n.rec, stem)
    root = folders[0]
    sep = "\\" if "\\" in root else "/"
    if sep == "/" and not root.startswith("/") and rng.random() < 0.15:
        folders = [f.replace("/", "\\") for f in folders]
        sep = "\\"
    prefix = sep.join(f.strip(sep) if i else f.rstrip(sep) for i, f in enumerate(folders)) + sep
    n.parts.insert(0, prefix)
    k = len(prefix)
    n.spans = [(a + k, b + k, lab) for a, b, lab in n.spans]
    n.pos += k
    return True
