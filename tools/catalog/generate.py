#!/usr/bin/env python3
"""Writes the built-in add-on catalogue: src/catalog/curated.json and
src/catalog/imported.json.

Deterministic: one fixed seed, no network, no clock. Run it from anywhere;
paths are resolved from this file. The C++ build embeds the two JSON files
as they are committed and never runs this script.
"""

import datetime
import json
import random
import re
import sys
from pathlib import Path

SEED = 20240611
ROOT = Path(__file__).resolve().parents[2]
OUT_DIR = ROOT / "src" / "catalog"

FORUM_BASE = "https://obsproject.com/forum/resources/"

# The key lists, fixed texts and counts, shared with check.py and the C++ tests.
from facts import *  # noqa: F401,F403

ACTION_SCRIPT = FACTS["setupActions"]["attach_script"]
ACTION_BROWSER = FACTS["setupActions"]["add_browser_source"]
ACTION_DOCK = FACTS["setupActions"]["add_custom_dock"]

# Ten accent colour pairs shared by the imported entries.
ACCENT_PAIRS = [
    ("#6366f1", "#8b5cf6"),
    ("#0ea5e9", "#22d3ee"),
    ("#f97316", "#f43f5e"),
    ("#10b981", "#84cc16"),
    ("#ec4899", "#a855f7"),
    ("#f59e0b", "#ef4444"),
    ("#14b8a6", "#3b82f6"),
    ("#8b5cf6", "#ec4899"),
    ("#64748b", "#0ea5e9"),
    ("#22c55e", "#14b8a6"),
]



# ---------------------------------------------------------------------------
# Curated entries
# ---------------------------------------------------------------------------

def gh_asset(repo, tag, asset):
    return "https://github.com/{}/releases/download/{}/{}".format(repo, tag, asset)


def package(pid, os_name, label, file_type, install_type, url, recommended, note):
    values = [pid, os_name, label, file_type, install_type, url, recommended, [note]]
    return dict(zip(PACKAGE_KEYS, values))


MOVE_REPO = "exeldro/obs-move-transition"
ASS_REPO = "WarmUpTill/SceneSwitcher"
RTMP_REPO = "sorayuki/obs-multi-rtmp"
TUNA_REPO = "univrsal/tuna"
SFX_REPO = "Xaymar/obs-StreamFX"

# Asset names per package. "seen" marks a name taken from a real download
# address; every other name follows the same project's naming pattern for
# that tag and was not confirmed.
CURATED_PACKAGES = {
    "move-transition": [
        # seen
        package("windows-zip", "windows", "Portable ZIP", "zip", "archive",
                gh_asset(MOVE_REPO, "3.2.1", "move-transition-3.2.1-windows-programdata.zip"),
                True, "Plugin files in the shared ProgramData layout, placed by Velkin."),
        # seen
        package("windows-installer", "windows", "Vendor installer", "exe", "external",
                gh_asset(MOVE_REPO, "3.2.1", "move-transition-3.2.1-windows-installer.exe"),
                False, "The author's own setup program; it asks for the OBS folder itself."),
        # not seen: the project's "<name>-<version>-x86_64-linux-gnu.deb" pattern
        package("linux-deb", "linux", "Debian package", "deb", "external",
                gh_asset(MOVE_REPO, "3.2.1", "move-transition-3.2.1-x86_64-linux-gnu.deb"),
                True, "Installed with the system package manager for Debian and Ubuntu."),
        # seen
        package("macos-pkg", "macos", "macOS installer", "pkg", "external",
                gh_asset(MOVE_REPO, "3.2.1", "move-transition-3.2.1-macos-universal.pkg"),
                True, "Universal installer for Apple silicon and Intel Macs."),
    ],
    "advanced-scene-switcher": [
        # not seen: the zip beside the seen installer, "<name>-<version>-windows-x64.zip"
        package("windows-zip", "windows", "Portable ZIP", "zip", "archive",
                gh_asset(ASS_REPO, "1.34.2", "advanced-scene-switcher-1.34.2-windows-x64.zip"),
                True, "Plugin files for a one-click install into the OBS plugin folder."),
        # seen
        package("windows-installer", "windows", "Vendor installer", "exe", "external",
                gh_asset(ASS_REPO, "1.34.2",
                         "advanced-scene-switcher-1.34.2-windows-x64-Installer.exe"),
                False, "The author's own setup program with optional components."),
        # not seen for 1.34.2: same name as the one seen under tag 1.31.0
        package("linux-deb", "linux", "Debian package", "deb", "external",
                gh_asset(ASS_REPO, "1.34.2",
                         "advanced-scene-switcher-1.34.2-x86_64-linux-gnu.deb"),
                True, "Installed with the system package manager for Debian and Ubuntu."),
        # not seen for 1.34.2: same name as the one seen under tag 1.29.3
        package("macos-pkg", "macos", "macOS installer", "pkg", "external",
                gh_asset(ASS_REPO, "1.34.2",
                         "advanced-scene-switcher-1.34.2-macos-universal.pkg"),
                False, "Universal installer package; use it if the bundle archive fails."),
        # not seen: tar.xz naming seen for Linux under tag 1.27.2, applied to the
        # macOS plugin bundle
        package("macos-bundle", "macos", "Plugin bundle archive", "tar.xz", "archive",
                gh_asset(ASS_REPO, "1.34.2",
                         "advanced-scene-switcher-1.34.2-macos-universal.tar.xz"),
                True, "The .plugin bundle packed as an archive, placed by Velkin."),
    ],
    "multiple-rtmp-output": [
        # seen (tag 0.7.3, file version 0.7.3.0)
        package("windows-zip", "windows", "Portable ZIP", "zip", "archive",
                gh_asset(RTMP_REPO, "0.7.3", "obs-multi-rtmp-0.7.3.0-windows-x64.zip"),
                True, "Plugin files for 64-bit OBS Studio, placed by Velkin."),
        # seen
        package("windows-installer", "windows", "Vendor installer", "exe", "external",
                gh_asset(RTMP_REPO, "0.7.3",
                         "obs-multi-rtmp-0.7.3.0-windows-x64-Installer.exe"),
                False, "The author's own setup program."),
        # seen
        package("linux-deb", "linux", "Debian package", "deb", "external",
                gh_asset(RTMP_REPO, "0.7.3", "obs-multi-rtmp-0.7.3.0-x86_64-linux-gnu.deb"),
                True, "Installed with the system package manager for Debian and Ubuntu."),
        # No macOS package is listed: no macOS asset was seen for this tag.
    ],
    "tuna": [
        # not seen: Windows names follow the "tuna.v<version>.bin.<os>.x64.zip"
        # pattern seen for Linux
        package("windows-zip", "windows", "Portable ZIP", "zip", "archive",
                gh_asset(TUNA_REPO, "v1.5.3", "tuna.v1.5.3.bin.win.x64.zip"),
                True, "Plugin files for 64-bit OBS Studio, placed by Velkin."),
        # not seen: same pattern as above
        package("windows-installer", "windows", "Vendor installer", "exe", "external",
                gh_asset(TUNA_REPO, "v1.5.3", "tuna.v1.5.3.installer.win.x64.exe"),
                False, "The author's own setup program."),
        # not seen for v1.5.3: the project's older "tuna-<version>-linux-x86_64.deb"
        package("linux-deb", "linux", "Debian package", "deb", "external",
                gh_asset(TUNA_REPO, "v1.5.3", "tuna-1.5.3-linux-x86_64.deb"),
                True, "Installed with the system package manager for Debian and Ubuntu."),
        # seen
        package("macos-pkg", "macos", "macOS installer", "pkg", "external",
                gh_asset(TUNA_REPO, "v1.5.3", "tuna.v1.5.3.macos.pkg"),
                True, "Installer package for OBS Studio on macOS."),
    ],
    # streamfx is guide-only: public releases stopped after 0.12, so no package.
    "streamfx": [],
}


def curated_entries():
    def base(**kw):
        entry = {}
        for key in CURATED_KEYS:
            if key == "installStrategy" and key not in kw:
                continue
            entry[key] = kw[key]
        return entry

    def repo_fields(repo):
        return {
            "sourceUrl": "https://github.com/" + repo,
            "githubRepo": repo,
            "githubReleaseUrl": "https://github.com/" + repo + "/releases",
        }

    entries = []
    entries.append(base(
        id="move-transition",
        moduleName="move-transition",
        name="Move Transition",
        tagline="Animate sources smoothly from one scene to the next.",
        description=("A transition and a family of filters that move, resize and fade "
                     "sources instead of cutting between scenes."),
        longDescription=("Move Transition pairs the sources that two scenes share and "
                         "animates their position, size, rotation and crop during the "
                         "switch. Its filters animate a single source or the settings of "
                         "other filters, and easing curves shape every motion, so polished "
                         "scene changes need no video editing."),
        author="exeldro",
        version="3.2.1",
        supportedPlatforms=["windows", "macos", "linux"],
        supportedOBSVersions="OBS 30.0 or newer",
        minOBSVersion="30.0.0",
        maxOBSVersion=None,
        category="Motion",
        homepageUrl=FORUM_BASE + "move.913",
        **repo_fields(MOVE_REPO),
        preferredAssetPatterns=["windows", "programdata", ".zip"],
        fallbackInstallType="archive",
        iconKey="motion",
        iconUrl=None,
        screenshots=["/screenshots/move-transition-1.svg",
                     "/screenshots/move-transition-2.svg"],
        installNotes=[
            "Close OBS Studio first so that the plugin files can be replaced.",
            "The portable ZIP uses the shared plugin folder layout of OBS Studio.",
            "After the install, pick Move as a scene transition or add a Move filter to a source.",
        ],
        verified=True,
        featured=True,
        guideOnly=False,
        manualInstallUrl=None,
        statusNote=None,
        lastUpdated="2025-02-10",
        downloadCount="2.4M+",
        accentFrom="#f97316",
        accentTo="#ec4899",
        packages=CURATED_PACKAGES["move-transition"],
    ))
    entries.append(base(
        id="advanced-scene-switcher",
        moduleName="advanced-scene-switcher",
        name="Advanced Scene Switcher",
        tagline="Automate scene changes and almost anything else with macros.",
        description=("Macros with conditions and actions that switch scenes, toggle "
                     "sources and react to windows, audio, time and more."),
        longDescription=("Advanced Scene Switcher watches what happens on your computer "
                         "and in OBS and reacts on its own. Each macro joins conditions such "
                         "as the active window, audio levels, a time of day or a file change "
                         "with actions such as switching scenes, starting a recording or "
                         "changing a filter, so a show can run itself."),
        author="WarmUpTill",
        version="1.34.2",
        supportedPlatforms=["windows", "macos", "linux"],
        supportedOBSVersions="OBS 30.0 or newer",
        minOBSVersion="30.0.0",
        maxOBSVersion=None,
        category="Automation",
        homepageUrl=FORUM_BASE + "advanced-scene-switcher.395",
        **repo_fields(ASS_REPO),
        preferredAssetPatterns=["windows", "x64", ".zip"],
        fallbackInstallType="archive",
        iconKey="automation",
        iconUrl=None,
        screenshots=["/screenshots/scene-switcher-1.svg",
                     "/screenshots/scene-switcher-2.svg"],
        installNotes=[
            "Close OBS Studio before installing or updating the plugin.",
            "Open the switcher from the Tools menu once OBS Studio has started again.",
            "Existing macros are kept in the scene collection and survive an update.",
        ],
        verified=True,
        featured=True,
        guideOnly=False,
        manualInstallUrl=None,
        statusNote=None,
        lastUpdated="2025-03-02",
        downloadCount="1.6M+",
        accentFrom="#6366f1",
        accentTo="#22d3ee",
        packages=CURATED_PACKAGES["advanced-scene-switcher"],
    ))
    entries.append(base(
        id="multiple-rtmp-output",
        # The plugin's own module name differs from our id.
        moduleName="obs-multi-rtmp",
        name="Multiple RTMP Output",
        tagline="Stream to several services at the same time.",
        description=("Adds extra stream outputs so that one OBS session can go live on "
                     "several platforms at once."),
        longDescription=("Multiple RTMP Output adds a dock where you list further stream "
                         "targets, each with its own server, key and optionally its own "
                         "encoder settings. The targets start and stop with the main stream "
                         "or on their own, so you can reach several audiences without a "
                         "restream service."),
        author="sorayuki",
        version="0.7.3",
        supportedPlatforms=["windows", "linux"],
        supportedOBSVersions="OBS 30.0 or newer",
        minOBSVersion="30.0.0",
        maxOBSVersion=None,
        category="Streaming",
        homepageUrl=FORUM_BASE + "multiple-rtmp-outputs-plugin.964",
        **repo_fields(RTMP_REPO),
        preferredAssetPatterns=["windows", "x64", ".zip"],
        fallbackInstallType="archive",
        iconKey="broadcast",
        iconUrl=None,
        screenshots=["/screenshots/multi-rtmp-1.svg", "/screenshots/multi-rtmp-2.svg"],
        installNotes=[
            "Close OBS Studio before installing the plugin.",
            "The Multiple output dock appears after OBS Studio starts again; enable it from the Docks menu if it stays hidden.",
            "Every extra output uploads its own copy of the stream, so check your upload bandwidth.",
        ],
        verified=True,
        featured=True,
        guideOnly=False,
        manualInstallUrl=None,
        statusNote=None,
        lastUpdated="2024-11-18",
        downloadCount="870K+",
        accentFrom="#0ea5e9",
        accentTo="#6366f1",
        installStrategy={
            "kind": "obs-plugin",
            "moduleNameAliases": ["multi-rtmp", "multiple-rtmp-output"],
            "binaryNameHints": ["obs-multi-rtmp", "multi-rtmp"],
            "resourceDirHints": ["obs-multi-rtmp", "multi-rtmp"],
        },
        packages=CURATED_PACKAGES["multiple-rtmp-output"],
    ))
    entries.append(base(
        id="tuna",
        moduleName="tuna",
        name="Tuna",
        tagline="Show the song you are playing on stream.",
        description=("Reads the current song from music players and web players and "
                     "shows its title, artist and cover art in a source."),
        longDescription=("Tuna asks your music player which song is playing and keeps a "
                         "source up to date with the title, artist, album and cover. It can "
                         "also write the details to files for other overlays. This release "
                         "line targets older OBS Studio versions."),
        author="univrsal",
        version="v1.5.3",
        supportedPlatforms=["windows", "macos", "linux"],
        supportedOBSVersions="OBS 26.1 to 27.2",
        minOBSVersion="26.1.0",
        maxOBSVersion="27.2.4",
        category="Audio",
        homepageUrl=FORUM_BASE + "tuna.843",
        **repo_fields(TUNA_REPO),
        preferredAssetPatterns=["win", "x64", ".zip"],
        fallbackInstallType="archive",
        iconKey="music",
        iconUrl=None,
        screenshots=["/screenshots/tuna-1.svg", "/screenshots/tuna-2.svg"],
        installNotes=[
            "Close OBS Studio before installing the plugin.",
            "This release supports OBS Studio 26.1 up to 27.2 only.",
            "Pick your music player in the Tuna settings under the Tools menu.",
        ],
        verified=True,
        featured=True,
        guideOnly=False,
        manualInstallUrl=None,
        statusNote=None,
        lastUpdated="2021-06-26",
        downloadCount="310K+",
        accentFrom="#10b981",
        accentTo="#0ea5e9",
        packages=CURATED_PACKAGES["tuna"],
    ))
    entries.append(base(
        id="streamfx",
        moduleName="streamfx",
        name="StreamFX",
        tagline="Blur, 3D transforms, shaders and more for sources and scenes.",
        description=("A large set of filters, sources and transitions such as blur, "
                     "3D transform, colour grading and custom shaders."),
        longDescription=("StreamFX adds effects that OBS Studio lacks on its own: several "
                         "kinds of blur, 3D transforms, colour grading, dynamic masks and a "
                         "shader host for your own effects. Public releases ended with 0.12, "
                         "so it is installed by following the official resource page."),
        author="Xaymar",
        version="0.12.0",
        supportedPlatforms=["windows", "macos", "linux"],
        supportedOBSVersions="OBS 28 and 29",
        minOBSVersion="28.0.0",
        maxOBSVersion=None,
        category="Effects",
        homepageUrl=FORUM_BASE + "streamfx-for-obs-studio.578",
        **repo_fields(SFX_REPO),
        preferredAssetPatterns=["windows", "x64", ".zip"],
        fallbackInstallType="archive",
        iconKey="effects",
        iconUrl=None,
        screenshots=["/screenshots/streamfx-1.svg", "/screenshots/streamfx-2.svg"],
        installNotes=[
            "Public releases ended with version 0.12; newer OBS Studio versions may not load it.",
            "Follow the install guide on the official resource page for your system.",
            "Remove older StreamFX files before installing a different version.",
        ],
        verified=True,
        featured=False,
        guideOnly=True,
        manualInstallUrl=FORUM_BASE + "streamfx-for-obs-studio.578/download",
        statusNote="Guide only",
        lastUpdated="2023-05-25",
        downloadCount="3.1M+",
        accentFrom="#a855f7",
        accentTo="#f43f5e",
        installStrategy={
            "kind": "obs-plugin",
            "moduleNameAliases": ["StreamFX", "obs-streamfx"],
            "binaryNameHints": ["StreamFX", "streamfx"],
            "resourceDirHints": ["StreamFX", "streamfx", "effects", "shaders"],
        },
        packages=CURATED_PACKAGES["streamfx"],
    ))
    return entries


# ---------------------------------------------------------------------------
# Imported list
# ---------------------------------------------------------------------------

# Entry classes of the imported list: install type, category, resource type
# and how many entries of each the list holds.
CLASSES = {
    "P": ("manual_guide", "Plugins", "plugin", 260),
    "TH": ("manual_guide", "Themes", "theme", 45),
    "T": ("manual_guide", "Tools", "tool", 191),
    "TO": ("manual_guide", "Tools", "overlay_pack", 60),
    "TA": ("manual_guide", "Tools", "automation_integration", 20),
    "S": ("script_file", "Scripts", "script", 310),
    "SA": ("script_file", "Scripts", "automation_integration", 30),
    "BO": ("browser_source_bundle", "Tools", "overlay_pack", 43),
    "BW": ("browser_source_bundle", "Tools", "browser_widget", 28),
    "DE": ("dock_bundle", "Tools", "dock_extension", 6),
    "DW": ("dock_bundle", "Tools", "browser_widget", 2),
}
CLASS_ORDER = ["P", "TH", "T", "TO", "TA", "S", "SA", "BO", "BW", "DE", "DW"]

IMPORTED = FACTS["imported"]
ICON_COUNTS = list(IMPORTED["icons"].items())

# Platform sets (in enum order) and their counts.
PLATFORM_COUNTS = [(tuple(key.split(",")) if key else (), n) for key, n in IMPORTED["platforms"].items()]
PLATFORM_CODES = {
    "W": ("windows",), "L": ("linux",), "M": ("macos",), "WM": ("windows", "macos"),
    "WL": ("windows", "linux"), "WML": ("windows", "macos", "linux"),
}

IMPORTED_TOTAL = IMPORTED["count"]
OBS_LISTED_COUNT = IMPORTED["obsListed"]  # "OBS <min>+"; the rest say SEE_PAGE
SOURCE_URL_COUNT = IMPORTED["sourceUrl"]
ICON_URL_COUNT = IMPORTED["iconUrl"]
VERIFIED_COUNT = IMPORTED["verified"]
VERIFIED_FROM_REAL = 110
FEATURED_COUNT = IMPORTED["featured"]
NO_INSTRUCTIONS_COUNT = IMPORTED["noInstructions"]
MAX_INSTRUCTIONS = IMPORTED["instructionsMax"]
THREE_NOTE_COUNT = IMPORTED["notes"]["3"]
PLAIN_DOWNLOADS_COUNT = IMPORTED["downloads"]["plain"]
# Imported version forms: those of both lists less the curated entries' four
# dotted triples and one "v" version.
CURATED_VERSION_FORMS = {"three": 4, "v": 1}
VERSION_FORMS = [(form, n - CURATED_VERSION_FORMS.get(form, 0)) for form, n in FACTS["all"]["versionForms"].items()]
# The two most downloaded resources carry an "M" count.
MILLION_DOWNLOADS = {466: "1.9M", 528: "1.2M"}

LAST_DAY = datetime.date(2026, 2, 27)
LONG_ID_LENGTH = FACTS["all"]["idLength"][1]

SECTIONS = {"Plugins": "OBS Studio Plugins", "Scripts": "Scripts", "Themes": "Themes",
            "Tools": "Tools"}

# Forum rows left out of the imported list: ids 20, 21, 22 and 37 are add-ons
# for OBS Classic; the other five are the curated entries. Made-up entries
# never reuse any of these numbers either.
SKIPPED_FORUM_IDS = [20, 21, 22, 37, 395, 578, 843, 913, 964]

# Real forum resources: forum id, page slug, name, GitHub repository (if the
# pairing is known), class, icon key, platforms ("-" = not stated by us,
# filled from the distribution), our own one-line description.
REAL_ROWS = """\
87	directx-dependency-fixer-dxfix	DirectX Dependency Fixer (DXFix)		T	broadcast	W	Restores missing DirectX runtime files that can keep capture and plugins from loading.
107	stream-music-displayer	Stream Music Displayer		T	music	-	Shows the song you are playing as text that a stream scene can display.
109	advanced-timer	Advanced Timer		S	automation	-	A timer with count-up and countdown modes that writes its time into a text source.
110	date-time	Date Time		S	automation	-	Keeps a text source updated with the current date and time.
112	scoreboard-assistant	Scoreboard Assistant		T	broadcast	-	Manages scores, player names and round details in files that OBS sources read.
115	browser-plugin	OBS Browser Plugin		P	broadcast	-	Adds a browser source that renders web pages and overlays inside a scene.
150	scoreboard-windows-mac	Scoreboard (Windows/Mac)		T	broadcast	WM	A desktop scoreboard whose values OBS shows as text and images.
244	vlc-nowplaying	VLC NowPlaying		T	music	-	Reads the track that VLC is playing and writes it out for a text source.
341	now-playing-bash-script	Now Playing bash script		T	music	L	A shell script that writes the current song title to a file for a text source.
344	display-fightstick-motions	Display Fightstick Motions		T	motion	-	Draws fight stick inputs and special-move motions for fighting game streams.
345	infowriter	InfoWriter	partouf/OBSInfoWriter	P	automation	W	Writes stream and recording events with timestamps to a log file.
371	discord-overlay-host	Discord Overlay Host		T	broadcast	-	Hosts the Discord voice overlay so that it can be captured in a scene.
373	animating-streams-with-scoreboard-assistant	Scoreboard Assistant (Jaxel)		T	broadcast	-	Animated scoreboard graphics driven from a separate control window.
466	obs-websocket-remote-control-obs-studio-from-websockets	obs-websocket		P	automation	WML	Lets other programs and devices control OBS remotely over a WebSocket connection.
469	stream-countdown	Stream Countdown		S	automation	-	Counts down to the start of a stream and shows the remaining time on screen.
528	distroav-network-audio-video-in-obs-studio-using-ndi%C2%AE-technology	DistroAV (formerly obs-ndi)	DistroAV/DistroAV	P	broadcast	WML	Sends and receives audio and video across the local network with NDI® technology.
539	obs-virtualcam	OBS-VirtualCam		P	broadcast	W	Offers the OBS output to other applications as a virtual webcam.
552	input-overlay	Input Overlay	univrsal/input-overlay	P	motion	WML	Shows keyboard, mouse and gamepad input on stream.
575	instant-replay	Instant Replay (replay buffer)		S	motion	-	Plays back the last moments from the replay buffer with one hotkey.
594	free-lut-filter-pack	Free LUT filter pack		TO	effects	-	A pack of colour grading lookup tables for the OBS LUT filter.
615	command-line-tool-for-obs-websocket-plugin-windows	OBSCommand	REALDRAGNET/OBSCommand	T	automation	W	A command-line tool that sends obs-websocket requests from batch files and other scripts.
621	instant-replay-vlc	Instant Replay (VLC)		S	motion	-	Shows instant replays from saved recordings through a VLC source.
644	date-and-time	Date and Time		S	automation	-	Writes the current date and time into a text source in a format of your choice.
655	darklinks-script-pack	DarkLink's Script Pack		S	automation	-	A bundle of small scripts for scene and source automation.
656	text-pango-multi-language-and-emoji	text-pango		P	effects	-	A text source that renders many languages and colour emoji through Pango.
659	obs-recording-manager	OBS Recording Manager		T	broadcast	-	Sorts, renames and cleans up the files that OBS records.
665	up-deck	UP Deck		TA	automation	-	Turns a phone or tablet into a button deck that controls OBS.
668	motion-effect	Motion Effect (obs-motion-filter)		P	motion	-	Moves and scales a source along a path with easing.
675	dropped-frame-alarm	Dropped Frame Alarm		S	broadcast	-	Plays an alarm sound when OBS starts dropping frames.
686	replay-source	Replay Source	exeldro/obs-replay-source	P	motion	-	Records a source into memory and plays it back as an instant replay.
704	deckboard	Deckboard		TA	automation	-	Controls OBS and other apps from buttons on a phone or tablet.
713	countdown-timer-stream-timer	Countdown Timer / Stream Timer		BW	automation	-	A browser-source countdown and stream timer with its own styles.
717	lua-color-source	Lua Color Source		S	effects	-	Adds a solid colour source that a Lua script can change while it runs.
719	count-down-adaptive-time-with-auto-recording-scene-switcher	Countdown Adaptive Time		S	automation	-	A countdown that adapts to a target time and can start recording and switch scenes.
725	teletype-news-ticker	Teletype News Ticker		BO	motion	-	A scrolling news ticker overlay with a typewriter effect.
742	count-down-time-and-switch-scene	Count down time and switch scene		S	automation	-	Counts down a time and switches to another scene when it reaches zero.
751	obs-transition-matrix	OBS Transition Matrix		P	motion	-	Chooses a transition for each pair of scenes from a matrix of rules.
755	touch-portal	Touch Portal		TA	automation	-	Connects a phone or tablet control panel to OBS scenes, sources and audio.
762	dvd-screensaver	DVD Screensaver		S	motion	-	Bounces a source around the canvas like the classic DVD logo.
775	obs-shaderfilter	obs-shaderfilter		P	effects	-	Applies custom shader effects to sources and scenes.
783	now-playing	Now Playing		T	music	-	Shows the song you are playing in popular music players on stream.
789	obs-cursor-recorder	OBS Cursor Recorder		S	motion	-	Records the cursor path and replays it as a source movement.
796	obs-nvfbc	obs-nvfbc		P	broadcast	L	Captures the screen on Linux through NVIDIA frame buffer capture.
801	directory-watch-media	Directory Watch Media	exeldro/obs-dir-watch-media	P	automation	-	Plays the newest media file that appears in a watched folder.
813	twitchy	Twitchy (theme)		TH	effects	-	A dark interface theme in purple tones for OBS Studio.
817	youtubey-wip	YouTubey (theme)		TH	broadcast	-	An interface theme in red and dark grey tones for OBS Studio.
827	another-scoreboard-application	Another Scoreboard Application		T	broadcast	-	A scoreboard application whose window OBS can capture.
833	closed-captioning-via-google-speech-recognition	Closed Captioning via Google Speech Recognition	ratwithacompiler/OBS-captions-plugin	P	broadcast	W	Adds live closed captions to streams from speech recognition.
845	scrab	Scrab		P	effects	-	Grabs a region of the screen with a hotkey and shows it as an image source.
848	vst-plugins	VST plugins		T	music	-	Audio effect plugins in VST format for the OBS VST filter.
852	browser-image-slideshow	Browser Image Slideshow	dustymethod/BrowserImageSlideshow	BW	effects	-	A browser-source slideshow that shows the images of a local folder.
861	spectralizer	Spectralizer	univrsal/spectralizer	P	music	-	Draws an audio visualiser from the sound of a source.
862	lioranboard-stream-deck-animator	LioranBoard		TA	automation	-	A stream deck and animation tool that drives OBS and on-screen effects.
871	custom-effect	Custom Effect		P	effects	-	Builds custom visual effects for sources from your own shader code.
894	youtube-chat-and-channel-updater	Youtube chat and channel updater		SA	automation	-	Shows YouTube live chat and updates the channel's stream details.
897	obs-kinect-with-faux-green-screen	Kinectv2 for OBS		P	effects	W	Brings a Kinect v2 camera into OBS with depth-based background removal.
906	date-time	Date Time (python script)		S	automation	-	A Python script that shows the date and time in a text source.
922	animated-lower-thirds-with-control-panel	Animated lower thirds with control panel		DE	motion	-	Animated lower thirds with a control panel you dock inside OBS.
928	lower-thirds-in-html-css	Lower thirds in HTML/CSS		BO	motion	-	Animated lower thirds built in HTML and CSS for a browser source.
929	obs-shaderfilter-plus	OBS ShaderFilter Plus		P	effects	-	An extended shader filter with more inputs and ready-made effects.
938	powerpoint-slide-window-navigation-using-obs-hotkey	PowerPoint slide window navigation using OBS hotkey		S	automation	W	Moves through PowerPoint slides from an OBS hotkey.
940	midicontrol-control-obs-soundboard-twitch-chat-with-midi-devices	MIDIControl	Etuldan/MidiControl	TA	music	-	Controls OBS, a soundboard and Twitch chat from MIDI devices.
941	source-switcher	Source Switcher	exeldro/obs-source-switcher	P	automation	-	Shows one of several sources at a time and switches between them.
944	mini-padder	Mini Padder		T	motion	-	A small gamepad input viewer for stream overlays.
947	bounce	Bounce		S	motion	-	Makes a source bounce off the edges of the scene.
949	obs-virtualcam	OBS Virtual Camera		P	broadcast	W	A virtual camera that passes the OBS picture to video call apps.
950	freeze-filter	Freeze Filter	exeldro/obs-freeze-filter	P	effects	-	Freezes the picture of a source until it is turned off again.
952	dummy-source-to-execute-command	Command Source	norihiro/obs-command-source	P	automation	-	A source that runs a command when it is shown or hidden.
967	rgb-levels	RGB Levels		P	effects	-	Adjusts the red, green and blue levels of a source.
988	scripted-text	Scripted text		S	automation	-	Fills a text source from a script so that it changes on its own.
992	bongobs-cat-plugin	Bongobs Cat Plugin		P	motion	W	A desk cat that taps along with your keyboard and mouse.
1000	vnc-source	VNC Source	norihiro/obs-vnc	P	broadcast	-	Shows a remote desktop as a source over the VNC protocol.
1005	display-lyrics-as-subtitles	Display lyrics as subtitles		S	music	-	Shows song lyrics as subtitles in time with the music.
1008	recursion-effect	Recursion Effect	exeldro/obs-recursion-effect	P	effects	-	Repeats a source inside itself for trail and echo effects.
1014	real-time-mqtt-status	Real-time MQTT status		SA	automation	-	Publishes the OBS streaming and recording state to an MQTT broker.
1018	next-scene-and-previous-scene-hotkeys	Next scene and previous scene hotkeys		S	automation	-	Adds hotkeys that move to the next or previous scene.
1023	obs-midi	OBS-Midi		P	music	-	Controls OBS scenes, sources and audio from MIDI devices.
1026	zyphens-now-playing-overlay	Zyphen's Now Playing overlay		BW	music	-	A now-playing overlay with cover art for a browser source.
1032	media-controls	Media Controls	exeldro/obs-media-controls	P	broadcast	-	A dock with play, pause and seek controls for media sources.
1035	dynamic-delay	Dynamic Delay	exeldro/obs-dynamic-delay	P	motion	-	Changes the delay of a source on the fly for slow motion and catch-up.
1037	obs-rtspserver	obs-rtspserver	iamscottxu/obs-rtspserver	P	broadcast	-	Serves the OBS output as an RTSP stream on the local network.
1042	audio-pan-filter	Audio Pan Filter	norihiro/obs-audio-pan-filter	P	music	-	Pans an audio source between the left and right channels.
1051	zoom-and-follow	Zoom and Follow	tryptech/obs-zoom-and-follow	S	motion	-	Zooms the picture in on the mouse pointer and follows it.
1057	animated-lower-thirds-with-dockable-control-panel	Lower Thirds with Dockable Control Panel		DE	motion	-	Lower thirds with a control panel dock for quick changes while live.
1082	tallypi-push-scene-changes-to-wifi-enabled-tally-lights	TallyPi		SA	automation	-	Sends scene changes to Wi-Fi tally lights built on a Raspberry Pi.
1125	obs-filter-hotkeys	obs-filter-hotkeys	upgradeQ/obs-filter-hotkeys	S	automation	-	Adds hotkeys that turn single filters on and off.
1142	virtual-cam-filter	Virtual Cam Filter	exeldro/obs-virtual-cam-filter	P	broadcast	-	Sends one source to the virtual camera through a filter.
1157	audio-sync-fix	OBS Audio Sync		T	music	-	Helps line up audio and video that drift out of sync.
1160	now-playing	Now Playing (fork)		T	music	-	A fork of a now-playing tool that shows the current song on stream.
1167	time-warp-scan	Time Warp Scan	exeldro/obs-time-warp-scan	P	effects	-	Sweeps a line across a source and freezes the picture behind it.
1172	gradient-source	Gradient Source	exeldro/obs-gradient-source	P	effects	-	A source that draws colour gradients.
1174	transition-table	Transition Table	exeldro/obs-transition-table	P	motion	-	Sets which transition runs between each pair of scenes.
1178	nuttys-official-obs-commander-noobs-cmdr	NOOBS CMDR	nuttylmao/NOOBS-CMDR	TA	automation	W	A companion app that sends commands to OBS from other tools.
1179	speech-countdown-timer	Speech Countdown Timer		S	automation	-	A countdown timer for talks that changes colour as time runs out.
1186	audio-monitor	Audio Monitor	exeldro/obs-audio-monitor	P	music	-	Listens to single audio sources on a chosen output device.
1192	twitchy-obs-theme	Twitchy Theme		TH	broadcast	-	A dark theme in Twitch-like colours for the OBS Studio interface.
1197	projector-hotkeys	Projector Hotkeys	DavidKMagnus/projector-hotkeys	S	automation	-	Opens projectors for scenes and sources from hotkeys.
1236	linux-vulkan-opengl-game-capture	obs-vkcapture (Linux Vulkan/OpenGL game capture)	nowrep/obs-vkcapture	P	broadcast	L	Captures Vulkan and OpenGL games on Linux.
1242	python-countdown-to-time	Countdown to Time		S	automation	-	Counts down to a clock time and shows what is left in a text source.
1254	downstream-keyer	Downstream Keyer	exeldro/obs-downstream-keyer	P	broadcast	-	Keeps sources on top of every scene, like a downstream keyer in a broadcast studio.
1258	zoom-to-mouse	Zoom to Mouse (LUA Script)		S	motion	-	Zooms the display capture in on the mouse pointer.
1260	background-removal-virtual-green-screen-low-light-enhance	Background Removal	locaal-ai/obs-backgroundremoval	P	effects	WML	Removes or blurs the background of a webcam without a green screen.
1261	source-copy	Source Copy	exeldro/obs-source-copy	P	automation	-	Copies and pastes sources, filters and scenes as text.
1265	obs-autostarter	OBS Autostarter		T	automation	W	Starts OBS and companion programs together in a set order.
1277	obs-color-monitor	Color Monitor	norihiro/obs-color-monitor	P	effects	-	Shows vectorscope, waveform and histogram views of a source.
1284	ptz-controls	PTZ Controls	glikely/obs-ptz	P	broadcast	-	Controls PTZ cameras from a dock inside OBS.
1285	source-record	Source Record	exeldro/obs-source-record	P	broadcast	-	Records single sources to their own files.
1287	obs-pthread-text	Pthread Text	norihiro/obs-text-pthread	P	effects	-	A text source that renders in a background thread with extra styling.
1294	face-tracker	Face Tracker	norihiro/obs-face-tracker	P	motion	-	Follows a face in the picture and keeps it framed.
1308	droidcam-obs-camera	OBS Droidcam		P	broadcast	-	Uses a phone as a camera source in OBS.
1317	source-dock	Source Dock	exeldro/obs-source-dock	P	broadcast	-	Shows a source in its own dock with preview and controls.
1323	chapter-marker	Chapter Marker	Davidj361/OBS-ChapterMarker	S	automation	-	Writes chapter marks to a file while you record.
1331	xobssimplehttpcontrol-simple-http-url-control-for-obs	OBS Simple HTTP Control		P	automation	W	Controls OBS through simple HTTP address calls.
1336	scale-to-sound	Scale To Sound	Qufyy/obs-scale-to-sound	P	music	-	Scales a source with the loudness of an audio source.
1338	win-capture-audio	win-capture-audio	bozbez/win-capture-audio	P	music	W	Captures the audio of single applications on Windows.
1342	image-reaction	Image Reaction	scaledteam/obs-image-reaction	P	music	-	Switches between two images when a microphone picks up sound.
1364	comprehensive-stopwatch-countdown-timer	Comprehensive Stopwatch & Countdown Timer	midnight-studios/obs-lua	S	automation	-	A stopwatch and countdown timer with many options, driven by hotkeys.
1365	rendering-lag-plugin	Rendering Lag plugin		P	broadcast	-	Adds rendering lag to test how a stream copes with slow frames.
1371	obs-virtual-background-plugin	OBS Virtual background plugin	kounoike/obs-virtualbg	P	effects	-	Replaces the background of a webcam with a virtual one.
1373	obsgraphicclock-skinnable-analog-watch-with-countdown	OBS Graphic Clock		BW	automation	-	A skinnable analog clock with a countdown for a browser source.
1378	now-playing	Now Playing		T	music	-	Shows the song you are playing as a stream overlay.
1381	audio-status-monitor	Audio Status Monitor	midnight-studios/obs-lua	S	music	-	Warns when audio sources are muted or silent.
1398	scene-notes-dock	Scene Notes Dock	exeldro/obs-scene-notes-dock	P	broadcast	-	A dock that keeps notes for each scene.
1407	animated-captions-with-obs-controller-and-a-preview-function	Animated captions		DE	motion	-	Animated captions with a control dock and a preview before they go live.
1408	camrename	CamRename		T	broadcast	W	Renames camera devices so that OBS keeps them apart.
1412	multi-source-effect	Multi Source Effect	norihiro/obs-multisource-effect	P	effects	-	Combines several sources with one custom effect.
1423	waveform	Waveform	phandasm/waveform	P	music	-	Draws an audio waveform or spectrum as a source.
1434	scene-collection-manager	Scene Collection Manager	exeldro/obs-scene-collection-manager	P	automation	-	Backs up, restores and switches scene collections.
1445	teleport	Teleport	fzwoch/obs-teleport	P	broadcast	-	Sends video and audio between OBS instances on the local network.
1457	local-stream-marker	Local Stream Markers		DE	broadcast	-	A dock that sets stream markers in a local file while you record.
1458	pipewire-audio-capture	PipeWire Audio Capture	dimtpap/obs-pipewire-audio-capture	P	music	L	Captures the audio of devices and applications through PipeWire.
1461	time-and-date-overlay-updated	Time and Date overlay (updated)		BW	automation	-	A date and time overlay for a browser source.
1472	3-axis-color-correction	Color Correction		P	effects	-	Corrects colour in shadows, midtones and highlights separately.
1474	corner-pin	Corner Pin		P	effects	-	Pins the four corners of a source to any position.
1483	asynchronous-source-duplication	Asynchronous Source Duplication	norihiro/obs-async-source-duplication	P	effects	-	Duplicates an asynchronous source so that each copy can have its own filters.
1484	durchblick	Durchblick	univrsal/durchblick	P	broadcast	-	A customisable multiview for watching scenes and sources.
1489	pan-zoom-rotate	Pan Zoom Rotate		P	motion	-	Pans, zooms and rotates a source with smooth movement.
1495	lens-flare-2	Lens Flare		P	effects	-	Adds an animated lens flare to a source.
1501	main-view-source	Main View Source	norihiro/obs-main-view-source	P	broadcast	-	A source that shows the main program view.
1532	unfish-lens	UnFish Lens		P	effects	-	Removes fisheye lens distortion from a camera.
1535	clone-stamp	Clone Stamp		P	effects	-	Copies one part of a source over another part.
1540	color-curves	Color Curves		P	effects	-	Adjusts colour with editable curves.
1542	random-text	Random Text (Revenkroz)	revenkroz/obs-random-text	P	automation	-	Shows a random line from a list in a text source.
1570	obs-midi-mg	obs-midi-mg	nhielost/obs-midi-mg	P	music	-	Controls OBS from MIDI devices with flexible bindings.
1580	droidcam-virtual-output	DroidCam Virtual Output	dev47apps/droidcam-obs-virtual-output	P	broadcast	-	Sends the OBS output to the DroidCam virtual camera.
1586	g4scoreboard-a-pool-billiards-score-board	G4ScoreBoard	dougm1966/g4ScoreBoard	DE	broadcast	-	A pool and billiards scoreboard with a dock to keep score.
1595	obs-mac-virtual-camera	OBS Mac Virtual Camera		P	broadcast	M	A virtual camera for OBS on macOS.
1605	current-live-weather-and-time-overlay	Current live weather and time overlay		BW	broadcast	-	A live weather and time overlay for a browser source.
1610	ashmanix-countdown-timer	Ashmanix Countdown Timer	ashmanix/obs-plugin-countdown	P	automation	-	A countdown timer dock that can switch scenes at zero.
1611	yami-resized	Yami Resized (theme)		TH	effects	-	A compact variant of the Yami interface theme.
1614	death-counter	Death Counter script		S	automation	-	Counts deaths in a game with a hotkey and shows the total.
1623	vban-audio-plugin	VBAN Plugin	norihiro/obs-vban	P	music	-	Sends and receives audio over the network with VBAN.
1632	source-clone	Source Clone	exeldro/obs-source-clone	P	effects	-	Clones a source so that each copy can have its own filters.
1642	rgb-adjustment-tool-filter	RGB Adjustment Filter		P	effects	-	Fine-tunes the red, green and blue channels of a source.
1650	obs-toolbar	obs-toolbar		P	broadcast	-	Adds a toolbar with common actions to the main window.
1653	browser-transition	Browser Transition	exeldro/obs-browser-transition	P	motion	-	Uses a web page as a scene transition.
1659	just-edit-theme	JustEDit Theme		TH	broadcast	-	A clean interface theme for OBS Studio.
1662	9-slice-filter-plugin	9-Slice Filter	cmdwtf/filter-9slice	P	effects	-	Scales a frame image without stretching its corners.
1667	replay-buffer-folders	Replay Buffer Folders		S	automation	-	Saves replay buffer clips into folders named after the game.
1677	xobsbrowserautorefresh-timed-automatic-browser-source-refreshing	xObsBrowserAutoRefresh		P	automation	W	Refreshes browser sources on a timer.
1681	xobsasyncimagesource-asynchronous-image-source	xObsAsyncImageSource	YorVeX/xObsAsyncImageSource	P	effects	W	An image source that loads files in the background.
1691	macos-background-removal	macOS Background Removal		P	effects	M	Removes the webcam background on macOS.
1692	3d-effect	3D Effect	exeldro/obs-3d-effect	P	effects	-	Rotates a source in 3D space with perspective.
1704	streamup-scene-as-transition	Scene as a Transition	andilippi/obs-scene-as-transition	P	motion	-	Plays a scene as the transition between two scenes.
1707	obs-recordings-organizer	OBS Recordings Organizer		S	automation	-	Sorts recordings into folders by date and scene.
1715	aitum-vertical	Aitum Vertical	Aitum/obs-vertical-canvas	P	broadcast	-	Adds a vertical canvas for streaming and recording short-form video.
1736	obs-shaderfilter	obs-shaderfilter	exeldro/obs-shaderfilter	P	effects	-	Applies custom shader effects to sources, scenes and transitions.
1751	loudness-dock	Loudness Dock	norihiro/obs-loudness-dock	P	music	-	A dock that measures loudness against broadcast targets.
1756	url-api-source-live-data-media-and-ai-on-obs-made-simple	URL/API Source	royshil/obs-urlsource	P	automation	-	Shows data from web addresses and APIs as text and images.
1757	chatbuzz	ChatBuzz		BW	broadcast	-	A chat notification overlay for a browser source.
1762	winamp-2	Winamp 2 (browser overlay)		BW	music	-	A retro media player overlay for a browser source.
1764	markdown-source	Markdown Source	exeldro/obs-markdown	P	effects	-	Renders Markdown text as a source.
1765	media-playlist-source	Media Playlist Source		P	music	-	Plays a list of media files in order as one source.
1768	obs-toggle-scene-plugin	OBS Toggle Scene	voidlesity/obs-scene-toggler	P	automation	-	Toggles between two scenes with one hotkey.
1769	localvocal-local-live-captions-translation-on-the-go	LocalVocal	locaal-ai/obs-localvocal	P	broadcast	-	Transcribes and translates speech into captions on your own machine.
1777	scoreboard-overlay-and-controller-plugin	OBS Scoreboard Overlay plugin		DE	broadcast	-	A sports scoreboard overlay with a controller dock.
1780	composite-blur	Composite Blur	FiniteSingularity/obs-composite-blur	P	effects	-	Blurs sources with several blur types and masks.
1789	pixel-art	Pixel Art		P	effects	-	Turns a source into pixel art with palettes.
1800	stroke-glow-shadow	Stroke Glow Shadow	FiniteSingularity/obs-stroke-glow-shadow	P	effects	-	Adds strokes, glows and shadows to sources.
1824	webrtc-telestrator	WebRTC-Telestrator	BlankSourceCode/WebRTC-Telestrator	BW	motion	-	Draws on top of video from a browser in real time.
1856	advanced-masks	Advanced Masks	FiniteSingularity/obs-advanced-masks	P	effects	-	Masks sources with shapes and gradients.
1859	pomodoro-pro-timer-for-obs	Pomodoro Pro Timer for OBS		BW	automation	-	A pomodoro work and break timer for a browser source.
1863	iros-flexible-and-remotly-controllable-stream-overlay	IROS		BO	broadcast	-	A stream overlay that can be changed remotely while live.
1874	lobster-an-api-wrapper-to-simplify-writing-obs-scripts	Lobster		S	automation	-	A helper library that makes OBS scripts in Python shorter to write.
1878	text-gdi-with-templates	Text (GDI+) with Templates		P	effects	W	A GDI+ text source that fills in templates.
1884	scoresight-free-open-source-ocr-tool-for-gaming-and-scoreboards	ScoreSight		T	broadcast	-	Reads scores from the screen with text recognition and sends them to OBS.
1904	encoder-region-of-interest-editor	Encoder Region of Interest Editor	derrod/obs-roi-ui	P	broadcast	-	Edits the encoder's regions of interest so that chosen areas stay sharper.
1912	face-changer-webcam-effects	Face Changer		P	effects	-	Applies face effects to a webcam.
1916	noise	Noise		P	effects	-	A source and filter that add noise to the picture.
1920	music-on-stream-a-web-based-current-song-now-playing-overlay	Music on Stream		BW	music	-	A web-based now-playing overlay for a browser source.
1926	recorder	RecORDER		T	broadcast	-	Helps organise and start recordings.
1944	netease-now-playing	NetEase Now Playing		T	music	-	Shows the song playing in NetEase Cloud Music.
1955	jrdockie-save-and-load-window-and-dock-layouts	jrDockie	dcmouser/obsPlugins	P	broadcast	-	Saves and loads window and dock layouts.
1961	fluent-dark-grey	Fluent Dark (Grey) (theme)		TH	broadcast	-	A grey variant of a fluent dark interface theme.
1962	streamup-chapter-marker-manager	StreamUP Chapter Marker Manager	StreamUPTips/obs-chapter-marker-manager	P	broadcast	-	Manages chapter markers in recordings from a dock.
1972	retro-effects	Retro Effects	FiniteSingularity/obs-retro-effects	P	effects	-	Retro video filters such as scanlines and colour bleed.
1987	branch-output-streaming-recording-filter-for-source-scene	Branch Output	OPENSPHERE-Inc/branch-output	P	broadcast	-	Streams or records a single source or scene through a filter.
1991	aitum-multistream	Aitum Multistream	Aitum/obs-aitum-multistream	P	broadcast	-	Streams to several platforms at once from one dock.
2002	quick-access-utility-qau	Quick Access Utility	FiniteSingularity/obs-quick-access-utility	P	broadcast	-	Reaches sources and their settings quickly from a dock.
2005	window-dock	Window Dock		P	broadcast	-	Shows another application's window as a dock.
2028	audio-video-sync-dock	Audio Video Sync Dock	norihiro/obs-audio-video-sync-dock	P	music	-	Measures the offset between audio and video from a test signal.
2039	smart-replays	Smart Replays	qvvonk/smart_replays	S	motion	-	Saves replay clips into folders named after the active app.
2055	replay-buffer-move-to-folder	Replay buffer move to folder		S	automation	-	Moves saved replay buffer clips into a chosen folder.
2057	dynamic-source-grid-organizer	Dynamic Source Grid Organization		S	motion	-	Arranges sources in a grid that adapts to their number.
2063	audio-capture-alert	Audio Capture Alert		S	music	-	Warns when an audio capture stops receiving sound.
2081	draw	Draw	exeldro/obs-draw	P	effects	-	Draws on sources and scenes with the mouse.
2083	autostarter	AutoStarter	DaviBe92/Autostarter	T	automation	-	Starts programs together with OBS and closes them afterwards.
2089	lenscorrector-professional	Lens Correction (LensCorrector Professional)		P	effects	-	Corrects lens distortion on camera sources.
2090	smartstart-recording	SmartStart Recording		S	automation	-	Starts recording on its own when chosen programs open.
2099	atkaudio-plugin	atkAudio	atkAudio/PluginForObsRelease	P	music	-	Hosts audio plugins inside OBS.
2114	shadertastic	Shadertastic	xurei/shadertastic	P	motion	-	Shader-based transitions and filters with many presets.
2134	record-rename	Record Rename	exeldro/obs-record-rename	P	automation	-	Renames recordings as soon as they are written.
2137	lumetric-corrector	Lumetric Corrector		P	effects	-	Colour correction tools modelled on those of video editors.
2146	evotars-%E2%80%93-lightweight-stream-avatars-for-chat	Evotars	stsynna/evotars	BW	motion	-	Small avatars for chatters that walk along the bottom of the stream.
2178	pomodoro-timer-with-sound-alerts-2025	Pomodoro Timer with Sound Alerts 2025		BW	automation	-	A pomodoro timer with sound alerts for a browser source.
2184	scoreleader-scoreboard-stream-overlay-and-scorebug	ScoreLeader		T	broadcast	-	A scoreboard and scorebug tool for sports streams.
2226	live-background-removal-lite	Live Background Removal Lite	kaito-tokyo/live-backgroundremoval-lite	P	effects	-	A lighter background removal filter for webcams.
2244	twitch-auto-category-manager	OBS Python - Twitch Auto Category Manager		SA	automation	-	Sets the Twitch category from the game that is running.
2260	game-detector	Game Detector	FabioZumbi12/game-detector	P	automation	-	Detects running games and reacts with scene changes.
2275	vinciflow-stream-graphics-controller	VinciFlow	mmlTools/vinci-flow	T	motion	-	Controls stream graphics and their animations from one panel.
2289	zoom-and-follow-mouse-and-more-by-edoardo-guzzi	OBS Lua - Zoom and Follow Mouse and More	mredodos/zoom-and-follow-and-more-eg	S	motion	-	A Lua script that zooms in on the mouse pointer and follows it.
2326	simple-drop-shadow	Simple Drop Shadow	AllegroMoltoV/obs-simple-drop-shadow	P	effects	-	Adds a soft drop shadow to a source.
2327	loudness-balance-monitor	Loudness Balance Monitor	AllegroMoltoV/obs-loudness-balance-monitor	P	music	-	Shows whether the loudness of several sources is in balance.
2331	visual-crop	Visual Crop		P	effects	-	Crops sources by dragging in the preview.
2336	flood-tuber-native-pngtuber-plugin	Flood Tuber	justflood/flood-tuber	P	motion	-	An animated PNG avatar that reacts to your voice.
2374	halsu-plugins-for-streaming	Halsu plugins for streaming	Halsu/halsu-plugins-for-streaming	P	broadcast	-	A collection of small plugins for streaming.
2450	smart-replay-organizer	Smart Replay Organizer		S	automation	-	Sorts replay clips into folders on its own.
2590	lan-preview-for-obs-studio	LAN Preview for OBS Studio		P	broadcast	-	Previews the OBS output on other devices in the local network.
2592	easy-backup-and-delay	EasyBackupandDelay		P	broadcast	-	Adds backup and delay options for streams.
2607	webkitgtk-browser	WebKitGTK Browser		P	broadcast	L	A browser source for Linux built on WebKitGTK.
2666	sceneanchor	SceneAnchor	rockbenben/scene-anchor	P	motion	-	Keeps sources anchored in place across scenes.
2713	ikandy-music-visualizer-for-obs-window-capture-free-spout-with-pro	IKANDY Music Visualizer		T	music	W	A music visualiser that OBS can capture as a window or through Spout.
"""

# ---------------------------------------------------------------------------
# Vocabulary for the made-up entries
# ---------------------------------------------------------------------------

NAME_PREFIXES = [
    "Simple", "Advanced", "Smart", "Quick", "Dynamic", "Live", "Easy", "Pro", "Flex",
    "Micro", "Neon", "Retro", "Clean", "Tiny", "Ultra", "Studio", "Pixel", "Nova",
    "Prism", "Echo", "Lumen", "Vector", "Orbit", "Zen", "Swift", "Nimble", "Bright",
    "Open", "Deluxe", "Mini", "Turbo", "Solid", "Spark", "Atlas", "Polar", "Velvet",
]

# family -> icon -> [(core name, phrase)]; "*" serves every icon.
CORES = {
    "plugin": {
        "effects": [
            ("Film Grain Filter", "lays moving film grain over a source"),
            ("Vignette Filter", "darkens the edges of a source with a soft vignette"),
            ("Glow Filter", "adds a soft glow around the bright parts of a source"),
            ("Chroma Shift", "splits the colour channels for a chromatic aberration look"),
            ("Halftone Filter", "turns the picture into a halftone dot pattern"),
            ("Tilt Shift", "blurs the top and bottom of the picture for a miniature look"),
            ("Sharpen Filter", "sharpens soft camera pictures"),
            ("Duotone", "maps the picture to two colours of your choice"),
            ("Bloom", "lets highlights bleed softly into their surroundings"),
            ("Edge Light", "traces the edges of a source with light"),
            ("Color Grade", "grades colour with lift, gamma and gain controls"),
            ("Posterize", "reduces the number of colours for a poster look"),
            ("Kaleidoscope", "mirrors a source into a kaleidoscope pattern"),
            ("Glitch Filter", "adds short digital glitch bursts to a source"),
            ("Blur Mask", "blurs chosen parts of a source through a mask"),
        ],
        "motion": [
            ("Slide Transition", "slides scenes in and out with adjustable easing"),
            ("Zoom Transition", "zooms from one scene into the next"),
            ("Parallax", "moves layers at different speeds for depth"),
            ("Shake", "shakes a source for moments of impact"),
            ("Orbit Mover", "moves a source along a circular path"),
            ("Spin Filter", "rotates a source at a steady speed"),
            ("Bounce In", "lets sources bounce into view when they are shown"),
            ("Path Mover", "moves a source along a path you draw"),
            ("Swipe Transition", "swipes between scenes in any direction"),
            ("Wobble", "makes a source wobble like jelly"),
            ("Pulse", "pulses the size of a source to a steady beat"),
            ("Keyframes", "animates position, size and rotation between keyframes"),
        ],
        "music": [
            ("Audio Ducker", "lowers the music while you speak"),
            ("Spectrum Source", "draws an audio spectrum from a source"),
            ("Beat Detector", "reacts to the beat of the music"),
            ("Stereo Widener", "widens the stereo image of an audio source"),
            ("Noise Gate", "closes the microphone between words"),
            ("Audio Delay", "delays audio to line it up with video"),
            ("Level Meter", "shows a large audio level meter in a dock"),
            ("Pitch Shifter", "shifts the pitch of an audio source"),
            ("Reverb", "adds room reverb to an audio source"),
            ("Limiter", "keeps audio peaks under a set level"),
            ("Equalizer", "equalises audio with adjustable bands"),
        ],
        "automation": [
            ("Scene Scheduler", "switches scenes on a timetable"),
            ("Hotkey Macros", "runs several actions from one hotkey"),
            ("Auto Recorder", "starts and stops recording by rules you set"),
            ("Source Toggler", "shows and hides sources on a timer"),
            ("Idle Switcher", "switches scenes when you step away"),
            ("Profile Switcher", "changes the profile together with the scene collection"),
            ("Filter Sequencer", "turns filters on and off in sequence"),
            ("Scene Shuffle", "picks a random scene at set times"),
        ],
        "broadcast": [
            ("SRT Output", "sends the stream over SRT with its own settings"),
            ("RTMP Relay", "relays the stream to a further RTMP server"),
            ("Bitrate Monitor", "shows the bitrate and dropped frames in a dock"),
            ("Multiview", "shows several scenes side by side for monitoring"),
            ("Stream Health", "reports the health of the stream in a dock"),
            ("Record Splitter", "splits recordings into parts by time or size"),
            ("Extra Output", "sends one scene to an extra output"),
            ("Camera Control", "controls camera settings from a dock"),
            ("Tally", "reports which sources are live"),
            ("Clip Marker", "marks moments in a recording for later editing"),
        ],
    },
    "script": {
        "automation": [
            ("Scene Rotation", "rotates through a list of scenes on a timer"),
            ("Auto Record", "starts recording when the stream begins"),
            ("Uptime Text", "writes the stream uptime into a text source"),
            ("Countdown", "counts down to a set time in a text source"),
            ("Stopwatch", "runs a stopwatch in a text source"),
            ("Break Timer", "counts down a break and returns to the main scene"),
            ("Scene Cycler", "cycles through scenes with one hotkey"),
            ("Source Shuffle", "shows a random source from a group"),
            ("Idle Detector", "switches scenes when no input is seen for a while"),
            ("Recording Namer", "renames recordings after the active scene"),
            ("Text Rotator", "cycles the lines of a file through a text source"),
            ("Counter", "counts events with hotkeys and shows the total"),
            ("Marker Logger", "logs timestamps when you press a hotkey"),
        ],
        "motion": [
            ("Slide In", "slides sources in from the edge when they are shown"),
            ("Source Shaker", "shakes a source when a hotkey is pressed"),
            ("Bouncing Logo", "bounces a logo around the canvas"),
            ("Zoom Pan", "pans and zooms a source between keyframes"),
            ("Fade Toggle", "fades sources in and out"),
            ("Drift", "moves a source slowly across the scene"),
            ("Mouse Follow", "moves a source after the mouse pointer"),
            ("Crop Animator", "animates the crop of a source"),
            ("Spinner", "spins a source at a set speed"),
        ],
        "music": [
            ("Now Playing Text", "writes the current song into a text source"),
            ("Audio Level Text", "shows the level of an audio source as text"),
            ("Mute Alert", "warns when the microphone is muted"),
            ("Music Fade", "fades the music out when the scene changes"),
            ("Playlist Announcer", "shows the next song of a playlist"),
            ("Volume Ramp", "ramps the volume up and down with hotkeys"),
            ("Soundboard", "plays sound clips from hotkeys"),
        ],
        "effects": [
            ("Filter Randomizer", "changes filter settings at random"),
            ("Color Cycle", "cycles the colour of a source"),
            ("Blur Toggle", "blurs a source with a hotkey"),
            ("Screen Flash", "flashes the screen for a moment"),
            ("Opacity Pulse", "pulses the opacity of a source"),
            ("Text Colorizer", "changes the colour of a text source on a timer"),
        ],
        "broadcast": [
            ("Bitrate Warning", "warns when the bitrate drops"),
            ("Goal Text", "shows the progress towards a goal in a text source"),
            ("Title Sync", "keeps a text source in step with the stream title"),
            ("Scene Logger", "logs scene changes to a file"),
            ("Record Reminder", "reminds you when the recording is off while live"),
            ("Preflight Check", "checks your sources before the stream starts"),
        ],
    },
    "tool": {
        "broadcast": [
            ("Stream Manager", "manages stream settings and schedules"),
            ("Score Keeper", "keeps scores in files that OBS text sources read"),
            ("Clip Exporter", "cuts and exports clips from recordings"),
            ("Recording Converter", "converts recordings into edit-friendly formats"),
            ("Network Tester", "tests whether your connection can carry a stream"),
            ("Chat Viewer", "shows the chats of several platforms in one window"),
            ("Stream Planner", "plans shows and their scenes ahead of time"),
        ],
        "automation": [
            ("Task Runner", "runs programs and tasks when OBS starts or stops"),
            ("Launcher", "starts OBS with the right profile for each show"),
            ("File Watcher", "updates text files for OBS when data changes"),
            ("Backup Tool", "backs up OBS settings and scene collections"),
            ("Scene Exporter", "exports scene collections with their media"),
        ],
        "motion": [
            ("Animation Studio", "builds animated graphics for use in OBS"),
            ("Stinger Maker", "makes stinger transition videos"),
            ("Lower Third Designer", "designs lower thirds to export as video"),
            ("Input Viewer", "draws controller input in a capture window"),
        ],
        "effects": [
            ("LUT Builder", "builds colour lookup tables for the OBS LUT filter"),
            ("Shader Editor", "edits and previews shader effects for OBS"),
            ("Webcam Tuner", "tunes webcam settings outside OBS"),
            ("Chroma Helper", "helps set up a clean chroma key"),
        ],
        "music": [
            ("Song Writer", "writes the current song to files for OBS"),
            ("Audio Router", "routes application audio to separate devices"),
            ("Music Visualizer", "draws music visuals in a window that OBS captures"),
            ("Soundboard App", "plays sounds on a virtual audio device"),
        ],
    },
    "integration": {
        "*": [
            ("Deck Controller", "turns a phone into a control deck for OBS"),
            ("Remote Panel", "controls OBS from a browser on another device"),
            ("Macro Pad", "maps macro keyboards to OBS actions"),
            ("MIDI Bridge", "maps MIDI controllers to OBS actions"),
            ("Voice Control", "switches scenes with spoken commands"),
            ("Companion", "connects OBS to chat bots and alerts"),
            ("Hotkey Bridge", "sends OBS hotkeys from other programs"),
            ("Smart Home Bridge", "changes room lights along with OBS scenes"),
            ("Chat Commands", "lets chat commands change scenes and sources"),
            ("Webhook Relay", "reacts to web events with OBS actions"),
        ],
    },
    "pack": {
        "*": [
            ("Starting Soon Pack", "starting soon, break and ending screens"),
            ("Webcam Frames", "animated frames for webcam sources"),
            ("Alert Pack", "follower, subscriber and donation alert animations"),
            ("Stinger Transitions", "stinger transition videos with sound"),
            ("Lower Thirds Pack", "animated lower thirds in several styles"),
            ("Stream Package", "matching scenes, panels and alerts"),
            ("Panel Pack", "profile panels for the channel page"),
            ("Background Loops", "looping animated backgrounds"),
        ],
    },
    "overlay": {
        "*": [
            ("Alert Overlay", "animated alerts for new followers and supporters"),
            ("Chat Box", "a styled chat box"),
            ("Social Ticker", "a ticker that cycles your social media names"),
            ("Stream Labels", "labels for the latest follower and supporter"),
            ("Goal Bar", "a progress bar for stream goals"),
            ("Event List", "a list of recent stream events"),
            ("Webcam Frame", "an animated webcam frame"),
            ("Countdown Screen", "a full-screen countdown before the stream"),
        ],
    },
    "widget": {
        "*": [
            ("Clock Widget", "shows the local time in a chosen style"),
            ("Weather Widget", "shows the weather for a chosen city"),
            ("Timer Widget", "runs a timer that you start from a link"),
            ("Chat Widget", "shows the live chat with custom styles"),
            ("Follower Goal", "tracks a follower goal"),
            ("Poll Widget", "shows live poll results"),
            ("Emote Wall", "rains chat emotes across the screen"),
            ("Song Widget", "shows the song that is playing"),
        ],
    },
    "dock": {
        "*": [
            ("Scoreboard", "keeps the score from a control panel"),
            ("Caption Panel", "shows captions typed into a control panel"),
            ("Lower Thirds", "shows names and titles picked in a control panel"),
            ("Chat Highlighter", "puts chosen chat messages on screen"),
        ],
    },
}

THEME_COLOURS = [
    ("Midnight", "deep blue"), ("Amber", "warm orange"), ("Slate", "cool grey"),
    ("Crimson", "dark red"), ("Arctic", "icy light blue"), ("Forest", "deep green"),
    ("Neon", "bright neon"), ("Graphite", "dark graphite"), ("Ocean", "teal"),
    ("Sakura", "soft pink"), ("Ember", "red and black"), ("Lavender", "pale purple"),
    ("Mint", "fresh mint"), ("Onyx", "pure black"), ("Sand", "sand-coloured"),
    ("Cobalt", "cobalt blue"),
]
THEME_STYLES = [
    ("Glass", "with translucent panels"), ("Flat", "with flat, borderless controls"),
    ("Compact", "with tighter spacing for small screens"),
    ("Contrast", "with high contrast for easy reading"),
    ("Soft", "with rounded, soft-edged controls"), ("Classic", "with a classic look"),
    ("Dark", "in dark tones"), ("Night", "for late-night sessions"),
]

# A made-up resource with a very long page slug.
LONG_NAME = ("Stream Package with Starting Soon, Be Right Back, Ending and "
             "Intermission Screens, Animated Webcam Frames, Lower Thirds, Alerts, "
             "Stinger Transitions, Chat Boxes and Banners for Twitch and YouTube")

AUTHOR_PREFIXES = ["pixel", "stream", "night", "neon", "byte", "frame", "echo", "lumen",
                   "retro", "nova", "cobalt", "maple"]
AUTHOR_SUFFIXES = ["forge", "smith", "owl", "works", "lab", "dev", "craft", "fox"]
AUTHOR_PEOPLE = [
    ("José Ramírez", "joseramirez"), ("Łukasz Nowak", "lnowak"),
    ("Søren Madsen", "smadsen"), ("Zoë Martin", "zoemartin"),
    ("Chloé Dubois", "chloedubois"), ("Jürgen Weiß", "jweiss"),
    ("Ayşe Demir", "aysedemir"), ("Mika Virtanen", "mvirtanen"),
    ("Keiko Tanaka", "ktanaka"), ("Marta Kowalczyk", "mkowalczyk"),
    ("Diego Fernández", "dfernandez"), ("Ingrid Håkansson", "ihakansson"),
    ("Tomás Oliveira", "toliveira"), ("Anaïs Laurent", "alaurent"),
    ("Priya Raman", "praman"), ("Noah Becker", "nbecker"),
]
REAL_AUTHOR_UNKNOWN = "OBS Forums community"

VERSION_WORDS = ["Latest", "Stable", "Beta", "Release", "Final", "Preview", "Current",
                 "Initial release", "Public beta", "Rolling", "Alpha", "Community edition"]

# Instruction lists are cut to their first n items, so each list starts with
# the steps that matter most and still reads as a whole at any length.
INSTRUCTIONS = {
    "manual_guide": [
        "Open the official resource page and read the install section first.",
        "Download the release that matches your OBS Studio version and system.",
        "Close OBS Studio before copying any files.",
        "Place the files in the folders that the resource page names.",
        "Start OBS Studio again and check that the add-on shows up.",
        "Check the discussion tab of the resource page for known issues.",
        "Keep the downloaded archive in case you need to reinstall.",
        "Remove older versions of the add-on before installing a new one.",
    ],
    "theme": [
        "Download the theme archive from the official resource page.",
        "Copy the theme file and its folder into the OBS themes folder.",
        "Restart OBS Studio, open Settings > Appearance and pick the theme.",
        "Close OBS Studio before replacing the files of a theme in use.",
        "Restart OBS Studio if some panels keep the old colours.",
        "Switch back to a built-in theme if the layout looks broken.",
        "Check the resource page for the OBS versions the theme supports.",
        "Delete the theme's files from the themes folder to remove it.",
    ],
    "script_file": [
        "Download the script file from the official resource page.",
        "In OBS Studio, open Tools > Scripts, press + and choose the script file.",
        "Fill in the script settings shown on the right side of the Scripts window.",
        "Set any hotkeys the script adds in Settings > Hotkeys.",
        "Keep the script file where it is; OBS loads it from that place.",
        "Python scripts need a Python install set in the Python Settings tab.",
        "Reload the script after changing its files.",
        "Check the resource page for the OBS versions the script was tested with.",
    ],
    "browser_source_bundle": [
        "Download the overlay files from the official resource page.",
        "Unpack them into a folder that will not be moved.",
        "Add a Browser source, tick Local file and choose the overlay's HTML file.",
        "Set the width and height that the overlay was made for.",
        "Adjust texts and colours in the overlay's settings file if it has one.",
        "Refresh the Browser source after changing the files.",
        "Use one Browser source for each overlay page.",
        "Check the resource page for the settings each overlay expects.",
    ],
    "dock_bundle": [
        "Download the files from the official resource page.",
        "Unpack them into a folder that will not be moved.",
        "Open Docks > Custom Browser Docks and add the control panel page as a dock.",
        "Add a Browser source with the graphics page to your scene.",
        "Use the dock to change texts and show or hide the graphics.",
        "Keep the dock and the Browser source on the same machine.",
        "Refresh both pages after changing the files.",
        "Check the resource page for the options of the control panel.",
    ],
}

KIND_SENTENCES = {
    "P": "It is installed by hand: the official resource page has the files and the steps for each system.",
    "TH": "Themes go into the OBS themes folder and are chosen in the Appearance settings.",
    "T": "It runs beside OBS Studio and is installed by following its official resource page.",
    "TO": "The pack is downloaded from its official resource page and added to scenes by hand.",
    "TA": "It runs beside OBS Studio and talks to it through its remote control interface.",
    "S": "Once downloaded, the script is attached from the Scripts window of OBS Studio.",
    "SA": "Once downloaded, the script is attached from the Scripts window of OBS Studio and connects to the outside service.",
    "BO": "Its files are shown in OBS Studio through a Browser source that points at the installed HTML file.",
    "BW": "Its files are shown in OBS Studio through a Browser source that points at the installed HTML file.",
    "DE": "Its control panel runs as a custom browser dock and its graphics as a Browser source.",
    "DW": "Its control panel runs as a custom browser dock and its graphics as a Browser source.",
}
PAGE_SENTENCE = "Downloads, release notes and support are on its official OBS Forums resource page."

# Lowest OBS version a resource updated in a given year would plausibly name.
OBS_VERSIONS_BY_YEAR = [
    (2014, "0.5.0"), (2015, "0.12.0"), (2016, "0.16.0"), (2017, "20.0.0"),
    (2018, "22.0.0"), (2019, "24.0.0"), (2020, "26.0.0"), (2021, "27.0.0"),
    (2022, "28.0.0"), (2023, "29.1.0"), (2024, "30.0.0"), (2025, "31.0.0"),
    (2026, "32.0.0"),
]

# Rough date a forum resource id was created, for plausible update dates.
ID_DATES = [
    (0, datetime.date(2014, 1, 1)), (500, datetime.date(2016, 6, 1)),
    (1000, datetime.date(2020, 8, 1)), (1500, datetime.date(2022, 9, 1)),
    (2000, datetime.date(2024, 8, 1)), (2800, datetime.date(2026, 1, 15)),
]


# ---------------------------------------------------------------------------
# Helpers
# ---------------------------------------------------------------------------

def slugify(text):
    text = text.encode("ascii", "ignore").decode("ascii").lower()
    return re.sub(r"[^a-z0-9]+", "-", text).strip("-")


def page_slug_to_id(slug):
    # Page slugs may hold percent-encoded symbols (for example "%C2%AE");
    # drop them so the id keeps to letters, digits and single hyphens.
    return slugify(re.sub(r"%[0-9A-Fa-f]{2}", "-", slug))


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


# ---------------------------------------------------------------------------
# Building the imported list
# ---------------------------------------------------------------------------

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


# ---------------------------------------------------------------------------
# Output
# ---------------------------------------------------------------------------

def render(entries):
    # Two-space indentation, raw UTF-8, CRLF line breaks, final line break.
    text = json.dumps(entries, ensure_ascii=False, indent=2)
    return (text.replace("\n", "\r\n") + "\r\n").encode("utf-8")


def main():
    curated = curated_entries()
    imported = imported_entries({e["id"] for e in curated})
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for name, entries in (("curated.json", curated), ("imported.json", imported)):
        data = render(entries)
        (OUT_DIR / name).write_bytes(data)
        print("wrote {} ({} entries, {} bytes)".format(
            (OUT_DIR / name).relative_to(ROOT), len(entries), len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
