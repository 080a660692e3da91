"""Numbering, dates, titles and short names in the less common ways people write them.

Families of their own, each written in the style of a main family (scene dots,
P2P spaces, fansub brackets, Chinese download sites) with the technical tails of
`families`, so that the forms below meet the others:

- short names, the first a user types: `Title (2010)`, `Title.2010`, `Title`,
  `Title S02E01`, `Show.S01E01`, `Deep.Orbit.4.mkv` (video, never a game);
- bare episode numbers in more places: a leading number (`07 - Show`,
  `011-012. Show - Ep Title.avi`, `3-07 Show.m4v`), numbers beside a CJK title
  (`(1)星之港.rmvb`, `星之港01.mp4`, `星之港-01.mkv`), a number after a year in a
  run of tracker brackets (`[Grp][Title][2022][05][1080P]`);
- three or four bare digits in western series names (`Show - 205 - Ep`, `Show 312`),
  `Cap.1203`; range ends (`[03x01-06 of 10]`, `S4.E3E4`, `E05 - E09`, `[01-24]`);
  episodes without a season (`-e03-`, `ep1`, `Part01`); seasons in words, lists and
  ranges (`Seasons 2 + 3`, `Season 2 to 5`, `Season 1 2 3 4`, `Saisons 1 à 3`);
- years beside numbering (`S02E05.2011`, `Title (2019) S02`, `S02 2019`) and dates
  (`20190312`, `21-Mar-18`, `4th Sept 2019`, `2019 Sept 4`);
- titles with numbers, roman numerals, initialisms (`U.N.C.L.E.`), moved articles
  (`Harbour, The`), colons, tags after the title (`Complete`, `NCOP`, `DC`, `HDR`) and
  sites or dates before it; episode titles after an absolute number.
"""

from . import families as F
from . import numbering as N
from . import vocab as V
from .titles import cap, synthetic_title

MONTHS = N.MONTHS
SEPT = ("Jan", "Feb", "Mar", "Apr", "May", "June", "July", "Aug", "Sept", "Oct", "Nov", "Dec")


def _close(n, c):
    """Closes a bracket (nothing for an unbracketed part: an empty piece would read as a separator)."""
    if c:
        n.sep(c)


def _ext(ctx, n, p, table=None):
    rng = ctx.rng
    if rng.random() < p:
        t, v = rng.choice(table or [("mkv", "mkv"), ("mkv", "mkv"), ("mp4", "mp4"), ("avi", "avi"),
                                    ("m4v", "m4v"), ("MKV", "mkv")])
        n.sep(".")
        n.extension(t, v)


def _spaced_tail(ctx, n, kind):
    """A short technical tail of a spaced name: [1080p], 720p WEB-DL, (BD 1080p), or a scene tail."""
    rng = ctx.rng
    r = rng.random()
    if r < 0.6 and n.parts and n.parts[-1][-1:] in ")]":
        n.sep(" ")
    if r < 0.35:
        F.scene_video_tail(ctx, n, F.SPACE, kind)
    elif r < 0.6:
        o, c = rng.choice([(" [", "]"), (" (", ")"), (" ", "")])
        _close(n, o.lstrip() if n.parts[-1].endswith(" ") else o)
        t, v = rng.choice(V.RESOLUTION)
        n.resolution(t, v)
        if rng.random() < 0.5:
            n.sep(" ")
            t, v = rng.choice(V.WEB_SOURCE if kind == "web" else V.TV_SOURCE)
            n.source(t, v)
        _close(n, c)


# Tracker and site tags that lead western names: [TGx] Title (2019) 1080p.
LEADING_TAGS = ("TGx", "EtHD", "HD", "Request", "REQ", "NEW", "Hot", "Exclusive", "PublicHD",
                "ReleaseBB", "18+", "HEVC")


def _leading_tag(ctx, n):
    rng = ctx.rng
    o, c = rng.choice([("[", "] "), ("[", "] "), ("(", ") "), ("[ ", " ] "), ("【", "】")])
    n.sep(o)
    t = rng.choice(LEADING_TAGS)
    if t == "HEVC":
        n.codec(t, "HEVC")
    else:
        n.add(t, "tracker_tag")
    n.sep(c)


def _numbered_film_title(ctx):
    """Film titles that hold numbers: 12 Quiet Jurors, Apollo 18, Deep Orbit 4, Harbour II."""
    rng, p = ctx.rng, ctx.p
    base, key = synthetic_title(ctx)
    if any(c.isdigit() for c in base):
        return base, key
    r = rng.random()
    if r < 0.3:
        w = cap(rng.choice(p.title_words if p.title_words else p.en_common))
        return "%d %s %s" % (rng.choice([3, 7, 10, 12, 13, 21, 28, 47, 100, 300]), base.split(" ")[0],
                             w) if rng.random() < 0.5 else "%d %s" % (rng.randint(2, 99), base), key
    if r < 0.6:
        return "%s %d" % (base, rng.choice([2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 21, 51, 99])), key
    if r < 0.85:
        return "%s %s" % (base, rng.choice(["II", "III", "IV", "V", "VI", "II", "III"])), key
    return "%s %s%d" % (base, rng.choice("RTXZ"), rng.randint(1, 9)), key


def _initialism(rng):
    """U.N.C.L.E, L.A, A.I, M.A.S.K: single capitals joined by dots (the last dot left out)."""
    k = rng.choice([2, 2, 3, 4, 5])
    return ".".join(rng.choice("ABCDEFGHJKLMNPRSTUVWXYZ") for _ in range(k))


def _initialism_title(ctx):
    rng = ctx.rng
    base, key = synthetic_title(ctx)
    i = _initialism(rng)
    r = rng.random()
    if r < 0.4:
        return "%s %s" % (i, base), key
    if r < 0.75:
        return "%s %s" % (base, i), key
    return i, key


def _scene_words(title, sep="."):
    """A title as a scene name writes it, initialisms kept."""
    return sep.join(F.dotted(w, sep) if "." not in w else w for w in title.split(" "))


# --- short names ------------------------------------------------------------------

# Groups that release games (and little else): what a game name ends in besides its
# version, build and platform tags.
GAME_GROUPS = ("CODEX", "PLAZA", "SKIDROW", "RELOADED", "FLT", "HOODLUM", "CPY", "DARKSiDERS",
               "TENOKE", "RUNE", "EMPRESS", "DOGE", "TiNYiSO", "SiMPLEX", "PROPHET", "Razor1911",
               "ElAmigos", "FitGirl", "DODI", "GOG", "P2P", "KaOs", "ANOMALY", "I_KnoW", "Unleashed",
               "SKIDROW", "CODEX", "PLAZA", "FLT", "RUNE", "TENOKE")


def game_group(rng, p):
    """The group of a game release: mostly one of the game groups."""
    return rng.choice(GAME_GROUPS) if rng.random() < 0.7 else F.group_name(rng, p)


def short_video(ctx, n):
    """Names of a title and little else: Title (2010), Title.2010, Title, Title S02E01."""
    rng = ctx.rng
    series = rng.random() < 0.45
    r = rng.random()
    if series:
        title, key, year = F.series_title(ctx)
    elif r < 0.2:
        title, key = _numbered_film_title(ctx)
        year = F.recent_year(rng)
    else:
        title, key, year = F.movie_title(ctx)
    form = rng.choice(["dot", "dot", "space", "space", "space", "under", "lower"])
    sep = {"dot": ".", "space": " ", "under": "_", "lower": " "}[form]
    t = F.dotted(title, sep) if sep != " " else F.spaced(rng, title)
    if form == "lower":
        t = t.lower()
    n.title(t)
    numbering, pack = "none", "single"
    if series:
        numbering = "season_episode"
        if rng.random() < 0.15:
            o, c = (" (", ")") if sep == " " else (sep, "")
            n.sep(o)
            n.year(year)
            _close(n, c)
        n.sep(sep if sep != " " else rng.choice([" ", " ", " - "]))
        s, e = rng.randint(1, 12), rng.randint(1, 24)
        k = rng.random()
        if k < 0.7:
            m = rng.choice(["S%02dE%02d", "S%02dE%02d", "s%02de%02d", "S%dE%d", "S%02dE%03d"]) % (s, e)
            n.add(m, "season_episode_marker")
            n.set("season", s)
            n.set("episode", e)
        elif k < 0.85:
            n.add("%dx%02d" % (s, e), "episode_marker")
            n.set("season", s)
            n.set("episode", e)
        else:
            n.add(rng.choice(["S%02d", "S%d", "Season %d" if sep == " " else "S%02d"]) % s,
                  "season_marker")
            n.set("season", s)
            pack = "season"
    else:
        k = rng.random()
        if k < 0.55:
            if sep == " ":
                o, c = rng.choice([(" (", ")"), (" (", ")"), (" [", "]"), (" ", ""), ("(", ")")])
            else:
                o, c = sep, ""
            n.sep(o)
            n.year(year)
            _close(n, c)
    _ext(ctx, n, 0.3)
    if series:
        return key, F.G("series", numbering, pack)
    return key, F.G("movie")


# --- western series ---------------------------------------------------------------

CARDINAL_WORDS = ("One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten")


def _season_words(rng, s):
    """A season in words or ordinals: 3rd Season, Second Season, Season Two, Temporada 4, Сезон 3."""
    return rng.choice(["%s Season" % N.ordinal(s), "%s Season" % N.ORDINAL_WORDS[min(s, 10) - 1],
                       "Season %s" % CARDINAL_WORDS[min(s, 10) - 1],
                       "Temporada %d" % s, "Сезон %d" % s, "Season %d" % s, "Saison %d" % s])


def _season_range(rng, s):
    """Seasons 2 + 3, Season 2 to 5, Season 1 2 3 4, Saisons 1 à 3. Returns (text, last)."""
    r = rng.random()
    if r < 0.25:
        return "%s %d + %d" % (rng.choice(["Seasons", "Season", "Seasons"]), s, s + 1), s + 1
    if r < 0.5:
        last = s + rng.randint(2, 5)
        return "%s %d %s %d" % (rng.choice(["Season", "Seasons"]), s, rng.choice(["to", "to", "thru"]),
                                last), last
    if r < 0.7:
        last = s + rng.randint(2, 4)
        return "Season " + " ".join(str(i) for i in range(s, last + 1)), last
    if r < 0.85:
        last = s + rng.randint(1, 4)
        return "%s %d à %d" % (rng.choice(["Saisons", "Saison"]), s, last), last
    last = s + rng.randint(1, 4)
    return "%s %d-%d" % (rng.choice(["Temporadas", "Temporada"]), s, last), last


def _date(n, rng, sep):
    """20190312, 21-Mar-18, 4th Sept 2019, 2019 Sept 4: the record gets the date."""
    y, mo, d = rng.randint(2005, 2024), rng.randint(1, 12), rng.randint(1, 28)
    r = rng.random()
    if r < 0.3:
        t = "%d%02d%02d" % (y, mo, d)
    elif r < 0.55:
        d = rng.randint(13, 28)
        t = "%02d-%s-%02d" % (d, rng.choice([MONTHS[mo - 1], MONTHS[mo - 1].upper()]), y % 100)
    elif r < 0.8:
        t = "%s %s %d" % (N.ordinal(d) if rng.random() < 0.6 else str(d),
                          rng.choice([SEPT[mo - 1], MONTHS[mo - 1], N.MONTHS_LONG[mo - 1]]), y)
    else:
        t = "%d %s %d" % (y, rng.choice([SEPT[mo - 1], MONTHS[mo - 1], N.MONTHS_LONG[mo - 1]]), d)
    if sep != " ":
        t = t.replace(" ", sep)
    n.add(t, "year")
    n.set("air_date", "%04d-%02d-%02d" % (y, mo, d))
    n.first("year", y)


def _lead_number(ctx, n, title, sep):
    """A number before the title: 07 - Show, 011-012. Show, 3-07 Show, 2-11. Show. Returns numbering."""
    rng = ctx.rng
    s, e = rng.randint(1, 9), rng.randint(1, 24)
    r = rng.random()
    if r < 0.35:
        n.add("%02d" % e if rng.random() < 0.7 else "%03d" % e, "episode_marker")
        n.set("episode", e)
        kind = "single"
    elif r < 0.6:
        w = 3 if rng.random() < 0.6 else 2
        n.add("%0*d-%0*d" % (w, e, w, e + 1), "episode_marker")
        n.set("episode", e)
        n.set("last_episode", e + 1)
        kind = "episode_batch"
    else:
        n.add("%d-%02d" % (s, e) if rng.random() < 0.7 else "%dx%02d" % (s, e), "season_episode_marker")
        n.set("season", s)
        n.set("episode", e)
        kind = "single"
    n.sep(rng.choice([" - ", ". ", " ", ".", "_-_" if sep == "_" else " - "]))
    n.title(title)
    return kind


def numbered_series(ctx, n):
    """Western series numbered in the long-tail ways, scene-dotted or spaced."""
    rng = ctx.rng
    p = ctx.p
    title, key, year = F.series_title(ctx)
    if rng.random() < 0.12:
        title, key = _initialism_title(ctx)
    dotted_name = rng.random() < 0.45
    sep = "." if dotted_name else " "
    if dotted_name and rng.random() < 0.08:
        sep = "_"
    t = _scene_words(title, sep) if sep != " " else F.spaced(rng, title)
    if sep == " " and rng.random() < 0.06 and " " in t:
        # a moved article: Harbour, The
        t = t + ", The" if not t.startswith("The ") else t[4:] + ", The"
    if sep == " " and rng.random() < 0.06:
        t = t + ": " + cap(rng.choice(p.en_common))
    numbering, pack = "season_episode", "single"
    k = F.pick_kind(rng, [("lead", 14), ("bare", 14), ("cap", 6), ("range", 14), ("noseason", 10),
                          ("seasons", 12), ("year", 12), ("date", 10), ("junk", 8)])
    F.maybe_banner(ctx, n, 0.08)
    if k != "lead" and not n.parts and rng.random() < 0.05:
        _leading_tag(ctx, n)
    if k == "lead":
        if rng.random() < 0.15:
            # 2-11. Квартира.mkv
            t = " ".join(rng.choice(p.ru) for _ in range(rng.randint(1, 2)))
            t = t[:1].upper() + t[1:]
        pack = _lead_number(ctx, n, t, sep)
        if rng.random() < 0.5:
            n.sep(" - " if sep == " " else sep)
            et, _k = synthetic_title(ctx)
            n.title(et if sep == " " else F.dotted(et, sep), "episode_title")
        _ext(ctx, n, 0.8)
        return key, F.G("series", numbering, pack)
    if k == "junk" and rng.random() < 0.3:
        # 2021.5.14.Title...: a date before the title that is no field
        n.add("%d%s%d%s%d" % (rng.randint(2015, 2024), sep, rng.randint(1, 12), sep, rng.randint(1, 28)),
              "O")
        n.sep(sep if sep != " " else " - ")
    n.title(t)
    s, e = rng.randint(1, 9), rng.randint(1, 24)
    if k == "junk" and rng.random() < 0.25:
        # Title Complete Series 720p: the whole show, no numbers
        n.sep(sep)
        n.add(rng.choice(["Complete Series", "Complete", "COMPLETE", "The Complete Series",
                          "Complete Collection"]).replace(" ", sep), "pack_marker")
        n.set("complete", True)
        if sep == " ":
            _spaced_tail(ctx, n, rng.choice(["web", "tv"]))
        else:
            F.scene_video_tail(ctx, n, F.DOT if sep == "." else F.UNDER, "web", lang_p=0.06)
        return key, F.G("series", "none", "complete")
    if k == "bare":
        # three or four bare digits: Show - 205 - Ep Title, Show 312, show.0402-grp
        m = "%d%02d" % (s, e) if rng.random() < 0.65 else "%02d%02d" % (s, e)
        n.sep(sep if sep != " " else rng.choice([" - ", " "]))
        n.add(m, "season_episode_marker")
        n.set("season", s)
        n.set("episode", e)
        if sep == " " and rng.random() < 0.5:
            n.sep(" - ")
            et, _k = synthetic_title(ctx)
            n.title(et, "episode_title")
    elif k == "cap":
        s = rng.randint(1, 14)
        n.sep(sep if rng.random() < 0.5 else (" [" if sep == " " else sep + "["))
        bracket = n.parts[-1].endswith("[")
        n.add("Cap%s%d%02d" % (rng.choice([".", ".", " " if sep == " " else ".", ""]), s, e),
              "season_episode_marker")
        if bracket:
            n.sep("]")
        n.set("season", s)
        n.set("episode", e)
    elif k == "range":
        r = rng.random()
        n.sep(sep)
        if r < 0.2:
            # [03x01-06 of 10]
            e2 = e + rng.randint(2, 6)
            n.sep("[" if sep == " " else "")
            n.add("%02dx%02d-%02d" % (s, e, e2), "episode_marker")
            if sep == " ":
                n.sep(" ")
                n.add("of %d" % (e2 + rng.randint(0, 6)), "O")
                n.sep("]")
            n.set("season", s)
            n.set("episode", e)
            n.set("last_episode", e2)
        elif r < 0.4:
            # S4.E3E4, S04E03E04
            n.add(rng.choice(["S%d.E%dE%d", "S%02d.E%02dE%02d", "S%dE%dE%d"]) % (s, e, e + 1),
                  "season_episode_marker")
            n.set("season", s)
            n.set("episode", e)
            n.set("last_episode", e + 1)
        elif r < 0.6:
            # E05 - E09, Ep05-Ep09
            e2 = e + rng.randint(1, 5)
            n.add(rng.choice(["E%02d - E%02d", "E%02d-E%02d", "Ep%02d - Ep%02d", "EP%02d-%02d"]) % (e, e2),
                  "episode_marker")
            n.set("episode", e)
            n.set("last_episode", e2)
        else:
            # [01-24], 01~12
            e, e2 = 1, rng.choice([6, 8, 10, 12, 13, 22, 24])
            br = sep == " " and rng.random() < 0.6
            if br:
                n.sep("[")
            n.add("%02d%s%02d" % (e, rng.choice(["-", "~", "-"]), e2), "episode_marker")
            if br:
                n.sep("]")
                if e2 >= 10:
                    n.set("complete", True)
            n.set("episode", e)
            n.set("last_episode", e2)
        pack = "episode_batch"
    elif k == "noseason":
        # Show-e03-Ep_Title, Show ep1, Show.Part01
        r = rng.random()
        if r < 0.4:
            n.sep("-" if sep != " " else rng.choice(["-", " - "]))
            n.add("e%02d" % e if rng.random() < 0.6 else "E%02d" % e, "episode_marker")
            n.sep("-")
            et, _k = synthetic_title(ctx)
            n.title(F.dotted(et, "_" if sep != " " else " "), "episode_title")
        elif r < 0.7:
            n.sep(sep)
            n.add(rng.choice(["ep%d", "Ep%d", "ep%02d", "EP%d"]) % e, "episode_marker")
        else:
            e = e % 9 + 1
            n.sep(sep)
            n.add(rng.choice(["Part%02d", "Part%d", "PART%02d"]) % e, "episode_marker")
        n.set("episode", e)
    elif k == "seasons":
        n.sep(sep if sep != " " else rng.choice([" ", " - ", " "]))
        if rng.random() < 0.4:
            st = _season_words(rng, s)
            n.add(st.replace(" ", sep), "season_marker")
            n.set("season", s)
            if rng.random() < 0.5:
                n.sep(sep)
                n.add(rng.choice(["E%02d", "Episode %d", "Ep %02d"]).replace(" ", sep) % e, "episode_marker")
                n.set("episode", e)
            else:
                pack = "season"
        else:
            st, last = _season_range(rng, s)
            n.add(st.replace(" ", sep), "season_marker")
            n.set("season", s)
            n.set("last_season", last)
            pack = "multi_season"
            if rng.random() < 0.3:
                n.sep(sep)
                n.add(rng.choice(["Complete", "COMPLETE"]), "pack_marker")
                n.set("complete", True)
                pack = "complete"
    elif k == "year":
        r = rng.random()
        if r < 0.35:
            # Title (2019) S02, Title.2019.S02E05
            if sep == " ":
                n.sep(" (")
                n.year(year)
                n.sep(") ")
            else:
                n.sep(sep)
                n.year(year)
                n.sep(sep)
        else:
            n.sep(sep if sep != " " else rng.choice([" ", " - "]))
        if rng.random() < 0.5:
            n.add("S%02d" % s, "season_marker")
            n.set("season", s)
            pack = "season"
        else:
            n.add("S%02dE%02d" % (s, e), "season_episode_marker")
            n.set("season", s)
            n.set("episode", e)
        if r >= 0.35:
            # Show.S02E05.2011.720p, Title S02 2019 2160p
            n.sep(sep)
            n.year(year)
    elif k == "date":
        n.sep(sep)
        _date(n, rng, sep)
        numbering = "date"
    else:
        # tags the title never keeps: Title Complete, Title NCOP, Title DC, Title HDR
        r = rng.random()
        n.sep(sep)
        if r < 0.35:
            if rng.random() < 0.5:
                n.add("S%02d" % s, "season_marker")
                pack = "season"
            else:
                n.add("S%02dE%02d" % (s, e), "season_episode_marker")
                n.set("episode", e)
            n.set("season", s)
            n.sep(sep)
            n.add(rng.choice(["Complete", "COMPLETE"]), "pack_marker")
            n.set("complete", True)
            pack = "complete" if pack == "season" else pack
        elif r < 0.5:
            n.add("S%02dE%02d" % (s, e), "season_episode_marker")
            n.set("season", s)
            n.set("episode", e)
            n.sep(sep)
            n.add(rng.choice(["NCOP", "NCED"]), "special_marker")
        elif r < 0.65:
            # Harbour-2021-S02E09: dashes around the year
            n.parts[-1] = "-"
            n.year(year)
            n.sep("-")
            n.add("S%02dE%02d" % (s, e), "season_episode_marker")
            n.set("season", s)
            n.set("episode", e)
        else:
            n.add("S%02dE%02d" % (s, e), "season_episode_marker")
            n.set("season", s)
            n.set("episode", e)
            n.sep(sep)
            n.hdr(rng.choice(["HDR", "HDR10"]), "HDR10")
    if sep == " ":
        _spaced_tail(ctx, n, rng.choice(["web", "tv"]))
    else:
        F.scene_video_tail(ctx, n, F.DOT if sep == "." else F.UNDER, F.pick_kind(rng, F.SERIES_KINDS),
                           lang_p=0.06)
    _ext(ctx, n, 0.25)
    return key, F.G("series", numbering, pack)


# --- films ------------------------------------------------------------------------

def numbered_movie(ctx, n):
    """Films whose titles hold numbers, numerals, initialisms or colons, with tags and sites about."""
    rng = ctx.rng
    r = rng.random()
    if r < 0.45:
        title, key = _numbered_film_title(ctx)
        year = F.recent_year(rng)
    elif r < 0.7:
        title, key = _initialism_title(ctx)
        year = F.recent_year(rng)
    else:
        title, key, year = F.movie_title(ctx)
    dotted_name = rng.random() < 0.6
    sep = "." if dotted_name else " "
    t = _scene_words(title, sep) if dotted_name else F.spaced(rng, title)
    if not dotted_name and rng.random() < 0.08 and " " in t:
        t = t + ", The" if not t.startswith("The ") else t[4:] + ", The"
    lead = rng.random()
    if lead < 0.1:
        d = F.site_domain(rng, ctx.p)
        o, c = rng.choice([("", " - "), ("[ ", " ] "), ("[", "] "), ("", ".")])
        _close(n, o)
        n.add(d, "site_banner")
        n.sep(c)
    elif lead < 0.15:
        n.add("%d%s%d%s%d" % (rng.randint(2015, 2024), sep, rng.randint(1, 12), sep, rng.randint(1, 28)),
              "O")
        n.sep(sep)
    elif lead < 0.2:
        _leading_tag(ctx, n)
    n.title(t)
    if rng.random() < 0.08:
        n.sep(sep)
        n.edition("DC", "Director's Cut")
    # Without a year a title that ends in three or more digits would read as a series
    # numbered Show.438, so such films state their year.
    last = title.split(" ")[-1]
    no_year = rng.random() < 0.2 and not (last.isdigit() and len(last) >= 3)
    if not no_year:
        if dotted_name:
            n.sep(sep)
            n.year(year)
        else:
            o, c = rng.choice([(" (", ")"), (" (", ")"), (" [", "]"), (" ", "")])
            n.sep(o)
            n.year(year)
            _close(n, c)
    k = rng.random()
    if k < 0.25 and no_year:
        _ext(ctx, n, 1.0)
    elif dotted_name:
        F.scene_video_tail(ctx, n, F.DOT, F.pick_kind(rng, F.MOVIE_KINDS))
        _ext(ctx, n, 0.15)
    else:
        _spaced_tail(ctx, n, rng.choice(["web", "disc"]))
        _ext(ctx, n, 0.3)
    return key, F.G("movie")


# --- anime and Chinese sites ------------------------------------------------------

def paren_year(ctx, n, year, p=0.06):
    """A fansub series' year after its title: [Grp] Title (2022) - 05, Title S2 [2023] - 05."""
    rng = ctx.rng
    if rng.random() < p:
        n.sep(rng.choice([" (", " (", " ["]))
        n.year(year or rng.randint(1995, 2025))
        n.sep(")" if n.parts[-2].endswith("(") else "]")


def bracket_year(ctx, n, o, c, p=0.15):
    """The year in its own bracket after the titles of a tracker-bracket name: [2022]."""
    rng = ctx.rng
    if rng.random() < p:
        n.sep(o)
        n.year(rng.randint(1995, 2025))
        n.sep(c)


def numbered_anime(ctx, n):
    """Episode files of anime and Chinese sites numbered in the long-tail ways."""
    rng = ctx.rng
    p = ctx.p
    latin, ja, zh, key, work = F.anime_titles(ctx)
    for _ in range(5):
        # Episodes belong to series: a film's title ("劇場版 ...") is drawn again.
        if work["type"] != "movie":
            break
        latin, ja, zh, key, work = F.anime_titles(ctx)
    k = F.pick_kind(rng, [("lead", 25), ("glued", 25), ("tracker", 35), ("paren", 15), ("batch", 8)])
    if k == "batch":
        # [Grp] Title Complete Batch [1080p], [Grp] Title (Batch) [BD 1080p]
        n.sep("[")
        n.group(F.anime_group(rng, p))
        n.sep("] ")
        n.title(F.spaced(rng, latin or ja))
        paren = rng.random() < 0.3
        n.sep(" (" if paren else " ")
        n.add(rng.choice(["Complete Batch", "Batch", "Complete", "BATCH", "Complete Series"]), "pack_marker")
        if paren:
            n.sep(")")
        if "omplete" in n.parts[-1 - paren]:
            n.set("complete", True)
        n.sep(" [")
        if rng.random() < 0.5:
            n.source(*rng.choice([("BD", "BluRay"), ("BDRip", "BluRay"), ("WEB", "WEB")]))
            n.sep(" ")
        n.resolution(*rng.choice([("1080p", "1080p"), ("720p", "720p")]))
        n.sep("]")
        return key, F.G("animated_series", "absolute", "complete", anime=True)
    if k == "lead":
        # 05 - Title - Episode Words - [Grp](ABCD1234).mkv
        title = latin or ja
        e = rng.randint(1, 26) if rng.random() < 0.8 else rng.randint(27, 400)
        n.add("%02d" % e if e < 100 else str(e), "episode_marker")
        n.set("episode", e)
        n.sep(" - ")
        n.title(F.spaced(rng, title))
        if rng.random() < 0.8:
            n.sep(" - ")
            et, _k = synthetic_title(ctx)
            n.title(et, "episode_title")
        if rng.random() < 0.7:
            n.sep(rng.choice([" - [", " ["]))
            n.group(F.anime_group(rng, p))
            n.sep("]")
            if rng.random() < 0.7:
                n.sep(rng.choice(["", "(", "["]) if rng.random() < 0.5 else "[")
                opened = n.parts[-1]
                n.add(F.hex8(rng), "crc32")
                n.sep(")" if opened == "(" else ("]" if opened == "[" else ""))
        _ext(ctx, n, 0.9, [("mkv", "mkv"), ("mp4", "mp4")])
        return key, F.G("animated_series", "absolute", anime=True)
    title = zh or ja
    if k in ("glued", "paren"):
        # 星之港01.mp4, 星之港-01.mkv, 星之港 01, (1)星之港.rmvb
        e = rng.randint(1, 40)
        if k == "paren":
            n.sep(rng.choice(["(", "（"]))
            n.add(str(e) if rng.random() < 0.6 else "%02d" % e, "episode_marker")
            n.sep(")" if n.parts[-2] == "(" else "）")
            n.title(title)
        elif rng.random() < 0.1:
            # 星之港 36集全, 星之港 全36集: the whole run, no episode
            n.title(title)
            form = rng.choice(["%d集全", "全%d集", "全%d话", "%d集全"])
            n.sep(rng.choice([" ", "", "."]) if form[0] == "%" else rng.choice([" ", "."]))
            n.add(form % rng.choice([12, 24, 30, 36, 40]), "pack_marker")
            _ext(ctx, n, 0.5, [("mp4", "mp4"), ("mkv", "mkv")])
            return key, F.G("animated_series", "absolute", "complete", anime=True)
        else:
            n.title(title)
            n.sep(rng.choice(["", "", "-", " ", "_"]))
            n.add("%02d" % e if rng.random() < 0.8 else str(e), "episode_marker")
        n.set("episode", e)
        if rng.random() < 0.3:
            n.sep(rng.choice([".", " "]))
            t, v = rng.choice([("HD1080P", "1080p"), ("1080P", "1080p"), ("720P", "720p"), ("HD720P", "720p")])
            n.resolution(t, v)
        _ext(ctx, n, 0.85, [("mp4", "mp4"), ("mkv", "mkv"), ("rmvb", "rmvb"), ("avi", "avi")])
        return key, F.G("animated_series", "absolute", anime=True)
    # [Grp][Title][2022][05][1080P], [Grp][星之港][Star Harbour][2022][WEB-DL][1080p][第01话]
    o0, c = rng.choice([("[", "]"), ("[", "]"), ("【", "】")])
    # The brackets glued ([A][B]) or spaced ([A] [B]); the first one opens the name.
    o = (rng.choice(["", "", " "]) if o0 == "[" else "") + o0
    n.sep(o0)
    n.group(F.cn_group(rng, p) if rng.random() < 0.6 else F.anime_group(rng, p))
    n.sep(c + o)
    n.title(title)
    n.sep(c)
    if latin and rng.random() < 0.6:
        n.sep(o)
        n.title(latin, "ALT")
        n.sep(c)
        # The Latin reading is the display title the library prefers.
        n.spans = [(a, b, "ALT" if lab == "MAIN" else ("MAIN" if lab == "ALT" else lab))
                   for a, b, lab in n.spans]
        n.reread_titles()
    year = rng.randint(2000, 2025)
    n.sep(o)
    n.year(year)
    n.sep(c)
    tags = ["res"] + (["src"] if rng.random() < 0.5 else []) + (["sub"] if rng.random() < 0.4 else [])
    rng.shuffle(tags)
    ep_first = rng.random() < 0.6
    e = rng.randint(1, 26)

    def put_episode():
        n.sep(o)
        n.add(rng.choice(["%02d", "%02d", "第%02d话", "第%02d集", "第%02d話"]) % e, "episode_marker")
        n.sep(c)
        n.set("episode", e)

    if ep_first:
        put_episode()
    for tg in tags:
        n.sep(o)
        if tg == "res":
            t, v = rng.choice([("1080P", "1080p"), ("1080p", "1080p"), ("720P", "720p"), ("2160P", "2160p")])
            n.resolution(t, v)
        elif tg == "src":
            t, v = rng.choice([("WEB-DL", "WEB-DL"), ("WebRip", "WEBRip"), ("BDRip", "BluRay"), ("WEB", "WEB")])
            n.source(t, v)
        else:
            t, codes = rng.choice(V.CN_SUB)
            n.language(t, codes, "subtitle_language")
        n.sep(c)
    if not ep_first:
        put_episode()
    _ext(ctx, n, 0.3, [("mp4", "mp4"), ("mkv", "mkv")])
    return key, F.G("animated_series", "absolute", anime=True)


FAMILIES = [
    ("short_video", short_video, 3),
    ("numbered_series", numbered_series, 3),
    ("numbered_movie", numbered_movie, 2),
    ("numbered_anime", numbered_anime, 2),
]
