#include "job/DownloadJob.h"
#include "job/ProgressSurface.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

namespace pg {
TEST(Event, StartsAsConstructed) {
    CEvent a, b(true);
    EXPECT_FALSE(a.Test());
    EXPECT_TRUE(b.Test());
}
} // namespace pg
