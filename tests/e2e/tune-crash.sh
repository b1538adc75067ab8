# A tune_apply killed while it rewrites game.cfg in place leaves game.cfg cut short; the real
# program's next start sees the rewrite through, so game.cfg is whole again before anything
# reads it.
. "$QEL_E2E/lib.bash"
need_app
runner="$QEL_BUILD/tests/tune/qel_tune_runner"
[ -x "$runner" ] || fail "$runner is not built"

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
mkdir -p "$game/replay"
: >"$game/FreeStyleReboot.exe"
python3 - "$game/game.cfg" <<'PY'
import sys
text = b"<config>\r\n<fpstype>1</fpstype>\r\n" + b"".join(b"<pad%d>\xb1\xe8</pad>\r\n" % i for i in range(40000)) + b"</config>\r\n"
open(sys.argv[1], "wb").write(text)
PY
cp "$game/game.cfg" "$QEL_T/old.cfg"
sed 's#<fpstype>1</fpstype>#<fpstype>0</fpstype>#' "$QEL_T/old.cfg" >"$QEL_T/new.cfg"
size=$(stat -c %s "$QEL_T/old.cfg")
data="$LOCALAPPDATA/QEL-Helper"

# The backup, the copy and the pending write come first; a kill half way through game.cfg
# itself lands past all three.
n=$((3 * size - size / 2))
set +e
QEL_TEST_KILL_AFTER_BYTES=$n PATH="$QEL_SRC/tools/standins:$PATH" "$runner" apply '[{"id":"cfg:fpstype","value":"0"}]'
code=$?
set -e
expect "the apply was killed" "$code" 137
cut=$(stat -c %s "$game/game.cfg")
[ "$cut" -lt "$size" ] || fail "game.cfg is not cut short ($cut bytes)"
[ -f "$data/game-cfg.pending" ] || fail "no pending write was left"
echo "ok: game.cfg cut at $cut of $size bytes, the pending write left"
cmp -s "$data/game.cfg.orig" "$QEL_T/old.cfg" || fail "game.cfg.orig is not the original"

start app --env "PATH=$QEL_SRC/tools/standins:$PATH" -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
cmp -s "$game/game.cfg" "$QEL_T/new.cfg" || fail "game.cfg was not seen through at the start"
[ ! -e "$data/game-cfg.pending" ] || fail "the pending write is still there"
echo "ok: the start made game.cfg whole, as the apply meant it"
expect "tune_state" "$(drv eval app main "__SHELL__.core.invoke('tune_state').then(s => s.cfg.fpstype)")" '"0"'
