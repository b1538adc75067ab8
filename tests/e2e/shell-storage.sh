# One web context for all windows: local storage reaches the other window as a storage event
# and survives a restart.
. "$QEL_E2E/lib.bash"

start p -- "$QEL_PROBE"
drv open-window p watch watch.html
drv run p watch "window.seen = []; addEventListener('storage', e => seen.push([e.key, e.newValue])); return null" >/dev/null
drv run p main "localStorage.setItem('k', '값'); return null" >/dev/null
wait_until '[ "$(drv eval p watch "seen")" != "[]" ]' || fail "no storage event in watch"
expect "the other window sees the write" "$(drv eval p watch "seen")" '[["k","값"]]'
drv eval p main "__SHELL__.core.invoke('quit', {code: 0})" >/dev/null 2>&1 || true
expect "first run ends" "$(drv wait-exit p)" 0

start p -- "$QEL_PROBE"
expect "the value survives a restart" "$(drv eval p main "localStorage.getItem('k')")" '"값"'
[ -n "$(find "$XDG_DATA_HOME" "$LOCALAPPDATA" -path '*webview*' -type f 2>/dev/null | head -n 1)" ] || fail "no web view data under the data folder"
echo "ok: web view data lives under the user's data folder"
