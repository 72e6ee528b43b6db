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

inline void sendKey(Workbench& bench, uint32_t key, bool control = false, bool shift = false) {
    Event e;
    e.type = EventType::KeyDown;
    e.key = key;
    e.control = control;
    e.shift = shift;
    handleEvent(bench, e);
}

inline void sendWheel(Workbench& bench, int x, int y, int notches) {
    Event e;
    e.type = EventType::Wheel;
    e.x = x;
    e.y = y;
    e.wheel = notches;
    handleEvent(bench, e);
}

}  // namespace vx::test
