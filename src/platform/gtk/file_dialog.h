// The GTK3 open-file chooser and message box behind the desktop backend's dialogs.
#pragma once
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vx {

// GTK is started on first use only; a failed start is remembered and not retried.
struct GtkDialogState {
    bool initTried = false;
    bool available = false;
    // Asked several times a second while a dialog runs: true closes it as cancelled (Ctrl-C).
    bool (*interrupted)() = nullptr;
};

// Modal on the calling (main) thread. Returns the absolute path of the chosen existing file, makes
// its folder the current folder and keeps the name in request.nameBuffer; nothing when cancelled or
// when no dialog can be shown.
std::optional<std::string> runGtkOpenDialog(GtkDialogState& state, const OpenDialogRequest& request);

// Modal like the open dialog; asks before replacing an existing file. Returns the absolute path to
// write; nothing when cancelled or when no dialog can be shown. The current folder stays.
std::optional<std::string> runGtkSaveDialog(GtkDialogState& state, const SaveDialogRequest& request);

// A message box with an OK button, modal, held above the window `owner` (an X11 window id; 0 for
// none): an error icon for errors, none otherwise; its title names the program and the message, so
// it can be told apart from other windows. False when no dialog can be shown (GTK cannot start).
bool runGtkMessageBox(GtkDialogState& state, const char* text, bool error, unsigned long owner);

// A file-name glob that matches regardless of letter case, as the desktop's filters do: "*.3ds" ->
// "*.3[dD][sS]". "*.*" means every file.
std::string caseInsensitiveGlob(const std::string& pattern);

}  // namespace vx
