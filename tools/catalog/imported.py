"""Builds the imported list: deals the fixed counts out over the real
forum rows and the made-up ones (one seeded random stream, so the order of
the draws below decides the output), then shapes each entry."""

import datetime
import random

from facts import (FACTS, IMPORTED_KEYS, NOTE_IMPORTED, NOTE_MIN_OBS,
                   NOTE_NO_OBS, NOTE_NO_PLATFORM, NOTE_REVIEW, NOTE_SECTION,
                   NOTE_SOURCE, SCRIPT_FOLLOWUP, SEE_PAGE, STATUS_IMPORTED)
from tables import (ACCENT_PAIRS, CLASS_ORDER, CLASSES, FEATURED_COUNT,
                    FORUM_BASE, ICON_COUNTS, ICON_URL_COUNT, ID_DATES,
                    IMPORTED_TOTAL, LAST_DAY, LONG_ID_LENGTH, MAX_INSTRUCTIONS,
                    NO_INSTRUCTIONS_COUNT, OBS_LISTED_COUNT, PLAIN_DOWNLOADS_COUNT,
                    PLATFORM_CODES, PLATFORM_COUNTS, REAL_ROWS, SECTIONS, SEED,
                    SKIPPED_FORUM_IDS, SOURCE_URL_COUNT, THREE_NOTE_COUNT,
                    VERIFIED_COUNT, VERIFIED_FROM_REAL, VERSION_FORMS)
from text import (download_text, make_name, min_obs_for, page_slug_to_id,
                  slugify, version_text)
from vocabulary import (AUTHOR_PEOPLE, AUTHOR_PREFIXES, AUTHOR_SUFFIXES,
                        INSTRUCTIONS, KIND_SENTENCES, LONG_NAME, PAGE_SENTENCE,
                        REAL_AUTHOR_UNKNOWN)

ACTION_SCRIPT = FACTS["setupActions"]["attach_script"]
ACTION_BROWSER = FACTS["setupActions"]["add_browser_source"]
ACTION_DOCK = FACTS["setupActions"]["add_custom_dock"]


def created_on(forum_id):
    for (id0, d0), (id1, d1) in zip(ID_DATES, ID_DATES[1:]):
        if forum_id <= id1:
            span = (d1 - d0).days
            return d0 + datetime.timedelta(days=span * (forum_id - id0) // (id1 - id0))
    return ID_DATES[-1][1]


def deal(rng, counts, slots, key):
    """Shuffle the multiset `counts` and give one value to every slot."""
    values = []
    for value, count in counts:
        values.extend([value] * count)
    if len(values) != len(slots):
        raise SystemExit("internal: {} values for {} slots ({})".format(
            len(values), len(slots), key))
    rng.shuffle(values)
    for slot, value in zip(slots, values):
        slot[key] = value


def remaining_counts(total_counts, taken):
    left = []
    for value, count in total_counts:
        n = count - taken.count(value)
        if n < 0:
            raise SystemExit("internal: too many fixed values {!r}".format(value))
        left.append((value, n))
    return left


def parse_real_rows():
    rows = []
    for line in REAL_ROWS.splitlines():
        forum_id, slug, name, repo, cls, icon, plats, desc = line.split("\t")
        rows.append({
            "forum_id": int(forum_id), "slug": slug, "name": name, "repo": repo or None,
            "cls": cls, "icon": icon,
            "platforms": None if plats == "-" else PLATFORM_CODES[plats],
            "description": desc, "real": True,
        })
    return rows


def imported_entries(reserved_ids):
    rng = random.Random(SEED)
    real = parse_real_rows()

    used_forum_ids = {r["forum_id"] for r in real} | set(SKIPPED_FORUM_IDS)
    free_ids = sorted(set(range(40, 2760)) - used_forum_ids)
    generated = [{"forum_id": fid, "real": False, "repo": None, "platforms": None}
                 for fid in sorted(rng.sample(free_ids, IMPORTED_TOTAL - len(real)))]

    # Classes and icons: real rows are fixed, made-up rows take what is left.
    class_counts = [(c, CLASSES[c][3]) for c in CLASS_ORDER]
    deal(rng, remaining_counts(class_counts, [r["cls"] for r in real]), generated, "cls")
    deal(rng, remaining_counts(ICON_COUNTS, [r["icon"] for r in real]), generated, "icon")

    slots = sorted(real + generated, key=lambda s: s["forum_id"])

    # Names, page slugs and descriptions of the made-up rows.
    used_names = {r["name"] for r in real}
    long_done = False
    for slot in generated:
        if not long_done and slot["cls"] == "TO":
            slot["name"] = LONG_NAME
            slot["description"] = ("A large downloadable pack of scenes, frames, lower "
                                   "thirds, alerts and transitions for every part of a show.")
            long_done = True
        else:
            slot["name"], slot["description"] = make_name(rng, slot, used_names)
        slot["slug"] = slugify(slot["name"])

    # Ids: the page slug, made unique with the forum id where two pages share one.
    taken = set(reserved_ids)
    for slot in slots:
        base = page_slug_to_id(slot["slug"])
        pid = base if base not in taken else "{}-{}".format(base, slot["forum_id"])
        if pid in taken:
            raise SystemExit("internal: duplicate id " + pid)
        taken.add(pid)
        slot["id"] = pid
    long_ids = [s["id"] for s in slots if len(s["id"]) == LONG_ID_LENGTH]
    if len(long_ids) != 1:
        raise SystemExit("internal: long id has {} characters".format(
            max(len(s["id"]) for s in slots)))

    # Platforms.
    free = [s for s in slots if s["platforms"] is None]
    fixed = [s["platforms"] for s in slots if s["platforms"] is not None]
    deal(rng, remaining_counts(PLATFORM_COUNTS, fixed), free, "platforms")

    # Dates.
    for slot in slots:
        slot["created"] = created_on(slot["forum_id"])
        span = (LAST_DAY - slot["created"]).days
        slot["updated"] = slot["created"] + datetime.timedelta(
            days=int(span * rng.random() ** 1.7))
    # Keep both ends of the date range in use: the oldest page was last
    # touched in its first year, the newest one this year.
    slots[0]["updated"] = slots[0]["created"]
    slots[-1]["updated"] = LAST_DAY - datetime.timedelta(days=rng.randint(0, 20))
    for slot in slots:
        slot["lastUpdated"] = slot["updated"].isoformat()

    # OBS versions.
    listed = set(rng.sample(range(len(slots)), OBS_LISTED_COUNT))
    for i, slot in enumerate(slots):
        slot["minOBS"] = min_obs_for(rng, slot["lastUpdated"]) if i in listed else None

    # Source links: every real row with a known repository, then made-up ones.
    with_repo = [s for s in slots if s["repo"]]
    candidates = [s for s in generated if s["cls"] != "TH"]
    for slot in rng.sample(candidates, SOURCE_URL_COUNT - len(with_repo)):
        slot["fake_repo"] = True
    authors = ([(a + b, a + b) for a in AUTHOR_PREFIXES for b in AUTHOR_SUFFIXES]
               + AUTHOR_PEOPLE)
    for slot in slots:
        if slot["real"]:
            slot["author"] = slot["repo"].split("/")[0] if slot["repo"] else REAL_AUTHOR_UNKNOWN
            slot["sourceUrl"] = "https://github.com/" + slot["repo"] if slot["repo"] else None
        else:
            display, handle = rng.choice(authors)
            slot["author"] = display
            if slot.get("fake_repo"):
                repo = slot["slug"][:40].strip("-")
                if slot["cls"] == "P":
                    repo = "obs-" + repo
                slot["sourceUrl"] = "https://github.com/{}/{}".format(handle, repo)
            else:
                slot["sourceUrl"] = None

    # Icons of the resource pages.
    with_icon = set(rng.sample(range(len(slots)), ICON_URL_COUNT))
    for i, slot in enumerate(slots):
        fid = slot["forum_id"]
        slot["iconUrl"] = ("https://obsproject.com/forum/data/resource_icons/{}/{}.jpg".format(
            fid // 1000, fid) if i in with_icon else None)

    # Verified and featured.
    real_slots = [s for s in slots if s["real"]]
    gen_slots = [s for s in slots if not s["real"]]
    verified = rng.sample(real_slots, VERIFIED_FROM_REAL) + rng.sample(
        gen_slots, VERIFIED_COUNT - VERIFIED_FROM_REAL)
    featured = rng.sample(verified, FEATURED_COUNT)
    for slot in slots:
        slot["verified"] = any(slot is v for v in verified)
        slot["featured"] = any(slot is f for f in featured)

    # Install instructions: 0 items in NO_INSTRUCTIONS_COUNT entries, 1..8 elsewhere.
    lengths = [0] * NO_INSTRUCTIONS_COUNT + [
        1 + i % MAX_INSTRUCTIONS for i in range(IMPORTED_TOTAL - NO_INSTRUCTIONS_COUNT)]
    rng.shuffle(lengths)
    for slot, n in zip(slots, lengths):
        slot["n_instructions"] = n

    # Version forms.
    deal(rng, VERSION_FORMS, slots, "version_form")
    for slot in slots:
        slot["version"] = version_text(rng, slot["version_form"], slot["lastUpdated"])

    # Download counts.
    newest = sorted(gen_slots, key=lambda s: -s["forum_id"])[:60]
    plain = rng.sample(newest, PLAIN_DOWNLOADS_COUNT)
    for slot in slots:
        slot["plain_downloads"] = any(slot is p for p in plain)
        slot["downloadCount"] = download_text(rng, slot)

    # Accent colours: all ten pairs in use.
    pairs = [ACCENT_PAIRS[i % len(ACCENT_PAIRS)] for i in range(IMPORTED_TOTAL)]
    rng.shuffle(pairs)
    for slot, pair in zip(slots, pairs):
        slot["accent"] = pair

    # Entries whose page listed nothing beyond the OBS version get three notes.
    three_note_pool = [s for s in slots if not s["sourceUrl"] and s["platforms"]]
    three_notes = rng.sample(three_note_pool, THREE_NOTE_COUNT)
    for slot in slots:
        slot["three_notes"] = any(slot is t for t in three_notes)

    return [build_imported(slot) for slot in slots]


def build_imported(slot):
    install_type, category, resource_type, _ = CLASSES[slot["cls"]]
    homepage = FORUM_BASE + "{}.{}".format(slot["slug"], slot["forum_id"])
    pid = slot["id"]

    notes = [NOTE_IMPORTED, NOTE_REVIEW]
    if slot["minOBS"]:
        notes.append(NOTE_MIN_OBS.format(slot["minOBS"]))
    else:
        notes.append(NOTE_NO_OBS)
    if slot["sourceUrl"]:
        notes.append(NOTE_SOURCE)
    elif not slot["platforms"]:
        notes.append(NOTE_NO_PLATFORM)
    elif not slot["three_notes"]:
        notes.append(NOTE_SECTION.format(SECTIONS[category]))

    pool = INSTRUCTIONS["theme" if slot["cls"] == "TH" else install_type]
    instructions = pool[:slot["n_instructions"]]

    guide = install_type == "manual_guide"
    if install_type == "script_file":
        managed = "obs-scripts/" + pid
        actions = [dict(ACTION_SCRIPT)]
        followup = [SCRIPT_FOLLOWUP]
        strategy = None
    elif install_type == "browser_source_bundle":
        managed = "managed-tools/" + pid
        actions = [dict(ACTION_BROWSER)]
        followup = []
        strategy = standalone_strategy(pid)
    elif install_type == "dock_bundle":
        managed = "managed-tools/" + pid
        actions = [dict(ACTION_DOCK), dict(ACTION_BROWSER)]
        followup = []
        strategy = standalone_strategy(pid)
    else:
        managed = None
        actions = []
        followup = []
        strategy = None

    description = slot["description"]
    long_description = " ".join([description, KIND_SENTENCES[slot["cls"]], PAGE_SENTENCE])
    min_obs = slot["minOBS"] or "0.0.0"
    values = {
        "id": pid,
        "moduleName": pid,
        "name": slot["name"],
        "tagline": description,
        "description": description,
        "longDescription": long_description,
        "author": slot["author"],
        "version": slot["version"],
        "supportedPlatforms": list(slot["platforms"]),
        "supportedOBSVersions": "OBS {}+".format(min_obs) if slot["minOBS"] else SEE_PAGE,
        "minOBSVersion": min_obs,
        "maxOBSVersion": None,
        "category": category,
        "homepageUrl": homepage,
        "sourceUrl": slot["sourceUrl"],
        "iconKey": slot["icon"],
        "iconUrl": slot["iconUrl"],
        "screenshots": [],
        "installNotes": notes,
        "verified": slot["verified"],
        "featured": slot["featured"],
        "guideOnly": guide,
        "downloadButtonPresent": True,
        "manualInstallUrl": homepage + "/download",
        "resourceType": resource_type,
        "resourceInstallType": install_type,
        "packageType": "url",
        "managedExtractPath": managed,
        "primaryEntryFiles": [],
        "installInstructions": instructions,
        "obsFollowupSteps": followup,
        "setupActions": actions,
        "statusNote": STATUS_IMPORTED,
        "lastUpdated": slot["lastUpdated"],
        "downloadCount": slot["downloadCount"],
        "accentFrom": slot["accent"][0],
        "accentTo": slot["accent"][1],
        "installType": "guide" if guide else "archive",
        "installStrategy": strategy,
        "fallbackInstallType": "guide" if guide else "archive",
        "packages": [],
    }
    return {key: values[key] for key in IMPORTED_KEYS}


def standalone_strategy(pid):
    return {"kind": "standalone-tool", "moduleNameAliases": [pid], "binaryNameHints": [],
            "resourceDirHints": []}
