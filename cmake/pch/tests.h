// The precompiled headers of test programs: the common ones and GoogleTest with GoogleMock, which
// alone cost a test source seconds to parse.
#pragma once

#include "common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
