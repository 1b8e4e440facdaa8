// Synchronisation objects.
#pragma once

#include "mfc/sync.h"
