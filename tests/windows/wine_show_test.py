"""The Windows show end to end under Wine on a virtual 1920 x 1080 X server.

One sub-command per ctest test; the Wine prefix and the reference soundtrack are made once per
run by the `prefix` and `reference` fixtures and shared by the others, which take turns on the
prefix (one wineserver, one X server at a time).

  prefix      a new Wine prefix; a failed wineboot shows its exit code and output, and is tried
              once more once the prefix's wineserver has ended
  reference   the soundtrack as drift-capture --audio renders it
  show        window class, title and size; frames on the screen after the precompute; the
              played sound, less the silence the device adds,
              equals the reference word for word; another key does nothing; Escape ends with
              exit code 0
  close       no audio device: the show runs silently; a close request ends it with exit code 0
  precompute-end
              the window answers messages during the precompute; Escape, and in a second run a
              close request, then end the show with exit code 0 before any sound is played
  no-gl30     without OpenGL 3.0 an error box with the window title as caption says so; once its
              OK button is clicked the process ends with exit code 1
  release     the release archive holds the executable, its text and the font's licence, the texts
              with CRLF line endings; the executable runs from the unpacked folder and Escape ends
              it with exit code 0
"""
import argparse
import array
import os
import shutil
import subprocess
import sys
import time
import zipfile

WINDOW_CLASS = "Kolmarr Demo Window"
TITLE = ":: Ozu^Fy/Kolmarr :: DRIFT - CARRY ON ::"
TITLE_PATTERN = "^" + TITLE.replace("^", "\\^") + "$"
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
BYTES_PER_SECOND = 44100 * 4
SILENT_FRAME = bytes(4)
# Start-up (the whole precompute) and the first 1920 x 1080 frame, after which a key is handled,
# can take minutes on a loaded two-core machine.
START_LIMIT = 900
END_LIMIT = 300
# Escape and a close request are handled once the frame in progress is done; the run limit ends
# the show 180 s after the sound starts, which must not pass for either.
ESCAPE_LIMIT = 120
# Under Wine on a loaded machine a close request was now and then never answered while the show
# drew on: one that has had no answer after this long is sent once more, and the log says so.
CLOSE_RESEND_AFTER = 30
RELEASE_FILES = {"drift.exe", "README-windows.txt", "LICENSE-DejaVu.txt"}


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


STARTED = time.monotonic()


def check(condition, message):
    if not condition:
        fail(message)
    print(f"ok ({time.monotonic() - STARTED:.1f} s):", message)


class Session:
    """An X server of its own and the shared Wine prefix; ends every Wine process at exit."""

    def __init__(self, args, alsa_config):
        self.args = args
        self.work = os.path.join(args.work, args.command)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.alsa_config = alsa_config

    def __enter__(self):
        read_end, write_end = os.pipe()
        # -noreset: a server left without clients resets, and refuses the clients that connect meanwhile.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        if not number:
            fail("Xvfb did not start")
        config = os.path.join(self.work, "asound.conf")
        with open(config, "w") as file:
            file.write(self.alsa_config.replace("@WORK@", self.work))
        self.env = dict(os.environ, DISPLAY=":" + number, WINEPREFIX=self.args.prefix, WINEDEBUG="-all",
                        ALSA_CONFIG_PATH=config)
        return self

    def __exit__(self, *_):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL)
        self.server.terminate()
        self.server.wait()

    def start(self, exe, extra_env=None, cwd=None):
        log = open(os.path.join(self.work, "wine.log"), "w")
        return subprocess.Popen([self.args.wine, exe], env=dict(self.env, **(extra_env or {})), cwd=cwd,
                                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    # The output goes through a file: Wine's own processes, which the first Wine program of a
    # session starts, inherit its standard handles and would hold a pipe open.
    def probe(self, *arguments):
        path = os.path.join(self.work, "probe.txt")
        with open(path, "w") as output:
            code = subprocess.run([self.args.wine, self.args.probe, *arguments], env=self.env, stdout=output,
                                  stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL).returncode
        with open(path) as output:
            return code, output.read()

    def x(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def x_window(self):
        ids = self.x("xdotool", "search", "--name", TITLE_PATTERN).split()
        check(len(ids) == 1, f"one X window titled {TITLE!r} (found {ids})")
        return ids[0]


def wait_until(condition, limit):
    end = time.time() + limit
    while not condition() and time.time() < end:
        time.sleep(0.2)


def wait_for_exit(process, limit, kill=True):
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        if kill:
            process.kill()
        return None


def wait_for_show(session, show):
    """Waits until the show's message loop runs; checks the window's class, title and size."""
    code, output = session.probe("window", WINDOW_CLASS, TITLE, str(START_LIMIT))
    check(f"rect 0 0 {SCREEN_WIDTH} {SCREEN_HEIGHT}\n" in output,
          f"a window of class {WINDOW_CLASS!r} and the title covers the screen ({output.strip()!r})")
    check(code == 0 and show.poll() is None, "the show reaches its message loop")
    # The console opens first; its window must not end up above the show's and take the keys.
    active = next((line for line in output.splitlines() if line.startswith("active ")), "no active window")
    check(active == f"active {WINDOW_CLASS} | {TITLE}", f"the show's window is the active one ({active!r})")
    window = session.x_window()
    geometry = session.x("xwininfo", "-id", window)
    for line in ("Absolute upper-left X:  0", "Absolute upper-left Y:  0", f"Width: {SCREEN_WIDTH}",
                 f"Height: {SCREEN_HEIGHT}"):
        check(line in geometry, f"the X window: {line}")
    # The window answers messages during the precompute too; the show has begun once a frame is
    # on the screen (the post pass tints every pixel of it).
    wait_until(lambda: lit_pixels(session) > 0, START_LIMIT)
    check(lit_pixels(session) > 0, "frames are drawn on the screen after the precompute")
    return window


def lit_pixels(session):
    return int(session.x("/usr/bin/python3", session.args.screen_lit) or 0)


def escape_ends_with_zero(session, show, window):
    # Without a window manager nothing gives the new window the keyboard focus; a user would click.
    session.x("xdotool", "windowfocus", window)
    time.sleep(0.5)
    session.x("xdotool", "key", "--window", window, "a")
    time.sleep(1)
    check(show.poll() is None, "any key but Escape does nothing")
    pressed = time.monotonic()
    session.x("xdotool", "key", "--window", window, "Escape")
    code = wait_for_exit(show, END_LIMIT)
    check(time.monotonic() - pressed < ESCAPE_LIMIT,
          f"the show ends within {ESCAPE_LIMIT} s of Escape, before the run limit")
    check(code == 0, "Escape ends the show with exit code 0")


def wave_data(path):
    with open(path, "rb") as file:
        data = file.read()
    start = data.index(b"data") + 8
    return data[start:start + int.from_bytes(data[start - 4:start], "little")]


def without_device_silence(played):
    """The played frames less the device's silence, and the number of silences inside the stream.
    The device plays whole frames of zeros before the buffer starts and after it ends, and Wine's
    mixer plays 10 ms of them whenever its thread misses a period (the show's 1080p frames keep
    every core busy). The buffer itself never holds a zero word, so nothing of it goes with them."""
    frames = array.array("I", played[:len(played) - len(played) % 4])
    sounding = [i for i, frame in enumerate(frames) if frame]
    gaps = sum(1 for before, after in zip(sounding, sounding[1:]) if after > before + 1)
    return array.array("I", (frames[i] for i in sounding)).tobytes(), gaps


def first_aligned(data, part, start=0):
    offset = data.find(part, start)
    while offset >= 0 and offset % 4:
        offset = data.find(part, offset + 1)
    return offset


def compare_with_reference(played, reference):
    """What was played, less the device's silence, is found frame-aligned in the reference and
    equals it over its whole length: not a word changed, lost or repeated."""
    check(first_aligned(reference, SILENT_FRAME) < 0, "the reference soundtrack holds no frame of zeros")
    played, gaps = without_device_silence(played)
    check(len(played) >= BYTES_PER_SECOND, f"the device played at least a second ({len(played)} bytes)")
    offset = first_aligned(reference, played[:BYTES_PER_SECOND])
    check(offset >= 0, "the start of what was played lies in the reference soundtrack")
    compared = reference[offset:offset + len(played)]
    if compared != played:
        mismatch = next((i for i in range(len(compared)) if compared[i] != played[i]), len(compared))
        fail(f"what was played differs from the reference at byte {mismatch} after frame {offset // 4}")
    check(len(compared) == len(played),
          f"{len(played) // 4} frames played from frame {offset // 4} equal the reference word for word "
          f"({gaps} silences of the device in between)")


ALSA_CAPTURE = """pcm.!default {
  type file
  slave.pcm { type null }
  file "@WORK@/played.raw"
  format "raw"
}
"""
ALSA_NO_DEVICE = """pcm.!default { type hw card 99 }
ctl.!default { type hw card 99 }
"""


def test_show(args):
    with Session(args, ALSA_CAPTURE) as session:
        show = session.start(args.exe)
        window = wait_for_show(session, show)
        played_path = os.path.join(session.work, "played.raw")
        wait_until(lambda: os.path.exists(played_path) and os.path.getsize(played_path) >= 2 * BYTES_PER_SECOND,
                   END_LIMIT)
        escape_ends_with_zero(session, show, window)
    with open(played_path, "rb") as file:
        compare_with_reference(file.read(), wave_data(args.reference))


def test_close(args):
    with Session(args, ALSA_NO_DEVICE) as session:
        code, output = session.probe("audio-devices")
        check(code == 0 and output.strip() == "0", f"the test's sound configuration has no device ({output.strip()})")
        show = session.start(args.exe)
        window = wait_for_show(session, show)
        time.sleep(2)
        check(show.poll() is None, "without an audio device the show goes on silently")
        close_ends_with_zero(session, show, window)


def test_precompute_end(args):
    """Each end is sent once the window answers messages, which it does from the first sound block
    on; the sound device is opened only once the precompute is over. (A close request sent before
    that, while Wine is still setting the window up, can be lost on a busy machine.)"""
    for end in ("Escape", "a close request"):
        with Session(args, ALSA_CAPTURE) as session:
            show = session.start(args.exe)
            code, output = session.probe("window", WINDOW_CLASS, TITLE, str(START_LIMIT))
            check(code == 0 and "responsive" in output, f"the window answers messages during the precompute ({end})")
            window = session.x_window()
            if end == "Escape":
                session.x("xdotool", "windowfocus", window)
                session.x("xdotool", "key", "--window", window, "Escape")
                code = wait_for_exit(show, END_LIMIT)
            else:
                code = request_close(session, show, window)
            check(code == 0, f"{end} during the precompute ends the show with exit code 0")
            check(not os.path.exists(os.path.join(session.work, "played.raw")),
                  f"{end} ended the show before its sound started")


def close_ends_with_zero(session, show, window):
    check(request_close(session, show, window) == 0, "a close request ends the show with exit code 0")


def request_close(session, show, window):
    """Sends the close request (twice if the first has no answer in CLOSE_RESEND_AFTER); the show's
    exit code, or None if it runs on for ESCAPE_LIMIT."""
    send_close = ["/usr/bin/python3", session.args.close_request, window]
    subprocess.run(send_close, env=session.env, check=True)
    code = wait_for_exit(show, CLOSE_RESEND_AFTER, kill=False)
    if code is None:
        print(f"no answer to the close request in {CLOSE_RESEND_AFTER} s: it is sent once more")
        subprocess.run(send_close, env=session.env, check=True)
        code = wait_for_exit(show, ESCAPE_LIMIT - CLOSE_RESEND_AFTER)
    return code


def test_no_gl30(args):
    with Session(args, ALSA_NO_DEVICE) as session:
        show = session.start(args.exe, {"MESA_GL_VERSION_OVERRIDE": "2.1"})
        code, output = session.probe("box", TITLE, str(START_LIMIT))
        check(code == 0, "a message box with the window title as caption")
        check("text: drift: needs OpenGL 3.0" in output, f"the box says what is missing ({output.strip()!r})")
        check(show.poll() is None, "the process waits for the box to be dismissed")
        button = [line.split()[1:] for line in output.splitlines() if line.startswith("ok ")]
        check(len(button) == 1, "the box has an OK button")
        # The box may show a moment after it exists: click again until it is gone.
        end = time.time() + END_LIMIT
        while show.poll() is None and time.time() < end:
            session.x("xdotool", "mousemove", *button[0], "click", "1")
            wait_until(lambda: show.poll() is not None, 3)
        check(wait_for_exit(show, 1) == 1, "once its OK button is clicked the process ends with exit code 1")


def archive_text(unpacked, name):
    with open(os.path.join(unpacked, name), "rb") as text:
        return text.read()


def test_release(args):
    with Session(args, ALSA_NO_DEVICE) as session:
        unpacked = os.path.join(session.work, "unpacked")
        with zipfile.ZipFile(args.archive) as archive:
            check(set(archive.namelist()) == RELEASE_FILES, f"the archive holds {sorted(RELEASE_FILES)}")
            archive.extractall(unpacked)
        with open(os.path.join(unpacked, "drift.exe"), "rb") as packed, open(args.exe, "rb") as built:
            check(packed.read() == built.read(), "the packed drift.exe is the one just built")
        for name in RELEASE_FILES - {"drift.exe"}:
            text = archive_text(unpacked, name)
            check(text.count(b"\n") == text.count(b"\r\n") > 0, f"{name} has CRLF line endings, for Notepad")
        readme = archive_text(unpacked, "README-windows.txt").decode()
        check("OpenGL 3.0" in readme and "sound" in readme, "its text says what the show needs")
        show = session.start(os.path.join(unpacked, "drift.exe"), cwd=unpacked)
        escape_ends_with_zero(session, show, wait_for_show(session, show))


def boot_prefix(args, env):
    """One try at a new prefix: wineboot's exit code and output, once the prefix's wineserver has
    ended (it writes the registry files as it goes)."""
    shutil.rmtree(args.prefix, ignore_errors=True)
    boot = subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, text=True, errors="replace")
    subprocess.run(["wineserver", "-w"], env=env)
    made = boot.returncode == 0 and os.path.exists(os.path.join(args.prefix, "system.reg"))
    return made, boot.returncode, boot.stdout


def make_prefix(args):
    """A new prefix, tried a second time if the first wineboot fails, since a first start of Wine on
    a machine can fail and then succeed. Every failure shows wineboot's exit code and output."""
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEARCH=args.arch, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    for attempt in ("first", "second"):
        made, code, output = boot_prefix(args, env)
        if made:
            check(True, f"a {args.arch} Wine prefix in {args.prefix} (made on the {attempt} try)")
            return
        print(f"the {attempt} try failed: wineboot -i exited with {code}"
              f"{'' if code else ', but left no system.reg'}; its output:\n{output.rstrip() or '(none)'}")
    fail(f"no {args.arch} Wine prefix in {args.prefix} after two tries")


def make_reference(args):
    os.makedirs(os.path.dirname(args.reference), exist_ok=True)
    subprocess.run([args.capture, "--audio", args.reference, "--quiet"], check=True, stdout=subprocess.DEVNULL)
    check(len(wave_data(args.reference)) > 0, f"the reference soundtrack {args.reference}")


COMMANDS = {"prefix": make_prefix, "reference": make_reference, "show": test_show, "close": test_close,
            "no-gl30": test_no_gl30, "release": test_release, "precompute-end": test_precompute_end}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=COMMANDS)
    for option in ("wine", "exe", "probe", "prefix", "arch", "work", "capture", "reference", "close-request",
                   "archive", "screen-lit"):
        parser.add_argument("--" + option)
    args = parser.parse_args()
    COMMANDS[args.command](args)


if __name__ == "__main__":
    main()
