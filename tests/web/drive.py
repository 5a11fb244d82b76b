#!/usr/bin/env python3
"""The web page and its probe in headless Chromium on SwiftShader, beside the native show.

The probe runs the core's steps in the browser: both programs' reports, the whole precompute
(words against drift-capture's, block by block), the level meter on the native sound, frames
against drift-capture's. The page itself is then driven as a person would: Start, playing,
Escape, play again, the run limit, a lost context, and a browser without WebGL2. Figures and
a screenshot go to --out. With --figures it also times one frame per schedule row."""

import argparse
import array
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

FRAME_SIZE = (960, 540)
BLOCK_COUNT = 23
SAMPLE_FRAMES = 6_029_312
WORD_RANGE = (3840, 28799)
MIN_CORRELATION = 0.9
SILENT_RMS = 16.0  # a native block whose words stay this close to 16384 is silent
PIXEL_TOLERANCE = 8  # of 255, per channel
LIT_LEVEL = 38  # a pixel is lit when a channel exceeds this (above the scan-line tint)
# The frames held to the native ones at 960 x 540: (name, time, largest share of pixels that
# differ by more than PIXEL_TOLERANCE, largest gap between the shares of lit pixels). The bounds
# come from what SwiftShader gives beside llvmpipe: the cards and the walls differ in 4-5 % of
# their pixels. Where the hash noise fills the picture, sin's differences at large arguments give
# other noise cells and so other pixels: the outro differs in about half of them and the terrain
# in nearly all, so there only the share of lit pixels is held (and the outro's gross match).
FRAME_CASES = [("card", 3.0, 0.10, 0.02), ("walls", 98.0, 0.10, 0.02), ("terrain", 34.5, None, 0.10),
               ("outro", 118.0, 0.60, 0.05)]
ROW_MIDDLES = [3, 8.5, 13, 17, 34.5, 52, 56, 60, 64, 71, 81, 91, 98, 102, 106, 118, 154]
# Times the level meter is read at, in turn: forward through the piece, past the end of the
# sound, then back to the start (the tick replay starts afresh). The music keeps the meter full
# most of the time, so times where it is not are added from the native sound.
LEVEL_TIMES = [0.0, 0.016, 0.5, 7.25, 20.0, 20.1, 33.3, 47.9, 60.0, 88.8, 101.0, 120.5, 134.0,
               136.7, 140.0, 179.99, 2.0, 2.5]
UNSATURATED_TIMES = 8
SCAN_STEP = 0.01  # seconds between the positions scanned for them
# The page's own tests draw a small picture: a 1920 x 1080 frame takes seconds on SwiftShader.
PAGE_TEST_SIZE = (320, 180)
BROWSER_FLAGS = ["--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                 "--autoplay-policy=no-user-gesture-required", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--window-size=1280,720"]


class Checks:
    def __init__(self):
        self.failed = []

    def expect(self, ok, what):
        print(("PASS " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failed.append(what)


def serve(roots):
    """Serves each folder of `roots` under /<name>/ on 127.0.0.1 at a free port."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

        def translate_path(self, path):
            parts = path.split("?")[0].lstrip("/").split("/", 1)
            if parts[0] not in roots or len(parts) < 2:
                return "/nonexistent"
            return str(Path(roots[parts[0]]) / parts[1])

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(extra_flags=()):
    options = webdriver.ChromeOptions()
    binary = "/usr/lib/chromium/chromium"
    options.binary_location = binary if os.path.exists(binary) else shutil.which("chromium")
    flags = BROWSER_FLAGS + list(extra_flags) + ["--user-data-dir=" + tempfile.mkdtemp(prefix="drift-chromium-")]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.set_script_timeout(900)
    return driver


def wait_for(driver, script, timeout=120.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.1)
    return None


def page_state(driver):
    return driver.execute_script("return document.body.dataset.state || ''")


def run_native(args, native, frame_times):
    native.mkdir(parents=True, exist_ok=True)
    start = time.time()
    subprocess.run([args.capture, "--audio", str(native / "native.wav"), "--size", "%dx%d" % FRAME_SIZE,
                    "--at", ",".join(str(t) for t in frame_times), "--frames", str(native / "frames"), "--quiet"],
                   check=True)
    print("native drift-capture (precompute and %d frames at %dx%d): %.1f s"
          % (len(frame_times), *FRAME_SIZE, time.time() - start), flush=True)


def unsaturated_times(native):
    """Times, spread over the piece, at which the native left words give a level between 0 and 1."""
    words = array.array("H", (native / "native.wav").read_bytes()[44:])[0::2]
    found = []
    for step in range(int(136.0 / SCAN_STEP)):
        t = step * SCAN_STEP
        position = int(44100 * t)
        window = words[max(position - 256, 0):position + 256]
        level = sum((w - 16384) ** 2 for w in window) / 2 ** 20 * 3 / 256
        if 0.05 < level < 0.95 and (not found or t - found[-1] > 136.0 / (2 * UNSATURATED_TIMES)):
            found.append(t)
    return found[:UNSATURATED_TIMES]


def level_times(native):
    forward = sorted(LEVEL_TIMES[:-2] + unsaturated_times(native))
    return forward + LEVEL_TIMES[-2:]


def native_levels(args, native, times):
    out = subprocess.run([args.reference, "level", str(native / "native.wav")] + [repr(t) for t in times],
                         check=True, capture_output=True, text=True).stdout
    return [[float(v) for v in line.split()] for line in out.splitlines()]


def native_timing(args, times):
    out = subprocess.run([args.reference, "timing", "%dx%d" % FRAME_SIZE] + [str(t) for t in times],
                         check=True, capture_output=True, text=True).stdout
    lines = [line.split() for line in out.splitlines()]
    precompute = [float(line[1]) for line in lines if line[:1] == ["precompute"]]
    frames = [float(line[2]) for line in lines if line[:1] == ["frame"]]
    return precompute[0], frames


def check_report(checks, report, name):
    logs = [report["programLog"]] + [shader["log"] for shader in report["shaders"]]
    checks.expect(report["linked"] == 1 and len(report["shaders"]) == 2
                  and all(shader["compiled"] == 1 for shader in report["shaders"]),
                  "%s program: both stages compile and the program links" % name)
    checks.expect(all(log.strip() == "" for log in logs), "%s program: every log is empty %r" % (name, logs))


def check_words(checks, driver, args, native, figures):
    blocks = driver.execute_script("return probe.words()")
    quiet = []  # not silent, yet below the bound
    for block in blocks:
        silent = block["nativeRms"] < SILENT_RMS
        figures["blocks"].append(block)
        print("block %2d: correlation %.4f, rms page %.0f native %.0f, words %d..%d%s"
              % (block["block"], block["correlation"], block["pageRms"], block["nativeRms"], block["min"],
                 block["max"], " (silent)" if silent else ""), flush=True)
        checks.expect(block["unequal"] == 0, "block %d: left equals right" % block["block"])
        checks.expect(WORD_RANGE[0] <= block["min"] and block["max"] <= WORD_RANGE[1],
                      "block %d: words in %d..%d" % (block["block"], *WORD_RANGE))
        if not silent and not block["correlation"] > MIN_CORRELATION:
            quiet.append(block)
    print("%d non-silent blocks below %.1f" % (len(quiet), MIN_CORRELATION), flush=True)
    # The drums' hash noise depends on sin, which differs between implementations: a block that
    # it holds below is held to the instruments-only mix instead. The least correlated block is
    # always measured so, for the figures.
    loud = [block for block in blocks if block["nativeRms"] >= SILENT_RMS]
    held = quiet + [block for block in [min(loud, key=lambda b: b["correlation"])] if block not in quiet]
    numbers = [str(block["block"]) for block in held]
    subprocess.run([args.reference, "instruments-only", str(native / "instruments.raw")] + numbers, check=True,
                   stdout=subprocess.DEVNULL)
    for index, block in enumerate(held):
        only = driver.execute_script("return probe.instrumentsOnly(arguments[0], 'instruments.raw', arguments[1])",
                                     block["block"], index)
        figures["instrumentsOnly"].append({"block": block["block"], "full": block["correlation"], **only})
        checks.expect(only["correlation"] > MIN_CORRELATION,
                      "block %d: full mix %.4f, instruments only %.4f > %.1f"
                      % (block["block"], block["correlation"], only["correlation"], MIN_CORRELATION))


def check_levels(checks, driver, args, native):
    times = level_times(native)
    page = driver.execute_script("return probe.levels(arguments[0])", times)
    expected = native_levels(args, native, times)
    checks.expect(len(page) == len(expected) == len(times), "the level meter read at %d times" % len(times))
    for t, got, want in zip(times, page, expected):
        checks.expect(got == want, "level meter at %.3f s: iScale %r iNBeats %r, native %r %r" % (t, *got, *want))


def check_frames(checks, driver, out, cases, figures):
    for index, (name, t, most_differing, most_lit_gap) in enumerate(cases):
        result = driver.execute_script("return probe.frame(arguments[0], arguments[1], arguments[2], arguments[3])",
                                       t, "frames/frame-%06d.png" % index, PIXEL_TOLERANCE, LIT_LEVEL)
        png = base64.b64decode(result.pop("png").split(",", 1)[1])
        (out / ("page-%s-%g.png" % (name.replace(" ", ""), t))).write_bytes(png)
        figures["frames"].append({"name": name, "time": t, **result})
        print("frame %s at %g s: %.1f s, %.2f %% of pixels differ by more than %d/255, lit %.3f page %.3f native"
              % (name, t, result["seconds"], 100 * result["differing"], PIXEL_TOLERANCE, result["litPage"],
                 result["litNative"]), flush=True)
        if most_differing is not None:
            checks.expect(result["differing"] < most_differing,
                          "frame %s at %g s: under %d %% of pixels differ" % (name, t, 100 * most_differing))
        if most_lit_gap is not None:
            checks.expect(abs(result["litPage"] - result["litNative"]) < most_lit_gap,
                          "frame %s at %g s: shares of lit pixels within %.2f" % (name, t, most_lit_gap))


def test_probe(checks, args, server, out, native, cases, figures):
    driver = browser()
    try:
        driver.get("http://127.0.0.1:%d/probe/probe.html" % server.server_address[1])
        checks.expect(wait_for(driver, "return window.probeReady") is not None, "the probe loads")
        driver.execute_script("probe.open(arguments[0], arguments[1])", *FRAME_SIZE)
        precompute = driver.execute_script("return probe.precompute()")
        figures["pagePrecompute"] = precompute["seconds"]
        print("page precompute of %d blocks: %.2f s" % (BLOCK_COUNT, precompute["seconds"]), flush=True)
        checks.expect(precompute["frames"] == SAMPLE_FRAMES, "precompute gives %d frames" % SAMPLE_FRAMES)
        check_report(checks, driver.execute_script("return probe.report(0)"), "sound")
        check_words(checks, driver, args, native, figures)
        driver.execute_script("return probe.loadNativeSound()")
        check_levels(checks, driver, args, native)
        driver.execute_script("probe.preparePicture()")
        check_report(checks, driver.execute_script("return probe.report(1)"), "picture")
        check_frames(checks, driver, out, cases, figures)
    finally:
        driver.quit()


def start_show(driver, url):
    driver.get(url)
    if not wait_for(driver, "return document.body.dataset.state === 'ready'", 60):
        return False
    driver.find_element(By.ID, "start").click()
    return wait_for(driver, "return document.body.dataset.state === 'playing'", 300) is not None


def audio_advancing(driver):
    return driver.execute_script("""
        const audio = Module.audio, before = audio.currentTime;
        return new Promise(done => setTimeout(() => done(audio.state === 'running' && Module.playing !== null
                                                          && audio.currentTime > before), 500));""")


def test_page(checks, server, out):
    base = "http://127.0.0.1:%d/web/index.html" % server.server_address[1]
    quick = "?blocks=1&size=%dx%d" % PAGE_TEST_SIZE
    driver = browser()
    try:
        driver.get(base + quick)
        checks.expect(wait_for(driver, "return document.body.dataset.state === 'ready'", 60) is not None
                      and driver.find_element(By.ID, "start").is_displayed(), "the page offers its Start button")
        driver.save_screenshot(str(out / "page-ready.png"))
        checks.expect(start_show(driver, base + quick), "Start precomputes and then plays")
        checks.expect(audio_advancing(driver), "playing: the audio context runs and its clock advances")
        time.sleep(2)
        driver.save_screenshot(str(out / "page-playing.png"))
        driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
        ended = wait_for(driver, "return document.body.dataset.state === 'ended'", 30)
        checks.expect(ended is not None and driver.execute_script("return Module.playing === null")
                      and driver.find_element(By.ID, "again").is_displayed(),
                      "Escape ends the show: audio stopped, the page says so and offers to play again")
        driver.save_screenshot(str(out / "page-ended.png"))
        driver.find_element(By.ID, "again").click()
        checks.expect(wait_for(driver, "return document.body.dataset.state === 'playing'", 30) is not None
                      and audio_advancing(driver), "Play again plays once more")
        driver.execute_script("document.getElementById('show').getContext('webgl2')"
                              ".getExtension('WEBGL_lose_context').loseContext()")
        lost = wait_for(driver, "return document.body.dataset.state === 'lost'", 30)
        checks.expect(lost is not None and driver.execute_script("return Module.playing === null")
                      and "lost" in driver.find_element(By.ID, "status").text,
                      "a lost context stops the show with a message")
        driver.save_screenshot(str(out / "page-lost.png"))

        checks.expect(start_show(driver, base + quick + "&limit=1.5"), "a short run limit: the show plays")
        checks.expect(wait_for(driver, "return document.body.dataset.state === 'ended'", 60) is not None,
                      "the run limit ends the show as Escape does")
        fetched = driver.execute_script("return performance.getEntriesByType('resource').map(r => r.name)")
        checks.expect(all(url.startswith(base.rsplit("/", 1)[0] + "/") for url in fetched),
                      "the page fetches only from its own folder %r" % fetched)
        errors = [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        checks.expect(not errors, "no errors in the browser's console %r" % errors)
    finally:
        driver.quit()

    driver = browser(["--disable-webgl2"])
    try:
        driver.get(base)
        failed = wait_for(driver, "return document.body.dataset.state === 'failed'", 60)
        checks.expect(failed is not None and "WebGL2" in driver.find_element(By.ID, "status").text
                      and not driver.find_element(By.ID, "start").is_displayed(),
                      "without WebGL2 the page says so instead of offering Start")
        driver.save_screenshot(str(out / "page-no-webgl2.png"))
    finally:
        driver.quit()


def time_full_page(server):
    """Seconds from Start to playing in the page itself, 23 blocks one per animation frame."""
    driver = browser()
    try:
        start = time.time()
        start_show(driver, "http://127.0.0.1:%d/web/index.html" % server.server_address[1])
        return time.time() - start
    finally:
        driver.quit()


def print_figures(figures):
    print("precompute of %d blocks: page %.2f s (Start to playing in the page itself %.2f s), native %.2f s"
          % (BLOCK_COUNT, figures["pagePrecompute"], figures["pageStartToPlaying"], figures["nativePrecompute"]))
    print("frame at %dx%d        page s  native s  differing  lit page  lit native" % FRAME_SIZE)
    for frame in figures["frames"]:
        print("%-8s at %6.1f s  %6.2f  %8.3f  %8.2f %%  %8.3f  %10.3f"
              % (frame["name"], frame["time"], frame["seconds"], frame["nativeSeconds"], 100 * frame["differing"],
                 frame["litPage"], frame["litNative"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web-build", required=True, type=Path)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--figures", action="store_true", help="also one frame per schedule row, timed")
    args = parser.parse_args()
    for built in ("web/drift.js", "web/drift.wasm", "probe/probe.js"):
        if not (args.web_build / built).exists():
            print("%s is missing: build the page first (bash tools/web.sh or tools/test.sh)" % (args.web_build / built))
            return 1
    out, native = args.out, args.out / "native"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    cases = FRAME_CASES + ([("row %d" % (row + 1), t, None, None) for row, t in enumerate(ROW_MIDDLES)]
                          if args.figures else [])
    run_native(args, native, [case[1] for case in cases])
    server = serve({"web": args.web_build / "web", "probe": args.web_build / "probe", "native": native})
    checks = Checks()
    figures = {"blocks": [], "instrumentsOnly": [], "frames": []}
    test_probe(checks, args, server, out, native, cases, figures)
    test_page(checks, server, out)
    if args.figures:
        figures["nativePrecompute"], native_frames = native_timing(args, [case[1] for case in cases])
        for frame, seconds in zip(figures["frames"], native_frames):
            frame["nativeSeconds"] = seconds
        figures["pageStartToPlaying"] = time_full_page(server)
        print_figures(figures)
    (out / "figures.json").write_text(json.dumps(figures, indent=1))
    print("figures and screenshots: %s" % out.resolve())
    print("%d checks failed" % len(checks.failed) if checks.failed else "all checks passed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
