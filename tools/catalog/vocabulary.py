"""Words and sentences the made-up entries of the imported list are
built from: names, authors, versions, instructions and kind sentences."""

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
