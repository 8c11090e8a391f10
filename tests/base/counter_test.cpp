#include <gtest/gtest.h>

#include <thread>

#include "base/counter.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

// The counters of the ray path count at fixed slots of each thread's counts: what a thread
// counts joins the owner's total when the thread finishes, and a fresh record assigned over the
// scene's (a reset) takes nothing of the counts from before.
TEST(Counters, FixedSlotsJoinFromThreadsAndReset) {
    zefra_test::fresh_state();
    scene.objects_tested++;
    count_pinned<PIN_SPHERE_TESTS>(3);
    EXPECT_EQ(scene.objects_tested, 1);
    EXPECT_EQ(sphere_methods.tests, 3);
    std::thread([] {
        scene.objects_tested++;
        sphere_methods.tests++;
        merge_thread_counts();
    }).join();
    EXPECT_EQ(scene.objects_tested, 2);
    EXPECT_EQ(sphere_methods.tests, 4);
    zefra_test::fresh_state();
    EXPECT_EQ(scene.objects_tested, 0);
    EXPECT_EQ(sphere_methods.tests, 0);
    scene.objects_tested++;
    EXPECT_EQ(scene.objects_tested, 1);
}
