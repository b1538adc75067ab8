# Where the real program keeps its files when LOCALAPPDATA or USERPROFILE is missing: the data
# folder and the nickname folder move into the temporary folder, archives are not looked for,
# and the registry file and the web view's storage keep their per-user places.
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
mkdir -p "$game/replay" "$HOME/Downloads" "$USERPROFILE/Downloads"
: >"$game/FreeStyleReboot.exe"
printf 'not a replay the organiser names' >"$game/replay/a.rep"
: >"$HOME/Downloads/qel_replays_1.zip"
: >"$USERPROFILE/Downloads/qel_replays_2.zip"

# start_without NAME VARIABLE...: the program started with those variables removed.
start_without() {
  local name=$1
  shift
  local unset=()
  for v in "$@"; do unset+=(-u "$v"); done
  APPS+=("$QEL_T/$name")
  env "${unset[@]}" "$QEL_DRIVER" start "$QEL_T/$name" --env "PATH=$QEL_SRC/tools/standins:$PATH" -- "$QEL_APP"
  drv wait-load "$name" main 30 >/dev/null || fail "$name: main page did not load"
}
inv() {
  drv eval "$1" main "__SHELL__.core.invoke($2).then(v => JSON.stringify(v))" |
    node -e 'let s = ""; process.stdin.on("data", d => (s += d)).on("end", () => process.stdout.write(JSON.parse(s)))'
}

# LOCALAPPDATA (and the registry variable) missing.
start_without nolocal LOCALAPPDATA QEL_REGISTRY
inv nolocal "'tune_apply', {changes: [{id: 'win:gamemode', value: 'true'}]}" >/dev/null
[ -f "$TMPDIR/QEL-Helper/tune-backup.json" ] || fail "the backup is not in the temporary folder's QEL-Helper"
echo "ok: data folder is QEL-Helper in the temporary folder"
for other in "$LOCALAPPDATA/QEL-Helper" "$XDG_DATA_HOME/QEL-Helper" "$HOME/.local/share/QEL-Helper"; do
  [ ! -e "$other" ] || fail "a data folder was made at $other"
done
echo "ok: no data folder anywhere else"
grep -q AutoGameModeEnabled "$XDG_DATA_HOME/qel-registry.json" || fail "the registry file left its per-user place"
echo "ok: the registry file stays in the user's data folder"
[ -n "$(find "$XDG_DATA_HOME" -type d -name webview)" ] || fail "the web view's storage left its per-user place"
echo "ok: the web view's storage stays in the user's data folder"
expect "archives are looked for under USERPROFILE" "$(jget "$(inv nolocal "'find_zips'")" 0.name)" qel_replays_2.zip
drv stop nolocal >/dev/null

# USERPROFILE missing.
start_without noprofile USERPROFILE
expect "find_zips without a profile" "$(inv noprofile "'find_zips'")" '[]'
link=$(inv noprofile "'link_batch', {pairs: [['a.rep', '가나.rep']]}")
expect "nickname folder without a profile" "$(jget "$link" dir)" "$TMPDIR/QEL 리플레이"
[ -f "$TMPDIR/QEL 리플레이/가나.rep" ] || fail "the link is not in the temporary folder"
[ ! -e "$HOME/Documents" ] || fail "a Documents folder was made under HOME"
echo "ok: the Korean name is in the temporary folder, with no Documents level"
inv noprofile "'tune_apply', {changes: []}" >/dev/null
[ -f "$LOCALAPPDATA/QEL-Helper/tune-backup.json" ] || fail "the data folder left LOCALAPPDATA"
echo "ok: the data folder stays under LOCALAPPDATA"
