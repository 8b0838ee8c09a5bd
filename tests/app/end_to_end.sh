#!/usr/bin/env bash
# End to end, as a user meets the program: the built executable started in a folder holding lsys/ and
# back.png but no settings file, driven by key presses and mouse clicks on the X display (xdotool).
# The About dialog comes first and is closed, an example is opened with Ctrl+O and made with Ctrl+M, the
# scene is written with the "Povray" button in "Pov-File" mode, and Exit ends the program. A second start
# under a file-size limit saves a description larger than the limit with Ctrl+S: the program lives on.
# Usage: end_to_end.sh PROGRAM SCREEN_GRAB SOURCE_DIR OUTPUT_DIR
set -euo pipefail
program=$1
grab=$2
source_dir=$3
out_dir=$4

work=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    "$grab" "$out_dir/e2e-failure.png" || true
    echo "---- console"
    cat "$work/console.log" || true
    exit 1
}

# The id of a visible window whose title matches the pattern $1, or nothing. The titles are read one by
# one, as a window manager reads them (the newer title property first), since xdotool's own name search
# reads only the older one.
find_window() {
    local id
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        if xdotool getwindowname "$id" 2>/dev/null | grep -qE -- "$1"; then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# Waits up to 20 seconds for a visible window whose title matches $1 and prints its id.
window() {
    for _ in $(seq 200); do
        find_window "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: no window titled $1" >&2
    return 1
}

# Waits up to $2 seconds for a console line holding $1.
console_line() {
    for _ in $(seq $((${2:-20} * 10))); do
        grep -qF -- "$1" "$work/console.log" && return 0
        sleep 0.1
    done
    fail "no console line \"$1\""
}

# Opens the description $1 of lsys/ with Ctrl+O and the name typed into the dialog; main then holds the
# main window, titled with the name.
open_description() {
    local dialog
    xdotool windowfocus --sync "$main" key ctrl+o
    dialog=$(window '^Open$') || fail "no window titled '^Open$'"
    xdotool windowfocus --sync "$dialog" type --delay 20 "$1"
    xdotool key Return
    main=$(window "^$1\$") || fail "no window titled '^$1\$'"
    # Without a window manager the name completer's popup (a window with the program's name for a title)
    # can stay on the screen after the dialog has closed and take the clicks and keys; Escape closes it
    # (the main window ignores the key). It is pressed until the popup is gone, since a key pressed while
    # the dialog closes may reach no window.
    xdotool key Escape
    for _ in $(seq 50); do
        find_window '^tirvane$' >/dev/null || return 0
        xdotool key Escape
        sleep 0.1
    done
    fail "the name completer's popup stays on the screen"
}

# A stand-in raytracer that records its arguments: "Pov-File" must not start it.
mkdir -p "$work/povray/bin"
printf '#!/bin/sh\necho "$@" >> "%s/raytracer-started"\n' "$work" > "$work/povray/bin/povray"
chmod +x "$work/povray/bin/povray"
cp -r "$source_dir/lsys" "$source_dir/back.png" "$work/"
cd "$work"

POVRAY_HOME="$work/povray" TIRVANE_UPDATE_HOST='' "$program" > console.log 2>&1 &
pid=$!

# First start: the About dialog comes first; its title bar shows nothing (a title of one blank).
about=$(window '^ $') || fail "no window titled '^ \$' (one blank)"
"$grab" "$out_dir/e2e-about.png"
find_window '^Tirvane$' > /dev/null && fail "the main window opened before the About dialog closed"
xdotool windowfocus --sync "$about" key Return

main=$(window '^Tirvane$') || fail "no window titled '^Tirvane$'"
[ -f Tirvane.ini ] || fail "no settings file written"
grep -qx 'start=1' Tirvane.ini || fail "the settings file does not count the first start"

open_description tree3d.lin

xdotool windowfocus --sync "$main" key ctrl+m
console_line 'cypos:' 60
"$grab" "$out_dir/e2e-made.png"

# The "Pov-File" option and the "Povray" button, from the window's lower left corner (layout at zoom 1).
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 100 $((HEIGHT - 43)) click 1
sleep 0.3
xdotool mousemove --window "$main" 126 $((HEIGHT - 98)) click 1
console_line 'PovFile saved as tree3d.pov'
[ -f lsys/tree3d.pov ] || fail "no scene beside the description"
segments=$(grep -c '^Line (' lsys/tree3d.pov || true)
[ "$segments" -gt 0 ] || fail "the scene holds no segments"
sleep 0.5
[ ! -e raytracer-started ] || fail "Pov-File started the raytracer: $(cat raytracer-started)"

xdotool windowfocus --sync "$main" key ctrl+q
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program still runs after Exit"
wait "$pid" || fail "the program ended with status $?"
pid=
[ "$(tail -n 1 console.log)" = bye ] || fail "Exit did not end the console with \"bye\""

# Second start (no About dialog now) under a file-size limit of 100 kB (ulimit -f 100) with a description
# of 150 kB: Ctrl+S fails, as a save past the limit must, and the program lives on; the old file stays
# whole and no file is left beside it.
{
    printf 'axiom: F\n# '
    head -c 153600 /dev/zero | tr '\0' F
    printf '\n'
} > lsys/big.lin
cp lsys/big.lin big.kept
before=$(ls -A lsys)
(
    ulimit -f 100
    POVRAY_HOME="$work/povray" TIRVANE_UPDATE_HOST='' exec "$program"
) > console.log 2>&1 &
pid=$!
main=$(window '^Tirvane$') || fail "no window titled '^Tirvane$' on the second start"
open_description big.lin
# A click in the editor, below the text, and a letter typed there make the text differ from the file.
xdotool mousemove --window "$main" 200 200 click 1
xdotool type X
xdotool key ctrl+s
console_line 'Speicher Filename="big.lin"'
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended on a save past the file-size limit"
cmp -s lsys/big.lin big.kept || fail "the old file did not stay whole"
[ "$(ls -A lsys)" = "$before" ] || fail "a file was left beside the description: $(ls -A lsys)"
kill "$pid"
wait "$pid" || true
pid=

echo "end to end: about, open, make ($segments segments in the scene), Pov-File, exit, save past the file-size limit: passed"
