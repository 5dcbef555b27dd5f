#!/usr/bin/python3
"""Plays an MP4 file in a headless Chromium's video element from a page on 127.0.0.1 and prints what the
page reported, one key=value a line: kind ("ended", "error", "stalled", "no report"), the element's
currentTime, duration, ended and error, the decoded and dropped frame counts (frames, dropped) and the
picture sizes it showed, each change in order (sizes=320x240,160x120).

Usage: browser_play.py FILE TEMP_FOLDER [TIMEOUT_SECONDS]. Exit 77 when no chromium is on PATH."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PAGE = b"""<!doctype html><html><body><video id="v" muted playsinline></video><script>
const v = document.getElementById('v');
const sizes = [];
let sent = false;
function size() {
  const s = v.videoWidth + 'x' + v.videoHeight;
  if (v.videoWidth && sizes[sizes.length - 1] !== s) sizes.push(s);
}
function report(kind) {
  if (sent) return;
  sent = true;
  size();
  const q = v.getVideoPlaybackQuality();
  fetch('/result', {method: 'POST', body: JSON.stringify({kind, currentTime: v.currentTime,
    duration: v.duration, ended: v.ended, error: v.error ? v.error.code + ': ' + v.error.message : null,
    frames: q.totalVideoFrames, dropped: q.droppedVideoFrames, sizes})});
}
v.addEventListener('resize', size);
v.addEventListener('ended', () => report('ended'));
v.addEventListener('error', () => report('error'));
let last = -1, still = 0;
setInterval(() => {
  size();
  if (v.currentTime === last && !v.paused) { if (++still > 20) report('stalled'); } else still = 0;
  last = v.currentTime;
}, 250);
v.src = '/media.mp4';
v.play().catch(e => { if (!v.error) { sent = false; fetch('/result', {method: 'POST',
  body: JSON.stringify({kind: 'play refused', error: String(e)})}); sent = true; } });
</script></body></html>"""


def main():
    media, folder = sys.argv[1], sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 120
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("kind=no chromium")
        sys.exit(77)
    data = open(media, "rb").read()
    done = threading.Event()
    result = {}

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path == "/":
                body, kind = PAGE, "text/html"
            elif self.path == "/media.mp4":
                body, kind = data, "video/mp4"
            else:
                self.send_error(404)
                return
            # Ranges as a browser asks for them, so that it can seek to the movie box at the end.
            start, end, status = 0, len(body) - 1, 200
            wanted = self.headers.get("Range", "")
            if wanted.startswith("bytes="):
                first, _, last = wanted[6:].partition("-")
                start = int(first or 0)
                end = min(int(last), end) if last else end
                status = 206
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Accept-Ranges", "bytes")
            if status == 206:
                self.send_header("Content-Range", f"bytes {start}-{end}/{len(body)}")
            self.send_header("Content-Length", str(end - start + 1))
            self.end_headers()
            try:
                self.wfile.write(body[start:end + 1])
            except (BrokenPipeError, ConnectionResetError):
                pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            result.update(json.loads(self.rfile.read(length) or b"{}"))
            self.send_response(204)
            self.end_headers()
            done.set()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="chromium-profile-", dir=folder)
    argv = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")
    argv.append(f"http://127.0.0.1:{server.server_address[1]}/")
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    if not done.wait(timeout):
        result["kind"] = "no report"
    os.killpg(child.pid, signal.SIGTERM)
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)
    for key in ("kind", "currentTime", "duration", "ended", "error", "frames", "dropped", "sizes"):
        value = result.get(key)
        print(f"{key}=" + (",".join(value) if isinstance(value, list) else "" if value is None else str(value)))


main()
