# A registry file nested 100,000 levels deep: every command that reads or writes the registry
# answers (the file counts as damaged and is left as it is) and the program stays up.
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
mkdir -p "$game/replay"
: >"$game/FreeStyleReboot.exe"
printf '<fpstype>1</fpstype>' >"$game/game.cfg"
mkdir -p "$LOCALAPPDATA/QEL-Helper"
printf '{"win:gamemode": null, "win:dvr": 1, "win:gpu": null}' >"$LOCALAPPDATA/QEL-Helper/tune-backup.json"
python3 -c 'import sys; n = 100000; sys.stdout.write("{\"HKCU\": " + "{\"keys\": " * n + "{}" + "}" * n + "}")' >"$QEL_REGISTRY"
cp "$QEL_REGISTRY" "$QEL_T/registry.before"

start app --env "PATH=$QEL_SRC/tools/standins:$PATH" -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
# The answer as the page received it, or "rejected:" and the sentence.
ask() {
  drv run app main "try { return JSON.stringify(await __SHELL__.core.invoke($1)); } catch (e) { return 'rejected:' + e; }" |
    node -e 'let s = ""; process.stdin.on("data", d => (s += d)).on("end", () => process.stdout.write(JSON.parse(s)))'
}
eio="Input/output error (os error 5)"

expect "info" "$(jget "$(ask "'info'")" autostart)" false
expect "set_autostart on" "$(ask "'set_autostart', {on: true}")" "rejected:$eio"
expect "set_autostart off" "$(ask "'set_autostart', {on: false}")" "rejected:$eio"
state=$(ask "'tune_state'")
expect "tune_state" "$(jget "$state" game_mode),$(jget "$state" dvr),$(jget "$state" gpu)" null,null,null
expect "tune_apply" "$(ask "'tune_apply', {changes: [{id: 'win:gamemode', value: 'true'}, {id: 'win:gpu', value: 'true'}]}")" \
  "rejected:$eio $eio"
expect "tune_undo keeps what it could not restore" "$(jget "$(ask "'tune_undo'")" backup)" true
expect "set_replay_dir" "$(jget "$(ask "'set_replay_dir', {dir: null}")" game_root)" "$game"
expect "the program is still up" "$(drv eval app main "1 + 1")" 2
[ ! -e "$QEL_T/app/status" ] || fail "the program ended: $(cat "$QEL_T/app/status")"
cmp -s "$QEL_REGISTRY" "$QEL_T/registry.before" || fail "the registry file was changed"
echo "ok: the registry file is left as it was"
