# The watch page in the real application: a generated replay opened from a picked path is
# decoded and shown, real key presses of the global shortcuts run the clock, and a second open
# replaces the replay with a new stopped clock.
. "$QEL_E2E/lib.bash"
need_app

node - "$QEL_T" <<'JS'
const fs = require('node:fs');
const S = require(process.env.QEL_SRC + '/tests/gen/stream-gen.js');
const G = require(process.env.QEL_SRC + '/tests/gen/replay-gen.js');
const make = (seed) => G.replay({
  layout: 104, teams: [['한별', '두리', '세찬'], ['Ace', 'Bee', 'Cee']],
  stream: S.stream(S.matchMessages({ minutes: 2, seed }), { firstBundleLen: 0x10000 }),
});
fs.writeFileSync(process.argv[2] + '/x.y_VS_z_261201_2130_2.rep', make(5));
fs.writeFileSync(process.argv[2] + '/second.rep', make(9));
JS

start app -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
open_path() {
  drv eval app main "__SHELL__.core.invoke('watch_open', {src: {kind: 'path', path: '$QEL_T/$1'}}).then(v => JSON.stringify(v))"
}
text() { drv eval app watch "document.getElementById('$1').textContent"; }

expect "watch_open" "$(open_path x.y_VS_z_261201_2130_2.rep)" '"{\"name\":\"x.y_VS_z_261201_2130_2.rep\"}"'
drv wait-load app watch 30 >/dev/null || fail "the watch page did not load"
wait_until '[ "$(text wTitle)" = "\"x, y vs z · 26-12-01 21:30\"" ]' || fail "the title did not appear: $(text wTitle)"
echo "ok: the replay's title"
expect "main area shown" "$(drv eval app watch "document.getElementById('wMain').hidden")" false
expect "stopped at the start" "$(text wState)" '"멈춤"'
expect_match "time" "$(text wTime)" '^"0:00 / [0-9]+:[0-9]{2}"$'
expect_match "timeline marks" "$(drv eval app watch "document.getElementById('tlMarks').children.length")" '^[1-9][0-9]*$'
expect_match "a player's row" "$(drv eval app watch "document.getElementById('pBody').rows[1].cells[0].textContent")" '^"한별'
wait_until '! [[ "$(text fairHead)" =~ 판정표를 ]]' || fail "the judgement table did not arrive: $(text fairHead)"
echo "ok: the judgement table arrived"
expect "court drawn" "$(drv eval app watch "document.getElementById('court').width > 0 && document.getElementById('court').width === Math.round(document.getElementById('court').clientWidth * devicePixelRatio)")" true

# The page switched the shortcuts on; real presses run and stop the clock.
wait_until '[ "$(drv eval app watch "document.getElementById(\"wSync\").textContent.startsWith(\"불러왔습니다\") || document.getElementById(\"wSync\").textContent.startsWith(\"단축키를 켰습니다\")")" = true ]' ||
  fail "no status line: $(text wSync)"
expect "no key failed" "$(drv eval app watch "document.getElementById('wKeysNote').hidden")" true
xdotool key ctrl+alt+p
wait_until '[ "$(text wState)" = "\"재생 중 ×1\"" ]' || fail "Ctrl+Alt+P did not start the clock: $(text wState)"
echo "ok: Ctrl+Alt+P starts the clock"
xdotool key ctrl+alt+bracketright
wait_until '[ "$(text wState)" = "\"재생 중 ×1.25\"" ]' || fail "Ctrl+Alt+] did not change the rate: $(text wState)"
echo "ok: Ctrl+Alt+] is one rate faster"
expect "the rate is kept" "$(drv eval app watch "localStorage.getItem('qel.watch.rate')")" '"1.25"'
xdotool key ctrl+alt+0
wait_until '[ "$(text wState)" = "\"멈춤\"" ]' || fail "Ctrl+Alt+0 did not stop the clock: $(text wState)"
expect_match "back at the start" "$(text wTime)" '^"0:00 / '
xdotool key ctrl+alt+p
wait_until '[ "$(text wState)" = "\"재생 중 ×1.25\"" ]' || fail "the clock did not run again"

# A second replay: a new title and a stopped clock at 0:00, the rate kept.
expect "second open" "$(open_path second.rep)" '"{\"name\":\"second.rep\"}"'
wait_until '[ "$(text wTitle)" = "\"second\"" ]' || fail "the second replay did not arrive: $(text wTitle)"
expect "new clock stopped" "$(text wState)" '"멈춤"'
expect_match "new clock at 0:00" "$(text wTime)" '^"0:00 / '
expect "rate select" "$(drv eval app watch "document.getElementById('selRate').value")" '"1.25"'
expect "no page errors" "$(grep -c 'watch.js' "$QEL_T/app/stderr" || true)" 0
