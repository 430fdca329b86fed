#!/usr/bin/python3
"""The recorder (Virered) used as an operator uses it: real mouse and keyboard events on its own
virtual display, outcomes judged from outside (tools/journeys/journey.py).

    journeys.py <journey> <build folder>
"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "journeys"))
from journey import SCREEN_H, SCREEN_W, JourneyFailed, Devsim, main, wait_for  # noqa: E402
from PIL import Image, ImageChops, ImageGrab  # noqa: E402

MAIN = 102          # the main window
TILE = 1234         # the first tile
BROWSE = 129        # the browse window
IMAGE_VIEW = 1303   # its picture
HELP = 1019         # the main window's "?"
BROWSE_HELP = 4     # the browse window's "?"
ZOOM_SLIDER = 1031
PASSWORD = 146      # the password dialog
PASSWORD_EDIT = 1029
SECTION = "00408C5D1A01"
STR_CONFIRM_EXIT = 160
STR_KEEP_WAITING = 108
STR_WRONG_START_PASSWORD = 142
SPLASH_BLUE = (0x20, 0x30, 0x50)


def check(condition, what):
    if not condition:
        raise JourneyFailed(what)


def images_stored(j):
    """How many images the camera's database holds (tools/democonfig reads it back)."""
    r = subprocess.run([os.path.join(j.build, "tools", "vg_demo_config"), "--read", os.path.join(j.folder, "db") + "/",
                        SECTION, "1"], capture_output=True, text=True)
    words = r.stdout.split(": ", 1)[-1].split()
    return int(words[0]) if words and words[0].isdigit() else 0


def start_recorder(j, devsim_args=(), general=None, device=None, env=None, read_only=()):
    """The recorder with one simulated camera, once it records; read_only: folders (under the
    journey's own) that it may not write."""
    j.lay_out()
    devsim = Devsim(j, ["--channels", "1", "--model", "5811", "--fps", "10"] + list(devsim_args))
    j.configure_camera(devsim, general=general, device=device)
    for folder in read_only:
        os.makedirs(folder, exist_ok=True)
    recorder = j.run("Virered", env, read_only=read_only)
    j.control(MAIN, TILE, timeout=30)
    # Recording: the database grows.
    wait_for("the first recorded images", lambda: images_stored(j) > 3, timeout=30, step=0.5)
    return devsim, recorder


def control_picture(j, window, control, path):
    """What the control shows in a screenshot."""
    c = j.control(window, control)
    return Image.open(path).convert("RGB").crop((c["x"], c["y"], c["x"] + c["w"], c["y"] + c["h"]))


def tile_picture(j, path):
    return control_picture(j, MAIN, TILE, path)


def tiles_live(j, label, timeout=10.0):
    """The tile's picture moves (the simulator's shape walks): a later screenshot differs from
    the first, looked for until the time-out (a loaded machine paints late)."""
    first = tile_picture(j, j.shot(label + "-a"))
    until = time.monotonic() + timeout
    while True:
        time.sleep(1.0)
        path = os.path.join(j.dir, "look.png")
        ImageGrab.grab(xdisplay=j.display).save(path)
        if ImageChops.difference(first, tile_picture(j, path)).getbbox() is not None:
            j.shot(label + "-b")
            return True
        if time.monotonic() > until:
            j.shot(label + "-b")
            return False


def sound_bytes(j):
    path = os.path.join(j.dir, "sound.raw")
    return os.path.getsize(path) if os.path.exists(path) else 0


def audible_since(j, offset):
    """Whether the sound output written after offset holds anything but silence."""
    with open(os.path.join(j.dir, "sound.raw"), "rb") as f:
        f.seek(offset)
        data = f.read()
    return any(b not in (0, 0xFF) for b in data[1::2]) if data else False


def quit_recorder(j, recorder):
    """The exit button; the exit question (answered Yes by the message log) and the shutdown."""
    j.click(MAIN, 2)
    code = recorder.wait(30)
    check(code == 0, "the recorder ended with status %s" % code)
    check(STR_CONFIRM_EXIT in j.messages(), "the exit question was not asked")
    check("Recorder stopped" in j.daily_log(), "no 'Recorder stopped' in the daily log")


def browse(j):
    """Select a tile, Browse, step forward, play, next event, Close: the browse window is gone,
    the tiles are live again, audio follows, and recording never stopped."""
    sound = os.path.join(j.dir, "sound.raw")
    devsim, recorder = start_recorder(j, general={"SoundDevice": "file:'%s',raw" % sound},
                                      device={"AudioSupport": "1", "AudioAgeMins": "60"})
    # A fresh installation: the selected camera records, and Browse comes on by itself.
    wait_for("Browse to come on without a click on the tile", lambda: j.control(MAIN, 1007)["enabled"], timeout=15)
    j.click(MAIN, TILE)
    wait_for("live audio of the selected camera", lambda: sound_bytes(j) > 20000, timeout=20)
    j.shot("selected")
    check(tiles_live(j, "live"), "the tiles do not move before browsing")

    # "?" and then Browse: the click after "?" still opens the browse window.
    j.click(MAIN, HELP)
    j.click(MAIN, 1007)
    title = j.window(BROWSE)["title"]
    j.control(BROWSE, 1005)
    time.sleep(1.0)
    j.shot("browse-open")
    check(j.x_windows(title), "no X window titled %r" % title)
    # It covers the whole screen, under a window manager too (no frame, nothing below the screen).
    wait_for("the browse window to cover the screen", lambda: j.x_geometry(title) == (0, 0, SCREEN_W, SCREEN_H),
             timeout=10)
    stored_before = images_stored(j)
    muted_at = sound_bytes(j)

    # Step forward from the first image: the picture changes (after the browse window's "?",
    # whose next click still works its button).
    j.click(BROWSE, 1000)
    time.sleep(0.5)
    first = control_picture(j, BROWSE, IMAGE_VIEW, j.shot("browse-first"))
    j.click(BROWSE, BROWSE_HELP)
    j.click(BROWSE, 1005)
    look = os.path.join(j.dir, "look.png")

    def stepped():
        ImageGrab.grab(xdisplay=j.display).save(look)
        return ImageChops.difference(first, control_picture(j, BROWSE, IMAGE_VIEW, look)).getbbox() is not None
    wait_for("the step forward to show the next picture", stepped, timeout=10, step=0.5)
    j.shot("browse-step")
    # Play: the speed slider shows while playing; play again pauses.
    j.click(BROWSE, 1006)
    j.control(BROWSE, 1047, timeout=5)
    j.shot("browse-playing")
    time.sleep(1.0)
    j.click(BROWSE, 1006)
    wait_for("the pause", lambda: all(c["id"] != "1047" or c["window"] != str(BROWSE)
                                      for c in j.screen()["controls"]), timeout=5)
    j.click(BROWSE, 1004)
    j.shot("browse-next-event")
    # Go to a time typed over the whole time picker (click, Ctrl+A, type, Tab), as an operator
    # does: the picker shows the typed time and Go to lands there.
    event_time = j.control(BROWSE, "DTPTime")["text"]
    j.click(BROWSE, 1000)
    # The step back lands once its picture is decoded; on a slow machine that can come after the
    # typing and set the picker to its own time over the typed one.
    def back_at_first():
        ImageGrab.grab(xdisplay=j.display).save(look)
        return ImageChops.difference(first, control_picture(j, BROWSE, IMAGE_VIEW, look)).getbbox() is None
    wait_for("the first picture again", back_at_first, timeout=10, step=0.5)
    j.type_into(BROWSE, "DTPTime", event_time)
    j.key("Tab")
    typed = j.control(BROWSE, "DTPTime")["text"]
    check(typed == event_time, "typed %r over the time picker, it shows %r" % (event_time, typed))
    j.click(BROWSE, 3)
    wait_for("Go to the typed time", lambda: j.control(BROWSE, "DTPTime")["text"] == event_time, timeout=5)
    j.shot("browse-go-to")
    check(not audible_since(j, muted_at), "live audio went on while the browse window was open")
    check(STR_CONFIRM_EXIT not in j.messages(), "a key or click fell through to the recorder")

    j.click(BROWSE, 2)
    j.window_gone(BROWSE)
    check(not j.x_windows(title), "the browse window is still on the screen")
    j.in_front_with_keyboard(MAIN)
    check(recorder.poll() is None, "the recorder ended")
    check(tiles_live(j, "closed"), "the tiles stay still after the browse window closed")
    resumed_at = sound_bytes(j)
    wait_for("live audio after the browse window closed",
             lambda: sound_bytes(j) > resumed_at + 16000 and audible_since(j, resumed_at), timeout=20)
    check(images_stored(j) > stored_before, "recording stopped while browsing")
    check("Capture stopped" not in j.daily_log(), "a capture stopped on the way:\n" + j.daily_log())
    quit_recorder(j, recorder)


def open_browse_window(j, read_only=()):
    """The recorder with real message boxes (not answered by the message log), its full-screen
    browse window open over the main window; returns the recorder's Popen."""
    real_boxes = {"VG_MESSAGE_LOG": "", "VIRERED_MESSAGE_LOG": ""}
    devsim, recorder = start_recorder(j, env=real_boxes, read_only=read_only)
    into_browse_window(j)
    return recorder


def into_browse_window(j):
    """The first tile selected and Browse: the full-screen browse window over the main window."""
    wait_for("Browse to come on", lambda: j.control(MAIN, 1007)["enabled"], timeout=15)
    j.click(MAIN, TILE)
    j.click(MAIN, 1007)
    title = j.window(BROWSE)["title"]
    wait_for("the browse window to cover the screen", lambda: j.x_geometry(title) == (0, 0, SCREEN_W, SCREEN_H),
             timeout=10)


def boxes(j):
    """Boxes raised from the full-screen browse window open in front of it with the keyboard and
    are answered with a key: a message box of the window ("Create AVI..." with no marks set) and
    the report library's print dialog, which is given no window at all. A box that closes while
    another program has the keyboard leaves it there. After the browse window, the exit question
    opens in front of the main window with the keyboard and gives it back."""
    recorder = open_browse_window(j)
    j.click(BROWSE, 1000)   # the first picture: printing needs one
    j.click(BROWSE, 1008)   # Tools: the export and print buttons
    for button, box, key in ((1022, "message3", "Return"), (1024, "PrintReport", "Escape")):
        j.click(BROWSE, button)
        j.window(box)
        j.in_front_with_keyboard(box, BROWSE)
        time.sleep(0.5)
        j.shot(box)
        j.key(key)
        j.window_gone(box)
        j.in_front_with_keyboard(BROWSE)
    # A box closed from outside (a taskbar's Close) while the operator works in another program
    # leaves the keyboard with that program.
    j.click(BROWSE, 1022)
    box = j.window("message3")
    other = j.other_program(in_front_of=[BROWSE])
    j.shot("other-program")
    j.x().close_window(box["xid"])
    j.window_gone("message3")
    j.keeps_keyboard(other)
    # Back in the recorder: the browse window closes, and the exit question of the main window
    # opens in front of it with the keyboard; No gives the main window the keyboard back.
    j.click(BROWSE, 2)
    j.window_gone(BROWSE)
    j.in_front_with_keyboard(MAIN)
    j.click(MAIN, 2)
    exit_box = "message%d" % STR_CONFIRM_EXIT
    j.window(exit_box)
    j.in_front_with_keyboard(exit_box, MAIN)
    time.sleep(0.5)
    j.shot(exit_box)
    j.key("Escape")
    j.window_gone(exit_box)
    j.in_front_with_keyboard(MAIN)
    check(recorder.poll() is None, "the recorder ended")
    code = j.end(recorder)
    check(code == 0, "the recorder did not end cleanly: %s" % code)


EXPORT = 152                # the export dialog
EXPORT_FOLDER = 1014
STR_FOLDER_NOT_CREATED = 57370
STR_IMAGES_WRITE_ERROR = 57374


def mark_a_few_pictures(j):
    """Marks around a few pictures in the browse window: the first, and three steps on."""
    j.click(BROWSE, 1000)
    j.click(BROWSE, 1008)   # Tools: the marks and the export
    j.click(BROWSE, 1019)
    for _ in range(3):
        j.click(BROWSE, 1005)
    j.click(BROWSE, 1020)


def export_failure(j):
    """A JPEG export into a folder the recorder may not write: the export dialog and then its
    failure box open in front of the full-screen browse window with the keyboard; the box is
    answered with a key, the export dialog closes by itself, and the browse window is in front
    with the keyboard again, not the recorder's main window. Several exports in a row: what
    window manager gets the keyboard when two windows close at once is a matter of timing.
    Where no folder can be made read-only to the recorder (root in a container without mount
    namespaces), the export goes into a folder below a plain file: another failure box, shown
    and closed the same way."""
    folder = os.path.join(j.dir, "read-only")
    os.makedirs(folder)
    if j.read_only_view([folder]) is not None:
        recorder = open_browse_window(j, read_only=[folder])
        box = "message%d" % STR_IMAGES_WRITE_ERROR
    else:
        print("no folder can be made read-only to the recorder here: the export goes below a plain file", flush=True)
        open(os.path.join(j.dir, "plain-file"), "w").close()
        folder = os.path.join(j.dir, "plain-file", "export")
        recorder = open_browse_window(j)
        box = "message%d" % STR_FOLDER_NOT_CREATED
    mark_a_few_pictures(j)
    for attempt in range(1, 6):
        j.click(BROWSE, 1021)
        j.window(EXPORT)
        j.in_front_with_keyboard(EXPORT, BROWSE)
        j.type_into(EXPORT, EXPORT_FOLDER, folder)
        j.click(EXPORT, 1)
        j.window(box)
        j.in_front_with_keyboard(box, EXPORT)
        if attempt == 1:
            time.sleep(0.5)
            j.shot("failure-box")
        j.key("Return")
        j.window_gone(box)
        j.window_gone(EXPORT)
        j.in_front_with_keyboard(BROWSE)
        if attempt == 1:
            j.shot("after-box")
    written = os.listdir(folder) if os.path.isdir(folder) else []
    check(not written, "the export wrote into a folder it may not write: %s" % written)
    check(recorder.poll() is None, "the recorder ended")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


def export_elsewhere(j):
    """A JPEG export whose dialog closes by itself when the pictures are written, while the
    operator has turned to another program: the keyboard stays with that program and its window
    stays in front of the browse window. The export keeps the window thread busy, so the turn
    is seen by the program only after the dialog closed: the recorder is held still (SIGSTOP)
    from the Return that starts the export until the other program has the keyboard."""
    folder = os.path.join(j.dir, "export")
    recorder = open_browse_window(j)
    mark_a_few_pictures(j)
    j.click(BROWSE, 1021)
    j.window(EXPORT)
    j.in_front_with_keyboard(EXPORT, BROWSE)
    j.type_into(EXPORT, EXPORT_FOLDER, folder)
    with j.held(recorder):
        j.key("Return")     # OK, the dialog's default button
        other = j.other_program(in_front_of=[BROWSE])
    j.window_gone(EXPORT)
    j.shot("after-export")
    j.keeps_keyboard(other)
    written = [f for f in os.listdir(folder) if f.endswith(".jpg")] if os.path.isdir(folder) else []
    check(len(written) >= 2, "the export wrote %s" % written)
    check(recorder.poll() is None, "the recorder ended")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


CHOOSER = 133               # the archive chooser
ARCHIVE_LIST = 1044
STR_PATH_TOO_LONG = 57383


def archive_too_long(j):
    """An archive whose index lies at a path too long to open, chosen in the full-screen browse
    window: the box naming it opens in front with the keyboard, shows its whole text inside its
    edges (the long path wrapped), is answered with a key, and the browse window then shows the
    camera's picture it showed before, not an empty window."""
    recorder = open_browse_window(j)
    # The archive folder is listed as any other; its index is a link into a folder so deep that
    # the path the index library would open is over its limit.
    key = "%s_1" % SECTION
    archive = os.path.join(j.folder, "db", "Archives", key, "2026-03-01-12-00")
    deep = os.path.join(j.dir, "deep", "n" * 150, "r" * 150, "g" * 150)
    os.makedirs(archive)
    os.makedirs(deep)
    open(os.path.join(deep, key + ".pqz"), "w").close()
    os.symlink(os.path.join(deep, key + ".pqz"), os.path.join(archive, key + ".pqz"))
    j.click(BROWSE, 1000)   # the first picture
    time.sleep(1.0)
    before = control_picture(j, BROWSE, IMAGE_VIEW, j.shot("camera"))
    j.click(BROWSE, 5)      # Archives...
    j.control(CHOOSER, ARCHIVE_LIST)
    j.click(CHOOSER, ARCHIVE_LIST, dx=40, dy=8)   # its first (only) line
    j.click(CHOOSER, 1)
    name = "message%d" % STR_PATH_TOO_LONG
    box = j.window(name)
    j.in_front_with_keyboard(name, BROWSE)
    time.sleep(0.5)
    j.shot("path-too-long")
    box = j.window(name)
    check(box["x"] >= 0 and box["x"] + box["w"] <= SCREEN_W and box["y"] + box["h"] <= SCREEN_H,
          "the box runs past the screen: %s" % box)
    j.key("Return")
    j.window_gone(name)
    j.in_front_with_keyboard(BROWSE)
    look = os.path.join(j.dir, "after.png")

    def same_picture():
        ImageGrab.grab(xdisplay=j.display).save(look)
        return ImageChops.difference(before, control_picture(j, BROWSE, IMAGE_VIEW, look)).getbbox() is None
    wait_for("the camera's picture after the box", same_picture, timeout=10, step=0.5)
    j.shot("after-box")
    check(j.control(BROWSE, 1006)["enabled"], "playback went off: the camera's database was closed")
    check(recorder.poll() is None, "the recorder ended")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


STR_NOT_REPAIRED = 4198     # the databases the start-up repair could not make whole, and why
STR_INCOMPLETE = 57421      # a database whose repair did not finish, read where it cannot be repaired
REPAIR = 160                # the recorder's repair dialog


def recorded_then_stopped(j):
    """The recorder records a while and ends; returns the camera's database folder and key."""
    devsim, recorder = start_recorder(j)
    check(j.end(recorder) == 0, "the recorder did not end cleanly")
    if os.path.exists(j.dump):
        os.remove(j.dump)  # what the first run showed last
    key = "%s_1" % SECTION
    return os.path.join(j.folder, "db", key), key, devsim


def box_in_front(j, box, below, label):
    """The box opens in front of below with the keyboard, lies inside the screen and shows its
    text; a shot of it; Return closes it."""
    name = "message%d" % box
    j.window(name, timeout=40)
    j.in_front_with_keyboard(name, below)
    time.sleep(0.5)
    j.shot(label)
    w = j.window(name)
    check(w["x"] >= 0 and w["x"] + w["w"] <= SCREEN_W and w["y"] >= 0 and w["y"] + w["h"] <= SCREEN_H,
          "the box runs past the screen: %s" % w)
    j.key("Return")
    j.window_gone(name)


def repair_refused(j):
    """A damaged database in a folder the recorder may not write: the start-up repair cannot run
    there, and before its dialog closes a box over it (4198) names the database and says why. It
    opens in front of the dialog with the keyboard and Return closes it; the recorder goes on, and
    its log says why too."""
    folder, key, devsim = recorded_then_stopped(j)
    for side in ("-wal", "-shm"):
        if os.path.exists(os.path.join(folder, key + ".pqz" + side)):
            os.remove(os.path.join(folder, key + ".pqz" + side))
    with open(os.path.join(folder, key + ".pqz"), "w") as f:
        f.write("damaged index")
    recorder = j.run("Virered", {"VG_MESSAGE_LOG": "", "VIRERED_MESSAGE_LOG": ""}, read_only=[folder])
    box_in_front(j, STR_NOT_REPAIRED, REPAIR, "not-repaired")
    j.window_gone(REPAIR)
    j.control(MAIN, TILE, timeout=30)
    # The system's reason: a read-only file system under root, no permission for any other user.
    wait_for("why in the daily log", lambda: "its folder cannot be written (" in j.daily_log(), timeout=10)
    check("The image database could not be repaired" in j.daily_log(), "no 216 in the daily log")
    # The camera cannot record into it either, and says so.
    wait_for("the camera's start to say why", lambda: "The image database cannot be opened" in j.daily_log(), timeout=20)
    time.sleep(1.0)
    j.shot("main")
    check(recorder.poll() is None, "the recorder ended")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


def archive_incomplete(j):
    """An archive whose repair did not finish, on a read-only medium: chosen in the full-screen
    browse window it opens with the images its index holds, and a box (57421) says that it is
    incomplete and why it cannot be repaired there. It opens in front with the keyboard, Return
    closes it, and the browse window plays the archive."""
    folder, key, devsim = recorded_then_stopped(j)
    archive = os.path.join(j.folder, "db", "Archives", key, "2026-03-01-12-00")
    os.makedirs(archive)
    for name in os.listdir(folder):
        if name == key + ".pqz" or name.endswith(".pic"):
            shutil.copy2(os.path.join(folder, name), archive)
    open(os.path.join(archive, key + ".rebuilding"), "w").close()
    recorder = j.run("Virered", {"VG_MESSAGE_LOG": "", "VIRERED_MESSAGE_LOG": ""}, read_only=[archive])
    j.control(MAIN, TILE, timeout=30)
    into_browse_window(j)
    j.click(BROWSE, 5)      # Archives...
    j.control(CHOOSER, ARCHIVE_LIST)
    j.click(CHOOSER, ARCHIVE_LIST, dx=40, dy=8)   # its first (only) line
    j.click(CHOOSER, 1)
    box_in_front(j, STR_INCOMPLETE, BROWSE, "incomplete")
    j.in_front_with_keyboard(BROWSE)
    check(j.control(BROWSE, 1006)["enabled"], "the archive did not open: playback is off")
    j.click(BROWSE, 1000)   # its first picture
    time.sleep(1.0)
    j.shot("archive")
    check(recorder.poll() is None, "the recorder ended")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


def locked(j):
    """A locked recorder whose shutdown is not permitted: Escape does nothing."""
    devsim, recorder = start_recorder(j, general={"EnableProtection": "1", "EnableShutdown": "0",
                                                  "EnableStartup": "1"})
    check(not j.control(MAIN, 2)["enabled"], "the exit button is usable while locked")
    j.click(MAIN, TILE)
    j.key("Escape")
    time.sleep(1.5)
    j.shot("escape")
    check(STR_CONFIRM_EXIT not in j.messages(), "Escape asked the exit question of a locked recorder")
    check(recorder.poll() is None, "Escape ended a locked recorder")
    j.window(MAIN)
    # The end of the session (SIGTERM) still ends it in order.
    check(j.end(recorder) == 0, "SIGTERM did not end the recorder cleanly")
    check("Recorder stopped" in j.daily_log(), "no 'Recorder stopped' in the daily log")


def stalled(j):
    """Shutdown while the camera's stream has stalled: the read is abandoned at once and the
    window keeps working while the recorder waits."""
    devsim, recorder = start_recorder(j)
    devsim.fault("stall", "40")
    # The stream sends one more part and then nothing: the capture thread sits in its read.
    time.sleep(2.0)
    j.shot("stalled")
    asked = time.time()
    j.click(MAIN, 2)
    code = recorder.wait(30)
    took = time.time() - asked
    check(code == 0, "the recorder ended with status %s" % code)
    check(took < 6.0, "the shutdown took %.1f s with a stalled camera" % took)
    check(STR_KEEP_WAITING not in j.messages(), "the keep-waiting question came")
    check("Recorder stopped" in j.daily_log(), "no 'Recorder stopped' in the daily log")


def splash_share(j, path, rect):
    """The share of a screen rectangle (x, y, w, h) of a screenshot that shows the splash's blue."""
    x, y, w, h = rect
    picture = Image.open(path).convert("RGB").crop((x, y, x + w, y + h))
    pixels = list(picture.getdata())
    return sum(1 for p in pixels if all(abs(a - b) < 8 for a, b in zip(p, SPLASH_BLUE))) / max(1, len(pixels))


def start_password(j):
    """Protection on and the start password asked: the prompt opens above the splash with the
    keyboard (typed without a click), and so does message 142 after a wrong password; Return
    closes it and the recorder ends. The right password starts the recorder."""
    j.lay_out()
    devsim = Devsim(j, ["--channels", "1", "--model", "5811", "--fps", "10"])
    j.configure_camera(devsim, general={"EnableProtection": "1", "EnableStartup": "0"})
    subprocess.run([os.path.join(j.build, "tools", "vg_demo_config"), "--admin-password", "s3cret"],
                   env=j.environment(), check=True)
    # The message boxes are shown, not answered by the message log.
    real_boxes = {"VG_MESSAGE_LOG": "", "VIRERED_MESSAGE_LOG": ""}
    for typed in ("wrong", "s3cret"):
        if os.path.exists(j.dump):
            os.remove(j.dump)  # what the first run showed last
        recorder = j.run("Virered", real_boxes)
        j.window(PASSWORD, timeout=30)
        wait_for("the password dialog to have the keyboard", lambda: j.window(PASSWORD)["active"], timeout=10)
        time.sleep(0.5)
        shot = j.shot("prompt-" + typed)
        for control in (PASSWORD_EDIT, 1, 2):
            c = j.control(PASSWORD, control)
            check(splash_share(j, shot, (c["x"], c["y"], c["w"], c["h"])) < 0.05,
                  "control %d of the password dialog is under the splash" % control)
        j.xdotool("type", "--delay", "30", typed)
        j.key("Return")
        if typed == "wrong":
            box = j.window("message%d" % STR_WRONG_START_PASSWORD, timeout=15)
            wait_for("message 142 to have the keyboard",
                     lambda: j.window("message%d" % STR_WRONG_START_PASSWORD)["active"], timeout=10)
            time.sleep(0.5)
            shot = j.shot("wrong-password")
            check(splash_share(j, shot, (box["x"], box["y"], box["w"], box["h"])) < 0.05, "message 142 is under the splash")
            j.key("Return")
            recorder.wait(30)
            check(not any(w["id"] == str(MAIN) for w in j.screen()["windows"]), "the main window opened")
        else:
            j.control(MAIN, TILE, timeout=30)
            wait_for("the first recorded images", lambda: images_stored(j) > 0, timeout=30, step=0.5)
            j.shot("started")
            check(j.end(recorder) == 0, "the recorder did not end cleanly")


def held_keys(j):
    """A key held on what asks the exit question asks it once and never answers it: Escape held
    on the main window, Return held on the exit button (1, 1.5 and 3 s, the last under load).
    The question stays open, in front with the keyboard, and the recorder records on; a key
    struck again answers it (Escape: No, the main window has the keyboard back; Return: Yes, the
    recorder ends). Escape held in the browse window closes it and asks nothing in the main
    window under it."""
    real_boxes = {"VG_MESSAGE_LOG": "", "VIRERED_MESSAGE_LOG": ""}
    devsim, recorder = start_recorder(j, env=real_boxes)
    exit_box = "message%d" % STR_CONFIRM_EXIT
    into_browse_window(j)
    j.in_front_with_keyboard(BROWSE)
    seen = j.hold_key("Escape", 1.5, watch=exit_box)
    j.window_gone(BROWSE)
    asked = seen or any(w["id"] == exit_box for w in j.screen()["windows"])
    check(not asked, "Escape held in the browse window asked the exit question of the main window under it")
    j.in_front_with_keyboard(MAIN)
    # A click on the exit button gives it the keyboard (and asks); No gives the keyboard back.
    j.answer_box(MAIN, 2, exit_box)

    def held(key, seconds, load=False):
        what = "%s held %.1f s%s" % (key, seconds, " under load" if load else "")
        stored = images_stored(j)
        with j.cpu_load(seconds + 1.0) if load else contextlib.nullcontext():
            seen = j.hold_key(key, seconds, watch=exit_box)
        check(recorder.poll() is None, "%s ended the recorder (status %s)" % (what, recorder.poll()))
        # One question, the same one from the hold on (a slow machine may show it late).
        try:
            shown = {j.window(exit_box)["xid"]}
        except JourneyFailed:
            raise JourneyFailed("%s answered the exit question (%d seen)" % (what, len(seen)))
        j.in_front_with_keyboard(exit_box, MAIN)
        j.shot(key.lower() + "-held")
        shown |= {j.window(exit_box)["xid"]} | set(seen)
        check(len(shown) == 1, "%s showed %d exit questions: answered and asked again" % (what, len(shown)))
        wait_for("recording after " + what, lambda: images_stored(j) > stored, timeout=15, step=0.5)

    held("Escape", 1.5)
    j.key("Escape")
    j.window_gone(exit_box)
    j.in_front_with_keyboard(MAIN)
    for seconds, load in ((1.0, False), (1.5, False), (3.0, True)):
        held("Return", seconds, load)
        if not load:
            j.key("Escape")
            j.window_gone(exit_box)
            j.in_front_with_keyboard(MAIN)
    # Return struck again answers the question: Yes.
    j.key("Return")
    code = recorder.wait(30)
    check(code == 0, "the recorder ended with status %s" % code)
    check("Recorder stopped" in j.daily_log(), "no 'Recorder stopped' in the daily log")


def start_ptz_recorder(j, device=None):
    """A pan/tilt/zoom camera (the four-camera server's first camera with a head) on the first
    tile; the pan/tilt/zoom check box shows the pad."""
    j.lay_out()
    devsim = Devsim(j, ["--fps", "5"])
    keys = {"Com1Driver": "1", "PtzDriver1": "1"}
    keys.update(device or {})
    subprocess.run([os.path.join(j.build, "tools", "vg_demo_config"), j.folder + "/", "127.0.0.1",
                    str(devsim.http), os.path.join(j.folder, "db") + "/", "8"], check=True, stdout=subprocess.DEVNULL)
    j.edit_ini({SECTION: keys})
    recorder = j.run("Virered")
    j.control(MAIN, TILE, timeout=30)
    # The camera answers (its tile shows pictures) before the pad is used.
    wait_for("the first recorded images", lambda: images_stored(j) > 0, timeout=30, step=0.5)
    j.click(MAIN, 1005)
    j.control(MAIN, 1008)
    return devsim, recorder


def ptz_requests(devsim):
    return [r.split("?", 1)[1] for r in devsim.requests() if r.startswith("GET /kivo-cgi/com/ptz.cgi?")]


# The move each arrow of the pad stands for, as the device is asked for it.
ARROW_MOVE = {"\u2191": "move=up", "\u2193": "move=down", "\u2190": "move=left", "\u2192": "move=right",
              "\u2196": "move=upleft", "\u2197": "move=upright", "\u2199": "move=downleft",
              "\u2198": "move=downright", "\u2302": "move=home"}
PAD = (1013, 1014, 1015, 1010, 1011, 1004, 1006, 1008, 1009)


# The arrow that belongs at each place of the 3 x 3 pad, (row, column) from the top left.
PLACE_ARROW = {(0, 0): "\u2196", (0, 1): "\u2191", (0, 2): "\u2197", (1, 0): "\u2190", (1, 1): "\u2302",
               (1, 2): "\u2192", (2, 0): "\u2199", (2, 1): "\u2193", (2, 2): "\u2198"}


def pad_places(j):
    """Each pad button's (row, column) as drawn on the screen."""
    where = {b: j.control(MAIN, b) for b in PAD}
    rows = sorted({c["y"] for c in where.values()})
    cols = sorted({c["x"] for c in where.values()})
    check(len(rows) == 3 and len(cols) == 3, "the pad is not three rows of three: %s" % where)
    return {b: (rows.index(c["y"]), cols.index(c["x"])) for b, c in where.items()}


def pad(j):
    """Every button of the pan/tilt/zoom pad moves the camera the way its arrow points, and each
    arrow sits where it points: up moves on the top row, left moves in the left column. A key
    held on a pad button or the zoom slider is one command, under load too."""
    devsim, recorder = start_ptz_recorder(j)
    j.shot("pad")
    for button, place in pad_places(j).items():
        arrow = j.control(MAIN, button)["text"]
        check(arrow == PLACE_ARROW[place], "button %d, drawn at row %d column %d, shows %r" % ((button,) + place + (arrow,)))
    seen = set()
    for button in PAD:
        arrow = j.control(MAIN, button)["text"]
        check(arrow in ARROW_MOVE, "button %d shows %r, no arrow" % (button, arrow))
        seen.add(arrow)
        devsim.get("/devsim/clearlog")
        time.sleep(1.1)   # the camera takes one move a second
        j.click(MAIN, button)
        query = wait_for("the move of button %d" % button, lambda: ptz_requests(devsim), timeout=10)[0]
        check(query == "camera=1&" + ARROW_MOVE[arrow],
              "button %d shows %s and sent %s" % (button, arrow, query))
    check(len(seen) == len(PAD), "two buttons show the same arrow")

    def hold(key):
        j.hold_key(key, 1.2, after=0)

    # Space held on the focused pad button (the X server repeats it) is one move, as the mouse
    # held on it is, sent when the key comes up; under load too, where the repeats come late and
    # unmarked.
    button = 1010
    devsim.get("/devsim/clearlog")
    time.sleep(1.1)   # the camera takes one move a second
    j.click(MAIN, button)   # the keyboard goes to the button
    wait_for("the move of button %d" % button, lambda: ptz_requests(devsim), timeout=10)
    for n in range(5):
        devsim.get("/devsim/clearlog")
        time.sleep(1.1)
        with j.cpu_load(2.0):
            j.xdotool("keydown", "space")
            time.sleep(1.2)
            early = ptz_requests(devsim)
            j.xdotool("keyup", "space")
        check(not early, "Space held on button %d moved the camera while it was down: %s" % (button, early))
        wait_for("the move of Space held on button %d (%d)" % (button, n + 1), lambda: ptz_requests(devsim),
                 timeout=10)
        time.sleep(2.0)   # anything more the hold would send
        sent = ptz_requests(devsim)
        check(sent == ["camera=1&" + ARROW_MOVE[j.control(MAIN, button)["text"]]],
              "Space held on button %d under load (%d) sent %s" % (button, n + 1, sent))
    j.shot("pad-space-held")

    # The zoom slider: every way of moving it sends the zoom it then shows, once.
    slider = j.control(MAIN, ZOOM_SLIDER)
    check(slider["enabled"], "the zoom slider is disabled for a camera with a zoom")
    for how, act in (("click on the groove", lambda: j.click(MAIN, ZOOM_SLIDER, dx=slider["w"] - 6)),
                     ("Home", lambda: j.key("Home")), ("arrow key", lambda: j.key("Right")),
                     ("PageUp", lambda: j.key("Prior")), ("End", lambda: j.key("End")),
                     ("PageDown", lambda: j.key("Next"))):
        devsim.get("/devsim/clearlog")
        time.sleep(1.1)   # the camera takes one move a second
        before = j.control(MAIN, ZOOM_SLIDER)["text"]
        act()
        wait_for("the slider to move by " + how, lambda: j.control(MAIN, ZOOM_SLIDER)["text"] != before, timeout=5)
        sent = wait_for("the zoom sent by " + how, lambda: [q for q in ptz_requests(devsim) if "zoom=" in q], timeout=10)
        time.sleep(0.5)
        check(len(ptz_requests(devsim)) == 1, "%s sent %s" % (how, ptz_requests(devsim)))
        shown = int(j.control(MAIN, ZOOM_SLIDER)["text"])
        if how in ("Home", "End"):
            check(shown == (0 if how == "Home" else 999), "%s left the slider at %d" % (how, shown))
            check(("zoom=0" in sent[0]) == (how == "Home"), "%s sent %s" % (how, sent[0]))
    j.shot("zoomed")

    # A held key (the X server repeats it) and a turn of the wheel are one interaction each: the
    # zoom goes once, when the key comes up or the wheel rests, and not at all when the slider
    # cannot move (at the maximum).
    def zooms_sent(how, act, moves):
        devsim.get("/devsim/clearlog")
        time.sleep(1.1)   # the camera takes one move a second
        before = int(j.control(MAIN, ZOOM_SLIDER)["text"])
        act()
        if moves:
            wait_for("the zoom sent by " + how, lambda: ptz_requests(devsim), timeout=10)
        time.sleep(2.0)   # anything more the interaction would send
        after = int(j.control(MAIN, ZOOM_SLIDER)["text"])
        check((after != before) == moves, "%s moved the slider from %d to %d" % (how, before, after))
        check(len(ptz_requests(devsim)) == (1 if moves else 0), "%s sent %s" % (how, ptz_requests(devsim)))
        return before, after

    def wheel(button):
        j.xdotool("mousemove", slider["x"] + slider["w"] // 2, slider["y"] + slider["h"] // 2)
        j.xdotool("click", "--repeat", 3, "--delay", 80, button)

    before, after = zooms_sent("a held Left", lambda: hold("Left"), True)
    check(before - after > 3, "a held Left moved the slider only from %d to %d: no key repeats" % (before, after))
    # On a loaded machine the first repeat can come later than the wait a key with no press ends
    # after: a hold is still one interaction, whose release sends the zoom.

    def loaded_hold(key):
        with j.cpu_load(2.0):
            hold(key)
    for n in range(6):
        zooms_sent("a held key under load (%d)" % (n + 1), lambda: loaded_hold(("Right", "Left")[n % 2]), True)
    zooms_sent("End", lambda: j.key("End"), True)
    zooms_sent("a held Right at the maximum", lambda: hold("Right"), False)
    zooms_sent("three wheel notches up at the maximum", lambda: wheel(4), False)
    zooms_sent("three wheel notches down", lambda: wheel(5), True)
    j.shot("zoom-held")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


def presets(j):
    """Preset page B, chosen with its radio button and with key b: the preset buttons show page
    B's names, and the first one moves the camera to page B's first preset."""
    keys = {"Positions1": "10"}
    for i in range(1, 11):
        keys.update({"PreName1_%d" % i: "Spot%d" % i, "PrePan1_%d" % i: str(i * 10), "PreTilt1_%d" % i: str(i),
                     "PreZoom1_%d" % i: str(i * 50)})
    devsim, recorder = start_ptz_recorder(j, keys)
    wait_for("page A's names", lambda: j.control(MAIN, 1025)["text"] == "1. Spot1", timeout=10)
    for how in ("radio", "key"):
        if how == "radio":
            j.click(MAIN, 1043)
        else:
            j.click(MAIN, 1042)   # back to page A first
            wait_for("page A", lambda: j.control(MAIN, 1025)["text"] == "1. Spot1", timeout=5)
            j.click(MAIN, TILE)   # the keyboard belongs to the main window
            j.key("b")
        wait_for("page B's names by " + how, lambda: [j.control(MAIN, 1025 + k)["text"] for k in range(5)] ==
                 ["%d. Spot%d" % (k + 1, k + 6) for k in range(5)], timeout=5)
        check(j.control(MAIN, 1043)["checked"], "radio 1043 is not checked after " + how)
        j.shot("page-b-" + how)
    devsim.get("/devsim/clearlog")
    j.click(MAIN, 1025)
    query = wait_for("the preset move", lambda: ptz_requests(devsim), timeout=10)[0]
    check("pan=60&tilt=6&" in query, "the first preset of page B sent " + query)
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


def splash(j):
    """The first start with a video server whose pan/tilt port is to be set: the recorder programs
    the device and waits for its restart (about ten seconds) before the main window opens. The
    splash is on the screen, drawn, all that time: the operator sees the recorder start."""
    j.lay_out()
    devsim = Devsim(j, ["--fps", "5"])
    subprocess.run([os.path.join(j.build, "tools", "vg_demo_config"), j.folder + "/", "127.0.0.1",
                    str(devsim.http), os.path.join(j.folder, "db") + "/", "8"], check=True, stdout=subprocess.DEVNULL)
    j.edit_ini({SECTION: {"Com1Driver": "1", "PtzDriver1": "1"}})
    recorder = j.run("Virered")
    # The splash's picture, inside its frame, in the middle of the screen.
    inside = (SCREEN_W // 2 - 190, SCREEN_H // 2 - 130, 380, 260)
    main_open = lambda: any(w["id"] == str(MAIN) for w in j.screen()["windows"])

    def drawn():
        check(not main_open(), "the main window opened before the splash was seen")
        path = os.path.join(j.dir, "splash-poll.png")
        ImageGrab.grab(xdisplay=j.display).save(path)
        return splash_share(j, path, inside) > 0.6
    wait_for("the splash drawn on the screen", drawn, timeout=8, step=0.2)
    j.shot("splash")
    j.control(MAIN, TILE, timeout=40)
    check(json.loads(devsim.get("/devsim/state"))["reboots"] == 1, "the device was not programmed and restarted at start")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")



JOURNEYS = {"splash": splash, "browse": browse, "boxes": boxes, "export_failure": export_failure, "export_elsewhere": export_elsewhere, "archive_too_long": archive_too_long, "repair_refused": repair_refused, "archive_incomplete": archive_incomplete, "start_password": start_password, "locked": locked, "stalled": stalled, "pad": pad, "presets": presets, "held_keys": held_keys}

if __name__ == "__main__":
    sys.exit(main(JOURNEYS))
