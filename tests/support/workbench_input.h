// Input delivered to a workbench as the window procedure gets it, for the tests that drive one.
#pragma once
#include <cstdint>

#include "app/window_proc.h"
#include "app/workbench.h"

namespace vx::test {

inline void sendPointer(Workbench& bench, EventType type, int x = 0, int y = 0) {
    Event e;
    e.type = type;
    e.x = x;
    e.y = y;
    handleEvent(bench, e);
}

inline void sendKey(Workbench& bench, uint32_t key) {
    Event e;
    e.type = EventType::KeyDown;
    e.key = key;
    handleEvent(bench, e);
}

}  // namespace vx::test
