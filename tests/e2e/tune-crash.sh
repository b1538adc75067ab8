# A tune_apply killed while it rewrites game.cfg in place leaves game.cfg part old, part new;
# the real program's next start sees the rewrite through, so game.cfg is whole again before
# anything reads it. A game.cfg the game wrote after such a kill is newer: the next start leaves
# it alone and drops the pending write.
. "$QEL_E2E/lib.bash"
need_app
runner="$QEL_BUILD/tests/tune/qel_tune_runner"
[ -x "$runner" ] || fail "$runner is not built"

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
mkdir -p "$game/replay"
: >"$game/FreeStyleReboot.exe"
python3 - "$QEL_T/old.cfg" <<'PY'
import sys
text = b"<config>\r\n<bEnableVsync>true</bEnableVsync>\r\n" + b"".join(b"<pad%d>\xb1\xe8</pad>\r\n" % i for i in range(40000)) + b"</config>\r\n"
open(sys.argv[1], "wb").write(text)
PY
# One byte longer: the rewrite extends game.cfg first, then writes over it.
sed 's#<bEnableVsync>true<#<bEnableVsync>false<#' "$QEL_T/old.cfg" >"$QEL_T/new.cfg"
sed 's#<bEnableVsync>true<#<bEnableVsync>TRUE<#' "$QEL_T/old.cfg" >"$QEL_T/newer.cfg"
size=$(stat -c %s "$QEL_T/old.cfg")
data="$LOCALAPPDATA/QEL-Helper"

# The backup, the copy (one size) and the pending write (the old and the new content) come
# first; a kill half way through game.cfg itself lands past all three.
kill_in_the_rewrite() {
  cp "$QEL_T/old.cfg" "$game/game.cfg"
  rm -f "$data/tune-backup.json" "$data/game.cfg.orig" "$data/game-cfg.pending"
  set +e
  QEL_TEST_KILL_AFTER_BYTES=$((3 * size + size / 2)) PATH="$QEL_SRC/tools/standins:$PATH" \
    "$runner" apply '[{"id":"cfg:bEnableVsync","value":"false"}]'
  local code=$?
  set -e
  expect "the apply was killed" "$code" 137
  [ -f "$data/game-cfg.pending" ] || fail "no pending write was left"
  if cmp -s "$game/game.cfg" "$QEL_T/old.cfg" || cmp -s "$game/game.cfg" "$QEL_T/new.cfg"; then
    fail "game.cfg is whole: the kill missed the rewrite"
  fi
  echo "ok: game.cfg left part old, part new, and the pending write left"
}

kill_in_the_rewrite
cmp -s "$data/game.cfg.orig" "$QEL_T/old.cfg" || fail "game.cfg.orig is not the original"
start app --env "PATH=$QEL_SRC/tools/standins:$PATH" -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
cmp -s "$game/game.cfg" "$QEL_T/new.cfg" || fail "game.cfg was not seen through at the start"
[ ! -e "$data/game-cfg.pending" ] || fail "the pending write is still there"
echo "ok: the start made game.cfg whole, as the apply meant it"
expect "tune_state" "$(drv eval app main "__SHELL__.core.invoke('tune_state').then(s => s.cfg.bEnableVsync)")" '"false"'
"$QEL_DRIVER" stop "$QEL_T/app" >/dev/null

# Killed again; then the game writes its own game.cfg before the program starts.
kill_in_the_rewrite
cp "$QEL_T/newer.cfg" "$game/game.cfg"
start app2 --env "PATH=$QEL_SRC/tools/standins:$PATH" -- "$QEL_APP"
drv wait-load app2 main 30 >/dev/null || fail "main page did not load"
expect "tune_state" "$(drv eval app2 main "__SHELL__.core.invoke('tune_state').then(s => s.cfg.bEnableVsync)")" '"TRUE"'
cmp -s "$game/game.cfg" "$QEL_T/newer.cfg" || fail "the game's newer game.cfg was overwritten"
[ ! -e "$data/game-cfg.pending" ] || fail "the pending write is still there"
echo "ok: the game's newer game.cfg stays, the pending write is dropped"
