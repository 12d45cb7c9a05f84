#pragma once

// A missing header written from the repository root still names its layer.
#include "appserver/not_written.h"
