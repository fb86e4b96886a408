#!/usr/bin/env python3
"""Checks the committed built-in catalogue (src/catalog/curated.json and
src/catalog/imported.json) against the counts and rules it must keep, as
tools/catalog/facts.json states them.

Independent of generate.py on purpose: it reads only the two files and the
facts. Prints a short report and exits 1 on any mismatch.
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

# Expected figures, shared with generate.py and the C++ catalogue tests.
from facts import *  # noqa: F401,F403

CUR, IMP, ALL = FACTS["curated"], FACTS["imported"], FACTS["all"]


def platforms_of(key):
    return tuple(key.split(",")) if key else ()


CURATED_IDS = CUR["ids"]
CURATED_COUNT = len(CURATED_IDS)
IMPORTED_COUNT = IMP["count"]

ICON_KEYS = set(FACTS["iconKeys"])
PLATFORM_ORDER = FACTS["platformOrder"]

# Curated list.
CURATED_CATEGORIES = CUR["categories"]
CURATED_PLATFORMS = {platforms_of(k): n for k, n in CUR["platforms"].items()}
CURATED_PACKAGES_PER_ENTRY = tuple(CUR["packagesPerEntry"])
# (os, fileType, installType, label or None) -> (count, recommended count)
CURATED_PACKAGE_TABLE = {(k["os"], k["fileType"], k["installType"], k["label"]): (k["count"], k["recommended"])
                         for k in CUR["packageKinds"]}

# Imported list.
KIND_TABLE = {
    # resourceInstallType: (count, guideOnly, installType/fallbackInstallType,
    #                       managedExtractPath prefix, strategy, setup actions, follow-ups)
    k["kind"]: (k["count"], k["guideOnly"], k["installType"], k["managedPrefix"], k["standaloneStrategy"],
                [tuple(FACTS["setupActions"][a][f] for f in ("kind", "label", "entryRole")) for a in k["setupActions"]],
                k["followups"])
    for k in IMP["kinds"]
}
IMPORTED_PLATFORMS = {platforms_of(k): n for k, n in IMP["platforms"].items()}
IMPORTED_NOTES = {int(k): n for k, n in IMP["notes"].items()}

NOTE_SECTION_RE = re.compile("^{}[A-Za-z ]+{}$".format(*map(re.escape, NOTE_SECTION.split("{}"))))

ID_RE = re.compile(r"^[a-z0-9]+(-[a-z0-9]+)*$")
COLOUR_RE = re.compile(r"^#[0-9a-f]{6}$")
DOTTED_RE = re.compile(r"^\d+(\.\d+)+$")
FORUM_PAGE_RE = re.compile(r"^https://obsproject\.com/forum/resources/[^/?#\s]+\.(\d+)$")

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
         CUR["strategies"])
    c.eq("curated: categories", sorted(e["category"] for e in curated),
         sorted(CURATED_CATEGORIES))
    icons = [e["iconKey"] for e in curated]
    c.true("curated: distinct icon keys", len(set(icons)) == CURATED_COUNT and set(icons) <= ICON_KEYS,
           repr(icons))
    c.eq("curated: verified", sum(e["verified"] is True for e in curated), CUR["verified"])
    c.eq("curated: featured", sum(e["featured"] is True for e in curated), CUR["featured"])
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
    for key, n in CURATED_PLATFORMS.items():
        c.eq("curated: supportedPlatforms {}".format(",".join(key)), plats.count(key), n)

    guide = [e for e in curated if e["guideOnly"] is True]
    others = [e for e in curated if e["guideOnly"] is False]
    c.eq("curated: guideOnly", len(guide), CUR["guideOnly"])
    for e in guide:
        c.eq("curated guide-only {}: packages".format(e["id"]), e["packages"], [])
        c.true("curated guide-only {}: manualInstallUrl".format(e["id"]),
               isinstance(e["manualInstallUrl"], str) and e["manualInstallUrl"].startswith("https://"))
        c.eq("curated guide-only {}: statusNote".format(e["id"]), e["statusNote"], STATUS_GUIDE)
        c.true("curated guide-only {}: carries installStrategy".format(e["id"]), "installStrategy" in e)
    c.every("curated: others have no manualInstallUrl", [(e["id"], e) for e in others],
            lambda e: e["manualInstallUrl"] is None and e["statusNote"] is None)
    with_max = [e for e in curated if e["maxOBSVersion"] is not None]
    c.eq("curated: entries with maxOBSVersion", len(with_max), CUR["maxObsVersion"])
    c.true("curated: maxOBSVersion is on a packaged entry", all(not e["guideOnly"] for e in with_max))

    packages = [(e, p) for e in others for p in e["packages"]]
    c.eq("curated: package total", len(packages), CUR["packagesTotal"])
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
    c.eq("curated: resource folder hint counts", sorted(hints), CUR["strategyResourceDirHints"])

    forms = collections.Counter()
    for e in curated:
        d = e["downloadCount"]
        m = re.fullmatch(r"\d+(\.\d)?([KM])\+", d)
        forms[m.group(2) + "+" if m else "other"] += 1
    c.eq("curated: downloadCount forms", dict(forms), CUR["downloads"])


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
                and all(s == SCRIPT_FOLLOWUP for s in e["obsFollowupSteps"]))
    followups = {s for e in imported for s in e["obsFollowupSteps"]}
    c.eq("imported: one follow-up sentence", len(followups), 1)
    descs = {(a["kind"], a["description"]) for e in imported for a in e["setupActions"]}
    c.eq("imported: one description per set-up action kind", len(descs), 3)

    c.eq("imported: categories", count(e["category"] for e in imported), IMP["categories"])
    c.true("imported: Scripts are exactly the script_file entries",
           all((e["category"] == "Scripts") == (e["resourceInstallType"] == "script_file") for e in imported))
    c.every("imported: Themes are manual_guide", items,
            lambda e: e["category"] != "Themes" or e["resourceInstallType"] == "manual_guide")
    c.eq("imported: resourceType", count(e["resourceType"] for e in imported), IMP["resourceTypes"])
    c.eq("imported: iconKey", count(e["iconKey"] for e in imported), IMP["icons"])
    pairs = {(e["accentFrom"], e["accentTo"]) for e in imported}
    c.eq("imported: accent colour pairs", len(pairs), IMP["accentPairs"])
    c.eq("imported: verified", sum(e["verified"] is True for e in imported), IMP["verified"])
    c.eq("imported: featured", sum(e["featured"] is True for e in imported), IMP["featured"])
    c.eq("imported: supportedPlatforms sets",
         count(tuple(e["supportedPlatforms"]) for e in imported), IMPORTED_PLATFORMS)

    see = [e for e in imported if e["supportedOBSVersions"] == SEE_PAGE]
    listed = [e for e in imported if e["supportedOBSVersions"] != SEE_PAGE]
    c.eq("imported: 'See official resource page'", len(see), IMP["seePage"])
    c.every("imported: unlisted OBS version is 0.0.0", [(e["id"], e) for e in see],
            lambda e: e["minOBSVersion"] == "0.0.0")
    c.eq("imported: 'OBS <min>+'", len(listed), IMP["obsListed"])
    c.every("imported: 'OBS <min>+' form", [(e["id"], e) for e in listed],
            lambda e: e["supportedOBSVersions"] == "OBS {}+".format(e["minOBSVersion"])
            and DOTTED_RE.match(e["minOBSVersion"]) and e["minOBSVersion"] != "0.0.0")
    c.eq("imported: sourceUrl set", sum(e["sourceUrl"] is not None for e in imported), IMP["sourceUrl"])
    c.eq("imported: iconUrl set", sum(e["iconUrl"] is not None for e in imported), IMP["iconUrl"])

    lengths = [len(e["installInstructions"]) for e in imported]
    c.true("imported: installInstructions 0..{}".format(IMP["instructionsMax"]),
           min(lengths) == 0 and max(lengths) == IMP["instructionsMax"], repr((min(lengths), max(lengths))))
    c.eq("imported: entries without installInstructions", lengths.count(0), IMP["noInstructions"])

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
    c.eq("imported: downloadCount forms", dict(dl), IMP["downloads"])


def check_both(c, curated, imported):
    entries = curated + imported
    items = [(e.get("id"), e) for e in entries]
    c.eq("all: entry count", len(entries), ALL["count"])
    ids = [e["id"] for e in entries]
    c.eq("all: distinct ids", len(set(ids)), len(ids))
    c.every("all: id form", items, lambda e: ID_RE.match(e["id"]) is not None)
    lens = [len(i) for i in ids]
    c.eq("all: shortest and longest id", (min(lens), max(lens)), tuple(ALL["idLength"]))
    c.eq("all: moduleName equals id", sum(e["moduleName"] == e["id"] for e in entries), ALL["moduleNameIsId"])
    c.eq("all: guideOnly", sum(e["guideOnly"] is True for e in entries), ALL["guideOnly"])
    c.eq("all: fallbackInstallType", count(e["fallbackInstallType"] for e in entries), ALL["fallback"])
    c.eq("all: verified", sum(e["verified"] is True for e in entries), ALL["verified"])
    c.eq("all: featured", sum(e["featured"] is True for e in entries), ALL["featured"])
    mentions = collections.Counter(p for e in entries for p in e["supportedPlatforms"])
    c.eq("all: platform mentions", dict(mentions), ALL["platformMentions"])
    c.every("all: platforms unique and in enum order", items,
            lambda e: e["supportedPlatforms"] == [p for p in PLATFORM_ORDER if p in e["supportedPlatforms"]]
            and len(e["supportedPlatforms"]) == len(set(e["supportedPlatforms"])))
    c.eq("all: version forms", count(version_form(e["version"]) for e in entries), ALL["versionForms"])
    c.every("all: lastUpdated is a calendar date", items, lambda e: is_date(e["lastUpdated"]))
    years = [int(e["lastUpdated"][:4]) for e in entries if is_date(e["lastUpdated"])]
    c.eq("all: lastUpdated year range", (min(years), max(years)), tuple(ALL["lastUpdatedYears"]))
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
