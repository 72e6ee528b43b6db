/*
 * Runs GTK3 file choosers and a message box modally for a program whose own window is not a GTK
 * one. The three dialog functions follow one path: start GTK, build the dialog, run it through
 * runDialog, destroy it and drain the events left over. The caller's GtkDialogState carries the
 * result of the single start and the optional interrupt check from one dialog to the next. An
 * accepted open dialog also moves the current folder, which is where a later save dialog starts.
 */
#include "platform/gtk/file_dialog.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/chosen_file.h"

namespace vx {

namespace {

// The locale call and the settings variable must both come before gtk_init_check. The variable is
// set without overwriting, so a backend the user has already chosen stays.
bool startGtk(GtkDialogState& state) {
    if (!state.initTried) {
        state.initTried = true;
        // GTK would otherwise switch the C locale to the user's, and number parsing of the object
        // readers would then depend on it.
        gtk_disable_setlocale();
        // Without a session bus the chooser's settings cannot be stored, and every attempt would
        // print a warning; keep them in memory for the run instead.
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
        // Unlike gtk_init, this returns on failure instead of ending the process, so the program
        // can go on without dialogs.
        state.available = gtk_init_check(nullptr, nullptr) != FALSE;
        if (!state.available) std::fprintf(stderr, "dialogs: GTK cannot open a display\n");
    }
    return state.available;
}

// A filter pattern may list several globs separated by ';'.
void addPatterns(GtkFileFilter* filter, const std::string& patterns) {
    size_t start = 0;
    // For "*.3ds;*.asc" the pieces end at 5 and 11, and start becomes 6, then 12, which ends the
    // loop. A start equal to the size, as after a trailing ';', gives an empty piece that is
    // skipped.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string one = patterns.substr(start, end - start);
        if (!one.empty()) gtk_file_filter_add_pattern(filter, caseInsensitiveGlob(one).c_str());
        start = end + 1;
    }
}

// Starts the dialog at the remembered name: the file itself when it still exists, else its folder,
// else the current folder.
void preselect(GtkWidget* dialog, const std::string* nameBuffer) {
    namespace fs = std::filesystem;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    std::error_code error;
    if (nameBuffer != nullptr && !nameBuffer->empty()) {
        // The remembered name may be relative, while the chooser needs an absolute path.
        fs::path name = fs::absolute(fs::path(*nameBuffer), error);
        if (!error && fs::is_regular_file(name, error)) {
            gtk_file_chooser_set_filename(chooser, name.c_str());
            return;
        }
        if (!error && fs::is_directory(name.parent_path(), error)) {
            gtk_file_chooser_set_current_folder(chooser, name.parent_path().c_str());
            return;
        }
    }
    fs::path here = fs::current_path(error);
    if (!error) gtk_file_chooser_set_current_folder(chooser, here.c_str());
}

// Lets GTK finish unmapping the dialog before control goes back to the caller's window.
void drainGtk() {
    while (gtk_events_pending()) gtk_main_iteration();
}

// Keeps the dialog above the program's own (non-GTK) window, as a dialog owned by it.
void holdAbove(GtkWidget* dialog, unsigned long owner) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    // The foreign-window call below works on X11 displays only; under Wayland the dialog opens
    // without an owner.
    if (owner == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    // Wraps a window that GTK did not create; the result is null when the id no longer names a
    // window.
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, Window(owner));
    if (foreign == nullptr) return;
    // A widget has no GdkWindow until it is realized, and the dialog has not been shown yet.
    gtk_widget_realize(dialog);
    gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
    // Gives up the reference to the wrapper only; the program's window itself stays.
    g_object_unref(foreign);
#else
    (void)dialog;
    (void)owner;
#endif
}

// Lives on the stack of runDialog while the timer holds a pointer to it.
struct InterruptWatch {
    GtkDialog* dialog;
    bool (*interrupted)();
};

// Called by the main loop that gtk_dialog_run spins, so the response it sends ends that loop. The
// timer keeps running even then, because runDialog removes it by id and GLib complains about an id
// that is already gone.
gboolean cancelWhenInterrupted(gpointer data) {
    const auto* watch = static_cast<const InterruptWatch*>(data);
    if (watch->interrupted()) gtk_dialog_response(watch->dialog, GTK_RESPONSE_CANCEL);
    return G_SOURCE_CONTINUE;
}

// gtk_dialog_run, ended as cancelled once the state's interrupt check says so.
gint runDialog(const GtkDialogState& state, GtkWidget* dialog) {
    if (state.interrupted == nullptr) return gtk_dialog_run(GTK_DIALOG(dialog));
    InterruptWatch watch{GTK_DIALOG(dialog), state.interrupted};
    // Checks every 100 ms, so an interrupt closes the dialog after about a tenth of a second.
    const guint source = g_timeout_add(100, cancelWhenInterrupted, &watch);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    // Must happen before watch goes out of scope, or a later tick would read a dead stack object.
    g_source_remove(source);
    return response;
}

}  // namespace

bool runGtkMessageBox(GtkDialogState& state, const char* text, bool error, unsigned long owner) {
    if (!startGtk(state)) return false;
    // The text goes in through "%s", so a percent sign in it is not taken for a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_OK, "%s", text);
    const std::string title = std::string("Vexlor: ") + text;
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    holdAbove(dialog, owner);
    // The response is dropped: the box counts as shown however it was closed, an interrupt
    // included.
    runDialog(state, dialog);
    gtk_widget_destroy(dialog);
    drainGtk();
    return true;
}

std::string caseInsensitiveGlob(const std::string& pattern) {
    // As a glob, "*.*" would demand a dot and hide names such as "Makefile".
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        // std::isalpha is undefined for negative values, which a plain char can hold for bytes
        // above 127.
        unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> runGtkOpenDialog(GtkDialogState& state, const OpenDialogRequest& request) {
    if (!startGtk(state)) return std::nullopt;

    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Keeps the choice to local files, which have a path that the file functions can open.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    GtkFileFilter* first = nullptr;
    for (const FileFilter& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        addPatterns(filter, f.pattern);
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
        if (first == nullptr) first = filter;
    }
    if (first != nullptr) gtk_file_chooser_set_filter(chooser, first);
    preselect(dialog, request.nameBuffer);

    std::optional<std::string> chosen;
    if (runDialog(state, dialog) == GTK_RESPONSE_ACCEPT) {
        // Read before the dialog is destroyed, since the chooser is the dialog itself. GTK hands
        // over an allocated string, so it is copied and freed; a null name ends like a cancel.
        gchar* name = gtk_file_chooser_get_filename(chooser);
        if (name != nullptr) {
            chosen = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    drainGtk();
    if (!chosen) return std::nullopt;

    // The name buffer changes only in here, so a cancelled dialog leaves the remembered name as it
    // was.
    return acceptChosenFile(*chosen, request.nameBuffer);
}

std::optional<std::string> runGtkSaveDialog(GtkDialogState& state, const SaveDialogRequest& request) {
    if (!startGtk(state)) return std::nullopt;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const FileFilter& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        addPatterns(filter, f.pattern);
        gtk_file_chooser_add_filter(chooser, filter);
    }
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (!error) gtk_file_chooser_set_current_folder(chooser, here.c_str());
    // Only fills in the name field, so the file need not exist, and the folder set above still
    // applies.
    if (!request.suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());

    std::optional<std::string> chosen;
    if (runDialog(state, dialog) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        if (name != nullptr) {
            chosen = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    drainGtk();
    // Not passed through acceptChosenFile, which would refuse a file that does not exist yet.
    return chosen;
}

}  // namespace vx
