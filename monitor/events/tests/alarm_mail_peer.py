# A mail program sending alarm mails: python's email package writes each subject as mail programs
# do (encoded words of B and Q in UTF-8, in national charsets and in UTF-16, header lines folded
# at 78 letters) and smtplib delivers the mails of one subject one after the other in one session,
# as a device with several alarms to tell does.
#
# usage: alarm_mail_peer.py PORT NAMES_FILE    (NAMES_FILE: UTF-8, one subject a line)
import smtplib
import sys
from email.charset import BASE64, QP, Charset
from email.header import Header
from email.message import EmailMessage
from email.mime.text import MIMEText


def modern(name):
    # The current API: B or Q, whichever is shorter, folded by the default policy.
    message = EmailMessage()
    message['From'] = 'camera@device'
    message['Subject'] = name
    message.set_content('Alarm.')
    return message


def classic(subject):
    message = MIMEText('Alarm.')
    message['From'] = 'camera@device'
    message['Subject'] = subject
    return message.as_string(maxheaderlen=78)


def forced(name, encoding):
    charset = Charset('utf-8')
    charset.header_encoding = encoding
    return classic(Header(name, charset))


def national(name):
    # The first charset of these that holds the name, each with python's own choice of B or Q.
    for charset in ('iso-8859-1', 'windows-1252', 'iso-8859-7', 'iso-2022-jp', 'gb18030'):
        try:
            name.encode(charset)
        except UnicodeEncodeError:
            continue
        return classic(Header(name, charset))
    raise ValueError('no national charset holds ' + name)


# UTF-16 starts every encoded word with its own byte-order mark.
WAYS = [modern, lambda n: forced(n, BASE64), lambda n: forced(n, QP), national, lambda n: classic(Header(n, 'utf-16'))]

port = int(sys.argv[1])
with open(sys.argv[2], encoding='utf-8') as f:
    names = f.read().split('\n')
for name in names:
    with smtplib.SMTP('127.0.0.1', port, timeout=10) as client:
        for way in WAYS:
            mail = way(name)
            if isinstance(mail, EmailMessage):
                client.send_message(mail, 'camera@device', ['recorder@host'])
            else:
                client.sendmail('camera@device', ['recorder@host'], mail)
print(len(names) * len(WAYS))
