#pragma once
// The message boxes live in common/ui (one helper for every deliverable).
#include "common/ui/MessageBoxes.h"
