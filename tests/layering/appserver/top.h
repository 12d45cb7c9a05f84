#pragma once

// A folder beside src/, above core in the test's order.
#include "client/client.h"
#include "core/top.h"
