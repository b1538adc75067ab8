# Every request passes the invoke key, then the access list by the window's label.
. "$QEL_E2E/lib.bash"
need_app

start a -- "$QEL_APP"
for key in Info rename watch_take 'info ' plugin:global-shortcut\|register plugin:window\|show plugin:window\|set_always_on_top; do
  expect "$key from main" "$(reject_of a main "__SHELL__.core.invoke('$key', {})")" "\"Command $key not allowed by ACL\""
done
expect "an arguments error" "$(reject_of a main "__SHELL__.core.invoke('set_autostart', {})")" '"invalid args `on` for command `set_autostart`: command set_autostart missing required key on"'
expect_match "info answers in main" "$(drv eval a main "__SHELL__.core.invoke('info')")" '"version":"0.1.13"'

drv open-window a watch watch.html "QEL 같이 보기"
drv wait-load a watch
expect "info from watch" "$(reject_of a watch "__SHELL__.core.invoke('info')")" '"Command info not allowed by ACL"'
expect "the picker from watch" "$(reject_of a watch "__SHELL__.dialog.open({directory: true})")" '"Command plugin:dialog|open not allowed by ACL"'
expect "watch may listen to events" "$(drv run a watch "await __SHELL__.event.listen('watch-key', () => {}); return 'ok'")" '"ok"'

# A request with a wrong invoke key gets no answer and never reaches the dispatcher.
drv run a main "window.webkit.messageHandlers.__shell_ipc__.postMessage(JSON.stringify({key: '00000000000000000000', id: 99, cmd: 'quit_app', args: {}})); return null" >/dev/null
sleep 1
[ ! -f "$QEL_T/a/status" ] || fail "a request with a wrong key reached quit_app"
grep -q 'wrong invoke key' "$QEL_T/a/stderr" || fail "no note of the wrong key on stderr"
echo "ok: a wrong key is dropped with a note"
