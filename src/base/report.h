// How operations below the application show their progress banner and report failures,
// without knowing of the banner or the window system. The application wires it up.
#pragma once

namespace vx {

inline constexpr const char* kMemoryFail = "Memory fail.";

class Reporter {
public:
    virtual ~Reporter() = default;
    // May be called from worker threads.
    virtual void showProgress(const char* text) = 0;
    virtual void clearProgress() = 0;
    // An error box (for example "Memory fail."); main thread only.
    virtual void reportFailure(const char* text) = 0;
};

// Reports nothing; for tests and tools that do not care.
class SilentReporter final : public Reporter {
public:
    void showProgress(const char*) override {}
    void clearProgress() override {}
    void reportFailure(const char*) override {}
};

}  // namespace vx
