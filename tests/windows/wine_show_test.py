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
              the test's copy of the show (drift-held.exe) holds its precompute at the first pump,
              where the window answers messages; Escape, and in a second run a close request, then
              end it with exit code 0 before any sound is played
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
# Each limit is for a loaded two-core machine.
# Start-up (the whole precompute) and the first 1920 x 1080 frame, after which a key is handled.
START_LIMIT = 900
# The sound program built and block 0 rendered, after which the held copy waits at its first pump.
HOLD_LIMIT = 600
# Escape and a close request are handled once the frame in progress is done.
REQUEST_LIMIT = 60
# The show's 180 s clock starts before its first frame reaches the screen: a show that ends this
# long after the test saw that frame ended at its run limit.
RUN_LIMIT_END = 170
# Two seconds of sound played in real time.
SOUND_LIMIT = 120
# A 1920 x 1080 frame on llvmpipe under Wine.
FRAMES_LIMIT = 120
# After a key's round trip the key is in Wine's connection: the frame in progress and one whose
# tick was queued first may still be drawn, and the one after them only once the key was handled.
FRAMES_AFTER_A_KEY = 3
# The error box's OK button clicked, the process ends.
BOX_END_LIMIT = 60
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
        check(len(ids) == 1 and ids[0].isdigit(), f"one X window titled {TITLE!r} (found {ids})")
        return ids[0]

    def helper(self, name, *arguments):
        return self.x("/usr/bin/python3", os.path.join(self.args.support, name), *arguments)

    def draws_frames(self, window, count, limit):
        """Waits until `count` frames have been drawn into the window after this call."""
        return self.helper("new_frames.py", window, str(count), str(limit)) == "drawn\n"

    def request_close(self, window):
        """The close request of a window manager, which the X server has handled on return."""
        self.helper("close_window.py", window)


def wait_until(condition, limit):
    """Whether the condition held within `limit` seconds."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.2)
    return True


def wait_for_exit(process, limit):
    """The exit code, or None if the process still runs after `limit` seconds (it is then killed)."""
    try:
        return process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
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
    check(wait_until(lambda: lit_pixels(session) > 0, START_LIMIT),
          f"frames are drawn on the screen after the precompute, within {START_LIMIT} s")
    return window, time.monotonic()


def lit_pixels(session):
    return int(session.helper("screen_lit.py") or 0)


def ends_on(show, end, send, first_frame):
    """Sends an end once a frame is on the screen; the show must end on it with exit code 0, within
    REQUEST_LIMIT and not at its run limit."""
    send()
    code = wait_for_exit(show, REQUEST_LIMIT)
    check(code is not None, f"the show ends within {REQUEST_LIMIT} s of {end}")
    if time.monotonic() - first_frame >= RUN_LIMIT_END:
        fail(f"{end}: ended at its run limit, not on the request")
    check(code == 0, f"{end} ends the show with exit code 0 (exit code {code})")


def escape_ends_with_zero(session, show, window, first_frame):
    # Without a window manager nothing gives the new window the keyboard focus; a user would click.
    session.x("xdotool", "windowfocus", window)
    session.x("xdotool", "key", "--window", window, "a")
    check(session.draws_frames(window, FRAMES_AFTER_A_KEY, FRAMES_LIMIT),
          f"{FRAMES_AFTER_A_KEY} frames drawn after the key a, within {FRAMES_LIMIT} s")
    check(show.poll() is None, f"any key but Escape does nothing (exit code {show.poll()})")
    ends_on(show, "Escape", lambda: session.x("xdotool", "key", "--window", window, "Escape"), first_frame)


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
        window, first_frame = wait_for_show(session, show)
        played_path = os.path.join(session.work, "played.raw")
        check(wait_until(lambda: os.path.exists(played_path) and os.path.getsize(played_path) >= 2 * BYTES_PER_SECOND,
                         SOUND_LIMIT), f"the device plays two seconds within {SOUND_LIMIT} s")
        escape_ends_with_zero(session, show, window, first_frame)
    with open(played_path, "rb") as file:
        compare_with_reference(file.read(), wave_data(args.reference))


def test_close(args):
    with Session(args, ALSA_NO_DEVICE) as session:
        code, output = session.probe("audio-devices")
        check(code == 0 and output.strip() == "0", f"the test's sound configuration has no device ({output.strip()})")
        show = session.start(args.exe)
        window, first_frame = wait_for_show(session, show)
        check(session.draws_frames(window, FRAMES_AFTER_A_KEY, FRAMES_LIMIT),
              f"{FRAMES_AFTER_A_KEY} frames drawn without an audio device, within {FRAMES_LIMIT} s")
        check(show.poll() is None, f"without an audio device the show goes on silently (exit code {show.poll()})")
        ends_on(show, "a close request", lambda: session.request_close(window), first_frame)


def test_precompute_end(args):
    """The held copy creates RELEASE.held at its first pump, after block 0, and pumps on until the
    test, having sent the end, creates RELEASE; an end that was lost lets the precompute finish, and
    the sound device then opens (ALSA's file device creates played.raw)."""
    for end in ("Escape", "a close request"):
        with Session(args, ALSA_CAPTURE) as session:
            release = os.path.join(session.work, "release")
            show = session.start(args.held_exe, {"DRIFT_PUMP_HOLD": "Z:" + release.replace("/", "\\")})
            check(wait_until(lambda: os.path.exists(release + ".held") or show.poll() is not None, HOLD_LIMIT)
                  and show.poll() is None,
                  f"the precompute is held at its first pump within {HOLD_LIMIT} s ({end}; exit code {show.poll()})")
            code, output = session.probe("window", WINDOW_CLASS, TITLE, str(START_LIMIT))
            check(code == 0 and "responsive" in output, f"the window answers messages during the precompute ({end})")
            window = session.x_window()
            if end == "Escape":
                session.x("xdotool", "windowfocus", window)
                session.x("xdotool", "key", "--window", window, "Escape")
            else:
                session.request_close(window)
            open(release, "w").close()
            played = os.path.join(session.work, "played.raw")
            check(wait_until(lambda: show.poll() is not None or os.path.exists(played), REQUEST_LIMIT),
                  f"within {REQUEST_LIMIT} s of {end} the show ends or its precompute goes on to the sound")
            check(not os.path.exists(played), f"{end} was not lost: the precompute did not go on to the sound")
            code = wait_for_exit(show, 0)
            check(code == 0, f"{end} during the precompute ends the show with exit code 0 (exit code {code})")


def test_no_gl30(args):
    with Session(args, ALSA_NO_DEVICE) as session:
        show = session.start(args.exe, {"MESA_GL_VERSION_OVERRIDE": "2.1"})
        code, output = session.probe("box", TITLE, str(START_LIMIT))
        check(code == 0, "a message box with the window title as caption")
        check("text: drift: needs OpenGL 3.0" in output, f"the box says what is missing ({output.strip()!r})")
        check(show.poll() is None, "the process waits for the box to be dismissed")
        button = [line.split()[1:] for line in output.splitlines() if line.startswith("ok ")]
        check(len(button) == 1, "the box has an OK button")
        # The box may be visible to Windows a moment before Wine has it on the X screen, where a
        # click can reach it: the test's click is repeated then, and the log says so. The process
        # still waits for the box, which only a click on its button ends.
        end = time.monotonic() + BOX_END_LIMIT
        session.x("xdotool", "mousemove", *button[0], "click", "1")
        while not wait_until(lambda: show.poll() is not None, 3) and time.monotonic() < end:
            print("the box has not taken the click yet: clicked again")
            session.x("xdotool", "mousemove", *button[0], "click", "1")
        code = wait_for_exit(show, 0)
        check(code == 1, f"once its OK button is clicked the process ends with exit code 1 (exit code {code})")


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
        escape_ends_with_zero(session, show, *wait_for_show(session, show))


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
    for option in ("wine", "exe", "held-exe", "probe", "prefix", "arch", "work", "capture", "reference", "support",
                   "archive"):
        parser.add_argument("--" + option)
    args = parser.parse_args()
    COMMANDS[args.command](args)


if __name__ == "__main__":
    main()
