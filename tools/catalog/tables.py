"""Fixed tables of the imported list: entry classes, the counts it must
keep (mostly from facts.json), the real forum rows and the date tables."""

import datetime

from facts import FACTS

SEED = 20240611
FORUM_BASE = "https://obsproject.com/forum/resources/"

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
