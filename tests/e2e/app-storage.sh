# Both windows share one origin and one persistent store.
. "$QEL_E2E/lib.bash"
need_app

start a -- "$QEL_APP"
drv open-window a watch watch.html "QEL 같이 보기"
drv run a watch "window.seen = []; addEventListener('storage', e => seen.push([e.key, e.newValue])); return null" >/dev/null
drv run a main "localStorage.setItem('qel.e2e', '하나'); return null" >/dev/null
wait_until '[ "$(drv eval a watch "seen.length")" != 0 ]' || fail "no storage event in watch"
expect "watch sees main's write" "$(drv eval a watch "seen")" '[["qel.e2e","하나"]]'
drv eval a main "__SHELL__.core.invoke('quit_app')" >/dev/null 2>&1 || true
expect "ends" "$(drv wait-exit a)" 0

start a -- "$QEL_APP" --tray
expect "the value survives a restart" "$(drv eval a main "localStorage.getItem('qel.e2e')")" '"하나"'
