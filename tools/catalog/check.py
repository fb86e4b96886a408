#!/usr/bin/env python3
"""Checks the committed built-in catalogue (src/catalog/curated.json and
src/catalog/imported.json) against the counts and rules it must keep.

Independent of generate.py on purpose: it reads only the two files. Prints a
short report and exits 1 on any mismatch.
"""

import collections
import datetime
import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CURATED_PATH = ROOT / "src" / "catalog" / "curated.json"
IMPORTED_PATH = ROOT / "src" / "catalog" / "imported.json"

# ---------------------------------------------------------------------------
# Expected figures (the C++ catalogue test mirrors this table)
# ---------------------------------------------------------------------------

CURATED_IDS = ["move-transition", "advanced-scene-switcher", "multiple-rtmp-output",
               "tuna", "streamfx"]
CURATED_COUNT = 5
IMPORTED_COUNT = 995

CURATED_KEYS = [
    "id", "moduleName", "name", "tagline", "description", "longDescription", "author",
    "version", "supportedPlatforms", "supportedOBSVersions", "minOBSVersion",
    "maxOBSVersion", "category", "homepageUrl", "sourceUrl", "githubRepo",
    "githubReleaseUrl", "preferredAssetPatterns", "fallbackInstallType", "iconKey",
    "iconUrl", "screenshots", "installNotes", "verified", "featured", "guideOnly",
    "manualInstallUrl", "statusNote", "lastUpdated", "downloadCount", "accentFrom",
    "accentTo", "installStrategy", "packages",
]
IMPORTED_KEYS = [
    "id", "moduleName", "name", "tagline", "description", "longDescription", "author",
    "version", "supportedPlatforms", "supportedOBSVersions", "minOBSVersion",
    "maxOBSVersion", "category", "homepageUrl", "sourceUrl", "iconKey", "iconUrl",
    "screenshots", "installNotes", "verified", "featured", "guideOnly",
    "downloadButtonPresent", "manualInstallUrl", "resourceType", "resourceInstallType",
    "packageType", "managedExtractPath", "primaryEntryFiles", "installInstructions",
    "obsFollowupSteps", "setupActions", "statusNote", "lastUpdated", "downloadCount",
    "accentFrom", "accentTo", "installType", "installStrategy", "fallbackInstallType",
    "packages",
]
PACKAGE_KEYS = ["id", "os", "label", "fileType", "installType", "downloadUrl",
                "recommended", "notes"]
SETUP_ACTION_KEYS = ["kind", "label", "description", "entryRole"]
STRATEGY_KEYS = ["kind", "moduleNameAliases", "binaryNameHints", "resourceDirHints"]

ICON_KEYS = {"broadcast", "automation", "motion", "effects", "music"}
PLATFORM_ORDER = ["windows", "macos", "linux"]

# Curated list.
CURATED_CATEGORIES = ["Motion", "Automation", "Streaming", "Audio", "Effects"]
CURATED_VERIFIED = 5
CURATED_FEATURED = 4
CURATED_ALL_PLATFORMS = 4
CURATED_WINDOWS_LINUX = 1
CURATED_GUIDE_ONLY = 1
CURATED_MAX_OBS = 1
CURATED_PACKAGES_TOTAL = 16
CURATED_PACKAGES_PER_ENTRY = (3, 5)
CURATED_STRATEGIES = 2
# (os, fileType, installType, label or None) -> (count, recommended count)
CURATED_PACKAGE_TABLE = {
    ("windows", "zip", "archive", "Portable ZIP"): (4, 4),
    ("windows", "exe", "external", "Vendor installer"): (4, 0),
    ("linux", "deb", "external", None): (4, 4),
    ("macos", "pkg", "external", None): (3, 2),
    ("macos", "tar.xz", "archive", None): (1, 1),
}
CURATED_DOWNLOADS = {"M+": 3, "K+": 2}

# Imported list.
KIND_TABLE = {
    # resourceInstallType: (count, guideOnly, installType/fallbackInstallType,
    #                       managedExtractPath prefix, strategy, setup actions, follow-ups)
    "manual_guide": (576, True, "guide", None, False, [], 0),
    "script_file": (340, False, "archive", "obs-scripts/", False,
                    [("attach_script", "Attach script in OBS", "script")], 1),
    "browser_source_bundle": (71, False, "archive", "managed-tools/", True,
                              [("add_browser_source", "Add Browser Source", "browser_source")], 0),
    "dock_bundle": (8, False, "archive", "managed-tools/", True,
                    [("add_custom_dock", "Add Custom Dock", "control_panel"),
                     ("add_browser_source", "Add Browser Source", "browser_source")], 0),
}
IMPORTED_CATEGORIES = {"Tools": 350, "Scripts": 340, "Plugins": 260, "Themes": 45}
IMPORTED_RESOURCE_TYPES = {"script": 310, "plugin": 260, "tool": 191, "overlay_pack": 103,
                           "automation_integration": 50, "theme": 45, "browser_widget": 30,
                           "dock_extension": 6}
IMPORTED_ICONS = {"broadcast": 271, "automation": 219, "motion": 213, "effects": 211,
                  "music": 81}
IMPORTED_ACCENT_PAIRS = 10
IMPORTED_VERIFIED = 187
IMPORTED_FEATURED = 48
IMPORTED_PLATFORMS = {
    (): 704, ("windows", "macos", "linux"): 128, ("windows",): 116,
    ("windows", "linux"): 24, ("linux",): 13, ("windows", "macos"): 6, ("macos",): 4,
}
IMPORTED_SEE_PAGE = 736
IMPORTED_OBS_LISTED = 259
IMPORTED_SOURCE_URL = 296
IMPORTED_ICON_URL = 524
IMPORTED_INSTRUCTIONS_MAX = 8
IMPORTED_NO_INSTRUCTIONS = 449
IMPORTED_NOTES = {4: 965, 3: 30}
IMPORTED_DOWNLOADS = {"K": 975, "plain": 18, "M": 2}

# Both lists.
TOTAL_ENTRIES = 1000
ID_LENGTH = (4, 188)
MODULE_NAME_IS_ID = 999
TOTAL_GUIDE_ONLY = 577
TOTAL_FALLBACK = {"guide": 576, "archive": 424}
TOTAL_VERIFIED = 192
TOTAL_FEATURED = 52
TOTAL_PLATFORM_MENTIONS = {"windows": 279, "linux": 170, "macos": 142}
TOTAL_VERSION_FORMS = {"three": 360, "two": 303, "date": 108, "v": 128, "word": 101}
LAST_UPDATED_YEARS = (2014, 2026)

# Fixed texts.
NOTE_IMPORTED = "Imported from the official OBS Forums Resources catalog."
NOTE_REVIEW = "Use the official resource page to review install steps, release notes, and downloads."
NOTE_MIN_OBS = "Minimum OBS version listed on the resource page: {}."
NOTE_NO_OBS = "OBS version compatibility was not explicitly listed on the resource page."
NOTE_SOURCE = "A source code link was published on the official resource page."
NOTE_NO_PLATFORM = "Platform support was not explicitly listed on the resource page."
NOTE_SECTION_RE = re.compile(r"^Listed in the [A-Za-z ]+ section of the official OBS Forums resources\.$")
STATUS_IMPORTED = "Official OBS resource import"
STATUS_GUIDE = "Guide only"
SEE_PAGE = "See official resource page"

ID_RE = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")
COLOUR_RE = re.compile(r"^#[0-9a-f]{6}$")
DOTTED_RE = re.compile(r"^\d+(\.\d+)+$")
FORUM_PAGE_RE = re.compile(r"^https://obsproject\.com/forum/resources/[^/?#\s]+\.(\d+)$")
SCRIPT_FOLLOWUP_RE = re.compile(r"^Open the Scripts window from the Tools menu in OBS, "
                                r"press the \+ button and select the installed script file\.$")


class Checker:
    def __init__(self):
        self.failures = []
        self.passed = 0

    def eq(self, what, actual, expected):
        if actual == expected:
            self.passed += 1
        else:
            self.failures.append("{}: got {!r}, expected {!r}".format(what, actual, expected))

    def true(self, what, cond, detail=""):
        if cond:
            self.passed += 1
        else:
            self.failures.append(what + (": " + detail if detail else ""))

    def every(self, what, items, pred):
        bad = [label for label, item in items if not pred(item)]
        self.true(what, not bad, "{} failing, first: {}".format(len(bad), bad[:3]))


def count(values):
    return dict(collections.Counter(values))


def version_form(text):
    if re.fullmatch(r"\d{4}-\d{2}-\d{2}", text):
        return "date"
    if re.fullmatch(r"\d+\.\d+\.\d+", text):
        return "three"
    if re.fullmatch(r"\d+\.\d+", text):
        return "two"
    if re.fullmatch(r"[vV]\d+(\.\d+)*", text):
        return "v"
    if re.fullmatch(r"[A-UW-Za-uw-z][A-Za-z ]*", text):
        return "word"
    return "other"


def is_date(text):
    try:
        return datetime.date.fromisoformat(text).isoformat() == text
    except ValueError:
        return False


def load(path, c):
    raw = path.read_bytes()
    name = path.name
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as err:
        c.true(name + " is UTF-8", False, str(err))
        return None
    c.true(name + " has no byte-order mark", not text.startswith("\ufeff"))
    c.true(name + " uses CRLF line breaks only",
           "\n" not in text.replace("\r\n", "") and "\r" not in text.replace("\r\n", ""))
    c.true(name + " writes no \\u escapes", "\\u" not in text)
    c.true(name + " is one JSON array", text.lstrip().startswith("["))

    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            raise ValueError("duplicate key in object: {}".format(keys))
        return collections.OrderedDict(pairs)

    try:
        data = json.loads(text, object_pairs_hook=no_duplicates)
    except ValueError as err:
        c.true(name + " parses", False, str(err))
        return None
    c.true(name + " parses", isinstance(data, list))
    # Two-space indentation: the text is exactly the canonical indented form.
    canonical = json.dumps(data, ensure_ascii=False, indent=2).replace("\n", "\r\n")
    c.true(name + " has two-space indentation", text.rstrip("\r\n") == canonical,
           "text differs from the two-space indented form")
    non_ascii = sum(1 for ch in text if ord(ch) > 127)
    return data, len(raw), non_ascii


def check_curated(c, curated):
    items = [(e.get("id"), e) for e in curated]
    c.eq("curated: entry count", len(curated), CURATED_COUNT)
    c.eq("curated: ids in order", [e["id"] for e in curated], CURATED_IDS)
    for e in curated:
        keys = list(e.keys())
        expected = [k for k in CURATED_KEYS if k != "installStrategy" or "installStrategy" in e]
        c.eq("curated {}: key order".format(e["id"]), keys, expected)
    c.eq("curated: installStrategy carriers", sum(1 for e in curated if "installStrategy" in e),
         CURATED_STRATEGIES)
    c.eq("curated: categories", sorted(e["category"] for e in curated),
         sorted(CURATED_CATEGORIES))
    icons = [e["iconKey"] for e in curated]
    c.true("curated: distinct icon keys", len(set(icons)) == CURATED_COUNT and set(icons) <= ICON_KEYS,
           repr(icons))
    c.eq("curated: verified", sum(e["verified"] is True for e in curated), CURATED_VERIFIED)
    c.eq("curated: featured", sum(e["featured"] is True for e in curated), CURATED_FEATURED)
    c.every("curated: githubRepo owner/name", items,
            lambda e: isinstance(e["githubRepo"], str) and re.fullmatch(r"[\w.-]+/[\w.-]+", e["githubRepo"]))
    c.every("curated: githubReleaseUrl", items,
            lambda e: e["githubReleaseUrl"] == "https://github.com/{}/releases".format(e["githubRepo"]))
    c.every("curated: sourceUrl set", items, lambda e: isinstance(e["sourceUrl"], str) and e["sourceUrl"])
    c.every("curated: three preferredAssetPatterns", items,
            lambda e: len(e["preferredAssetPatterns"]) == 3)
    c.every("curated: fallbackInstallType archive", items,
            lambda e: e["fallbackInstallType"] == "archive")
    c.every("curated: two screenshots", items,
            lambda e: len(e["screenshots"]) == 2
            and all(s.startswith("/screenshots/") for s in e["screenshots"]))
    c.every("curated: three install notes", items, lambda e: len(e["installNotes"]) == 3)
    c.every("curated: iconUrl null", items, lambda e: e["iconUrl"] is None)
    plats = [tuple(e["supportedPlatforms"]) for e in curated]
    c.eq("curated: all three systems", plats.count(tuple(PLATFORM_ORDER)), CURATED_ALL_PLATFORMS)
    c.eq("curated: Windows and Linux", plats.count(("windows", "linux")), CURATED_WINDOWS_LINUX)

    guide = [e for e in curated if e["guideOnly"] is True]
    others = [e for e in curated if e["guideOnly"] is False]
    c.eq("curated: guideOnly", len(guide), CURATED_GUIDE_ONLY)
    for e in guide:
        c.eq("curated guide-only {}: packages".format(e["id"]), e["packages"], [])
        c.true("curated guide-only {}: manualInstallUrl".format(e["id"]),
               isinstance(e["manualInstallUrl"], str) and e["manualInstallUrl"].startswith("https://"))
        c.eq("curated guide-only {}: statusNote".format(e["id"]), e["statusNote"], STATUS_GUIDE)
        c.true("curated guide-only {}: carries installStrategy".format(e["id"]), "installStrategy" in e)
    c.every("curated: others have no manualInstallUrl", [(e["id"], e) for e in others],
            lambda e: e["manualInstallUrl"] is None and e["statusNote"] is None)
    with_max = [e for e in curated if e["maxOBSVersion"] is not None]
    c.eq("curated: entries with maxOBSVersion", len(with_max), CURATED_MAX_OBS)
    c.true("curated: maxOBSVersion is on a packaged entry", all(not e["guideOnly"] for e in with_max))

    packages = [(e, p) for e in others for p in e["packages"]]
    c.eq("curated: package total", len(packages), CURATED_PACKAGES_TOTAL)
    lo, hi = CURATED_PACKAGES_PER_ENTRY
    per_entry = [len(e["packages"]) for e in others]
    c.true("curated: {} to {} packages per packaged entry".format(lo, hi),
           all(lo <= n <= hi for n in per_entry) and min(per_entry) == lo and max(per_entry) == hi,
           repr(per_entry))
    found = collections.Counter()
    recommended = collections.Counter()
    for e, p in packages:
        c.eq("curated {} package {}: key order".format(e["id"], p.get("id")), list(p.keys()), PACKAGE_KEYS)
        key = None
        for (os_name, ftype, itype, label) in CURATED_PACKAGE_TABLE:
            if (p["os"], p["fileType"], p["installType"]) == (os_name, ftype, itype) and \
                    (label is None or p["label"] == label):
                key = (os_name, ftype, itype, label)
        c.true("curated {} package {}: kind is one of the table".format(e["id"], p["id"]), key is not None,
               "{}/{}/{}/{}".format(p["os"], p["fileType"], p["installType"], p["label"]))
        if key:
            found[key] += 1
            recommended[key] += p["recommended"] is True
        c.eq("curated {} package {}: one note".format(e["id"], p["id"]), len(p["notes"]), 1)
        c.true("curated {} package {}: GitHub release asset".format(e["id"], p["id"]),
               re.fullmatch(r"https://github\.com/{}/releases/download/[^/\s]+/[^/\s]+".format(
                   re.escape(e["githubRepo"])), p["downloadUrl"]) is not None, p["downloadUrl"])
        c.true("curated {} package {}: boolean recommended".format(e["id"], p["id"]),
               isinstance(p["recommended"], bool))
    for e in others:
        ids = [p["id"] for p in e["packages"]]
        c.true("curated {}: package ids unique".format(e["id"]), len(ids) == len(set(ids)))
    for key, (n, rec) in CURATED_PACKAGE_TABLE.items():
        c.eq("curated packages {}: count".format("/".join(x for x in key if x)), found[key], n)
        c.eq("curated packages {}: recommended".format("/".join(x for x in key if x)), recommended[key], rec)

    hints = []
    for e in curated:
        s = e.get("installStrategy")
        if s is None:
            continue
        c.eq("curated {}: strategy key order".format(e["id"]), list(s.keys()), STRATEGY_KEYS)
        c.eq("curated {}: strategy kind".format(e["id"]), s["kind"], "obs-plugin")
        c.eq("curated {}: two module name aliases".format(e["id"]), len(s["moduleNameAliases"]), 2)
        c.eq("curated {}: two binary name hints".format(e["id"]), len(s["binaryNameHints"]), 2)
        hints.append(len(s["resourceDirHints"]))
    c.eq("curated: resource folder hint counts", sorted(hints), [2, 4])

    forms = collections.Counter()
    for e in curated:
        d = e["downloadCount"]
        m = re.fullmatch(r"\d+(\.\d)?([KM])\+", d)
        forms[m.group(2) + "+" if m else "other"] += 1
    c.eq("curated: downloadCount forms", dict(forms), CURATED_DOWNLOADS)


def check_imported(c, imported):
    items = [(e.get("id"), e) for e in imported]
    c.eq("imported: entry count", len(imported), IMPORTED_COUNT)
    c.every("imported: the 41 keys in order", items, lambda e: list(e.keys()) == IMPORTED_KEYS)
    c.every("imported: packageType url", items, lambda e: e["packageType"] == "url")
    c.every("imported: downloadButtonPresent", items, lambda e: e["downloadButtonPresent"] is True)
    c.every("imported: statusNote", items, lambda e: e["statusNote"] == STATUS_IMPORTED)
    c.every("imported: maxOBSVersion null", items, lambda e: e["maxOBSVersion"] is None)
    c.every("imported: no packages", items, lambda e: e["packages"] == [])
    c.every("imported: no screenshots", items, lambda e: e["screenshots"] == [])
    c.every("imported: no primaryEntryFiles", items, lambda e: e["primaryEntryFiles"] == [])
    c.every("imported: tagline equals description", items, lambda e: e["tagline"] == e["description"])
    c.every("imported: homepageUrl is a forum resource page", items,
            lambda e: FORUM_PAGE_RE.match(e["homepageUrl"]) is not None)
    c.every("imported: manualInstallUrl is page + /download", items,
            lambda e: e["manualInstallUrl"] == e["homepageUrl"] + "/download")
    pages = [e["homepageUrl"] for e in imported]
    c.eq("imported: distinct resource pages", len(set(pages)), len(pages))
    c.every("imported: moduleName equals id", items, lambda e: e["moduleName"] == e["id"])

    kinds = count(e["resourceInstallType"] for e in imported)
    c.eq("imported: resourceInstallType counts", kinds, {k: v[0] for k, v in KIND_TABLE.items()})
    for kind, (n, guide, itype, managed, strategy, actions, followups) in KIND_TABLE.items():
        group = [(e["id"], e) for e in imported if e["resourceInstallType"] == kind]
        c.every(kind + ": guideOnly", group, lambda e, g=guide: e["guideOnly"] is g)
        c.every(kind + ": installType and fallbackInstallType", group,
                lambda e, t=itype: e["installType"] == t and e["fallbackInstallType"] == t)
        if managed is None:
            c.every(kind + ": managedExtractPath null", group, lambda e: e["managedExtractPath"] is None)
        else:
            c.every(kind + ": managedExtractPath", group,
                    lambda e, m=managed: e["managedExtractPath"] == m + e["id"])
        if strategy:
            c.every(kind + ": standalone-tool strategy", group,
                    lambda e: list(e["installStrategy"].keys()) == STRATEGY_KEYS
                    and e["installStrategy"] == {"kind": "standalone-tool",
                                                 "moduleNameAliases": [e["id"]],
                                                 "binaryNameHints": [], "resourceDirHints": []})
        else:
            c.every(kind + ": installStrategy null", group, lambda e: e["installStrategy"] is None)
        c.every(kind + ": setupActions", group,
                lambda e, a=actions: [(x["kind"], x["label"], x["entryRole"]) for x in e["setupActions"]] == a
                and all(list(x.keys()) == SETUP_ACTION_KEYS and x["description"] for x in e["setupActions"]))
        c.every(kind + ": obsFollowupSteps", group,
                lambda e, f=followups: len(e["obsFollowupSteps"]) == f
                and all(SCRIPT_FOLLOWUP_RE.match(s) for s in e["obsFollowupSteps"]))
    followups = {s for e in imported for s in e["obsFollowupSteps"]}
    c.eq("imported: one follow-up sentence", len(followups), 1)
    descs = {(a["kind"], a["description"]) for e in imported for a in e["setupActions"]}
    c.eq("imported: one description per set-up action kind", len(descs), 3)

    c.eq("imported: categories", count(e["category"] for e in imported), IMPORTED_CATEGORIES)
    c.true("imported: Scripts are exactly the script_file entries",
           all((e["category"] == "Scripts") == (e["resourceInstallType"] == "script_file") for e in imported))
    c.every("imported: Themes are manual_guide", items,
            lambda e: e["category"] != "Themes" or e["resourceInstallType"] == "manual_guide")
    c.eq("imported: resourceType", count(e["resourceType"] for e in imported), IMPORTED_RESOURCE_TYPES)
    c.eq("imported: iconKey", count(e["iconKey"] for e in imported), IMPORTED_ICONS)
    pairs = {(e["accentFrom"], e["accentTo"]) for e in imported}
    c.eq("imported: accent colour pairs", len(pairs), IMPORTED_ACCENT_PAIRS)
    c.eq("imported: verified", sum(e["verified"] is True for e in imported), IMPORTED_VERIFIED)
    c.eq("imported: featured", sum(e["featured"] is True for e in imported), IMPORTED_FEATURED)
    c.eq("imported: supportedPlatforms sets",
         count(tuple(e["supportedPlatforms"]) for e in imported), IMPORTED_PLATFORMS)

    see = [e for e in imported if e["supportedOBSVersions"] == SEE_PAGE]
    listed = [e for e in imported if e["supportedOBSVersions"] != SEE_PAGE]
    c.eq("imported: 'See official resource page'", len(see), IMPORTED_SEE_PAGE)
    c.every("imported: unlisted OBS version is 0.0.0", [(e["id"], e) for e in see],
            lambda e: e["minOBSVersion"] == "0.0.0")
    c.eq("imported: 'OBS <min>+'", len(listed), IMPORTED_OBS_LISTED)
    c.every("imported: 'OBS <min>+' form", [(e["id"], e) for e in listed],
            lambda e: e["supportedOBSVersions"] == "OBS {}+".format(e["minOBSVersion"])
            and DOTTED_RE.match(e["minOBSVersion"]) and e["minOBSVersion"] != "0.0.0")
    c.eq("imported: sourceUrl set", sum(e["sourceUrl"] is not None for e in imported), IMPORTED_SOURCE_URL)
    c.eq("imported: iconUrl set", sum(e["iconUrl"] is not None for e in imported), IMPORTED_ICON_URL)

    lengths = [len(e["installInstructions"]) for e in imported]
    c.true("imported: installInstructions 0..{}".format(IMPORTED_INSTRUCTIONS_MAX),
           min(lengths) == 0 and max(lengths) == IMPORTED_INSTRUCTIONS_MAX, repr((min(lengths), max(lengths))))
    c.eq("imported: entries without installInstructions", lengths.count(0), IMPORTED_NO_INSTRUCTIONS)

    c.eq("imported: installNotes lengths", count(len(e["installNotes"]) for e in imported), IMPORTED_NOTES)

    def notes_ok(e):
        notes = e["installNotes"]
        if notes[:2] != [NOTE_IMPORTED, NOTE_REVIEW]:
            return False
        if e["supportedOBSVersions"] == SEE_PAGE:
            if notes[2] != NOTE_NO_OBS:
                return False
        elif notes[2] != NOTE_MIN_OBS.format(e["minOBSVersion"]):
            return False
        rest = notes[3:]
        if (NOTE_SOURCE in rest) != (e["sourceUrl"] is not None):
            return False
        if NOTE_NO_PLATFORM in rest and e["supportedPlatforms"]:
            return False
        return all(n in (NOTE_SOURCE, NOTE_NO_PLATFORM) or NOTE_SECTION_RE.match(n) for n in rest)
    c.every("imported: installNotes rules", items, notes_ok)

    dl = collections.Counter()
    for e in imported:
        d = e["downloadCount"]
        if re.fullmatch(r"\d+\.\dK", d):
            dl["K"] += 1
        elif re.fullmatch(r"\d+\.\dM", d):
            dl["M"] += 1
        elif re.fullmatch(r"\d+", d):
            dl["plain"] += 1
        else:
            dl["other"] += 1
    c.eq("imported: downloadCount forms", dict(dl), IMPORTED_DOWNLOADS)


def check_both(c, curated, imported):
    entries = curated + imported
    items = [(e.get("id"), e) for e in entries]
    c.eq("all: entry count", len(entries), TOTAL_ENTRIES)
    ids = [e["id"] for e in entries]
    c.eq("all: distinct ids", len(set(ids)), len(ids))
    c.every("all: id form", items, lambda e: ID_RE.match(e["id"]) is not None)
    lens = [len(i) for i in ids]
    c.eq("all: shortest and longest id", (min(lens), max(lens)), ID_LENGTH)
    c.eq("all: moduleName equals id", sum(e["moduleName"] == e["id"] for e in entries), MODULE_NAME_IS_ID)
    c.eq("all: guideOnly", sum(e["guideOnly"] is True for e in entries), TOTAL_GUIDE_ONLY)
    c.eq("all: fallbackInstallType", count(e["fallbackInstallType"] for e in entries), TOTAL_FALLBACK)
    c.eq("all: verified", sum(e["verified"] is True for e in entries), TOTAL_VERIFIED)
    c.eq("all: featured", sum(e["featured"] is True for e in entries), TOTAL_FEATURED)
    mentions = collections.Counter(p for e in entries for p in e["supportedPlatforms"])
    c.eq("all: platform mentions", dict(mentions), TOTAL_PLATFORM_MENTIONS)
    c.every("all: platforms unique and in enum order", items,
            lambda e: e["supportedPlatforms"] == [p for p in PLATFORM_ORDER if p in e["supportedPlatforms"]]
            and len(e["supportedPlatforms"]) == len(set(e["supportedPlatforms"])))
    c.eq("all: version forms", count(version_form(e["version"]) for e in entries), TOTAL_VERSION_FORMS)
    c.every("all: lastUpdated is a calendar date", items, lambda e: is_date(e["lastUpdated"]))
    years = [int(e["lastUpdated"][:4]) for e in entries if is_date(e["lastUpdated"])]
    c.eq("all: lastUpdated year range", (min(years), max(years)), LAST_UPDATED_YEARS)
    c.every("all: accent colours", items,
            lambda e: COLOUR_RE.match(e["accentFrom"]) and COLOUR_RE.match(e["accentTo"]))
    c.every("all: iconKey", items, lambda e: e["iconKey"] in ICON_KEYS)
    c.every("all: minOBSVersion dotted", items, lambda e: DOTTED_RE.match(e["minOBSVersion"]) is not None)
    c.every("all: homepageUrl https", items, lambda e: e["homepageUrl"].startswith("https://"))
    text_keys = ["name", "tagline", "description", "longDescription", "author", "version",
                 "supportedOBSVersions", "category"]
    c.every("all: required texts non-empty", items,
            lambda e: all(isinstance(e[k], str) and e[k].strip() == e[k] and e[k] for k in text_keys))
    c.every("all: booleans", items,
            lambda e: all(isinstance(e[k], bool) for k in ("verified", "featured", "guideOnly")))


def main():
    c = Checker()
    loaded = [load(CURATED_PATH, c), load(IMPORTED_PATH, c)]
    if None in loaded:
        report(c, None)
        return 1
    (curated, cur_bytes, cur_non_ascii), (imported, imp_bytes, imp_non_ascii) = loaded
    try:
        check_curated(c, curated)
        check_imported(c, imported)
        check_both(c, curated, imported)
    except (KeyError, TypeError, AttributeError, IndexError) as err:
        c.true("entries have the expected shape", False, "{}: {}".format(type(err).__name__, err))
    report(c, "curated.json: {} entries, {} bytes; imported.json: {} entries, {} bytes; "
              "{} non-ASCII characters written raw".format(
                  len(curated), cur_bytes, len(imported), imp_bytes, cur_non_ascii + imp_non_ascii))
    return 1 if c.failures else 0


def report(c, summary):
    if summary:
        print(summary)
    for failure in c.failures:
        print("FAIL " + failure)
    print("{} passed, {} failed".format(c.passed, len(c.failures)))


if __name__ == "__main__":
    sys.exit(main())
