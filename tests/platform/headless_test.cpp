/*
 * Exercises the platform that runs without a display: its client area is a pixel buffer, and its
 * input is scripted by the test. Events and dialog answers are queued first and take effect when
 * they are polled or when a dialog is opened, so the order of pushes and polls matters. Presenting
 * is checked pixel by pixel after a window has set the client size. The PNG writer and reader are
 * checked against each other and with unusable input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "platform/headless/png_writer.h"
#include "raster/text.h"
#include "support/support.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Takes the row length from the current client width, so it stays right after a resize. The point
// must lie inside the client area.
uint32_t pixelAt(const HeadlessPlatform& p, int x, int y) {
    return p.clientImage()[static_cast<size_t>(y) * p.clientWidth() + x];
}

TEST(HeadlessPresent, ClipsAtEveryEdgeAndDropsTheTagByte) {
    HeadlessPlatform p;
    ASSERT_TRUE(p.createWindow("Vexlor", 10, 8));
    // A 4x4 image whose pixels carry their own position and a tag in the top byte.
    std::vector<uint32_t> image(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image[y * 4 + x] = 0xAB000000u | static_cast<uint32_t>(y << 8 | x);
    struct Case {
        int x, y;
    } cases[] = {{-2, -1}, {8, 6}, {3, 2}, {-4, 0}, {10, 0}};
    // Each position gets a fresh window, so pixels left by an earlier case cannot hide an error.
    // The five positions cut the image at the left and top, cut it at the right and bottom, keep
    // it whole, and place it just outside on either side.
    for (const Case& c : cases) {
        HeadlessPlatform q;
        ASSERT_TRUE(q.createWindow("Vexlor", 10, 8));
        q.present(image.data(), 4, 4, c.x, c.y);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                // Maps a window pixel back to the image: with the image at (-2, -1), window pixel
                // (0, 0) shows image pixel (2, 1), whose value is 0x0102.
                int ix = x - c.x, iy = y - c.y;
                bool inside = ix >= 0 && ix < 4 && iy >= 0 && iy < 4;
                uint32_t want = inside ? static_cast<uint32_t>(iy << 8 | ix) : 0u;
                ASSERT_EQ(pixelAt(q, x, y), want) << "at " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
    }
    // Bad arguments write nothing.
    p.present(nullptr, 4, 4, 0, 0);
    p.present(image.data(), 0, 4, 0, 0);
    // Such positions have to be clipped before any index is formed: this row times the width of 10
    // would overflow an int.
    p.present(image.data(), 4, 4, 2000000000, 2000000000);
    p.present(image.data(), 4, 4, -2000000000, -2000000000);
    for (uint32_t v : p.clientImage()) ASSERT_EQ(v, 0u);
}

TEST(HeadlessPresent, FillBackgroundAndTextLine) {
    HeadlessPlatform p;
    ASSERT_TRUE(p.createWindow("Vexlor", 40, 20));
    // The rectangle reaches past all four edges, so the fill has to be clipped to the client area.
    p.fillBackground(-5, -5, 1000, 1000);
    for (uint32_t v : p.clientImage()) ASSERT_EQ(v, 0x00000014u);

    // The length argument ends the text, not the terminator, so the fourth character must not
    // appear.
    p.drawTextLine("a b|", 3, 1, 2);  // three characters: 24 x 16 at (1, 2), opaque
    // The expected line is drawn into its own small image that starts at 0. Its background pixels
    // therefore have to replace the fill colour in the window.
    std::vector<uint32_t> want(24 * 16, 0);
    drawText(want.data(), 24, 0, 0, "a b");
    // Counts white pixels for each character, so that two equally empty drawings cannot pass as
    // equal. The space between the letters must have none.
    int ink[3] = {0, 0, 0};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inLine = x >= 1 && x < 25 && y >= 2 && y < 18;
            uint32_t expected = inLine ? want[(y - 2) * 24 + (x - 1)] : 0x00000014u;
            ASSERT_EQ(pixelAt(p, x, y), expected) << x << "," << y;
            if (inLine && expected == 0x00FFFFFFu) ++ink[(x - 1) / 8];
        }
    EXPECT_GT(ink[0], 0);
    EXPECT_EQ(ink[1], 0);
    EXPECT_GT(ink[2], 0);
}

// Each thread writes its own band of 16 rows, so the result does not depend on timing. The bands
// hold 1 to 4, which differ from an untouched 0, and all threads are joined before the pixels are
// read.
TEST(HeadlessPresent, WorkersPresentConcurrently) {
    HeadlessPlatform p;
    ASSERT_TRUE(p.createWindow("Vexlor", 64, 64));
    std::vector<std::thread> workers;
    for (int k = 0; k < 4; ++k)
        workers.emplace_back([&p, k] {
            std::vector<uint32_t> band(64 * 16, static_cast<uint32_t>(k + 1));
            for (int i = 0; i < 200; ++i) p.present(band.data(), 64, 16, 0, 16 * k);
        });
    for (std::thread& t : workers) t.join();
    for (int y = 0; y < 64; ++y) ASSERT_EQ(pixelAt(p, 5, y), static_cast<uint32_t>(y / 16 + 1));
}

TEST(HeadlessEvents, QueueOrderResizeAndRepaint) {
    HeadlessPlatform p({1366, 768});
    EXPECT_EQ(p.screenSize().width, 1366);
    EXPECT_EQ(p.screenSize().height, 768);
    ASSERT_TRUE(p.createWindow("Vexlor", 6, 4));
    EXPECT_FALSE(p.createWindow("Vexlor", 6, 4));  // one window per run
    // 6 x 4 and 8 x 3 both make 24 pixels, so the size check after the resize cannot show whether
    // the rows were rearranged. The two pixel checks that follow it do.
    std::vector<uint32_t> image(24, 7);
    p.present(image.data(), 6, 4, 0, 0);

    Event resize;
    resize.type = EventType::Resize;
    resize.width = 8;
    resize.height = 3;
    Event key;
    key.type = EventType::KeyDown;
    key.key = 0x1B;
    p.pushEvent(resize);
    // Requested before the key event is queued, to show that the request does not take a place in
    // that queue.
    p.requestRepaint();
    p.pushEvent(key);

    // The client keeps its size until the resize is delivered.
    EXPECT_EQ(p.clientWidth(), 6);
    Event e;
    ASSERT_TRUE(p.pollEvent(e));
    EXPECT_EQ(e.type, EventType::Resize);
    EXPECT_EQ(p.clientWidth(), 8);
    EXPECT_EQ(p.clientHeight(), 3);
    ASSERT_EQ(p.clientImage().size(), 24u);
    EXPECT_EQ(pixelAt(p, 5, 2), 7u);  // kept where old and new overlap
    EXPECT_EQ(pixelAt(p, 6, 0), 0u);  // new area

    ASSERT_TRUE(p.pollEvent(e));
    EXPECT_EQ(e.type, EventType::KeyDown);
    EXPECT_EQ(e.key, 0x1Bu);
    // The repaint request comes once, after the queued events.
    ASSERT_TRUE(p.pollEvent(e));
    EXPECT_EQ(e.type, EventType::Paint);
    EXPECT_FALSE(p.pollEvent(e));

    int code = -1;
    EXPECT_FALSE(p.quitPosted(&code));
    p.postQuit(3);
    EXPECT_TRUE(p.quitPosted(&code));
    EXPECT_EQ(code, 3);
    // A null pointer is accepted when the code is not wanted, and asking does not use up the
    // request: this is the second call to return true.
    EXPECT_TRUE(p.quitPosted(nullptr));
}

// The printed line has a prefix and a line break, while the stored message is the bare text.
TEST(HeadlessEvents, MessageBoxGoesToStandardError) {
    HeadlessPlatform p;
    testing::internal::CaptureStderr();
    p.messageBox("Memory fail.", MessageIcon::Error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "message: Memory fail.\n");
    ASSERT_EQ(p.messages().size(), 1u);
    EXPECT_EQ(p.messages()[0], "Memory fail.");
}

class HeadlessDialog : public testing::Test {
protected:
    void SetUp() override {
        // Has to be read before the switch below, because TearDown returns to it.
        saved_ = fs::current_path();
        fs::create_directories(root_ / "objects");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a dialog looks for it. The dialog tests only need it to exist.
        std::ofstream(root_ / "objects" / "cube.3ds") << "MM";
        fs::current_path(root_);
    }
    // Runs before the members are destroyed, so the process has left the scratch folder by the
    // time scratch_ goes away.
    void TearDown() override { fs::current_path(saved_); }
    fs::path saved_;
    test::ScratchDir scratch_{"vexlor_dialog"};
    // Refers into scratch_, so it must be declared after it: members are initialised in the order
    // of declaration.
    const fs::path& root_ = scratch_.path();
};

TEST_F(HeadlessDialog, AnswerEntersTheFolderAndKeepsTheName) {
    HeadlessPlatform p;
    std::string name;
    OpenDialogRequest request;
    request.filters = {{"3ds objects (*.3ds)", "*.3ds"}};
    request.nameBuffer = &name;

    p.pushDialogAnswer(std::string("objects/./cube.3ds"));  // relative to the current folder
    std::optional<std::string> chosen = p.openFileDialog(request);
    ASSERT_TRUE(chosen);
    fs::path expected = fs::canonical(root_ / "objects" / "cube.3ds");
    // Both sides are made canonical because the path may contain \"./\" or pass through a symbolic
    // link.
    EXPECT_EQ(fs::canonical(*chosen), expected);
    EXPECT_TRUE(fs::path(*chosen).is_absolute());
    EXPECT_EQ(fs::canonical(fs::current_path()), expected.parent_path());
    EXPECT_EQ(name, *chosen);
    // A relative answer now resolves against the new folder.
    p.pushDialogAnswer(std::string("cube.3ds"));
    chosen = p.openFileDialog(request);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(fs::canonical(*chosen), expected);
}

// The answers are used up in order: a cancel, a file that does not exist, a folder, and then
// nothing. The second names an existing folder, so the current folder may change only after the
// file itself has been found.
TEST_F(HeadlessDialog, CancelMissingFileAndEmptyQueueChangeNothing) {
    HeadlessPlatform p;
    std::string name = "kept";
    OpenDialogRequest request;
    request.nameBuffer = &name;
    p.pushDialogAnswer(std::nullopt);
    p.pushDialogAnswer(std::string("objects/none.3ds"));
    p.pushDialogAnswer(std::string("objects"));  // a folder is not a file
    // Captured and thrown away, so that anything the refused dialogs print stays out of the test
    // output.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(p.openFileDialog(request)) << i;  // the last: empty queue
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(root_));
}

TEST(Png, WriteThenReadGivesTheSamePixels) {
    test::ScratchDir scratch("vexlor_png");
    fs::path path = scratch.path() / "a.png";
    // Width and height differ, so swapping them would show.
    std::vector<uint32_t> image(7 * 5);
    // The factor gives the three colour bytes different values, and the top byte is set to show
    // that it does not survive: pixel 1 goes in as 0xFF030507 and comes back as 0x00030507.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint32_t>(i * 0x01030507u) | 0xFF000000u;
    ASSERT_TRUE(writePng(path.string(), image.data(), 7, 5));
    std::optional<PngImage> back = readPng(path.string());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 7);
    EXPECT_EQ(back->height, 5);
    ASSERT_EQ(back->pixels.size(), image.size());
    for (size_t i = 0; i < image.size(); ++i) EXPECT_EQ(back->pixels[i], image[i] & 0x00FFFFFFu) << i;
}

TEST(Png, RefusesBadInput) {
    test::ScratchDir scratch("vexlor_png");
    const fs::path& dir = scratch.path();
    uint32_t pixel = 0;
    // The folder does not exist, and the writer is expected to fail and not create it.
    EXPECT_FALSE(writePng((dir / "vexlor_no_such_dir" / "a.png").string(), &pixel, 1, 1));
    EXPECT_FALSE(writePng((dir / "vexlor_zero.png").string(), &pixel, 0, 1));
    EXPECT_FALSE(writePng((dir / "vexlor_null.png").string(), nullptr, 1, 1));
    EXPECT_FALSE(readPng((dir / "vexlor_no_such_file.png").string()));
    fs::path junk = dir / "junk.png";
    // Starts with the real eight-byte PNG signature, so the reader has to look beyond it to refuse
    // the file.
    std::ofstream(junk) << "\x89PNG\r\n\x1a\n not really";
    EXPECT_FALSE(readPng(junk.string()));
}

}  // namespace
}  // namespace vx
