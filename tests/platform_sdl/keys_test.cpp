/*
 * Checks two translations of the desktop backend: SDL key codes to the program's key codes, and
 * file patterns to globs that match either letter case. Each test walks a table and puts the
 * failing input in the message, so one run reports every mismatch.
 */
#include <gtest/gtest.h>

#include "platform/gtk/file_dialog.h"
#include "platform/sdl/sdl_keys.h"

namespace vx {
namespace {

TEST(SdlKeys, MapsToTheButtonTableCodes) {
    struct Case {
        SDL_Keycode sdl;
        uint32_t vk;
    } cases[] = {
        {SDLK_a, 'A'},        {SDLK_i, 'I'},          {SDLK_z, 'Z'},         {SDLK_0, '0'},
        {SDLK_9, '9'},        {SDLK_F1, 0x70},        {SDLK_F10, 0x79},      {SDLK_F12, 0x7B},
        {SDLK_SPACE, 0x20},   {SDLK_TAB, 0x09},       {SDLK_ESCAPE, 0x1B},   {SDLK_RETURN, 0x0D},
        {SDLK_LEFT, 0x25},    {SDLK_UP, 0x26},        {SDLK_RIGHT, 0x27},    {SDLK_DOWN, 0x28},
        {SDLK_KP_PLUS, 0x6B}, {SDLK_KP_MINUS, 0x6D},  {SDLK_KP_0, 0x60},     {SDLK_KP_1, 0x61},
        {SDLK_KP_9, 0x69},    {SDLK_KP_ENTER, 0x0D},
    };
    // The mapping need not be reversible: SDLK_RETURN and SDLK_KP_ENTER both give 0x0D.
    for (const Case& c : cases) EXPECT_EQ(virtualKeyFromSdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

TEST(SdlKeys, KeysWithoutACodeGiveZero) {
    // Upper-case character codes are not SDL key codes of letters; they must not alias.
    const SDL_Keycode keys[] = {SDLK_UNKNOWN, SDLK_F13, SDLK_CAPSLOCK, SDLK_MENU, SDLK_AUDIOPLAY, SDLK_PRINTSCREEN,
                                static_cast<SDL_Keycode>('A')};
    for (SDL_Keycode key : keys)
        EXPECT_EQ(virtualKeyFromSdl(key), 0u) << key;
}

TEST(FileDialogGlob, MatchesEitherCase) {
    // Letters become two-case sets while digits and punctuation stay, so "*.3ds" gives
    // "*.3[dD][sS]". "*.*" shrinks to "*", which also matches names without a dot.
    struct Case {
        const char* pattern;
        const char* glob;
    } cases[] = {{"*.3ds", "*.3[dD][sS]"}, {"*.asc", "*.[aA][sS][cC]"}, {"*.*", "*"}, {"*", "*"}};
    for (const Case& c : cases) EXPECT_EQ(caseInsensitiveGlob(c.pattern), c.glob) << c.pattern;
}

}  // namespace
}  // namespace vx
