# Shared by try-zip.sh and try-setup.sh: a fresh wine prefix on a virtual X display, and the
# few things a person does there: wait for a window, click into it, type, take its picture.
# shellcheck shell=bash

# start_virtual_desktop WORK: Xvfb on a free display and a fresh wine prefix in WORK/wine-prefix,
# both ended and WORK removed when the script exits. Wine's menu builder stays off, so shortcuts
# made in the prefix do not become desktop entries of the user's own.
start_virtual_desktop() {
    desktop_work=$1
    local display=:$((90 + RANDOM % 100))
    trap end_virtual_desktop EXIT
    Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=$display WINEPREFIX=$desktop_work/wine-prefix WINEDEBUG=-all
    export WINEDLLOVERRIDES="winemenubuilder.exe=d"
    wineboot -i >/dev/null 2>&1
}

end_virtual_desktop() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$desktop_work"
}

# wait_for TITLE: the id of the window with that title (an extended regular expression matched
# against the whole title), once it is shown.
wait_for() {
    local id
    for _ in $(seq 60); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return; }
        sleep 1
    done
    echo "$(basename "$0"): no window \"$1\" appeared" >&2
    return 1
}

# click WINDOW X Y: a click at a point of the window (its menu bar included).
click() {
    local x y
    eval "$(xdotool getwindowgeometry --shell "$1")"
    x=$((X + $2)) y=$((Y + $3))
    xdotool mousemove "$x" "$y" click 1
    sleep 0.5
}

# fill WINDOW X Y TEXT: types the text into the box at that point.
fill() {
    click "$1" "$2" "$3"
    xdotool type --delay 30 "$4"
}

# picture WINDOW FILE: the window alone, shrunk losslessly.
picture() {
    import -window root "$desktop_work/screen.png"
    eval "$(xdotool getwindowgeometry --shell "$1")"
    convert "$desktop_work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
    optipng -quiet -o5 -strip all "$2"
}
