# Windows and the tray on the shell alone: a hidden start loads its page, the tray shows the
# window, a cancelled close hides it, the tray's quit ends the program.
. "$QEL_E2E/lib.bash"

start p -- "$QEL_PROBE" --hidden
drv wait-load p main
expect "hidden start keeps main hidden" "$(jget "$(drv window p main)" visible)" false
expect "its page has run" "$(drv eval p main "window.probeLoaded")" true
expect "the tray icon exists" "$(jget "$(drv state p)" trays.0.tooltip)" probe
expect "tray menu items in order" "$(drv tray-items p)" '[{"enabled":true,"id":"open","text":"열기"},{"enabled":true,"id":"quit","text":"끝내기"}]'

drv tray-event p click left
expect "a single click shows nothing" "$(jget "$(drv window p main)" visible)" false
drv tray-event p double-click left
expect "a left double click shows main" "$(jget "$(drv window p main)" visible)" true

drv close p main
expect "closing main hides it" "$(jget "$(drv window p main)" visible)" false
expect "the page keeps running" "$(drv eval p main "1 + 1")" 2
drv tray-menu p open
expect "tray open shows it again" "$(jget "$(drv window p main)" visible)" true
expect "title" "$(jget "$(drv window p main)" title)" probe

# A window without a cancelling listener is destroyed by its close; events to it then fail.
drv open-window p watch watch.html
drv wait-load p watch
drv close p watch
wait_until '[ "$(drv window p watch)" = null ]' || fail "watch was not destroyed"
echo "ok: closing watch destroys it"
expect "an event to a missing window is refused" "$(reject_of p main "__SHELL__.core.invoke('emit', {to: 'watch', event: 'x'})")" '"no window labelled \"watch\""'

# A page cannot leave the application origin (a dropped file or a link would do so).
drv run p main "location.href = 'about:blank'; return null" >/dev/null
sleep 0.5
expect "main stays on its page" "$(jget "$(drv window p main)" url)" "qel://localhost/index.html"

drv tray-menu p quit
expect "tray quit ends with 0" "$(drv wait-exit p)" 0
