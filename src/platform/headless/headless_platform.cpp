/*
 * Stands in for a window by composing images in memory and serving events and dialog answers from
 * queues. Drawing and resizing change the client image under the mutex, so workers may present at
 * any time, while the queues and the quit and repaint flags have no lock and belong to one thread.
 * Open and save dialogs share one answer queue, so answers must be pushed in the order the dialogs
 * will open.
 */
#include "platform/headless/headless_platform.h"

#include <cstdio>

#include "platform/chosen_file.h"
#include "platform/text_line.h"

namespace vx {

HeadlessPlatform::HeadlessPlatform(ScreenSize screen) : screen_(screen) {}

bool HeadlessPlatform::createWindow(const char* caption, int clientWidth, int clientHeight) {
    // A second call fails and leaves the first window's image and caption untouched.
    if (windowCreated_ || clientWidth <= 0 || clientHeight <= 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    resizeClient(client_, clientWidth, clientHeight);
    caption_ = caption != nullptr ? caption : "";
    windowCreated_ = true;
    return true;
}

void HeadlessPlatform::present(const uint32_t* pixels, int width, int height, int x, int y) {
    std::lock_guard<std::mutex> lock(mutex_);
    blitToClient(client_, pixels, width, height, x, y);
}

void HeadlessPlatform::fillBackground(int x, int y, int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    fillClient(client_, x, y, width, height, kBackgroundColour);
}

void HeadlessPlatform::drawTextLine(const char* text, int length, int x, int y) {
    // No lock is taken here: present locks the mutex itself, and a std::mutex locked twice by one
    // thread can deadlock.
    TextLineImage line = renderTextLine(text, length);
    present(line.pixels.data(), line.width, line.height, x, y);
}

void HeadlessPlatform::messageBox(const char* text, MessageIcon) {
    // A std::string must not be built from a null pointer, so null is recorded as an empty
    // message.
    const char* shown = text != nullptr ? text : "";
    std::fprintf(stderr, "message: %s\n", shown);
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(shown);
}

std::optional<std::string> HeadlessPlatform::openFileDialog(const OpenDialogRequest& request) {
    if (dialogAnswers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(dialogAnswers_.front());
    dialogAnswers_.pop_front();
    // An empty answer cancels this dialog but is used up all the same, so the next dialog gets the
    // next entry.
    if (!answer) return std::nullopt;
    return acceptChosenFile(*answer, request.nameBuffer);
}

// The answer is the path to write as it stands; the folder it names need not exist.
std::optional<std::string> HeadlessPlatform::saveFileDialog(const SaveDialogRequest&) {
    if (dialogAnswers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(dialogAnswers_.front());
    dialogAnswers_.pop_front();
    return answer;
}

void HeadlessPlatform::requestRepaint() { repaintPending_ = true; }

void HeadlessPlatform::postQuit(int code) {
    quit_ = true;
    quitCode_ = code;
}

bool HeadlessPlatform::quitPosted(int* code) {
    // Without a posted quit the caller's code is left unchanged. The flag is not reset, so later
    // calls report the quit again.
    if (quit_ && code != nullptr) *code = quitCode_;
    return quit_;
}

bool HeadlessPlatform::pollEvent(Event& event) {
    if (!events_.empty()) {
        event = events_.front();
        events_.pop_front();
        // The image changes size when the event is delivered, not when it is pushed, so events
        // queued ahead of it still meet the old size.
        if (event.type == EventType::Resize) {
            std::lock_guard<std::mutex> lock(mutex_);
            resizeClient(client_, event.width, event.height);
        }
        return true;
    }
    if (repaintPending_) {
        // Cleared before the Paint is handed out, so a request made while painting leads to
        // another one.
        repaintPending_ = false;
        // Wipes whatever an earlier event left in the caller's object.
        event = Event{};
        event.type = EventType::Paint;
        return true;
    }
    return false;
}

void HeadlessPlatform::pushEvent(const Event& event) { events_.push_back(event); }

void HeadlessPlatform::pushDialogAnswer(std::optional<std::string> path) {
    dialogAnswers_.push_back(std::move(path));
}

}  // namespace vx
