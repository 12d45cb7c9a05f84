#pragma once

#include "core/top.h"
#include "platform/base.h"
#include "../platform/base.h"
#include <vector>
