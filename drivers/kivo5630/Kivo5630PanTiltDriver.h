#pragma once
// The choice of the camera's external pan/tilt driver per serial port, kept by the camera in
// "/etc/extdev.conf" and changed through its server-manager form (the camera restarts after).
#include <string>

namespace vg::kivo5630 {

// The driver ids of ports 1 and 2 in the file's text ("Driver0 <id>", "Driver1 <id>"; letter case
// of the keys ignored); "" for a port the file does not name.
void ParseExtdevFile(const std::string& text, std::string* port1, std::string* port2);

// The server-manager form that puts the camera on its port (1 or 2; else on none) with its head
// unit id, without the leading "&".
std::string CameraPortForm(int port1Type, int port2Type, int cameraPort, int unit);

// Reads the present drivers by FTP and, when a requested one differs or the camera reports
// another port than the one requested, posts the ports' purpose, the camera's port, both drivers
// and a restart, then waits rebootWaitMs. Nothing is sent when the file cannot be read.
void SetExternalPanTiltDrivers(const char* address, const char* user, const char* password, int port1Type,
                               int port2Type, int cameraPort, int unit, int rebootWaitMs);

}  // namespace vg::kivo5630
