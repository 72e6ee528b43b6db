// The desktop backend on SDL's display-less video driver, with events pushed into SDL's queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_platform.h"

namespace vx {
namespace {

class SdlBackend : public testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it has to be set before the
        // platform object exists. The last argument replaces a value inherited from the shell.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Without a display the open dialog must fail instead of waiting for a user.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        platform_ = std::make_unique<SdlPlatform>();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the
        // window without checking it.
        ASSERT_TRUE(platform_->createWindow("Vexlor", 64, 48));
        // Creating a window can queue events of its own. They are thrown away here so that a test
        // counts just what it causes itself.
        drain();
    }
    // Polls until nothing is left and discards the events. Polling also does the main thread's
    // pending work, which the worker message test relies on.
    void drain() {
        Event e;
        while (platform_->pollEvent(e)) {
        }
    }
    // Addresses the event to the platform's own window by its id. For a size change data1 is the
    // new width and data2 the new height; the other kinds used here leave both at zero.
    void pushWindowEvent(uint8_t kind, int data1 = 0, int data2 = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(platform_->window());
        e.window.event = kind;
        e.window.data1 = data1;
        e.window.data2 = data2;
        SDL_PushEvent(&e);
    }
    void pushKey(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        SDL_PushEvent(&e);
    }
    void pushButton(bool down, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    // state is SDL's mask of the buttons held during the move, not a button number: left is 1 and
    // right is 4.
    void pushMotion(int x, int y, uint32_t state) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.state = state;
        SDL_PushEvent(&e);
    }
    // Collects events in the order the platform delivers them until it reports none, so a test can
    // check both the sequence and the total.
    std::vector<Event> pollAll() {
        std::vector<Event> out;
        Event e;
        while (platform_->pollEvent(e)) out.push_back(e);
        return out;
    }
    // Reads one pixel back from the window surface as 0x00RRGGBB. The row offset uses pitch, which
    // is in bytes and may exceed the width times 4. SDL_GetRGB undoes the surface's channel order,
    // so expected values don't depend on it. The caller must keep x and y inside the surface,
    // whose pixels are taken to be 4 bytes wide.
    uint32_t shown(int x, int y) {
        SDL_Surface* s = SDL_GetWindowSurface(platform_->window());
        uint32_t raw = *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4);
        uint8_t r, g, b;
        SDL_GetRGB(raw, s->format, &r, &g, &b);
        return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    }
    std::unique_ptr<SdlPlatform> platform_;
};

TEST_F(SdlBackend, TranslatesInputInOrder) {
    pushKey(SDLK_f);
    pushKey(SDLK_CAPSLOCK);  // no code: no event
    pushKey(SDLK_KP_PLUS);
    pushButton(true, SDL_BUTTON_LEFT, 10, 40);
    pushButton(true, SDL_BUTTON_MIDDLE, 1, 1);  // not a button of the program
    // SDL's mask here is 1 | 4 = 5, while the program's event carries 3: left stays bit 0, but
    // right moves to bit 1. The later move with the right button alone therefore expects 2.
    pushMotion(12, 41, SDL_BUTTON_LMASK | SDL_BUTTON_RMASK);
    pushButton(false, SDL_BUTTON_LEFT, 13, 42);
    pushButton(true, SDL_BUTTON_RIGHT, 5, 6);
    pushMotion(7, 8, SDL_BUTTON_RMASK);
    pushButton(false, SDL_BUTTON_RIGHT, 9, 10);

    struct Want {
        EventType type;
        int x, y;
        uint32_t key, buttons;
    } want[] = {
        {EventType::KeyDown, 0, 0, 'F', 0},     {EventType::KeyDown, 0, 0, 0x6B, 0},
        {EventType::LeftDown, 10, 40, 0, 0},    {EventType::MouseMove, 12, 41, 0, 3},
        {EventType::LeftUp, 13, 42, 0, 0},      {EventType::RightDown, 5, 6, 0, 0},
        {EventType::MouseMove, 7, 8, 0, 2},     {EventType::RightUp, 9, 10, 0, 0},
    };
    std::vector<Event> got = pollAll();
    // Ten events go in and eight come out. The size must be asserted before the loop, because a
    // longer result would index past the end of want.
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << i;
        EXPECT_EQ(got[i].x, want[i].x) << i;
        EXPECT_EQ(got[i].y, want[i].y) << i;
        EXPECT_EQ(got[i].key, want[i].key) << i;
        EXPECT_EQ(got[i].buttons, want[i].buttons) << i;
    }
}

// Notches towards the user show lower rows (positive), whichever way the system flips the wheel;
// a sideways turn is no event.
TEST_F(SdlBackend, WheelTurnsBecomeNotchesAtTheMouse) {
    auto pushWheel = [](int y, bool flipped, int x, int yAt) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = x;
        e.wheel.mouseY = yAt;
        SDL_PushEvent(&e);
    };
    pushWheel(1, false, 30, 40);
    pushWheel(-3, false, 31, 41);
    pushWheel(0, false, 1, 1);
    pushWheel(2, true, 32, 42);
    // A normal turn has its sign reversed and a flipped one keeps it: 1 becomes -1, -3 becomes 3,
    // and the flipped 2 stays 2. The turn with y = 0 leaves no entry.
    const int want[][3] = {{-1, 30, 40}, {3, 31, 41}, {2, 32, 42}};
    std::vector<Event> got = pollAll();
    ASSERT_EQ(got.size(), std::size(want));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, EventType::Wheel) << i;
        EXPECT_EQ(got[i].wheel, want[i][0]) << i;
        EXPECT_EQ(got[i].x, want[i][1]) << i;
        EXPECT_EQ(got[i].y, want[i][2]) << i;
    }
}

TEST_F(SdlBackend, ARunOfMovesBecomesOneAtTheLatestPosition) {
    // Fifty moves with nothing between them form one run, so just the last one, (50, 100), may
    // come out, with the left button still held.
    for (int i = 1; i <= 50; ++i) pushMotion(i, 2 * i, SDL_BUTTON_LMASK);
    pushKey(SDLK_SPACE);
    pushMotion(70, 71, 0);
    pushButton(true, SDL_BUTTON_LEFT, 72, 73);
    pushMotion(74, 75, SDL_BUTTON_LMASK);
    pushMotion(76, 77, SDL_BUTTON_LMASK);

    std::vector<Event> got = pollAll();
    // Of 55 pushed events five remain: the long run, the key, a single move, the press and the
    // final pair of moves.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].type, EventType::MouseMove);
    EXPECT_EQ(got[0].x, 50);
    EXPECT_EQ(got[0].y, 100);
    EXPECT_EQ(got[0].buttons, 1u);
    EXPECT_EQ(got[1].type, EventType::KeyDown);  // a key is not overtaken by later moves
    EXPECT_EQ(got[2].type, EventType::MouseMove);
    EXPECT_EQ(got[2].x, 70);
    EXPECT_EQ(got[3].type, EventType::LeftDown);  // nor is a press: moves merge only in a run
    EXPECT_EQ(got[4].type, EventType::MouseMove);
    EXPECT_EQ(got[4].x, 76);
    EXPECT_EQ(got[4].y, 77);
}

TEST_F(SdlBackend, WindowEventsResizeRepaintAndOneDestroy) {
    pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 80, 30);
    pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    platform_->requestRepaint();
    pushKey(SDLK_ESCAPE);
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    // Close and quit both mean the end of the window, yet the program must see a single Destroy.
    SDL_Event quit{};
    quit.type = SDL_QUIT;  // follows the close of the last window
    SDL_PushEvent(&quit);

    std::vector<Event> got = pollAll();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, EventType::Resize);
    EXPECT_EQ(got[0].width, 80);
    EXPECT_EQ(got[0].height, 30);
    EXPECT_EQ(got[1].type, EventType::KeyDown);
    EXPECT_EQ(got[2].type, EventType::Destroy);
    // The exposures and the request are one repaint, after everything else.
    EXPECT_EQ(got[3].type, EventType::Paint);
    EXPECT_EQ(platform_->clientWidth(), 80);
    EXPECT_EQ(platform_->clientHeight(), 30);

    // The window surface still has the old size: flushing the larger client must stay inside it.
    std::vector<uint32_t> image(80 * 30, 0x00123456);
    // The pushed size event changes the client size but not the real 64 x 48 surface. Columns 64
    // to 79 of this image therefore have to be cut off, and (63, 29) is the last pixel inside
    // both.
    platform_->present(image.data(), 80, 30, 0, 0);
    EXPECT_EQ(shown(63, 29), 0x00123456u);

    int code = -1;
    // The Destroy event alone doesn't count as quitting; the loop ends after postQuit, which also
    // supplies the exit code.
    EXPECT_FALSE(platform_->quitPosted(&code));
    platform_->postQuit(0);
    EXPECT_TRUE(platform_->quitPosted(&code));
    EXPECT_EQ(code, 0);
}

TEST_F(SdlBackend, WorkerPresentsAppearAtTheNextFlush) {
    // The band is 64 x 24 and goes to y = 24, so it covers rows 24 to 47, the lower half of the
    // window.
    std::vector<uint32_t> band(64 * 24, 0xFF00FF00);  // the tag byte is not shown
    std::thread worker([&] { platform_->present(band.data(), 64, 24, 0, 24); });
    // Joining first proves the worker's call has finished, so the pixel below is unchanged because
    // of the deferral and not because of timing.
    worker.join();
    EXPECT_EQ(shown(3, 30), 0u);  // not on the window yet: only the main thread draws there
    platform_->flush();
    EXPECT_EQ(shown(3, 30), 0x0000FF00u);
    // Row 23 lies directly above the band and shows an offset that is one row out.
    EXPECT_EQ(shown(3, 23), 0u);

    // Main-thread drawing shows at once.
    platform_->fillBackground(0, 0, 8, 8);
    EXPECT_EQ(shown(7, 7), 0x00000014u);
    platform_->fillBackground(0, 0, 64, 16);
    platform_->drawTextLine("x ", 2, 20, 0);
    // Each character cell is 8 pixels wide and 16 high. Columns 20 to 27 count into ink[0] for the
    // x and columns 28 to 35 into ink[1] for the space.
    int ink[2] = {0, 0};
    for (int y = 0; y < 16; ++y)
        for (int x = 20; x < 36; ++x) {
            uint32_t v = shown(x, y);
            ASSERT_TRUE(v == 0u || v == 0x00FFFFFFu) << x << "," << y;  // opaque white on black
            ink[(x - 20) / 8] += v != 0u;
        }
    EXPECT_GT(ink[0], 0);
    EXPECT_EQ(ink[1], 0);
    // Column 36 is the first one after the two cells and must keep the background colour.
    EXPECT_EQ(shown(36, 0), 0x00000014u);
}

TEST_F(SdlBackend, InputQueuedAcrossTheDialogIsDropped) {
    pushKey(SDLK_a);
    pushButton(true, SDL_BUTTON_LEFT, 3, 3);
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    std::string name;
    OpenDialogRequest request;
    request.filters = {{"3ds objects (*.3ds)", "*.3ds"}};
    request.nameBuffer = &name;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(platform_->openFileDialog(request));  // no display: nothing chosen
    EXPECT_FALSE(platform_->openFileDialog(request));  // and GTK is not tried again
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GTK cannot open a display"), std::string::npos);
    // The key and the click are gone, but the close must survive the dialog, otherwise the window
    // could no longer be closed by that request.
    std::vector<Event> got = pollAll();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, EventType::Destroy);
}

// A worker's message waits for the main thread (no dialog toolkit call off it), then shows once.
TEST_F(SdlBackend, AWorkersMessageShowsAtTheMainThreadsNextPoll) {
    testing::internal::CaptureStderr();
    std::thread worker([&] { platform_->messageBox("Memory fail.", MessageIcon::Error); });
    worker.join();
    // This capture covers the worker's whole life, so any output from its thread would be caught
    // here.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Memory fail."), std::string::npos);
    testing::internal::CaptureStderr();
    drain();
    // The second drain would print the message again if showing it did not also remove it.
    drain();
    err = testing::internal::GetCapturedStderr();
    // Equal first and last positions mean at most one occurrence. They are also equal when the
    // text is missing, so the next check is needed to prove it was printed.
    EXPECT_EQ(err.find("message: Memory fail.\n"), err.rfind("message: Memory fail.\n"));
    EXPECT_NE(err.find("message: Memory fail.\n"), std::string::npos);
}

TEST_F(SdlBackend, ScreenSizeIsTheDesktopMode) {
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    ScreenSize size = platform_->screenSize();
    EXPECT_EQ(size.width, mode.w);
    EXPECT_EQ(size.height, mode.h);
}

}  // namespace
}  // namespace vx
