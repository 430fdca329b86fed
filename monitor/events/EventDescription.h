#pragma once
// Event types and the keys of event descriptions (the key=value texts of CPropertyList) that the
// registration writes, the event manager adds and the generators read.
#include <string>

#include "common/props/CPropertyList.h"

namespace vg {
class DynamicLibrary;
}

// The device-driver library an event belongs to (the polling generator looks its poll function
// up there); null when there is none.
using EventModule = const vg::DynamicLibrary*;

namespace events {

// Ways in which a device reports an alarm, as the EVENTTYPE value.
constexpr int kTypeFtpUpload = 1;
constexpr int kTypeAlertSocket = 2;
constexpr int kTypeDeviceInput = 4;  // described only; no generator exists for it
constexpr int kTypeEmail = 8;
constexpr int kTypePolling = 16;

inline constexpr const char* kEventType = "EVENTTYPE";
inline constexpr const char* kEventId = "EVENTID";
inline constexpr const char* kEventName = "EVENTNAME";
inline constexpr const char* kEventString = "EVENTSTRING";
inline constexpr const char* kFtpPort = "FTPPORT";
inline constexpr const char* kIpAddress = "IPADDRESS";
inline constexpr const char* kAlertSocketPort = "ALERTSOCKETPORT";
inline constexpr const char* kTrigger = "TRIGGER";
inline constexpr const char* kInput = "INPUT";
inline constexpr const char* kSmtpPort = "SMTPPORT";
inline constexpr const char* kSubject = "SUBJECT";
inline constexpr const char* kFrequency = "FREQUENCY";
inline constexpr const char* kInputPin = "INPUTPIN";
inline constexpr const char* kPassword = "PASSWORD";
inline constexpr const char* kDeviceIp = "DEVICEIP";
inline constexpr const char* kReceiverIp = "RECEIVERIP";
inline constexpr const char* kReceiverPort = "RECEIVERPORT";
inline constexpr const char* kReceiverString = "RECEIVERSTRING";
inline constexpr const char* kSubjectString = "SUBJECTSTRING";
inline constexpr const char* kDevicePassword = "DEVICEPASSWORD";
inline constexpr const char* kDeviceUserName = "DEVICEUSERNAME";

// The text form of a description fit for error texts and logs: the value of every key whose
// name contains "PASSWORD" is replaced by a fixed mask, so no secret (nor its length) leaks.
std::string RedactedText(const CPropertyList& description);
// The same for a description text; a text that does not parse is not shown at all.
std::string RedactedText(const std::string& description);

}  // namespace events
