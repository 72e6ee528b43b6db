// The desktop backend: one resizable SDL2 window, and GTK3 message boxes and file dialogs.
#pragma once
#include <SDL.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/client_image.h"
#include "platform/gtk/file_dialog.h"
#include "platform/platform.h"

namespace vx {

class SdlPlatform : public Platform {
public:
    SdlPlatform();
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // False when no window system can be reached (DISPLAY unset, or naming no server).
    bool hasDisplay() const;

    ScreenSize screenSize() override;
    bool createWindow(const char* caption, int clientWidth, int clientHeight) override;

    // Composes into the client image. On the main thread the change is shown at once; from a worker
    // it is shown by the main thread's next flush.
    void present(const uint32_t* pixels, int width, int height, int x, int y) override;
    void fillBackground(int x, int y, int width, int height) override;
    void drawTextLine(const char* text, int length, int x, int y) override;

    // On the main thread the box is shown at once; from a worker it waits for the main thread's next
    // pollEvent (GTK runs on the main thread only).
    void messageBox(const char* text, MessageIcon icon) override;
    std::optional<std::string> openFileDialog(const OpenDialogRequest& request) override;
    std::optional<std::string> saveFileDialog(const SaveDialogRequest& request) override;

    void requestRepaint() override { repaintPending_ = true; }
    void postQuit(int code) override;
    bool quitPosted(int* code) override;
    bool pollEvent(Event& event) override;
    void sleepMs(int ms) override;

    // Main thread: shows what was composed since the last flush.
    void flush() override;

    // Main thread only.
    SDL_Window* window() const { return window_; }
    int clientWidth() const { return client_.width; }
    int clientHeight() const { return client_.height; }

private:
    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
    void markDirty(ClientRect rect);
    bool translate(const SDL_Event& in, Event& out);
    void takeLatestMotion(SDL_Event& motion);
    void dropInputEvents();
    void showQueuedMessages();

    std::thread::id mainThread_;
    bool videoReady_ = false;
    SDL_Window* window_ = nullptr;
    uint32_t windowId_ = 0;
    GtkDialogState gtk_;

    std::mutex mutex_;  // guards client_ and dirty_: presentation comes from any thread
    ClientImage client_;
    ClientRect dirty_;

    struct QueuedMessage {
        std::string text;
        MessageIcon icon;
    };
    std::vector<QueuedMessage> queuedMessages_;  // from workers; guarded by mutex_

    std::optional<std::string> droppedFile_;  // answers the open dialog of the DropFile event
    bool repaintPending_ = false;
    bool destroyDelivered_ = false;
    bool quit_ = false;
    int quitCode_ = 0;
};

}  // namespace vx
