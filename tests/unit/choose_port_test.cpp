#include "link/choose_port.h"

#include <gtest/gtest.h>

using namespace qdlink;

TEST(DevicePortName, MatchesTheEightLettersExactlyAtTheStart)
{
    EXPECT_TRUE(isDevicePortName("quindrel"));
    EXPECT_TRUE(isDevicePortName("quindrel:out"));
    EXPECT_TRUE(isDevicePortName("quindrel-01:in"));
    EXPECT_FALSE(isDevicePortName("quindre"));
    EXPECT_FALSE(isDevicePortName("Quindrel:out"));
    EXPECT_FALSE(isDevicePortName("QUINDREL"));
    EXPECT_FALSE(isDevicePortName("my quindrel"));
    EXPECT_FALSE(isDevicePortName(""));
}
