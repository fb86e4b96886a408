"""Text of the imported entries: slugs and ids, made-up names and
descriptions, version, OBS version and download-count texts."""

import re

from tables import LAST_DAY, MILLION_DOWNLOADS, OBS_VERSIONS_BY_YEAR
from vocabulary import (CORES, NAME_PREFIXES, THEME_COLOURS, THEME_STYLES,
                        VERSION_WORDS)


def slugify(text):
    text = text.encode("ascii", "ignore").decode("ascii").lower()
    return re.sub(r"[^a-z0-9]+", "-", text).strip("-")


def page_slug_to_id(slug):
    # Page slugs may hold percent-encoded symbols (for example "%C2%AE");
    # drop them so the id keeps to letters, digits and single hyphens.
    return slugify(re.sub(r"%[0-9A-Fa-f]{2}", "-", slug))


FAMILY = {"P": "plugin", "TH": "theme", "T": "tool", "TA": "integration", "TO": "pack",
          "S": "script", "SA": "integration", "BO": "overlay", "BW": "widget",
          "DE": "dock", "DW": "dock"}


def make_name(rng, slot, used_names):
    cls, icon = slot["cls"], slot["icon"]
    family = FAMILY[cls]
    for _ in range(1000):
        prefix = rng.choice(NAME_PREFIXES)
        if family == "theme":
            colour, colour_desc = rng.choice(THEME_COLOURS)
            style, style_desc = rng.choice(THEME_STYLES)
            name = "{} {} Theme".format(colour, style)
            desc = "A {} interface theme for OBS Studio {}.".format(colour_desc, style_desc)
        else:
            table = CORES[family]
            cores = table.get(icon) or table["*"]
            core, phrase = rng.choice(cores)
            name = "{} {}".format(prefix, core)
            if family == "plugin":
                desc = phrase[0].upper() + phrase[1:] + "."
            elif family == "script":
                lang = rng.choice(["Lua", "Lua", "Python"])
                if cls == "SA":
                    desc = "A {} script that links OBS to an outside service and {}.".format(
                        lang, phrase)
                else:
                    desc = "A {} script that {}.".format(lang, phrase)
            elif family == "integration":
                if cls == "SA":
                    desc = "A script that {}.".format(phrase)
                else:
                    desc = "A companion app that {}.".format(phrase)
            elif family == "tool":
                desc = "A desktop tool that {}.".format(phrase)
            elif family == "pack":
                desc = "A downloadable pack of {}.".format(phrase)
            elif family == "overlay":
                desc = "A browser-source overlay with {}.".format(phrase)
            elif family == "widget":
                desc = "A browser-source widget that {}.".format(phrase)
            else:
                desc = "A browser overlay that {}, with a dock inside OBS.".format(phrase)
        if name not in used_names:
            used_names.add(name)
            return name, desc
    raise SystemExit("internal: ran out of names")


def version_text(rng, form, last_updated):
    if form == "three":
        return "{}.{}.{}".format(rng.choice([0, 1, 1, 1, 2, 2, 3, 4]), rng.randint(0, 19),
                                 rng.randint(0, 12))
    if form == "two":
        return "{}.{}".format(rng.choice([0, 1, 1, 1, 2, 2, 3, 5]), rng.randint(0, 24))
    if form == "date":
        return last_updated
    if form == "v":
        prefix = "V" if rng.random() < 0.2 else "v"
        shape = rng.choice(["three", "three", "two", "one"])
        if shape == "one":
            return prefix + str(rng.randint(1, 6))
        return prefix + version_text(rng, shape, last_updated)
    return rng.choice(VERSION_WORDS)


def min_obs_for(rng, last_updated):
    year = int(last_updated[:4])
    choices = [v for y, v in OBS_VERSIONS_BY_YEAR if year - 2 <= y <= year]
    return rng.choice(choices)


def download_text(rng, slot):
    if slot["forum_id"] in MILLION_DOWNLOADS:
        return MILLION_DOWNLOADS[slot["forum_id"]]
    if slot["plain_downloads"]:
        return str(rng.randint(12, 980))
    years = max(0.2, (LAST_DAY - slot["created"]).days / 365.0)
    value = (10 ** rng.uniform(0.0, 1.5)) * (1.0 + years * 0.7)
    if slot["featured"]:
        value *= 3.0
    value = min(max(value, 1.0), 999.9)
    return "{:.1f}K".format(value)
