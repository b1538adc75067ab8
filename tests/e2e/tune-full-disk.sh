# game.cfg on a full disk: tune_apply and tune_undo that would make it longer answer the
# system's error and leave it byte for byte as it was, with nothing pending; once space is freed
# and the game has written a newer game.cfg, the next start and tune_state leave that alone.
# The game folder is a small tmpfs filled to its last byte (mounting needs root, as the tests
# run; without it the check is skipped).
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
mkdir -p "$game"
if ! mount -t tmpfs -o size=64k tmpfs "$game" 2>/dev/null; then
  echo "ok: skipped (no tmpfs can be mounted here)"
  exit 0
fi
finish() {
  stop_all
  umount -l "$game" 2>/dev/null || true
}
trap finish EXIT
mkdir -p "$game/replay"
: >"$game/FreeStyleReboot.exe"
# Exactly two pages: one more byte needs a page the full file system does not have.
python3 - "$QEL_T/old.cfg" <<'PY'
import sys
head = b"<config>\r\n<fpstype>1</fpstype>\r\n<bEnableVsync>true</bEnableVsync>\r\n"
tail = b"</config>\r\n"
open(sys.argv[1], "wb").write(head + b"x" * (8192 - len(head) - len(tail)) + tail)
PY
cp "$QEL_T/old.cfg" "$game/game.cfg"
dd if=/dev/zero of="$game/fill" bs=4096 2>/dev/null || true
dd if=/dev/zero of="$game/fill" bs=1 oflag=append conv=notrunc 2>/dev/null || true
data="$LOCALAPPDATA/QEL-Helper"
tools="PATH=$QEL_SRC/tools/standins:$PATH"

start app --env "$tools" -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
expect "tune_apply on a full disk" \
  "$(reject_of app main "__SHELL__.core.invoke('tune_apply', {changes: [{id: 'cfg:bEnableVsync', value: 'false'}]})")" \
  '"No space left on device (os error 28)"'
cmp -s "$game/game.cfg" "$QEL_T/old.cfg" || fail "game.cfg changed"
[ ! -e "$data/game-cfg.pending" ] || fail "a pending write was left"
echo "ok: game.cfg is as it was, nothing pending"

printf '{"cfg:bEnableVsync": "false"}' >"$data/tune-backup.json"
expect "tune_undo on a full disk" "$(reject_of app main "__SHELL__.core.invoke('tune_undo')")" \
  '"No space left on device (os error 28)"'
cmp -s "$game/game.cfg" "$QEL_T/old.cfg" || fail "game.cfg changed"
[ ! -e "$data/game-cfg.pending" ] || fail "a pending write was left"
expect "the backup stays" "$(cat "$data/tune-backup.json")" '{"cfg:bEnableVsync": "false"}'
"$QEL_DRIVER" stop "$QEL_T/app" >/dev/null

# Space freed; the game writes its own, newer game.cfg; the program starts again.
rm "$game/fill"
sed 's#<fpstype>1<#<fpstype>3<#' "$QEL_T/old.cfg" >"$game/game.cfg"
cp "$game/game.cfg" "$QEL_T/newer.cfg"
start app2 --env "$tools" -- "$QEL_APP"
drv wait-load app2 main 30 >/dev/null || fail "main page did not load"
expect "tune_state" "$(drv eval app2 main "__SHELL__.core.invoke('tune_state').then(s => s.cfg.fpstype)")" '"3"'
cmp -s "$game/game.cfg" "$QEL_T/newer.cfg" || fail "the newer game.cfg was changed"
echo "ok: the newer game.cfg stays as the game wrote it"
