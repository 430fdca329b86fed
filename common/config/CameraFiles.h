#pragma once
// The per-camera files beside the main settings file: "Regions.ini" (each camera's motion grid
// stored as rectangles) and the five schedule files (each camera's weekly ranges of five-minute
// slots). Every section is named "%s_%d" of the device identifier and the camera number from 1.
#include <string>
#include <vector>

#include "common/config/ConfigText.h"
#include "common/config/DeviceRecord.h"

namespace vg::config {

constexpr const char* kRegionsFile = "Regions.ini";
constexpr int kMaxRegions = kGridSize * kGridSize;
constexpr int kMaxScheduleRanges = kWeekSlots;

struct Region {
    int x1, y1, x2, y2;  // cells x1 <= x < x2, y1 <= y < y2
    bool operator==(const Region&) const = default;
};

// The grid as rectangles, in the writer's order (scan rows from the top, grow a rectangle while
// the next row's first run is the same, close it, switch its cells off and scan again).
std::vector<Region> DecomposeGrid(const MotionGrid& grid);

bool FormatRegionsFile(const CDeviceMap& devices, std::string& text, std::string* error);
bool SaveRegionsFile(const std::string& path, const CDeviceMap& devices, std::string* error);
// Sets grid cells from the file; a camera without a section gets every cell on.
LoadReport LoadRegionsFile(const std::string& path, CDeviceMap& devices);
void ReadRegionsFile(const IniIndex& file, CDeviceMap& devices, LoadReport& report);

// The five schedule files in writing order, with the list each holds.
struct ScheduleFileKind {
    const char* fileName;
    ScheduleKind kind;
};
const std::vector<ScheduleFileKind>& ScheduleFiles();  // Record, Event, Email, Sms, Sound

// A new record that takes the place of a configured device of its identifier (the setup wizard,
// after asking) keeps that device's week schedules for the cameras it has: they belong to the
// identifier's cameras, and a camera without them would stop recording. From a record, or from
// the sections a device without its driver kept as read.
void KeepSchedulesOf(const CDeviceMap& devices, std::unique_ptr<CDeviceRecord>& fresh);

bool FormatScheduleFile(const CDeviceMap& devices, ScheduleKind kind, std::string& text, std::string* error);
// Writes the five files into programFolder; a file that cannot be written is skipped and the
// others are still written. False when any failed, with the reasons in *error.
bool SaveScheduleFiles(const std::string& programFolder, const CDeviceMap& devices, std::string* error);
// Appends the ranges of the five files to the cameras' lists.
LoadReport LoadScheduleFiles(const std::string& programFolder, CDeviceMap& devices);
void ReadScheduleFile(const IniIndex& file, ScheduleKind kind, CDeviceMap& devices, LoadReport& report);

}  // namespace vg::config
