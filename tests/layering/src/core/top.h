#pragma once

#include "containers/upward.h"
#include "../platform/base.h"
