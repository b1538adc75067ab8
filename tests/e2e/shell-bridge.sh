# The page bridge on the shell alone: answers, rejections, the access judge by window label,
# the task pool, a wrong invoke key, and answers for a window that is gone.
. "$QEL_E2E/lib.bash"

start p -- "$QEL_PROBE"
expect "echo answers its arguments" "$(drv eval p main "__SHELL__.core.invoke('echo', {a: [1, 'ü'], b: null})")" '{"a":[1,"ü"],"b":null}'
expect "no arguments arrive as {}" "$(drv eval p main "__SHELL__.core.invoke('echo')")" '{}'
expect "a command error rejects with its sentence" "$(reject_of p main "__SHELL__.core.invoke('fail', {message: '안 됩니다.'})")" '"안 됩니다."'
expect "an unknown key is refused by the judge" "$(reject_of p main "__SHELL__.core.invoke('Echo')")" '"Command Echo not allowed by ACL"'
expect "a key allowed only to watch is refused in main" "$(reject_of p main "__SHELL__.core.invoke('watch_only')")" '"Command watch_only not allowed by ACL"'
expect "shell commands are judged too" "$(reject_of p main "__SHELL__.globalShortcut.register('ctrl+alt+KeyP')")" '"Command plugin:global-shortcut|register not allowed by ACL"'
expect "task answers come back" "$(drv eval p main "Promise.all([__SHELL__.core.invoke('slow', {ms: 300}), __SHELL__.core.invoke('slow', {ms: 10})])")" '[300,10]'
expect "an exception in a task rejects" "$(reject_of p main "__SHELL__.core.invoke('boom')")" '"task failed: kaput"'
expect "the bridge cannot be replaced" "$(drv run p main "try { window.__SHELL__ = {}; } catch (e) {} return typeof __SHELL__.core.invoke")" '"function"'

# The label comes from the web view: the same page in a window labelled watch may call watch_only.
drv open-window p watch watch.html
expect "watch may call its own key" "$(drv eval p watch "__SHELL__.core.invoke('watch_only')")" 'true'
expect "the picker is refused to watch" "$(reject_of p watch "__SHELL__.dialog.open({})")" '"Command plugin:dialog|open not allowed by ACL"'
drv open-window p other watch.html
expect "any other label gets nothing" "$(reject_of p other "__SHELL__.core.invoke('echo')")" '"Command echo not allowed by ACL"'

# A request with another key never reaches the handler: quit would end the program.
drv run p main "window.webkit.messageHandlers.__shell_ipc__.postMessage(JSON.stringify({key: 'AAAAAAAAAAAAAAAAAAAA', id: 1, cmd: 'quit', args: {code: 7}})); return null" >/dev/null
sleep 1
[ ! -f "$QEL_T/p/status" ] || fail "a request with a wrong key ended the program"
grep -q 'wrong invoke key' "$QEL_T/p/stderr" || fail "no note of the wrong key on stderr"
echo "ok: a wrong key is dropped with a note"

# An answer for a window that is gone is dropped; a new window of that label is not confused.
drv run p watch "__SHELL__.core.invoke('slow', {ms: 1500}); return null" >/dev/null
drv close p watch
drv open-window p watch watch.html
drv run p watch "window.got = []; __SHELL__.core.invoke('slow', {ms: 1}).then(v => got.push(v)); return null" >/dev/null
sleep 2
expect "only the new page's own answer arrives" "$(drv eval p watch "got")" '[1]'

# Picker answers go back to the page (the picker itself is armed through the test channel).
drv dialog-answer p /tmp/x.zip
expect "dialog.open answers the path" "$(drv eval p main "__SHELL__.dialog.open({filters: [{name: 'ZIP', extensions: ['zip']}]})")" '"/tmp/x.zip"'
drv dialog-answer p
expect "a cancelled picker answers null" "$(drv eval p main "__SHELL__.dialog.open({directory: true})")" 'null'

drv eval p main "__SHELL__.core.invoke('quit', {code: 3})" >/dev/null 2>&1 || true
expect "exit code" "$(drv wait-exit p)" 3
