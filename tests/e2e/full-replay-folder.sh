# The folder card on a replay folder whose file system is full to the last byte: the folder still
# takes new names (renames and links need no space), so it counts as writable, and the writing
# probe is gone again when the answer comes.
. "$QEL_E2E/lib.bash"
need_app
[ "$(id -u)" = 0 ] || { echo "skipped: mounting a small file system needs root"; exit 0; }

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
replay="$game/replay"
mkdir -p "$replay"
: >"$game/FreeStyleReboot.exe"
mount -t tmpfs -o size=64k tmpfs "$replay" || { echo "skipped: cannot mount a small file system here"; exit 0; }
trap 'stop_all; umount "$replay"' EXIT
printf 'head' >"$replay/a.rep"
head -c 1M /dev/zero >"$replay/fill" 2>/dev/null || true
[ "$(df --output=avail "$replay" | tail -n 1 | tr -d ' ')" = 0 ] || fail "the file system is not full"

start app -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
info=$(drv eval app main "__SHELL__.core.invoke('info')")
expect "info on a full replay folder: writable" "$(jget "$info" writable)" true
expect "info on a full replay folder: the replays counted" "$(jget "$info" rep_count)" 1
expect "no probe left behind" "$(ls -A "$replay" | tr '\n' ' ')" "a.rep fill "
