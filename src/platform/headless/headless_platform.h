// A platform without a window: presented images are composed into a client-sized image, events
// and dialog answers come from queues the caller fills. For scripts and tests.
#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/client_image.h"
#include "platform/platform.h"

namespace vx {

class HeadlessPlatform : public Platform {
public:
    explicit HeadlessPlatform(ScreenSize screen = {});

    void setScreenSize(ScreenSize screen) { screen_ = screen; }
    ScreenSize screenSize() override { return screen_; }
    bool createWindow(const char* caption, int clientWidth, int clientHeight) override;

    void present(const uint32_t* pixels, int width, int height, int x, int y) override;
    void fillBackground(int x, int y, int width, int height) override;
    void drawTextLine(const char* text, int length, int x, int y) override;

    void messageBox(const char* text, MessageIcon icon) override;
    std::optional<std::string> openFileDialog(const OpenDialogRequest& request) override;
    std::optional<std::string> saveFileDialog(const SaveDialogRequest& request) override;

    void requestRepaint() override;
    void postQuit(int code) override;
    bool quitPosted(int* code) override;
    bool pollEvent(Event& event) override;
    void sleepMs(int) override {}  // nothing waits in a script

    // Events are delivered in order; a requested repaint comes once the queue is empty.
    void pushEvent(const Event& event);
    // Answers the next open or save dialog; nothing (or an empty queue) cancels it.
    void pushDialogAnswer(std::optional<std::string> path);

    // Read these only while no worker presents.
    const std::vector<uint32_t>& clientImage() const { return client_.pixels; }
    int clientWidth() const { return client_.width; }
    int clientHeight() const { return client_.height; }
    bool windowCreated() const { return windowCreated_; }
    const std::string& caption() const { return caption_; }
    const std::vector<std::string>& messages() const { return messages_; }

private:
    ScreenSize screen_;
    mutable std::mutex mutex_;  // guards client_ and messages_: presentation comes from any thread
    ClientImage client_;
    bool windowCreated_ = false;
    std::string caption_;
    std::vector<std::string> messages_;
    std::deque<Event> events_;
    std::deque<std::optional<std::string>> dialogAnswers_;
    bool repaintPending_ = false;
    bool quit_ = false;
    int quitCode_ = 0;
};

}  // namespace vx
