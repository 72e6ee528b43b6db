// SDL key codes to the virtual-key codes the button table uses.
#pragma once
#include <SDL.h>

#include <cstdint>

namespace vx {

// 0 for a key the program has no code for (such a key delivers no event).
uint32_t virtualKeyFromSdl(SDL_Keycode key);

}  // namespace vx
