#!/usr/bin/python3
"""Steward used as an administrator uses it: real mouse and keyboard events on its own virtual
display, outcomes judged from outside (tools/journeys/journey.py).

    journeys.py <journey> <build folder>
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "journeys"))
from journey import JourneyFailed, Devsim, main, wait_for  # noqa: E402

STEWARD = 102       # the main window
WIZARD = "AddWiz"   # the device wizard
PORTS = 175
LAYOUT = 135
SCHEDULES = 248
SCHEDULE_MENU = 265
CAMERA = 137        # camera properties
TIME_RANGE = 168    # "Time range..."
SECTION = "00408C123456"  # the simulator's hardware address


def check(condition, what):
    if not condition:
        raise JourneyFailed(what)


def ini_value(j, section, key):
    text = open(os.path.join(j.folder, "Vigilor2.ini"), errors="replace").read()
    block = text.split("[%s]" % section, 1)[-1].split("\n[", 1)[0]
    m = re.search(r"^%s\s*=\s*\"?([^\"\r\n]*)" % re.escape(key), block, re.M)
    return m.group(1).strip() if m else None


def images_stored(j, folder, section=SECTION):
    r = subprocess.run([os.path.join(j.build, "tools", "vg_demo_config"), "--read", folder, section, "1"],
                       capture_output=True, text=True)
    words = r.stdout.split(": ", 1)[-1].split()
    return int(words[0]) if words and words[0].isdigit() else 0


def close(j, window, button, back_to):
    """Closes a dialog with one of its buttons; the window it came from is in front again with
    the keyboard."""
    j.click(window, button)
    j.window_gone(window)
    j.in_front_with_keyboard(back_to)


def schedules_closed(j, steward, label):
    """The week as the schedule dialog draws it, then the dialog and Steward closed: Steward
    writes its files."""
    time.sleep(0.5)
    j.shot(label)
    close(j, SCHEDULES, 1, STEWARD)
    j.click(STEWARD, 2)
    check(steward.wait(20) == 0, "Steward did not end cleanly")


def records_all_week(j, section):
    schedule = open(os.path.join(j.folder, "Record.sch"), errors="replace").read()
    check(re.search(r'\[%s_1\]\s*NoEntries\s*=\s*1\s*Schedule0\s*=\s*"?0 - 2016"?\s' % section, schedule),
          "the camera does not record all week:\n" + schedule)


def first_camera(j):
    """The wizard adds a simulated device, the layout gives it a tile, its record schedule is set,
    Steward closes; the recorder started afterwards records the camera. Whenever a dialog closes,
    the window it was opened from is in front with the keyboard."""
    j.lay_out()
    devsim = Devsim(j, ["--channels", "1", "--model", "5811", "--fps", "10"])
    steward = j.run("Steward")

    # The wizard: address with its own port, password, name.
    j.click(STEWARD, 1003)
    j.type_into(WIZARD, 1036, "127.0.0.1")
    j.click(WIZARD, 1114)
    j.click(PORTS, 1117)
    j.type_into(PORTS, 1115, str(devsim.http))
    j.shot("ports")
    close(j, PORTS, 1, WIZARD)
    j.click(WIZARD, "next")
    j.type_into(WIZARD, 1018, "pass")
    j.shot("password")
    j.click(WIZARD, "next")
    j.type_into(WIZARD, 1111, "Gate")
    j.shot("name")
    close(j, WIZARD, "finish", STEWARD)

    # The recorder's layout: the one cell shows the camera.
    j.click(STEWARD, 1000)
    j.click(LAYOUT, 1017)
    j.click(LAYOUT, 1023)
    time.sleep(0.5)
    j.key("Down", "Return")
    wait_for("the camera in the cell", lambda: "Gate" in j.control(LAYOUT, 1023)["text"], timeout=5)
    j.shot("layout")
    close(j, LAYOUT, 1, STEWARD)

    # The record schedule: drag across the whole week of the time line, answer "Recording".
    j.click(STEWARD, 1001)
    wait_for("the camera in the schedules", lambda: "Gate" in j.control(SCHEDULES, 1066)["text"], timeout=10)
    # From the first pixel inside the track's frame to the last one: the whole week, its first
    # and last five minutes included.
    line = j.settled(SCHEDULES, 1299)
    first, last, y = line["x"] + 1, line["x"] + line["w"] - 2, line["y"] + 55
    j.move_to(SCHEDULES, 1299, dx=1, dy=55)
    j.xdotool("mousedown", 1)
    for step in range(1, 11):
        j.xdotool("mousemove", first + (last - first) * step // 10, y)
        time.sleep(0.05)
    j.xdotool("mouseup", 1)
    close(j, SCHEDULE_MENU, 1020, SCHEDULES)
    schedules_closed(j, steward, "schedule")
    check(ini_value(j, SECTION, "IPAddress") is not None, "the device is not in Vigilor2.ini")
    records_all_week(j, SECTION)

    # The recorder started afterwards records the camera.
    devsim.get("/devsim/clearlog")
    recorder = j.run("Virered")
    j.control(102, 1234, timeout=30)
    folder = ini_value(j, SECTION, "DatabasePath1") or (j.folder + "/")
    wait_for("recorded images", lambda: images_stored(j, folder) > 3, timeout=30, step=0.5)
    check(any("video.cgi" in r for r in devsim.requests()), "the recorder did not ask the camera for pictures")
    j.shot("recording")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


PTZ = 180           # the pan/tilt/zoom dialog
PTZ_SECTION = "00408C5D1A01"   # the four-camera video server with a pan/tilt head on its first camera
STR_STORE_PRESET = 235


def choose(j, window, combo, *keys):
    """Opens a combo box's list with the mouse and picks an entry with the keyboard."""
    j.click(window, combo)
    time.sleep(0.5)
    j.key(*keys, "Return")


def root_and_week(j):
    """A camera whose database root is relative ("db/", the recorder's working folder is the
    program folder) in Steward started from another folder: OK in its camera properties without
    a change keeps the root as it was; "Time range..." from Sunday 0:00 to Saturday 23:59 records
    the whole week. The recorder started afterwards records into the database it had."""
    j.lay_out()
    devsim = Devsim(j, ["--channels", "1", "--model", "5811", "--fps", "10"])
    section = "00408C5D1A01"  # the camera vg_demo_config writes
    j.configure_camera(devsim, device={"DatabasePath1": "db/"})
    for name in ("Record.sch", "Event.sch"):
        open(os.path.join(j.folder, name), "w").write("")  # no schedule yet
    elsewhere = os.path.join(j.dir, "elsewhere")
    os.makedirs(elsewhere)
    steward = j.spawn([os.path.join(j.folder, "Steward")], "program", env=j.environment(), cwd=elsewhere)

    # The camera in the device tree (below its device), then its properties: OK as they are.
    j.click(STEWARD, 1019, dy=4)
    j.key("Home", "Down")
    j.click(STEWARD, 1004)
    j.window(CAMERA, timeout=20)
    j.in_front_with_keyboard(CAMERA)
    wait_for("the root as read", lambda: j.control(CAMERA, 1325)["text"] == "db/", timeout=10)
    j.shot("camera_properties")
    close(j, CAMERA, 1, STEWARD)

    # The whole week typed: Sunday 0:00 to Saturday 23:59, recording.
    j.click(STEWARD, 1001)
    wait_for("the camera in the schedules", lambda: j.control(SCHEDULES, 1066)["text"] != "", timeout=10)
    j.click(SCHEDULES, 1098)
    j.in_front_with_keyboard(TIME_RANGE)
    choose(j, TIME_RANGE, 1099, "Home")
    j.type_into(TIME_RANGE, 1100, "0:00")
    choose(j, TIME_RANGE, 1101, "End")
    j.type_into(TIME_RANGE, 1014, "23:59")
    wait_for("Sunday to Saturday", lambda: (j.control(TIME_RANGE, 1099)["text"], j.control(TIME_RANGE, 1101)["text"])
             == ("Sunday", "Saturday"), timeout=5)
    j.shot("time_range")
    close(j, TIME_RANGE, 1, SCHEDULES)
    schedules_closed(j, steward, "whole_week")
    settings = open(os.path.join(j.folder, "Vigilor2.ini"), errors="replace").read()
    check(ini_value(j, section, "DatabasePath1") == "db/", "the root was not written back as read:\n" + settings)
    records_all_week(j, section)

    # The recorder, in the program folder, records into the database the root names there.
    recorder = j.run("Virered")
    j.control(102, 1234, timeout=30)
    wait_for("recorded images", lambda: images_stored(j, os.path.join(j.folder, "db") + "/", section) > 3,
             timeout=30, step=0.5)
    check(not os.path.exists(os.path.join(elsewhere, "db")), "a database was made in Steward's working folder")
    j.shot("recording")
    check(j.end(recorder) == 0, "the recorder did not end cleanly")


def ptz_held_keys(j):
    """A key held on what asks a question or closes a dialog acts once: Return held on Store in
    the pan/tilt/zoom dialog asks once and leaves the question open, Escape held there closes
    that dialog alone (the camera properties under it stay open). Each box and dialog that
    closes gives the keyboard back to the window it was opened from."""
    j.lay_out()
    devsim = Devsim(j, ["--fps", "5"])
    subprocess.run([os.path.join(j.build, "tools", "vg_demo_config"), j.folder + "/", "127.0.0.1",
                    str(devsim.http), os.path.join(j.folder, "db") + "/", "8"], check=True, stdout=subprocess.DEVNULL)
    keys = {"Com1Driver": "1", "PtzDriver1": "1", "Positions1": "1", "PreName1_1": "Gate", "PrePan1_1": "10",
            "PreTilt1_1": "20", "PreZoom1_1": "30"}
    j.edit_ini({PTZ_SECTION: keys})
    steward = j.run("Steward", {"VG_MESSAGE_LOG": ""})
    # The first camera of the device (the tree shows every device with its cameras opened).
    j.click(STEWARD, 1019, dx=40, dy=10)
    j.key("Down")
    j.click(STEWARD, 1004)
    j.click(CAMERA, 1282)
    # The small window that says the dialog waits for the device's first answers (shown with the
    # dialog) goes first.
    j.control(PTZ, 1129)
    j.window_gone(183, timeout=30)
    # The first preset, then Store by a click: the question; No gives the keyboard back, and
    # the keyboard stays on Store.
    j.click(PTZ, 1129, dx=40, dy=8)
    question = "message%d" % STR_STORE_PRESET
    j.answer_box(PTZ, 1144, question)

    seen = j.hold_key("Return", 1.5, watch=question)
    # One question, the same one from the hold on (a slow machine may show it late).
    shown = {j.window(question)["xid"]}
    j.in_front_with_keyboard(question, PTZ)
    j.shot("return-held")
    shown |= {j.window(question)["xid"]} | set(seen)
    check(len(shown) == 1, "Return held on Store showed %d questions: answered and asked again" % len(shown))
    j.key("Escape")
    j.window_gone(question)
    j.in_front_with_keyboard(PTZ)

    # Escape held in the pan/tilt/zoom dialog closes it; the camera properties stay.
    seen = j.hold_key("Escape", 1.5, watch=CAMERA)
    j.window_gone(PTZ)
    closed = "Escape held in the pan/tilt/zoom dialog closed the camera properties under it"
    check(any(w["id"] == str(CAMERA) for w in j.screen()["windows"]), closed)
    j.in_front_with_keyboard(CAMERA)
    j.shot("escape-held")
    check(len(set(seen) | {j.window(CAMERA, timeout=1)["xid"]}) == 1, closed)
    j.key("Escape")
    j.window_gone(CAMERA)
    j.in_front_with_keyboard(STEWARD)
    check(j.end(steward) == 0, "Steward did not end cleanly")


JOURNEYS = {"first_camera": first_camera, "root_and_week": root_and_week, "ptz_held_keys": ptz_held_keys}

if __name__ == "__main__":
    sys.exit(main(JOURNEYS))
