#pragma once
// The whole tree builds with hidden symbol visibility; only functions marked here are exported
// from a shared library (driver families, the playback library, language libraries).
#define VG_EXPORT extern "C" __attribute__((visibility("default")))
