#pragma once

// Written from the repository root, as appserver/ headers are included.
#include "appserver/top.h"
