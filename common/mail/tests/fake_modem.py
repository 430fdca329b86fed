#!/usr/bin/python3
"""A scripted GSM modem on one end of a socat pty pair.

Usage: fake_modem.py TTY LOGFILE PINSTATE CREGSEQ [SUBMITMS [ECHO]]
PINSTATE: READY, PIN or PUK (the SIM's state until a PIN or PUK is entered).
CREGSEQ: comma-separated registration states answered in turn, e.g. 2,2,1 (the last repeats).
SUBMITMS: how long a message takes to reach the network after its Ctrl-Z (0 at first); what the
host sends meanwhile is lost, as on a modem busy with it, and logged as "LOST <hex>". A message
longer than one SMS (140 octets in UCS2, 160 characters otherwise) is refused with +CMS ERROR 304
and shown on the phone as "REFUSED".
ECHO: "echo" (at first) echoes command lines and message texts; "lines" only the command lines, as
modems that do not echo a message text; "none" nothing, as a modem set not to echo (ATE0); "urc"
as "echo", with lines a modem sends on its own around each echoed command line ("RING" before it,
"+CREG: 1" after it).
Echoes each command line (the command and its CR) unless told not to, answers like a modem,
records every line it received in LOGFILE (the message text of AT+CMGS with its Ctrl-Z as hex). Keeps the character
set (AT+CSCS, "IRA" at first) and the SMS parameters (AT+CSMP) as a modem does, and logs what the
phone would show of each message in LOGFILE.phone ("TO " and the number, "SHOWN " and the text,
as UTF-8): in "UCS2" the number and the
text are hex of UTF-16, in any other set every byte is one character of the set (read as latin-1,
which shows UTF-8 bytes the way such a phone does).
"""
import os
import select
import sys
import termios
import time
import tty

tty_path, log_path, pin_state, creg = sys.argv[1:5]
creg = [int(x) for x in creg.split(",")]
submit_ms = int(sys.argv[5]) if len(sys.argv) > 5 else 0
echo_mode = sys.argv[6] if len(sys.argv) > 6 else "echo"
fd = os.open(tty_path, os.O_RDWR | os.O_NOCTTY)
# TCSANOW: the default TCSAFLUSH would drop a command the host wrote before we got here.
tty.setraw(fd, termios.TCSANOW)
# The log's existence tells the test that the modem is listening.
log = open(log_path, "a", buffering=1)
phone = open(log_path + ".phone", "a", buffering=1)
buf = b""
in_message = False
charset = "IRA"
smsp = "17,167,0,0"


def shown(data):
    if charset == "UCS2":
        try:
            return bytes.fromhex(data.decode("ascii")).decode("utf-16-be")
        except ValueError:
            return "<not UCS2: " + data.hex() + ">"
    return data.decode("latin-1")


def send(data):
    os.write(fd, data)


while True:
    chunk = os.read(fd, 256)
    if not chunk:
        break
    buf += chunk
    while True:
        if in_message:
            end = buf.find(b"\x1a")
            if end < 0:
                break
            text, buf = buf[: end + 1], buf[end + 1:]
            log.write("TEXT " + text.hex() + "\n")
            if echo_mode in ("echo", "urc"):
                send(text)
            body = text[:-1]
            if (len(body) // 2 if charset == "UCS2" else len(body)) > (140 if charset == "UCS2" else 160):
                phone.write("REFUSED\n")
                send(b"\r\n+CMS ERROR: 304\r\n")
                in_message = False
                continue
            until = time.monotonic() + submit_ms / 1000.0
            while time.monotonic() < until:
                if select.select([fd], [], [], max(0.0, until - time.monotonic()))[0]:
                    lost = os.read(fd, 256)
                    log.write("LOST " + lost.hex() + "\n")
            if submit_ms and buf:
                log.write("LOST " + buf.hex() + "\n")
                buf = b""
            phone.write("SHOWN " + shown(body) + "\n")
            send(b"\r\n+CMGS: 1\r\n\r\nOK\r\n")
            in_message = False
            continue
        end = buf.find(b"\r\n")
        if end < 0:
            break
        line, buf = buf[:end].decode("latin-1"), buf[end + 2:]
        log.write(line + "\n")
        if echo_mode == "urc":
            send(b"\r\nRING\r\n")
        if echo_mode != "none":
            send(line.encode("latin-1") + b"\r")
        if echo_mode == "urc":
            send(b"\r\n+CREG: 1\r\n")
        if line == "AT+CPIN?":
            send(b"\r\n+CPIN: " + (b"READY" if pin_state == "READY" else b"SIM " + pin_state.encode()) + b"\r\n\r\nOK\r\n")
        elif line.startswith("AT+CPIN="):
            pin_state = "READY"
            send(b"\r\nOK\r\n")
        elif line == "AT+CREG?":
            state = creg.pop(0) if len(creg) > 1 else creg[0]
            send(b"\r\n+CREG: 0,%d\r\n\r\nOK\r\n" % state)
        elif line == "AT+CSCS?":
            send(b'\r\n+CSCS: "' + charset.encode() + b'"\r\n\r\nOK\r\n')
        elif line.startswith('AT+CSCS="') and line.endswith('"'):
            charset = line[9:-1]
            send(b"\r\nOK\r\n")
        elif line == "AT+CSMP?":
            send(b"\r\n+CSMP: " + smsp.encode() + b"\r\n\r\nOK\r\n")
        elif line.startswith("AT+CSMP="):
            smsp = line[8:]
            send(b"\r\nOK\r\n")
        elif line.startswith("AT+CMGS="):
            in_message = True
            phone.write("TO " + shown(line[9:-1].encode("latin-1")) + "\n")
            send(b"\r\n> ")
        elif line == "ATBAD":
            send(b"\r\nERROR\r\n")
        else:
            send(b"\r\nOK\r\n")
