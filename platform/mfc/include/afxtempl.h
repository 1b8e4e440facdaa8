// Pointer lists and arrays.
#pragma once

#include "mfc/collections.h"
