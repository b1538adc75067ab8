# Global shortcuts: a real key press reaches the handler (and, through it, the watch page);
# a key that another X client holds fails cleanly; unregistering frees it.
. "$QEL_E2E/lib.bash"

start p -- "$QEL_PROBE"
drv open-window p watch watch.html
drv run p watch "window.keys = []; await __SHELL__.event.listen('probe-key', e => keys.push(e.payload)); return null" >/dev/null
id=$(drv shortcut p ctrl+alt+KeyP)
id2=$(drv shortcut p ctrl+alt+shift+Period)
[ "$id" != "$id2" ] || fail "two shortcuts share an id"
xdotool key ctrl+alt+p
xdotool key ctrl+alt+shift+period
wait_until '[ "$(drv eval p watch "keys.length")" = 2 ]' || fail "key presses did not arrive: $(drv shortcut-log p)"
expect "presses reach the page in order" "$(drv eval p watch "keys")" "[$id,$id2]"
expect "press and release are both reported" "$(drv shortcut-log p)" "[{\"id\":$id,\"pressed\":true},{\"id\":$id,\"pressed\":false},{\"id\":$id2,\"pressed\":true},{\"id\":$id2,\"pressed\":false}]"
xdotool key ctrl+alt+q
sleep 0.3
expect "other keys are not reported" "$(drv eval p watch "keys.length")" 2

# A second program holding the key first.
start q -- "$QEL_PROBE" --hidden
drv shortcut q ctrl+alt+KeyG >/dev/null
if out=$(drv shortcut p ctrl+alt+KeyG 2>&1); then fail "registered a key held by another client: $out"; fi
expect_match "the failure names the holder" "$out" "held by another program"
drv unregister-shortcuts q
drv shortcut p ctrl+alt+KeyG >/dev/null
echo "ok: the key can be had once it is freed"

# Closing watch unregisters every shortcut (the probe's listener does so), freeing them for others.
drv close p watch
wait_until '[ "$(drv window p watch)" = null ]' || fail "watch was not destroyed"
drv shortcut q ctrl+alt+KeyP >/dev/null
echo "ok: closing watch freed the shortcuts"
