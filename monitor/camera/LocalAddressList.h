#pragma once
// The local address list lives in common/base (shared with the administration program).
#include "common/base/LocalAddressList.h"
