"""A loopback update service that answers every question at once (no newer version)
and counts the questions, for the window tests and the start-up bench."""

import http.server
import json
import threading

NO_UPDATE = json.dumps({
    "latestVersion": "1.1.5", "minimumSupportedVersion": "1.0.0", "releaseNotes": "", "publishedAt": None,
    "releaseTag": "v1.1.5", "releaseUrl": "http://127.0.0.1/", "channel": "stable", "status": None, "message": None,
    "selectedAssetName": None, "selectedAssetReason": None, "selectedAssetUrl": None, "selectedAssetSize": None,
    "manualFallbackName": None, "manualFallbackReason": None, "manualFallbackUrl": None, "manualFallbackSize": None,
}).encode()


class InstantUpdateService(http.server.BaseHTTPRequestHandler):
    asked = 0

    def do_GET(self):
        InstantUpdateService.asked += 1
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(NO_UPDATE)))
        self.end_headers()
        self.wfile.write(NO_UPDATE)

    def log_message(self, *args):
        pass


def start_update_service():
    """Serves on a free loopback port; returns the server and its base address."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), InstantUpdateService)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"
