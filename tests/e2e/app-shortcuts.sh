# A global shortcut registered natively answers a real key press; a key that another X client
# holds fails cleanly.
. "$QEL_E2E/lib.bash"
need_app

start a -- "$QEL_APP" --tray
drv open-window a watch watch.html "QEL 같이 보기"
id=$(drv shortcut a ctrl+alt+KeyP)
xdotool key ctrl+alt+p
wait_until '[ "$(drv shortcut-log a)" != "[]" ]' || fail "the key press did not arrive"
expect "the press reached the handler" "$(jget "$(drv shortcut-log a)" 0)" "{\"id\":$id,\"pressed\":true}"

start holder -- "$QEL_PROBE" --hidden
drv shortcut holder ctrl+alt+KeyQ >/dev/null
if out=$(drv shortcut a ctrl+alt+KeyQ 2>&1); then fail "registered a key held by another client"; fi
expect_match "a held key fails" "$out" "held by another program"

drv close a watch
wait_until '[ "$(drv window a watch)" = null ]' || fail "watch was not destroyed"
drv shortcut holder ctrl+alt+KeyP >/dev/null
echo "ok: closing watch released the program's shortcuts"
