"""Season, episode, batch and date numbering in the many ways people write them.

The families call these helpers for the numbering part of a name. Each helper
writes its stretches through `builder.Name` with the span type the release
builder reads (a number that names season and episode at once is a
season_episode_marker, an episode or a run of episodes an episode_marker, one
marker per number where a run is written as separate numbers), keeps the record
in step and returns what the global labels need.
"""

import re

from .builder import folder_title_text, title_text
from .titles import synthetic_title

MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
MONTHS_LONG = ("January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December")
ORDINAL_WORDS = ("First", "Second", "Third", "Fourth", "Fifth", "Sixth", "Seventh", "Eighth",
                 "Ninth", "Tenth")
CN_DIGITS = "零一二三四五六七八九"

# (weight, season words, episode words) of the languages that spell numbering out.
SEASON_EPISODE_WORDS = (
    (10, ("Season", "Season", "SEASON", "season"), ("Episode", "Episode", "EPISODE", "episode", "Ep")),
    (1, ("Series",), ("Episode",)),
    (2, ("Saison", "saison"), ("Épisode", "Episode", "Ep")),
    (2, ("Temporada", "temporada"), ("Capitulo", "Capítulo", "Episodio", "Cap")),
    (2, ("Staffel", "staffel"), ("Folge", "Episode", "Folge")),
    (1, ("Stagione",), ("Episodio", "Puntata")),
    (1, ("Seizoen",), ("Aflevering",)),
    (1, ("Сезон",), ("Серия",)),
)
_SEW_TOTAL = sum(w for w, _s, _e in SEASON_EPISODE_WORDS)


def pick(rng, weighted):
    """One key of [(key, weight)] drawn by weight."""
    r = rng.random() * sum(w for _k, w in weighted)
    for k, w in weighted:
        r -= w
        if r <= 0:
            return k
    return weighted[-1][0]


def ordinal(k):
    if 10 < k % 100 < 14:
        return "%dth" % k
    return "%d%s" % (k, {1: "st", 2: "nd", 3: "rd"}.get(k % 10, "th"))


def cn_number(k):
    """A number from 1 to 99 in Chinese numerals: 十二, 二十, 二十五."""
    tens, ones = divmod(k, 10)
    out = ""
    if tens:
        out = ("" if tens == 1 else CN_DIGITS[tens]) + "十"
    if ones:
        out += CN_DIGITS[ones]
    return out


def season_episode_words(rng):
    """A season word and an episode word of one language."""
    r = rng.random() * _SEW_TOTAL
    for w, ss, es in SEASON_EPISODE_WORDS:
        r -= w
        if r <= 0:
            return rng.choice(ss), rng.choice(es)
    return "Season", "Episode"


def season_word(rng, s):
    """A season spelled out: Season 2, Saison 3, 2nd Season, Second Season, S2."""
    r = rng.random()
    if r < 0.7:
        w, _e = season_episode_words(rng)
        return "%s%s%s" % (w, rng.choice([" ", " ", " ", "."]), ("%02d" if rng.random() < 0.2 else "%d") % s)
    if r < 0.8:
        return "%s Season" % ordinal(s)
    if r < 0.87 and s <= 10:
        return "%s Season" % ORDINAL_WORDS[s - 1]
    return "S%d" % s


def season_list(rng, s, dotted=False):
    """Several seasons: Season 1-5, Seasons 1, 2 and 4, S01-S04, S01 S03. Returns (text, last)."""
    r = rng.random()
    sep = "." if dotted else " "
    if r < 0.3:
        last = s + rng.randint(1, 5)
        return "%s%s%d-%d" % (rng.choice(["Season", "Seasons", "Season"]), sep, s, last), last
    if r < 0.45 and not dotted:
        a, b = s + 1, s + rng.randint(2, 4)
        return "Seasons %d, %d and %d" % (s, a, b), b
    if r < 0.55 and not dotted:
        last = s + rng.randint(1, 4)
        return "%s %d - %d" % (rng.choice(["Season", "Seasons"]), s, last), last
    if r < 0.8:
        last = s + rng.randint(1, 6)
        return "S%02d-S%02d" % (s, last), last
    last = s + rng.randint(1, 3)
    return "S%02d%sS%02d" % (s, sep, last), last


def bare_season_episode(rng, s, e, sep="."):
    """Season and episode as digits only: 101, 0412, S02.09, 3-11, 02_17."""
    r = rng.random()
    if r < 0.55 and s <= 9:
        return "%d%02d" % (s, e)
    if r < 0.75 and s <= 12:
        # Four bare digits only for low seasons: 1912 or 2012 would read as a year.
        return "%02d%02d" % (s, e)
    if r < 0.9:
        return "S%02d%s%02d" % (s, sep, e)
    return "%d%s%02d" % (s, rng.choice(["-", "_"]), e) if rng.random() < 0.5 else "%02d_%02d" % (s, e)


def cross_run(n, rng, s, e, label="episode_marker"):
    """NxM and its runs: 5x14, 2x07m, 4x01_02, 2x03-04-05, 4x07x08. Returns the last episode."""
    r = rng.random()
    lead = "%dx%02d" % (s, e)
    n.add(lead, label)
    n.set("season", s)
    n.set("episode", e)
    if r < 0.72:
        return e
    if r < 0.77:
        # A letter after the number (a mid-season or mini marker) is not part of the marker.
        n.sep(rng.choice(["m", "b"]))
        return e
    k = 1 if r < 0.92 else 2
    glue = rng.choice(["_", "-", "x", "-"])
    whole = glue == "-" and rng.random() < 0.3  # 1x01-1x03: the season repeated
    for i in range(1, k + 1):
        n.sep(glue)
        n.add(("%dx%02d" % (s, e + i)) if whole else "%02d" % (e + i), "episode_marker")
    n.set("last_episode", e + k)
    return e + k


def episode_word(rng, e, sep=" "):
    """An episode without a season: Episode 13, Ep05, Ep.05, E204, EP 5, #01."""
    num = "%02d" % e if e < 100 or rng.random() < 0.5 else "%d" % e
    r = rng.random()
    if r < 0.25:
        return "E" + num
    if r < 0.45:
        return rng.choice(["Ep", "EP", "ep"]) + num
    if r < 0.6:
        return rng.choice(["Ep.", "EP.", "Ep" + sep]) + num
    if r < 0.8:
        return rng.choice(["Episode", "Episode", "EPISODE", "episode"]) + sep + \
            (num if rng.random() < 0.5 else "%d" % e)
    if r < 0.9 or sep != " ":
        return rng.choice(["Folge", "Épisode", "Episodio", "Capitulo", "Aflevering", "Серия"]) + sep + \
            ("%d" % e if rng.random() < 0.6 else num)
    return "#" + num


def year_season(n, rng, year, e):
    """A year standing for the season: S2016E07, 2012x04, S2019E112 (a daily show's count)."""
    if rng.random() < 0.2 and year % 10 != year // 1000:
        e = rng.randint(100, 260)
        n.add("S%dE%d" % (year, e), "season_episode_marker")
    elif rng.random() < 0.75:
        n.add("S%dE%02d" % (year, e), "season_episode_marker")
    else:
        n.add("%dx%02d" % (year, e), "episode_marker")
    n.set("season", year)
    n.set("episode", e)


def multi_episode(n, rng, s, e):
    """A run of episodes of one season: S01E01E02E03, S01E01+02, E01-E03, EP03~EP04."""
    r = rng.random()
    if r < 0.3:
        k = rng.randint(2, 3)
        n.add("S%02d" % s, "season_marker")
        for i in range(k):
            n.add("E%02d" % (e + i), "episode_marker")
        last = e + k - 1
    elif r < 0.55:
        n.add("S%02dE%02d" % (s, e), "season_episode_marker")
        n.sep("+")
        n.add("%02d" % (e + 1), "episode_marker")
        last = e + 1
    elif r < 0.8:
        last = e + rng.randint(1, 3)
        n.add("E%02d-E%02d" % (e, last), "episode_marker")
        n.set("episode", e)
        n.set("last_episode", last)
        return last
    else:
        last = e + 1
        n.add(rng.choice(["EP%02d~EP%02d", "Ep%02d-Ep%02d", "E%02d~E%02d"]) % (e, last), "episode_marker")
        n.set("episode", e)
        n.set("last_episode", last)
        return last
    n.set("season", s)
    n.set("episode", e)
    n.set("last_episode", last)
    return last


def air_date(n, rng, year, sep="."):
    """An air date in one of the common orders; the record gets the date it names."""
    mo, d = rng.randint(1, 12), rng.randint(1, 28)
    r = rng.random()
    if r < 0.45:
        # Spaced names write the date itself with dashes or dots: Title 2023-06-13 1080p
        s1 = rng.choice(["-", "-", ".", " "]) if sep == " " else sep
        t = "%d%s%02d%s%02d" % (year, s1, mo, s1, d)
    elif r < 0.65:
        # Day first; a day above 12 leaves no doubt about the order.
        d = rng.randint(13, 28)
        s2 = rng.choice(["-", ".", "-"]) if sep == " " else sep
        t = "%02d%s%02d%s%d" % (d, s2, mo, s2, year)
    elif r < 0.85:
        t = "%s %s %d" % (ordinal(d) if rng.random() < 0.6 else str(d),
                          rng.choice([MONTHS[mo - 1], MONTHS_LONG[mo - 1]]), year)
    else:
        t = "%s %d%s %d" % (rng.choice([MONTHS[mo - 1], MONTHS_LONG[mo - 1]]), d,
                            rng.choice(["", ","]), year)
    if sep != " ":
        t = t.replace(" ", sep).replace(",", "")
    n.add(t, "year")
    n.set("air_date", "%04d-%02d-%02d" % (year, mo, d))
    n.first("year", year)


def year_range(n, rng, year):
    """(2017-2018) and its spellings; the builder keeps the first year."""
    y2 = year + rng.randint(1, 6)
    n.add("%d%s%d" % (year, rng.choice(["-", "-", " - ", "–"]), y2), "year")
    n.set("year", year)


def year_sep(rng):
    """The text around a year in a spaced name: (2016), [2003], glued or bare."""
    r = rng.random()
    if r < 0.8:
        return " (", ")"
    if r < 0.88:
        return "(", ")"
    if r < 0.95:
        return " [", "]"
    return "[", "]"


def title_with_year(ctx, title, series=False):
    """Some titles carry a year-like number of their own: Summer of 1994, Show 2049.

    A series name may state no year, so a bare title number there stays out of the
    years the name could state (after 2035) and "of 1994" keeps its word."""
    rng = ctx.rng
    if rng.random() >= 0.025 or any(c.isdigit() for c in title):
        return title
    r = rng.random()
    if r < 0.45:
        return "%s of %d" % (title.split(" ")[-1] if rng.random() < 0.5 else title,
                             rng.randint(1940, 2015))
    if r < 0.75:
        late = series or rng.random() < 0.6
        return "%s %d" % (title, rng.randint(2036, 2099) if late else rng.randint(1984, 2001))
    return "%d %s" % (rng.randint(2036, 2999), title)


def underscored(n):
    """Spaces between parts and inside titles become underscores (Show_Name_-_11_[720p])."""
    text = n.text()
    keep = [False] * len(text)
    for a, b, lab in n.spans:
        if lab not in ("MAIN", "ALT", "episode_title"):
            for i in range(a, b):
                keep[i] = True
    out = "".join("_" if c == " " and not keep[i] else c for i, c in enumerate(text))
    n.parts = [out]
    rec = n.rec
    alts = []
    first_main = True
    rec.pop("_title_season", None)
    for a, b, lab in n.spans:
        if lab in ("MAIN", "ALT"):
            t, other = n.read_title(out[a:b], lab)
        else:
            t = title_text(out[a:b])
        if lab == "MAIN" and first_main and "title" in rec:
            rec["title"] = t
            rec["_folder_title"] = folder_title_text(out[a:b])
            first_main = False
            if other:
                alts.append(other)
        elif lab in ("MAIN", "ALT"):
            alts.append(t)
        elif lab == "episode_title" and "episode_title" in rec:
            rec["episode_title"] = t
    if alts:
        rec["alternative_titles"] = alts


def _words(rng, s, e, sep):
    sw, ew = season_episode_words(rng)
    ns = ("%02d" if rng.random() < 0.25 else "%d") % s
    ne = ("%02d" if rng.random() < 0.35 else "%d") % e
    return sw + sep + ns, ew + ("" if ew.endswith(".") else sep) + ne


def scene_episode(ctx, n, sep, s, e):
    """Western series numbering other than SxxExx, in a dotted name. Returns the pack scope."""
    rng = ctx.rng
    k = pick(rng, [("bare", 24), ("cross", 22), ("word", 14), ("cap", 3), ("year", 8),
                   ("multi", 12), ("words", 11), ("of", 6)])
    pack = "single"
    if k == "bare":
        n.add(bare_season_episode(rng, s, e, sep), "season_episode_marker")
        n.set("season", s)
        n.set("episode", e)
    elif k == "cross":
        if cross_run(n, rng, s, e) > e:
            pack = "episode_batch"
    elif k == "word":
        e2 = e if rng.random() < 0.8 else rng.randint(100, 299)
        n.add(episode_word(rng, e2, sep), "episode_marker")
        n.set("episode", e2)
    elif k == "cap":
        n.add("Cap%s%d%02d" % (rng.choice([".", sep, ""]), min(s, 9), e), "season_episode_marker")
        n.set("season", min(s, 9))
        n.set("episode", e)
    elif k == "year":
        year_season(n, rng, rng.randint(2005, 2025), e)
    elif k == "multi":
        multi_episode(n, rng, s, e)
        pack = "episode_batch"
    elif k == "words":
        st, et = _words(rng, s, e, sep)
        n.add(st, "season_marker")
        n.sep(sep)
        n.add(et, "episode_marker")
        n.set("season", s)
        n.set("episode", e)
    else:
        part_of(n, rng, e, sep)
    return pack


def part_of(n, rng, e, sep):
    """Part 2 of 3, 3of8: the total is no episode number."""
    e = e % 8 + 1
    tot = e + rng.randint(0, 6)
    if rng.random() < 0.6:
        n.add("Part%s%d" % (sep, e), "episode_marker")
        n.sep(sep)
        n.add("of%s%d" % (sep, tot), "O")
    else:
        # 3of8, 3.of.8: the total stays outside the marker, as in Part 2 of 3.
        n.add("%d" % e, "episode_marker")
        glued = rng.random() < 0.5
        n.sep("" if glued else sep)
        n.add("of%s%d" % ("" if glued else sep, tot), "O")
    n.set("episode", e)


def p2p_episode(ctx, n, s, e):
    """The episode stretch of `Show - S01E02 - Title`, its separator in front included."""
    rng = ctx.rng
    k = pick(rng, [("se", 60), ("x", 12), ("bx", 4), ("bare", 4), ("word", 9), ("multi", 7),
                   ("year", 3), ("words", 4)])
    pack = "single"
    if k == "bx":
        n.sep(" [")
        cross_run(n, rng, s, e)
        n.sep("]")
        return "episode_batch" if n.rec.get("last_episode") else pack
    if k == "se":
        r = rng.random()
        if r < 0.8:
            t = "S%02dE%02d" % (s, e)
        elif r < 0.87:
            t = "s%02de%02d" % (s, e)
        elif r < 0.93:
            t = "S%02d%sE%02d" % (s, rng.choice([" ", "."]), e)
        else:
            t = "S%dE%d" % (s, e)
        bracket = rng.random() < 0.08
        n.sep(" [" if bracket else rng.choice([" - ", " - ", " "]))
        n.add(t, "season_episode_marker")
        if bracket:
            n.sep("]")
        n.set("season", s)
        n.set("episode", e)
        return pack
    n.sep(rng.choice([" - ", " - ", " "]))
    if k == "x":
        if cross_run(n, rng, s, e) > e:
            pack = "episode_batch"
    elif k == "bare":
        n.add(bare_season_episode(rng, s, e, " "), "season_episode_marker")
        n.set("season", s)
        n.set("episode", e)
    elif k == "word":
        n.add(episode_word(rng, e, " "), "episode_marker")
        n.set("episode", e)
    elif k == "multi":
        multi_episode(n, rng, s, e)
        pack = "episode_batch"
    elif k == "year":
        year_season(n, rng, rng.randint(2005, 2025), e)
    else:
        st, et = _words(rng, s, e, " ")
        n.add(st, "season_marker")
        n.sep(rng.choice([" ", " - ", ", "]))
        n.add(et, "episode_marker")
        n.set("season", s)
        n.set("episode", e)
    return pack


def anime_episode(ctx, n, spaced=True):
    """The episode of a fansub name: - 05, 05v2, - 1071, [730], (05), 【18】, Ep.05, #01, [24 END]."""
    rng = ctx.rng
    e = rng.randint(1, 26) if rng.random() < 0.82 else (
        rng.randint(27, 250) if rng.random() < 0.6 else rng.randint(250, 1150))
    num = "%02d" % e if e < 100 else ("%03d" % e if e < 1000 else str(e))
    if e < 100 and rng.random() < 0.06:
        num = "%03d" % e
    k = pick(rng, [("dash", 60), ("space", 12), ("bracket", 8), ("word", 10), ("hash", 4), ("end", 3)])
    if k == "bracket":
        o, c = rng.choice([(" [", "]"), (" [", "]"), (" (", ")"), (" 【", "】")])
        n.sep(o)
        n.add(num, "episode_marker")
        if rng.random() < 0.15:
            v = rng.randint(2, 4)
            n.revision("v%d" % v, v)
        elif rng.random() < 0.1:
            n.sep(" ")
            n.add(rng.choice(["END", "Fin", "FINAL"]), "other")
        n.sep(c)
        n.set("episode", e)
        return
    if k == "word":
        n.sep(rng.choice([" - ", " "]))
        n.add(episode_word(rng, e, " ") if rng.random() < 0.7 else
              rng.choice(["Ep", "EP", "Ep.", "Episode ", "E"]) + num, "episode_marker")
    elif k == "hash":
        n.sep(" ")
        n.add("#" + num, "episode_marker")
    else:
        n.sep(" - " if k in ("dash", "end") else " ")
        n.add(num, "episode_marker")
    n.set("episode", e)
    if rng.random() < 0.08:
        v = rng.randint(2, 3)
        if rng.random() < 0.2:
            n.sep(" ")  # 03 v2
        n.revision("v%d" % v, v)
    if k == "end":
        n.sep(" ")
        n.add(rng.choice(["END", "Fin", "FINAL", "end"]), "other")
    elif rng.random() < 0.1:
        # Show Name - 047 - Episode Title
        t, _k = synthetic_title(ctx)
        if rng.random() < 0.6:
            n.sep(" - ")
            n.title(t, "episode_title")
        else:
            n.sep(" (")
            n.title(t, "episode_title")
            n.sep(")")


def anime_batch(ctx, n):
    """A batch of episodes: (01-12), [01-39], 01~26 Fin, 01-12 END, E01-E03. Returns (first, last)."""
    rng = ctx.rng
    a, b = 1, rng.choice([12, 13, 24, 25, 26, 39, 50])
    if rng.random() < 0.4:
        a = rng.choice([1, 13, 14, 25])
        b = a + rng.choice([9, 11, 12])
    k = pick(rng, [("bracket", 55), ("bare", 25), ("e", 8), ("fin", 12)])
    dash = rng.choice(["-", "-", "~", " - ", " ~ "])
    if k == "bare" and rng.random() < 0.15:
        # a long show's batch of absolute numbers: 201~250
        a = rng.choice([101, 151, 201, 251, 301, 401])
        b = a + rng.choice([49, 24, 99])
    text = "%02d%s%02d" % (a, dash, b)
    if k == "e":
        text = rng.choice(["E%02d-E%02d", "EP%02d-EP%02d", "Ep%02d~Ep%02d", "E%02d-%02d"]) % (a, b)
    if k == "bracket":
        o, c = rng.choice([(" (", ")"), (" [", "]"), (" [", "]")])
        n.sep(o)
        n.add(text, "episode_marker")
        n.sep(c)
        if b >= 10:
            n.set("complete", True)
    else:
        n.sep(rng.choice([" - ", " "]))
        n.add(text, "episode_marker")
        if k == "fin":
            n.sep(" ")
            n.add(rng.choice(["Fin", "END", "Fin", "Complete"]), "pack_marker")
            if n.parts[-1] == "Complete":
                n.set("complete", True)
    n.set("episode", a)
    n.set("last_episode", b)
    return a, b


def anime_special(ctx, n):
    """SP, SP2, OVA01, OAD, Special 3, NCOP. Returns the special kind."""
    rng = ctx.rng
    t, kind = rng.choice([("SP", "special"), ("SP", "special"), ("Special", "special"),
                          ("NCOP", "special"), ("NCED", "special"), ("OVA", "ova"), ("OAD", "ova"),
                          ("ONA", "ova")])
    n.sep(rng.choice([" - ", " "]))
    n.add(t, "special_marker")
    if t not in ("NCOP", "NCED") and rng.random() < 0.55:
        e = rng.randint(1, 6)
        glued = t != "Special" and rng.random() < 0.6
        n.sep("" if glued else " ")
        n.add("%02d" % e if rng.random() < 0.6 else str(e), "episode_marker")
        n.set("episode", e)
    return kind


def anime_season(rng, s):
    """The season of an anime title: S2, Season 2, 2nd Season, Second Season, S02."""
    return rng.choice(["S%d" % s, "S%d" % s, "Season %d" % s, "Season %d" % s, "%s Season" % ordinal(s),
                       "%s Season" % ORDINAL_WORDS[s - 1], "S%02d" % s])


def cjk_season(rng, s):
    """第二季, 第2季, 第2期, S2."""
    k = pick(rng, [("cn", 40), ("digit", 30), ("ki", 12), ("s", 18)])
    if k == "cn":
        return "第%s季" % cn_number(s)
    if k == "digit":
        return "第%d季" % s
    if k == "ki":
        return "第%d期" % s
    return "S%d" % s if rng.random() < 0.5 else "S%02d" % s


def cjk_episode(ctx, n, o, c, word_forms, tv=False):
    """The episode of a Chinese name: 【01】, 第01话, 第十二话, 01v2, 第01-12话, 全12话, SP2.

    o and c are the name's brackets. Returns (pack scope, special kind)."""
    rng = ctx.rng
    e = rng.randint(1, 26) if not tv else rng.randint(1, 40)
    k = pick(rng, [("bracket", 0 if tv else 48), ("word", 30 if not tv else 70), ("cn", 8),
                   ("range", 12), ("all", 5), ("sp", 0 if tv else 2)])
    if k == "bracket":
        n.sep(o)
        big = rng.random() < 0.06
        if big:
            e = rng.randint(100, 1100)
        n.add("%02d" % e, "episode_marker")
        if rng.random() < 0.06:
            v = rng.randint(2, 3)
            n.revision("v%d" % v, v)
        n.sep(c)
        n.set("episode", e)
        return "single", "none"
    bracket = not tv and rng.random() < 0.6
    n.sep(o if bracket else (" " if not tv else rng.choice([".", " "])))
    pack, special = "single", "none"
    if k == "word":
        n.add(rng.choice(word_forms) % e, "episode_marker")
        n.set("episode", e)
    elif k == "cn":
        n.add("第%s%s" % (cn_number(e), rng.choice(["话", "話", "集"])), "episode_marker")
        n.set("episode", e)
    elif k == "range":
        b = rng.choice([12, 13, 24, 26, 30, 40]) if tv else rng.choice([12, 13, 24, 26])
        n.add(rng.choice(["01-%02d", "第01-%02d话", "第01-%02d集", "01~%02d"]) % b, "episode_marker")
        n.set("episode", 1)
        n.set("last_episode", b)
        if bracket and c == "]" and b >= 10:
            n.set("complete", True)
        pack = "episode_batch"
    elif k == "all":
        b = rng.choice([12, 13, 24, 26, 30, 40])
        n.add("全%d%s" % (b, rng.choice(["话", "話", "集"])), "pack_marker")
        pack = "complete"
    else:
        n.add("SP", "special_marker")
        e = rng.randint(1, 4)
        n.add("%d" % e if rng.random() < 0.5 else "%02d" % e, "episode_marker")
        n.set("episode", e)
        special = "special"
    if bracket:
        n.sep(c)
    return pack, special


def cyrillic_numbering(ctx, n, s, a, b, tot):
    """(Сезон 2, Серия 5), (1 сезон, Серии 1-8 из 10), (Сезоны 1-3), [S02E05]. Returns the pack scope."""
    rng = ctx.rng
    k = pick(rng, [("paren", 72), ("seasons", 8), ("se", 12), ("episode", 8)])
    if k == "se":
        o, c = rng.choice([(" [", "]"), (" (", ")"), (" ", "")])
        n.sep(o)
        n.add("S%02dE%02d" % (s, a), "season_episode_marker")
        n.set("season", s)
        n.set("episode", a)
        n.sep(c)
        return "single"
    n.sep(" (")
    if k == "seasons":
        last = s + rng.randint(1, 4)
        n.add(rng.choice(["Сезоны %d-%d", "Сезон %d-%d", "Сезоны: %d-%d", "%d-%d сезоны"]) % (s, last),
              "season_marker")
        n.set("season", s)
        n.set("last_season", last)
        n.sep(")")
        return "multi_season"
    if k == "paren":
        n.add(rng.choice(["Сезон %d", "Сезон %d", "%d сезон", "Сезон: %d", "сезон %d"]) % s, "season_marker")
        n.set("season", s)
        n.sep(rng.choice([", ", ", ", " / ", " "]))
    pack = "single"
    if rng.random() < 0.5:
        n.add(rng.choice(["Серии %d-%d", "Серии: %d-%d", "%d-%d серии", "Серии %d-%d"]) % (a, b),
              "episode_marker")
        n.set("episode", a)
        n.set("last_episode", b)
        pack = "episode_batch"
        if rng.random() < 0.8:
            n.sep(" ")
            n.add("из %d" % tot, "O")
        elif k == "episode" and b >= 10:
            # The builder reads a range of ten or more alone in brackets as a complete batch.
            n.set("complete", True)
    else:
        n.add(rng.choice(["Серия %d", "Серия %d", "Серия: %d", "%d серия"]) % a, "episode_marker")
        n.set("episode", a)
        if rng.random() < 0.2:
            n.sep(" ")
            n.add("из %d" % tot, "O")
    n.sep(")")
    return pack


def put_year(n, rng, year):
    """The year of a spaced name in its brackets: Title (2016), Title(2016), Title [2003]."""
    o, c = year_sep(rng)
    n.sep(o)
    n.year(year)
    n.sep(c)


_TITLE_SEASON = re.compile(
    r"^(.+?)[\s\-:]+((?:\d+(?:st|nd|rd|th)|First|Second|Third|Fourth|Fifth|Sixth) Season|"
    r"Season \d{1,2}|S\d{1,2})$|^(.+?)\s*(第[一二三四五六七八九十\d]{1,3}[季期])$", re.I)


def cn_value(text):
    """The number of a digit or Chinese-numeral run: 12, 十二, 二十五."""
    if text.isdigit():
        return int(text)
    tens, ten, ones = text.rpartition("十")
    v = CN_DIGITS.index(ones) if ones else 0
    if ten:
        v += 10 * (CN_DIGITS.index(tens) if tens else 1)
    return v


def title_season(title):
    """A work title that ends in its season (Title 2nd Season, 标题 第二季) as
    (title, season text, season), or None."""
    m = _TITLE_SEASON.match(title)
    if not m:
        return None
    base, text = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
    if text.startswith("第"):
        s = cn_value(text[1:-1])
    else:
        d = re.search(r"\d+", text)
        s = int(d.group()) if d else ORDINAL_WORDS.index(text.split()[0].capitalize()) + 1
    if not 1 <= s <= 30 or not base.strip():
        return None
    return base, text, s
