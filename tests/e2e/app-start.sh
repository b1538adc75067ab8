# The program's three ways to start, the tray, hiding on close and ending.
. "$QEL_E2E/lib.bash"
need_app

# --grant alone: code 2, and no shell is built (its test channel never opens).
set +e
QEL_SHELL_TEST_SOCKET="$QEL_T/grant.sock" timeout 60 "$QEL_APP" --grant >/dev/null 2>&1
code=$?
set -e
expect "--grant alone ends with 2" "$code" 2
[ ! -e "$QEL_T/grant.sock" ] || fail "the grant run built the shell"
echo "ok: the grant run opens nothing"

start a -- "$QEL_APP"
drv wait-load a main
w=$(drv window a main)
expect "a normal start shows main" "$(jget "$w" visible)" true
expect "main's title" "$(jget "$w" title)" "QEL 도우미"
expect "the tray icon's tooltip" "$(jget "$(drv state a)" trays.0.tooltip)" "QEL 도우미"
expect "the tray menu" "$(drv tray-items a)" '[{"enabled":true,"id":"open","text":"열기"},{"enabled":true,"id":"quit","text":"끝내기"}]'

drv close a main
expect "closing main hides it" "$(jget "$(drv window a main)" visible)" false
expect "the program and its page live on" "$(drv eval a main "document.readyState")" '"complete"'
drv tray-event a click left
expect "a single click does nothing" "$(jget "$(drv window a main)" visible)" false
drv tray-event a double-click left
expect "a left double click shows main" "$(jget "$(drv window a main)" visible)" true
drv close a main
drv tray-menu a open
expect "열기 shows main" "$(jget "$(drv window a main)" visible)" true
drv eval a main "__SHELL__.core.invoke('quit_app')" >/dev/null 2>&1 || true
expect "quit_app ends with 0" "$(drv wait-exit a)" 0

start b -- "$QEL_APP" --tray
drv wait-load b main
expect "--tray keeps main hidden" "$(jget "$(drv window b main)" visible)" false
expect "its page has loaded and runs" "$(drv eval b main "new Promise(r => setTimeout(() => r(document.readyState), 50))")" '"complete"'
expect "the tray icon is there" "$(jget "$(drv state b)" trays.0.id)" main
drv tray-menu b quit
expect "끝내기 ends with 0" "$(drv wait-exit b)" 0
