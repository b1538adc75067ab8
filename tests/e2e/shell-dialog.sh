# The real file picker: dialog.open shows it over the window, a typed path is answered and a
# cancel answers null.
. "$QEL_E2E/lib.bash"

mkdir -p "$QEL_T/pick"
: >"$QEL_T/pick/game.zip"
start p -- "$QEL_PROBE"
drv run p main "window.pick = 'pending'; __SHELL__.dialog.open({title: 'pick-a-zip', defaultPath: '$QEL_T/pick', filters: [{name: 'ZIP', extensions: ['zip']}]}).then(v => pick = v); return null" >/dev/null
win=$(xdotool search --sync --name pick-a-zip | head -n 1)
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" ctrl+l
xdotool type --window "$win" --delay 20 "$QEL_T/pick/game.zip"
xdotool key --window "$win" Return
wait_until '[ "$(drv eval p main "pick")" != "\"pending\"" ]' || fail "the picker did not answer"
expect "the picked file" "$(drv eval p main "pick")" "\"$QEL_T/pick/game.zip\""

drv run p main "window.pick = 'pending'; __SHELL__.dialog.open({title: 'pick-a-folder', directory: true}).then(v => pick = v); return null" >/dev/null
win=$(xdotool search --sync --name pick-a-folder | head -n 1)
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" Escape
wait_until '[ "$(drv eval p main "pick")" != "\"pending\"" ]' || fail "the cancelled picker did not answer"
expect "a cancel answers null" "$(drv eval p main "pick")" null
