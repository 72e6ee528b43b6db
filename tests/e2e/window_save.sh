#!/usr/bin/env bash
# Ctrl+S in the desktop program's window under a virtual X server: the save dialog comes up, a name
# typed into it saves the Mesh in that format (read back with the counts the batch tool's export
# gives), Escape cancels it without a file, and an unknown extension shows its message and writes
# nothing.
set -u

tools=""
displays=$(seq 261 300)
source "$(dirname "$0")/xvfb_session.bash"
batch=$build/vexlor-batch

stat_of() {  # stat_of OUTPUT FIELD
    awk -v f="$2:" '$1 == f { print $2 }' <<<"$1"
}
# The save dialog: a visible window of the program other than its main window (up to 20 s).
wait_for_dialog() {
    local i
    dialog=
    for i in $(seq 1 80); do
        dialog=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" | tail -n 1)
        [ -n "$dialog" ] && return 0
        sleep 0.25
    done
    return 1
}
dialog_gone() {  # the dialog of the last wait_for_dialog is no longer shown
    local i
    for i in $(seq 1 80); do
        xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qx "$dialog" || return 0
        sleep 0.25
    done
    return 1
}
# Ctrl+S, then NAME typed over the proposed one and Return.
save_as() {  # save_as NAME
    xdotool key --window "$window" ctrl+s
    wait_for_dialog || fail "Ctrl+S showed no save dialog"
    xdotool windowfocus --sync "$dialog"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 10 "$1"
    xdotool key Return
    dialog_gone || fail "the save dialog did not close after Return"
}
wait_for_file() {  # wait_for_file PATH
    local i
    for i in $(seq 1 80); do
        [ -s "$1" ] && return 0
        sleep 0.25
    done
    return 1
}

start_program
ref=$("$batch" "$object" frame export:"$work/reference.ply" >/dev/null 2>&1 && "$batch" "$work/reference.ply" stats 2>&1)
want="$(stat_of "$ref" vertices) $(stat_of "$ref" faces)"
[ "$want" != " " ] || fail "the batch tool's export of the sample could not be read"

save_as "$work/saved.ply"
wait_for_file "$work/saved.ply" || fail "Ctrl+S with saved.ply wrote no file"
out=$("$batch" "$work/saved.ply" stats 2>&1)
[ "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "$want" ] ||
    fail "saved.ply reads back as $(stat_of "$out" vertices) vertices, $(stat_of "$out" faces) faces, not $want"
echo "ok: Ctrl+S saved the Mesh as PLY ($want)"

# Escape cancels: no file written or replaced (a replaced file has a new inode), the program goes on.
files=$(ls -A -i "$work")
xdotool key --window "$window" ctrl+s
wait_for_dialog || fail "the second Ctrl+S showed no save dialog"
xdotool windowfocus --sync "$dialog"
xdotool key Escape
dialog_gone || fail "Escape did not close the save dialog"
[ "$(ls -A -i "$work")" = "$files" ] || fail "a cancelled save wrote a file"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended on a cancelled save"
echo "ok: Escape cancelled the save"

# An unknown extension: its message in a dialog, and no file.
save_as "$work/saved.xyz"
dismiss_message_box 'Unknown file type: save as \.ply, \.stl, \.obj, \.off or \.glb\.' "a save to .xyz"
[ "$(ls -A -i "$work")" = "$files" ] || fail "a save to an unknown extension wrote a file"
echo "ok: an unknown extension showed its message and wrote nothing"

escape_ends_program
echo "ok: Ctrl+S saved through the save dialog in the real window; Escape ended it with 0"
