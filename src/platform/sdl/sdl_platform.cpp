#include "platform/sdl/sdl_platform.h"

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL_syswm.h>

#include "platform/chosen_file.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/text_line.h"

namespace vx {

namespace {

constexpr ScreenSize kFallbackScreen{1920, 1080};

volatile std::sig_atomic_t interrupted = 0;

extern "C" void onInterrupt(int) { interrupted = 1; }

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once, should the first wait behind a long command.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

uint32_t heldButtons(uint32_t sdlState) {
    uint32_t held = 0;
    if (sdlState & SDL_BUTTON_LMASK) held |= 1u;
    if (sdlState & SDL_BUTTON_RMASK) held |= 2u;
    return held;
}

}  // namespace

SdlPlatform::SdlPlatform() : mainThread_(std::this_thread::get_id()) {
    // Every present updates only its own rectangle of the window. The direct (shared-memory)
    // framebuffer does exactly that; SDL's default on X11, a GL texture, redraws the whole window
    // each time. The environment variable still overrides this default.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Ctrl-C is taken below whatever the shell left its disposition at (a background job starts
    // with it ignored, and SDL takes it only when it is not).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    installInterruptHandler();
    gtk_.interrupted = [] { return interrupted != 0; };  // a dialog up when Ctrl-C comes closes
    videoReady_ = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!videoReady_) return;
    // Without a display SDL falls back to drivers that show nothing; unless one was asked for by
    // name, only a window system counts.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool windowSystem =
        driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!windowSystem && (asked == nullptr || asked[0] == '\0')) {
        SDL_Quit();
        videoReady_ = false;
    }
}

bool SdlPlatform::hasDisplay() const { return videoReady_; }

SdlPlatform::~SdlPlatform() {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (videoReady_) SDL_Quit();
}

ScreenSize SdlPlatform::screenSize() {
    if (!videoReady_) return kFallbackScreen;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return kFallbackScreen;
    return {mode.w, mode.h};
}

bool SdlPlatform::createWindow(const char* caption, int clientWidth, int clientHeight) {
    if (!videoReady_ || window_ != nullptr || clientWidth <= 0 || clientHeight <= 0) return false;
    const char* title = caption != nullptr && caption[0] != '\0' ? caption : "Vexlor";
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, clientWidth, clientHeight,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (window_ == nullptr) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return false;
    }
    windowId_ = SDL_GetWindowID(window_);
    // The window system keeps the window at least as large as the layout needs.
    SDL_SetWindowMinimumSize(window_, kMinimumClientWidth, kMinimumClientHeight);
    // Keys are read as key codes; text input would only bring up input-method windows.
    SDL_StopTextInput();
    std::lock_guard<std::mutex> lock(mutex_);
    resizeClient(client_, clientWidth, clientHeight);
    dirty_ = {0, 0, client_.width, client_.height};
    return true;
}

void SdlPlatform::markDirty(ClientRect rect) {
    dirty_ = unionRect(dirty_, rect);
}

void SdlPlatform::present(const uint32_t* pixels, int width, int height, int x, int y) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        markDirty(blitToClient(client_, pixels, width, height, x, y));
    }
    if (onMainThread()) flush();
}

void SdlPlatform::fillBackground(int x, int y, int width, int height) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        markDirty(fillClient(client_, x, y, width, height, kBackgroundColour));
    }
    if (onMainThread()) flush();
}

void SdlPlatform::drawTextLine(const char* text, int length, int x, int y) {
    TextLineImage line = renderTextLine(text, length);
    present(line.pixels.data(), line.width, line.height, x, y);
}

void SdlPlatform::flush() {
    if (window_ == nullptr || !onMainThread()) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    ClientRect shown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The surface may still have the old size while a resize is on its way.
        shown = intersectRect(dirty_, {0, 0, client_.width, client_.height});
        shown = intersectRect(shown, {0, 0, surface->w, surface->h});
        dirty_ = {};
        if (shown.empty()) return;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        const uint32_t* src = client_.pixels.data() + static_cast<size_t>(shown.y) * client_.width + shown.x;
        uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(shown.y) * surface->pitch +
                       static_cast<size_t>(shown.x) * surface->format->BytesPerPixel;
        SDL_ConvertPixels(shown.width, shown.height, SDL_PIXELFORMAT_RGB888, src,
                          client_.width * static_cast<int>(sizeof(uint32_t)), surface->format->format, dst,
                          surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    SDL_Rect rect{shown.x, shown.y, shown.width, shown.height};
    SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
}

void SdlPlatform::messageBox(const char* text, MessageIcon icon) {
    const char* shown = text != nullptr ? text : "";
    if (!onMainThread()) {
        std::lock_guard<std::mutex> lock(mutex_);
        queuedMessages_.push_back({shown, icon});
        return;
    }
    unsigned long owner = 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window_ != nullptr && SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
        owner = static_cast<unsigned long>(info.info.x11.window);
    flush();
    if (!videoReady_ || !runGtkMessageBox(gtk_, shown, icon == MessageIcon::Error, owner)) {
        std::fprintf(stderr, "message: %s\n", shown);
        return;
    }
    // The box ran its own loop; the window's input meanwhile must not turn into commands.
    dropInputEvents();
}

void SdlPlatform::showQueuedMessages() {
    std::vector<QueuedMessage> queued;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued.swap(queuedMessages_);
    }
    for (const QueuedMessage& m : queued) messageBox(m.text.c_str(), m.icon);
}

std::optional<std::string> SdlPlatform::openFileDialog(const OpenDialogRequest& request) {
    if (droppedFile_) {
        // The file dropped on the window is the choice, as if made in the dialog.
        std::string dropped = std::move(*droppedFile_);
        droppedFile_.reset();
        return acceptChosenFile(dropped, request.nameBuffer);
    }
    std::optional<std::string> chosen = runGtkOpenDialog(gtk_, request);
    // The dialog ran its own loop on this thread, so the window's input waited in SDL's queue;
    // none of it may turn into a command now.
    dropInputEvents();
    return chosen;
}

std::optional<std::string> SdlPlatform::saveFileDialog(const SaveDialogRequest& request) {
    std::optional<std::string> chosen = runGtkSaveDialog(gtk_, request);
    dropInputEvents();
    return chosen;
}

void SdlPlatform::dropInputEvents() {
    if (!videoReady_) return;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
    // Files dropped while the dialog was open are input too; their names are ours to free.
    SDL_Event drop;
    while (SDL_PeepEvents(&drop, 1, SDL_GETEVENT, SDL_DROPFILE, SDL_DROPCOMPLETE) == 1)
        if (drop.type == SDL_DROPFILE || drop.type == SDL_DROPTEXT) SDL_free(drop.drop.file);
}

void SdlPlatform::postQuit(int code) {
    quit_ = true;
    quitCode_ = code;
}

bool SdlPlatform::quitPosted(int* code) {
    flush();
    if (quit_ && code != nullptr) *code = quitCode_;
    return quit_;
}

void SdlPlatform::sleepMs(int ms) {
    if (ms > 0) SDL_Delay(static_cast<uint32_t>(ms));
}

bool SdlPlatform::translate(const SDL_Event& in, Event& out) {
    out = Event{};
    switch (in.type) {
    case SDL_WINDOWEVENT:
        if (in.window.windowID != windowId_) return false;
        switch (in.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Without a window manager to hold the minimum size, a smaller size is sent back.
            if (in.window.data1 < kMinimumClientWidth || in.window.data2 < kMinimumClientHeight)
                SDL_SetWindowSize(window_, std::max(in.window.data1, kMinimumClientWidth),
                                  std::max(in.window.data2, kMinimumClientHeight));
            out.type = EventType::Resize;
            out.width = in.window.data1;
            out.height = in.window.data2;
            std::lock_guard<std::mutex> lock(mutex_);
            resizeClient(client_, out.width, out.height);
            dirty_ = {0, 0, client_.width, client_.height};
            return true;
        }
        case SDL_WINDOWEVENT_EXPOSED: {
            // Repaints are coalesced and come when nothing else waits, as a window system does.
            repaintPending_ = true;
            std::lock_guard<std::mutex> lock(mutex_);
            dirty_ = {0, 0, client_.width, client_.height};
            return false;
        }
        case SDL_WINDOWEVENT_CLOSE:
            if (destroyDelivered_) return false;
            destroyDelivered_ = true;
            out.type = EventType::Destroy;
            return true;
        default:
            return false;
        }
    case SDL_QUIT:  // also a termination signal
        if (destroyDelivered_) return false;
        destroyDelivered_ = true;
        out.type = EventType::Destroy;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = in.type == SDL_MOUSEBUTTONDOWN;
        if (in.button.button == SDL_BUTTON_LEFT)
            out.type = down ? EventType::LeftDown : EventType::LeftUp;
        else if (in.button.button == SDL_BUTTON_RIGHT)
            out.type = down ? EventType::RightDown : EventType::RightUp;
        else
            return false;
        out.x = in.button.x;
        out.y = in.button.y;
        return true;
    }
    case SDL_MOUSEWHEEL: {
        if (in.wheel.y == 0) return false;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        const int x = in.wheel.mouseX, y = in.wheel.mouseY;  // where the mouse was when it turned
#else
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
#endif
        out.type = EventType::Wheel;
        out.x = x;
        out.y = y;
        const int notches = in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -in.wheel.y : in.wheel.y;
        out.wheel = -notches;  // rolling towards the user shows lower rows
        return true;
    }
    case SDL_MOUSEMOTION:
        out.type = EventType::MouseMove;
        out.x = in.motion.x;
        out.y = in.motion.y;
        out.buttons = heldButtons(in.motion.state);
        return true;
    case SDL_DROPFILE: {
        if (in.drop.file == nullptr) return false;
        droppedFile_ = std::string(in.drop.file);
        SDL_free(in.drop.file);
        out.type = EventType::DropFile;
        return true;
    }
    case SDL_KEYDOWN:
        out.key = virtualKeyFromSdl(in.key.keysym.sym);
        if (out.key == 0) return false;
        out.type = EventType::KeyDown;
        out.control = (in.key.keysym.mod & KMOD_CTRL) != 0;
        out.shift = (in.key.keysym.mod & KMOD_SHIFT) != 0;
        return true;
    default:
        return false;
    }
}

// The loop takes one message per frame while the mouse sends a move every few milliseconds, so
// moves would pile up and every key or click after them would wait seconds. Like a window system's
// mouse-move message, a run of moves in the queue becomes one, at the latest position.
void SdlPlatform::takeLatestMotion(SDL_Event& motion) {
    SDL_Event next;
    while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
           next.type == SDL_MOUSEMOTION && next.motion.windowID == motion.motion.windowID)
        SDL_PollEvent(&motion);
}

bool SdlPlatform::pollEvent(Event& event) {
    flush();
    showQueuedMessages();
    // Ctrl-C in the terminal closes the window.
    if (interrupted && !destroyDelivered_) {
        destroyDelivered_ = true;
        event = Event{};
        event.type = EventType::Destroy;
        return true;
    }
    if (!videoReady_) return false;
    droppedFile_.reset();  // a drop whose event was not taken up answers no later dialog
    SDL_Event in;
    while (SDL_PollEvent(&in) != 0) {
        if (in.type == SDL_MOUSEMOTION) takeLatestMotion(in);
        if (translate(in, event)) return true;
    }
    if (repaintPending_) {
        repaintPending_ = false;
        event = Event{};
        event.type = EventType::Paint;
        return true;
    }
    return false;
}

}  // namespace vx
