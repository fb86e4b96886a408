"""The five curated entries of src/catalog/curated.json, with their
download packages."""

from facts import CURATED_KEYS, PACKAGE_KEYS
from tables import FORUM_BASE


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
