/*
 * Checks the queue of intersections, a linked list kept in order of distance. The caller holds a
 * fixed root record, and an empty entry with a null object and distance 1e20 marks the end.
 * Readers walk from the root and stop at that marker. Records given back by free_queue go to a
 * free list from which new_queue draws again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "objects/object.h"
#include "objects/queue.h"

using namespace zefra;

namespace {

std::vector<double> distances(queue_entry* root) {
    std::vector<double> t;
    // Stopping at the null object rather than at the null link keeps anything behind the marker
    // out of the result.
    for (queue_entry* e = root; e != nullptr && e->object != nullptr; e = e->next) t.push_back(e->t);
    return t;
}

}  // namespace

TEST(Queue, SortedByDistanceWithTheRootInPlace) {
    object o{};
    queue_entry* root = new_queue();
    EXPECT_EQ(root->object, nullptr);
    EXPECT_EQ(root->t, 1e20);
    // The third value is the distance and the fourth the entering flag.
    queue_insert(root, {&o, nullptr, 5, 1, nullptr});
    queue_entry* const same_root = root;
    // The nearer entry has to land in the root record itself, moving 5 to a later one, because the
    // caller's pointer does not change.
    queue_insert(root, {&o, nullptr, 3, 0, nullptr});
    queue_insert(root, {&o, nullptr, 4, 1, nullptr});
    EXPECT_EQ(root, same_root);
    EXPECT_EQ(distances(root), (std::vector<double>{3, 4, 5}));
    // The flag has to travel with its distance: the entry at 3 was inserted with 0, the other two
    // with 1.
    EXPECT_EQ(root->entering, 0);
    // The empty marker follows the entries.
    queue_entry* last = root->next->next->next;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->object, nullptr);
    EXPECT_EQ(last->t, 1e20);
    free_queue(root);
}

TEST(Queue, EqualDistancesKeepInsertionOrderAndFarEntriesStayHidden) {
    object a{}, b{};
    queue_entry* root = new_queue();
    queue_insert(root, {&a, nullptr, 2, 0, nullptr});
    queue_insert(root, {&b, nullptr, 2, 1, nullptr});
    EXPECT_EQ(root->object, &a);
    EXPECT_EQ(root->next->object, &b);
    free_queue(root);

    queue_entry* far = new_queue();
    // 2e20 sorts behind the marker's 1e20, so the root stays empty for a reader.
    queue_insert(far, {&a, nullptr, 2e20, 1, nullptr});
    EXPECT_EQ(far->object, nullptr);
    EXPECT_TRUE(distances(far).empty());
    free_queue(far);
}

TEST(Queue, ReleasedEntriesAreReused) {
    queue_entry* root = new_queue();
    object o{};
    // One insertion pushes the marker into a second record, which gives the free list two to hand
    // back.
    queue_insert(root, {&o, nullptr, 1, 0, nullptr});
    queue_entry* second = root->next;
    free_queue(root);
    // The free list hands back the same records, most recently released first.
    queue_entry* again = new_queue();
    EXPECT_TRUE(again == root || again == second);
    // A reused record must come back as an empty marker, without the old object or link.
    EXPECT_EQ(again->object, nullptr);
    EXPECT_EQ(again->next, nullptr);
    free_queue(again);
}

TEST(QueueDeathTest, NullRootIsAnAssertion) {
    EXPECT_DEATH(queue_insert(nullptr, empty_entry()), "Assertion failed: root != NULL, file .*queue.cpp, line [0-9]+");
}
