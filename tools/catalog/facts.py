"""The catalogue's facts (facts.json) under the names the generator's
modules and check.py use: the key lists and fixed texts, and the whole file
as FACTS."""

import json
from pathlib import Path

FACTS = json.loads((Path(__file__).resolve().parent / "facts.json").read_text(encoding="utf-8"))
TEXTS = FACTS["texts"]

CURATED_KEYS = FACTS["keys"]["curated"]
IMPORTED_KEYS = FACTS["keys"]["imported"]
PACKAGE_KEYS = FACTS["keys"]["package"]
SETUP_ACTION_KEYS = FACTS["keys"]["setupAction"]
STRATEGY_KEYS = FACTS["keys"]["strategy"]

NOTE_IMPORTED = TEXTS["noteImported"]
NOTE_REVIEW = TEXTS["noteReview"]
NOTE_MIN_OBS = TEXTS["noteMinObs"]          # "{}": the minimum OBS version
NOTE_NO_OBS = TEXTS["noteNoObs"]
NOTE_SOURCE = TEXTS["noteSource"]
NOTE_NO_PLATFORM = TEXTS["noteNoPlatform"]
NOTE_SECTION = TEXTS["noteSection"]         # "{}": the forum section
STATUS_IMPORTED = TEXTS["statusImported"]
STATUS_GUIDE = TEXTS["statusGuide"]
SEE_PAGE = TEXTS["seePage"]
SCRIPT_FOLLOWUP = TEXTS["scriptFollowup"]
