// Everything the core asks of the window system, the file dialog and the clock.
// Backends: SDL2 (with the GTK3 file chooser) for the desktop, headless for scripts and tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

enum class EventType {
    Resize,       // width, height: the new client size
    Paint,        // the window needs to be drawn again
    LeftDown,
    LeftUp,
    RightDown,
    RightUp,
    MouseMove,    // buttons: bit 0 left held, bit 1 right held
    Wheel,        // wheel: notches, positive to show lower rows; x, y: the mouse
    KeyDown,      // key: a virtual-key code as in the button table
    Destroy,      // the window was closed
    DropFile,     // a file was dropped on the window: the next open dialog answers with it
};

struct Event {
    EventType type = EventType::Paint;
    int x = 0, y = 0;          // client coordinates
    int width = 0, height = 0; // Resize
    uint32_t key = 0;          // KeyDown
    bool control = false;      // KeyDown: a Ctrl key was held
    bool shift = false;        // KeyDown: a Shift key was held
    int wheel = 0;             // Wheel
    uint32_t buttons = 0;      // MouseMove
};

// The smallest client area the program lays out: 440 pixels wide (the smallest accepted width),
// and tall enough for the 250 panel rows and the statistics under them, and for 440 after the
// 30 rows the window height counts above the client area.
inline constexpr int kMinimumClientWidth = 440;
inline constexpr int kMinimumClientHeight = 410;

struct FileFilter {
    std::string name;     // "3ds objects (*.3ds)"
    std::string pattern;  // "*.3ds"
};

struct OpenDialogRequest {
    std::vector<FileFilter> filters;
    std::string* nameBuffer = nullptr;  // persistent name, starts the dialog and keeps the choice
};

struct SaveDialogRequest {
    std::vector<FileFilter> filters;
    std::string suggestedName;  // the name the dialog starts with
};

enum class MessageIcon { None, Error };

struct ScreenSize {
    int width = 1920, height = 1080;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual ScreenSize screenSize() = 0;
    // Creates the one window with the given client size; false when that is not possible.
    virtual bool createWindow(const char* caption, int clientWidth, int clientHeight) = 0;

    // Presents a 32-bit top-down 0x00RRGGBB image 1:1 at a client position. Safe from any thread.
    virtual void present(const uint32_t* pixels, int width, int height, int x, int y) = 0;
    // Fills a client rectangle with the background colour 0x00000014.
    virtual void fillBackground(int x, int y, int width, int height) = 0;
    // Draws a text line (the 36-character mode name) on an opaque background.
    virtual void drawTextLine(const char* text, int length, int x, int y) = 0;

    virtual void messageBox(const char* text, MessageIcon icon) = 0;
    // Modal: while it is open the main window handles no commands. Returns the chosen path and makes
    // its folder the current folder; nothing when cancelled.
    virtual std::optional<std::string> openFileDialog(const OpenDialogRequest& request) = 0;
    // Modal like the open dialog. Returns the path to write (the file may exist: the dialog has
    // asked before replacing it); nothing when cancelled or when no dialog can be shown.
    virtual std::optional<std::string> saveFileDialog(const SaveDialogRequest& request) {
        (void)request;
        return std::nullopt;
    }

    // A Paint event follows, once no other event waits (several requests give one Paint).
    virtual void requestRepaint() = 0;
    virtual void postQuit(int code) = 0;

    // The message loop: whether the quit message was posted, and the next waiting event (non-blocking).
    virtual bool quitPosted(int* code) = 0;
    virtual bool pollEvent(Event& event) = 0;
    virtual void sleepMs(int ms) = 0;
    // Main thread: shows on the window what worker threads presented since the last flush (a
    // long wait for workers may call it). pollEvent and quitPosted do it as well.
    virtual void flush() {}
};

}  // namespace vx
