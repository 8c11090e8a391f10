// The tracer's side of the preview window, through a recording window table: what reaches the
// window, what the title says, when the window stops the trace, and the warnings without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cost/cost.h"
#include "world/scene.h"
#include "support/fatal.h"
#include "window/preview.h"

namespace zefra {
namespace {

// What the window was given, and the events it is to report.
struct recording {
    bool refuse = false;
    int width = -1, height = -1;
    std::vector<std::vector<uint8_t>> layers[2];  // each line as last given, by layer
    std::string title;
    int pending = 0;   // events the next call reports
    int waits = 0;     // calls that would have blocked
    bool closed = false;
};
// The captureless lambdas of the table cannot carry state of their own, so they share this one
// record; each test starts it afresh.
recording rec;

const window_operations recorder = {
    [](int w, int h, std::string* why) {
        if (rec.refuse) {
            *why = "refused";
            return false;
        }
        rec.width = w;
        rec.height = h;
        // An empty entry per line lets a test tell a line that was not given from a black one.
        for (auto& l : rec.layers) l.assign(static_cast<std::size_t>(h), {});
        return true;
    },
    [](int layer, int first, const uint8_t* const* rows, int count) {
        for (int i = 0; i < count; i++)
            rec.layers[layer][static_cast<std::size_t>(first + i)].assign(rows[i],
                                                                          rows[i] + 3 * rec.width);
    },
    [](const char* title) { rec.title = title; },
    [](bool wait) {
        if (wait) rec.waits++;
        // A blocking call with nothing pending answers with a key, so that the wait at the end of
        // a picture returns at once instead of hanging the test.
        const int e = rec.pending != 0 ? rec.pending : (wait ? WINDOW_KEY : 0);
        rec.pending = 0;
        return e;
    },
    [] { rec.closed = true; },
};

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        zefra_test::fresh_state();
        rec = recording{};
        window_table = &recorder;
        preview_wanted = true;
        // 1 stands for a run without -x, the case where a key ends things; tests of -x set it to
        // 0.
        scene.exit_enabled = 1;
    }
    void TearDown() override {
        // Closing goes through window_table, so it comes before the table is taken away.
        preview_close();
        preview_wanted = false;
        window_table = nullptr;
        release_cost_picture();
    }
    // Waits past the time between two looks at the window's events.
    static void after_a_while() { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }
};

std::vector<uint8_t> line_of(int width, uint8_t value) {
    return std::vector<uint8_t>(3 * static_cast<std::size_t>(width), value);
}

TEST_F(Preview, LinesReachTheWindowAndTheTitleTellsTheProgress) {
    preview_picture("out/pic.tga", 4, 10);
    ASSERT_TRUE(preview_open());
    EXPECT_EQ(rec.width, 4);
    EXPECT_EQ(rec.height, 10);
    const std::vector<uint8_t> a = line_of(4, 7), b = line_of(4, 9);
    const uint8_t* rows[2] = {a.data(), b.data()};
    preview_lines(0, rows, 2);
    preview_lines(2, rows + 1, 1);
    EXPECT_EQ(rec.layers[LAYER_PICTURE][0], a);
    EXPECT_EQ(rec.layers[LAYER_PICTURE][2], b);
    EXPECT_TRUE(rec.layers[LAYER_PICTURE][3].empty());
    // The file's name without its folder, the percent done and the time left.
    EXPECT_EQ(rec.title.rfind("pic.tga - 20% - ", 0), 0u) << rec.title;
    EXPECT_NE(rec.title.find(" left"), std::string::npos) << rec.title;
    preview_finish();
    EXPECT_EQ(rec.title, "pic.tga - 100% - done");
    EXPECT_EQ(rec.waits, 1);  // for a key, then closed
    EXPECT_TRUE(rec.closed);
    EXPECT_FALSE(preview_open());
}

TEST_F(Preview, WithXTheEndDoesNotWait) {
    scene.exit_enabled = 0;
    preview_picture("pic.tga", 2, 2);
    preview_finish();
    EXPECT_EQ(rec.waits, 0);
    EXPECT_TRUE(rec.closed);
}

TEST_F(Preview, AKeyStopsUnlessXAndClosingAlwaysStops) {
    const struct {
        int event;
        bool exit_enabled;
        bool stops;
    } cases[] = {
        {0, true, false},
        {WINDOW_KEY, true, true},
        {WINDOW_KEY, false, false},
        {WINDOW_CLOSED, true, true},
        {WINDOW_CLOSED, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.event) + (c.exit_enabled ? "" : " -x"));
        rec = recording{};
        scene.exit_enabled = c.exit_enabled;
        preview_picture("pic.tga", 2, 2);
        // The window's events are looked at only now and then, so without the pause the event
        // could be missed by the check. It is put in after the pause because each look clears
        // pending.
        after_a_while();
        rec.pending = c.event;
        EXPECT_EQ(preview_stop_requested(), c.stops);
        // Closing the window also closes it on this side.
        EXPECT_EQ(preview_open(), c.event != WINDOW_CLOSED);
        preview_close();
    }
}

TEST_F(Preview, TheLinesOfAContinuedFileComeFirst) {
    const std::string dir = testing::TempDir();
    const std::string name = dir + "/preview_continued.tga";
    // 18 zero bytes take the place of the Targa header, which the reader has to skip; two lines of
    // 3 pixels at 3 bytes make 36 bytes in all.
    std::string file(18, '\0');
    file += std::string(3 * 3, '\x11') + std::string(3 * 3, '\x22');  // two lines of 3 pixels
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    preview_picture(name.c_str(), 3, 4);
    // Two lines of four are taken from the file, hence the 50% in the title.
    preview_file_lines(name.c_str(), 2);
    std::remove(name.c_str());
    EXPECT_EQ(rec.layers[LAYER_PICTURE][0], line_of(3, 0x11));
    EXPECT_EQ(rec.layers[LAYER_PICTURE][1], line_of(3, 0x22));
    EXPECT_TRUE(rec.layers[LAYER_PICTURE][2].empty());
    EXPECT_EQ(rec.title.rfind("preview_continued.tga - 50% - ", 0), 0u) << rec.title;
}

TEST_F(Preview, TheCostLayerShowsTheLevelsInTheFinalRange) {
    begin_cost_picture(2, 2);
    cost_row(0)[0] = 10;
    cost_row(0)[1] = 100;
    preview_picture("pic.tga", 2, 2);
    const std::vector<uint8_t> a = line_of(2, 0);
    const uint8_t* rows[1] = {a.data()};
    preview_lines(0, rows, 1);
    // Costs 10 and 100 are the ends of the range so far and map to 0 and 255.
    EXPECT_EQ(rec.layers[LAYER_COST][0], (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    // The scale is logarithmic: from 10 to 1000 the cost 100 lies at log(10) / log(100) = 0.5, and
    // 0.5 * 255 = 127.5 becomes 128.
    cost_row(1)[0] = cost_row(1)[1] = 1000;  // a costlier line: 100 is now halfway
    preview_lines(1, rows, 1);
    scene.exit_enabled = 0;
    preview_finish();
    EXPECT_EQ(rec.layers[LAYER_COST][0], (std::vector<uint8_t>{0, 0, 0, 128, 128, 128}));
    EXPECT_EQ(rec.layers[LAYER_COST][1], line_of(2, 255));
}

TEST_F(Preview, WithoutAWindowOneWarning) {
    const struct {
        bool table;
        const char* warning;
    } cases[] = {
        {false, "\nwarning: this build of Zefra has no window: -v is ignored\n"},
        {true, "\nwarning: no window (refused): -v is ignored\n"},
    };
    for (const auto& c : cases) {
        zefra_test::fresh_state();
        rec = recording{};
        // Matters in the second case alone; without a table there is no open call to refuse.
        rec.refuse = true;
        window_table = c.table ? &recorder : nullptr;
        preview_wanted = true;
        // Two calls in one capture: the comparison with a single warning text fails if the second
        // call prints it again.
        const zefra_test::exit_outcome o = zefra_test::run_capturing_exit([] {
            preview_picture("pic.tga", 2, 2);
            preview_picture("pic.tga", 2, 2);  // the next frame warns no more
        });
        EXPECT_EQ(o.out, c.warning);
        EXPECT_FALSE(preview_open());
    }
}

}  // namespace
}  // namespace zefra
