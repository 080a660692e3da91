"""Synthetic titles: the made-up titles that families and numbering forms write.

Both `families` and `numbering` draw titles from here, so neither imports the other for them.
"""

from .data import normalised_key
from .pools import split_of_key


def cap(w):
    return w[:1].upper() + w[1:]


TAG_LIKE_WORDS = ("Extended", "Remux", "Proper", "Complete", "Uncut", "Limited", "Final", "Internal",
                  "Hybrid", "Atmos", "German", "French", "English", "Dubbed", "Special", "Rip", "Web",
                  "Cam", "Screen", "Dual", "Multi", "Repack", "Extras", "Directors", "Series",
                  "Unrated", "Retail", "Custom", "Digital", "Vision", "Sample", "Royal", "Source")

TAG_WORDS_LEADING = frozenset(("Extended", "Uncut", "Unrated", "German", "French", "English", "Directors",
                               "Dubbed", "Multi", "Dual", "Limited", "Internal", "Proper", "Repack"))


def tricky_title(ctx):
    """Titles that hold digits, possessives, glued and tag-like words, written whole."""
    rng, p = ctx.rng, ctx.p
    c = p.title_words if rng.random() < 0.6 else p.en_common
    w = cap(rng.choice(c))
    r = rng.random()
    if r < 0.2:
        # Area 51, Room 104, Apollo 13 (never a number that reads as a year)
        t = w + " " + str(rng.choice([rng.randint(2, 99), rng.randint(100, 999)]))
    elif r < 0.28:
        t = str(rng.choice([24, 42, 7, 9, 21, 10, 300, 101, 88, 12, 13, 99, 451, 1000]))
        if rng.random() < 0.5:
            t = t + " " + w
    elif r < 0.34:
        # 9-1-1, 24-7, 3-2-1
        t = "-".join(str(rng.randint(1, 9)) for _ in range(rng.randint(2, 3)))
    elif r < 0.5:
        # Director's Cut, Kings' Landing, Ocean's 11
        owner = rng.choice(p.en_proper) if rng.random() < 0.5 else cap(rng.choice(c))
        t = owner + rng.choice(["'s", "'s", "s'"]) + " " + cap(rng.choice(c))
        if rng.random() < 0.2:
            t += " " + str(rng.randint(2, 13))
    elif r < 0.75:
        tag = rng.choice(TAG_LIKE_WORDS)
        # A language or edition word at the end of a title would read as the tag after it
        # (Title.German.2014), so those words lead: German Shepherd, Extended Play.
        lead = tag in TAG_WORDS_LEADING or rng.random() < 0.5
        t = tag + " " + w if lead else w + " " + tag
        if rng.random() < 0.3:
            t = "The " + t
    elif r < 0.85:
        # short words and glued names: Up, It, Us, WALL-E, iWord, eWord
        rr = rng.random()
        if rr < 0.4:
            t = rng.choice(["Up", "It", "Us", "Her", "Go", "Ma", "X", "Them", "Nope", "Run", "Ted"])
        elif rr < 0.7:
            t = w.upper()[:6] + "-" + rng.choice("EXZ")
        else:
            t = rng.choice("ie") + w
    else:
        # sequels: Title 2, Title III
        t = w + " " + rng.choice([str(rng.randint(2, 6)), "II", "III", "IV", "2", "3"])
    return t


# Words a title must not end in: before a year or a marker they read as the tag they spell.
TRAILING_TAG_WORDS = frozenset(("german", "french", "italian", "spanish", "english", "deutsch",
                                "extended", "unrated", "uncut"))


def synthetic_title(ctx, max_words=4):
    rng, p = ctx.rng, ctx.p
    for _ in range(400):
        r = rng.random()
        if rng.random() < 0.12:
            t = tricky_title(ctx)
            key = normalised_key(t)
            if key and split_of_key(key) == ctx.split:
                return t, key
            continue
        c = p.title_words if rng.random() < 0.6 else p.en_common
        if r < 0.25:
            t = "The " + cap(rng.choice(c))
        elif r < 0.45:
            t = cap(rng.choice(c)) + " " + cap(rng.choice(c))
        elif r < 0.6:
            t = cap(rng.choice(c))
        elif r < 0.7:
            t = cap(rng.choice(c)) + " of the " + cap(rng.choice(c))
        elif r < 0.78:
            t = rng.choice(p.en_proper) + " " + cap(rng.choice(c))
        elif r < 0.85:
            t = "The " + cap(rng.choice(c)) + " " + cap(rng.choice(c))
        elif r < 0.9:
            t = cap(rng.choice(c)) + " and " + cap(rng.choice(c))
        elif r < 0.95:
            t = cap(rng.choice(c)) + " " + str(rng.randint(2, 4))
        else:
            t = "A " + cap(rng.choice(c)) + " in " + rng.choice(p.en_proper)
        if t.rsplit(" ", 1)[-1].lower() in TRAILING_TAG_WORDS:
            continue
        key = normalised_key(t)
        if key and split_of_key(key) == ctx.split:
            return t, key
    return t, key
