# The watch window in the real application: the recent list, opening a replay (the window is
# created, then brought forward and told), taking it from the watch page, a failed open keeping
# the replay, the pin, and the ten global shortcuts with real key presses.
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
replay="$game/replay"
mkdir -p "$replay" "$replay/old.rep"
: >"$game/FreeStyleReboot.exe"
# Replays the organiser leaves alone (no readable header), but that pass as replays.
python3 - "$replay" <<'PY'
import sys
d = sys.argv[1]
open(d + "/a.rep", "wb").write(bytes(12) + b"Replay" + b"a" * 40)
open(d + "/b.rep", "wb").write(bytes(12) + b"Replay" + b"b" * 40)
open(d + "/short.rep", "wb").write(bytes(12) + b"Repla")
open(d + "/notes.txt", "wb").write(b"x")
PY
touch -d '2026-01-01 10:00:00 UTC' "$replay/a.rep"
touch -d '2026-01-02 10:00:00 UTC' "$replay/b.rep"
touch -d '2025-01-01 10:00:00 UTC' "$replay/short.rep"

start app --env "PATH=$QEL_SRC/tools/standins:$PATH" --env "QEL_STANDIN_LOG=$QEL_T/standins.log" -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
inv() {
  drv eval app "$1" "__SHELL__.core.invoke($2).then(v => JSON.stringify(v))" |
    node -e 'let s = ""; process.stdin.on("data", d => (s += d)).on("end", () => process.stdout.write(JSON.parse(s)))'
}

expect "watch_recent" "$(inv main "'watch_recent'")" \
  '[{"name":"b.rep","size":58,"mtime":1767348000000},{"name":"a.rep","size":58,"mtime":1767261600000},{"name":"short.rep","size":17,"mtime":1735725600000}]'
expect "a file that is no replay" "$(reject_of app main "__SHELL__.core.invoke('watch_open', {src: {kind: 'local', name: 'short.rep'}})")" \
  '"리플레이 파일이 아닙니다(게임이 만든 .rep 가 아닙니다)."'
expect "nothing opened, no window" "$(drv window app watch)" null
expect_match "a Drive source without hash" "$(reject_of app main "__SHELL__.core.invoke('watch_open', {src: {kind: 'drive', id: 'x', name: 'a.rep.gz'}})")" \
  '^"invalid args `src` for command `watch_open`: missing field `hash`"$'

# The first open creates the window; its page takes the replay.
expect "watch_open creates the window" "$(inv main "'watch_open', {src: {kind: 'local', name: 'a.rep'}}")" '{"name":"a.rep"}'
drv wait-load app watch 30 >/dev/null || fail "the watch page did not load"
w=$(drv window app watch)
expect "title" "$(jget "$w" title)" "QEL 같이 보기"
expect "size" "$(jget "$w" width)x$(jget "$w" height)" 460x820
expect "the window watch_open made is judged as watch" "$(reject_of app watch "__SHELL__.core.invoke('info')")" '"Command info not allowed by ACL"'
a64=$(base64 -w0 "$replay/a.rep")
expect "watch_take" "$(inv watch "'watch_take'")" "{\"name\":\"a.rep\",\"b64\":\"$a64\"}"
expect "watch_take again" "$(inv watch "'watch_take'")" "{\"name\":\"a.rep\",\"b64\":\"$a64\"}"

# A second open tells the open window once.
drv run app watch "window.news = 0; await __SHELL__.event.listen('watch-new', e => { news++; window.newPayload = e.payload; }); return null" >/dev/null
drv eval app main "document.querySelector('#tabs [data-tab=watch]').click()" >/dev/null
wait_until '[ "$(drv eval app main "document.querySelectorAll(\"#wtList button\").length")" = 3 ]' || fail "the watch tab did not list the folder"
drv eval app main "document.querySelector('#wtList button').click()" >/dev/null
wait_until '[ "$(drv eval app watch "news")" = 1 ]' || fail "watch-new did not arrive"
expect "watch-new carries nothing" "$(drv eval app watch "newPayload")" null
wait_until '[ "$(drv eval app main "document.getElementById(\"wtStat\").textContent")" = "\"같이 보기 창에 띄웠습니다 — b\"" ]' ||
  fail "the tab did not report the open: $(drv eval app main "document.getElementById('wtStat').textContent")"
expect_match "the page now has b.rep" "$(inv watch "'watch_take'")" '^\{"name":"b.rep",'
expect_match "a failed open answers its sentence" \
  "$(reject_of app main "__SHELL__.core.invoke('watch_open', {src: {kind: 'path', path: '$replay/gone.rep'}})")" '^"[^r][^"]*"$'
expect_match "keeps the replay" "$(inv watch "'watch_take'")" '^\{"name":"b.rep",'
# The tab's file button opens what the real picker answers.
drv dialog-answer app "$replay/a.rep"
drv eval app main "document.getElementById('btnWtFile').click()" >/dev/null
wait_until '[ "$(drv eval app main "document.getElementById(\"wtStat\").textContent")" = "\"같이 보기 창에 띄웠습니다 — a\"" ]' ||
  fail "the picked file was not opened: $(drv eval app main "document.getElementById('wtStat').textContent")"
expect_match "the page now has a.rep" "$(inv watch "'watch_take'")" '^\{"name":"a.rep",'
expect "told once more" "$(drv eval app watch "news")" 2
expect "watch_pin" "$(inv watch "'watch_pin', {on: true}")" null
expect "watch_pin off" "$(inv watch "'watch_pin', {on: false}")" null

# The shortcuts: presses reach the page as actions; a held key is reported.
drv run app watch "window.acts = []; await __SHELL__.event.listen('watch-key', e => acts.push(e.payload)); return null" >/dev/null
expect "watch_keys on" "$(inv watch "'watch_keys', {on: true}")" '{"on":true,"failed":[]}'
expect "watch_keys on twice" "$(inv watch "'watch_keys', {on: true}")" '{"on":true,"failed":[]}'
xdotool key ctrl+alt+shift+period
xdotool key ctrl+alt+period
xdotool key ctrl+alt+g
wait_until '[ "$(drv eval app watch "acts.length")" = 3 ]' || fail "the presses did not arrive: $(drv eval app watch "acts")"
expect "presses as actions" "$(drv eval app watch "acts")" '["fwd5","fwd","goal"]'

start holder -- "$QEL_PROBE" --hidden
expect "watch_keys off" "$(inv watch "'watch_keys', {on: false}")" '{"on":false,"failed":[]}'
drv shortcut holder ctrl+alt+KeyP >/dev/null
expect "a held key" "$(inv watch "'watch_keys', {on: true}")" '{"on":true,"failed":["Ctrl+Alt+P"]}'
drv unregister-shortcuts holder

# Closing the window frees every shortcut; the slot keeps the replay for the next window.
drv close app watch
wait_until '[ "$(drv window app watch)" = null ]' || fail "watch was not destroyed"
drv shortcut holder ctrl+alt+KeyS >/dev/null
echo "ok: closing watch freed the shortcuts"
expect "a new window" "$(inv main "'watch_open', {src: {kind: 'path', path: '$replay/a.rep'}}")" '{"name":"a.rep"}'
drv wait-load app watch 30 >/dev/null || fail "the new watch page did not load"
expect "shows the new replay" "$(inv watch "'watch_take'")" "{\"name\":\"a.rep\",\"b64\":\"$a64\"}"
