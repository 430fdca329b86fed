# A device talking to one of the recorder's receivers with python's own clients.
#
# usage: receiver_peer.py sequential PROTOCOL PORT COUNT
#            COUNT alarms, each on a connection of its own, the next connection opened as soon as
#            the last one was closed (after QUIT's reply, or the alert socket's echo). Prints and
#            exits with the number of connections refused.
#        receiver_peer.py subjects PORT SUBJECT...
#            for each subject in turn a mail sent by smtplib, then one written by hand on a plain
#            connection, each connection opened as soon as the last one was closed. Prints and
#            exits with the number of connections refused.
#        receiver_peer.py slow PROTOCOL PORT GAP_MS PIECES
#            one alarm written in PIECES pieces with GAP_MS between them (a slow uplink). Exits 0
#            when the receiver took it (the mail's or the upload's reply, the alert's echo).
#        PROTOCOL: smtp (smtplib), ftp (ftplib, login user/kelp) or alert (a TCP socket, "door").
import ftplib
import io
import smtplib
import socket
import sys
import time

MAIL = b'From: camera@device\r\nSubject: Door\r\n\r\nAlarm at the door.\r\n'


def alert(port, pieces, gap):
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        for piece in pieces:
            s.sendall(piece)
            time.sleep(gap)
        echo = b''
        while True:
            b = s.recv(4096)
            if not b:
                break
            echo += b
        if echo != b''.join(pieces):
            raise ConnectionError('echo %r' % echo)


def split(data, count):
    size = max(1, -(-len(data) // count))
    return [data[i:i + size] for i in range(0, len(data), size)]


class SlowFile(io.RawIOBase):
    # A file whose reads come slowly, as an upload over a slow line does.
    def __init__(self, pieces, gap):
        self.pieces, self.gap = list(pieces), gap

    def read(self, size=-1):
        if not self.pieces:
            return b''
        time.sleep(self.gap)
        return self.pieces.pop(0)


def send_one(protocol, port):
    if protocol == 'smtp':
        client = smtplib.SMTP('127.0.0.1', port, timeout=10)
        client.sendmail('camera@device', ['recorder@host'], MAIL)
        client.quit()
    elif protocol == 'ftp':
        client = ftplib.FTP()
        client.connect('127.0.0.1', port, timeout=10)
        client.login('user', 'kelp')
        client.storbinary('STOR alarm.jpg', io.BytesIO(b'jpeg'))
        client.quit()
    else:
        alert(port, [b'door\n'], 0)


def plain_mail(port, subject):
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        replies = s.makefile('rb')
        if replies.readline()[:3] != b'220':
            raise ConnectionError('refused')
        for line in [b'HELO camera', b'MAIL FROM:<camera@device>', b'RCPT TO:<recorder@host>', b'DATA',
                     b'Subject: ' + subject + b'\r\n\r\nAlarm.\r\n.', b'QUIT']:
            s.sendall(line + b'\r\n')
            replies.readline()


def send_slowly(protocol, port, gap, count):
    if protocol == 'smtp':
        with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
            replies = s.makefile('rb')
            session = b'HELO camera\r\nMAIL FROM:<camera@device>\r\nRCPT TO:<recorder@host>\r\nDATA\r\n'
            for piece in split(session + MAIL + b'.\r\n', count):
                s.sendall(piece)
                time.sleep(gap)
            codes = [replies.readline()[:3] for _ in range(5)]
            if codes != [b'220', b'250', b'250', b'250', b'354'] or replies.readline()[:3] != b'250':
                raise ConnectionError('replies %r' % codes)
    elif protocol == 'ftp':
        client = ftplib.FTP()
        client.connect('127.0.0.1', port, timeout=10)
        client.login('user', 'kelp')
        client.storbinary('STOR alarm.jpg', SlowFile(split(b'j' * 20000, count), gap), blocksize=1 << 20)
        client.quit()
    else:
        alert(port, split(b'door\n', count), gap)


if sys.argv[1] == 'sequential':
    protocol, port, count = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    refused = 0
    for i in range(count):
        try:
            send_one(protocol, port)
        except (smtplib.SMTPConnectError, ftplib.error_temp, ConnectionError, EOFError) as e:
            refused += 1
    print(refused)
    sys.exit(refused)
if sys.argv[1] == 'subjects':
    port, refused = int(sys.argv[2]), 0
    for subject in sys.argv[3:]:
        try:
            client = smtplib.SMTP('127.0.0.1', port, timeout=10)
            client.sendmail('camera@device', ['recorder@host'], b'Subject: ' + subject.encode() + b'\r\n\r\nAlarm.\r\n')
            client.quit()
        except smtplib.SMTPConnectError:
            refused += 1
        try:
            plain_mail(port, subject.encode())
        except ConnectionError:
            refused += 1
    print(refused)
    sys.exit(refused)
send_slowly(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) / 1000.0, int(sys.argv[5]))
