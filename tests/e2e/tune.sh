# Tuning in the real application: a preset applied changes game.cfg, the registry file and the
# power plan (keeping the originals), and undo puts every one of them back.
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
mkdir -p "$game/replay"
: >"$game/FreeStyleReboot.exe"
# B1 E8 is not UTF-8: it must survive both rewrites.
printf '<config>\r\n<fpstype>1</fpstype>\r\n<bEnableVsync>true</bEnableVsync>\r\n<motionblur>true</motionblur>\r\n<footdusteffect>true</footdusteffect>\r\n<itemeffect>true</itemeffect>\r\n<balleffect>true</balleffect>\r\n<windowmode>true</windowmode>\r\n<nick>\xb1\xe8</nick>\r\n</config>\r\n' >"$game/game.cfg"
cp "$game/game.cfg" "$QEL_T/game.cfg.before"
balanced=381b4222-f694-41f0-9685-ff5bb260df2e
high=8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c
printf '{"schemes":[{"guid":"%s","name":"Balanced"},{"guid":"%s","name":"High performance"}],"active":"%s"}' \
  "$balanced" "$high" "$balanced" >"$QEL_T/power.json"
node -e 'require("fs").writeFileSync(process.argv[1], JSON.stringify({HKCU: {keys: {System: {keys: {GameConfigStore: {values: {GameDVR_Enabled: {type: "DWORD", data: 1}}}}}}}}))' "$QEL_REGISTRY"

start app --env PATH="$QEL_SRC/tools/standins:$PATH" --env QEL_POWERCFG_STATE="$QEL_T/power.json" \
  --env QEL_TASKLIST_STATE="$QEL_T/tasks.json" -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"

# One registry value as TYPE:DATA (null when absent), straight from the registry file.
regval() {
  node -e '
    const [file, key, name] = process.argv.slice(1);
    let n = JSON.parse(require("fs").readFileSync(file, "utf8")).HKCU;
    for (const part of key.split("\\")) n = n && n.keys && n.keys[part];
    const v = n && n.values && n.values[name];
    console.log(v === undefined ? "null" : v.type + ":" + JSON.stringify(v.data));' "$QEL_REGISTRY" "$1" "$2"
}
active() { jget "$(cat "$QEL_T/power.json")" active; }
tstat() { drv eval app main "document.getElementById('tuneStat').textContent"; }

drv run app main "document.querySelector('#tabs [data-tab=tune]').click(); return null" >/dev/null
wait_until '[ "$(drv eval app main "document.querySelectorAll(\"#presets button\").length")" = 3 ]' 20 \
  || fail "the tuning screen was not drawn"
expect "game settings are open to change" "$(drv eval app main "document.querySelectorAll('#tuneGame input:disabled').length")" 0
expect "undo starts disabled" "$(drv eval app main "document.getElementById('btnTuneUndo').disabled")" true

drv run app main "[...document.querySelectorAll('#presets button')].find((b) => b.textContent === '사양이 낮은 PC').click();
  document.getElementById('btnTuneApply').click(); return null" >/dev/null
wait_until '[ "$(tstat)" = "\"9개를 적용했습니다. 바꾸기 전 값은 저장해 두었습니다(「모두 되돌리기」).\"" ]' 30 \
  || fail "apply: $(tstat)"
echo "ok: the preset's nine changes were applied"

expected_cfg=$(printf '<config>\r\n<fpstype>0</fpstype>\r\n<bEnableVsync>false</bEnableVsync>\r\n<motionblur>false</motionblur>\r\n<footdusteffect>false</footdusteffect>\r\n<itemeffect>false</itemeffect>\r\n<balleffect>true</balleffect>\r\n<windowmode>false</windowmode>\r\n<nick>\xb1\xe8</nick>\r\n</config>\r\n' | od -An -tx1 | tr -d ' \n')
expect "game.cfg after apply" "$(od -An -tx1 "$game/game.cfg" | tr -d ' \n')" "$expected_cfg"
cmp -s "$LOCALAPPDATA/QEL-Helper/game.cfg.orig" "$QEL_T/game.cfg.before" || fail "game.cfg.orig is not the original"
echo "ok: game.cfg.orig holds the original"
expect "game mode" "$(regval 'Software\Microsoft\GameBar' AutoGameModeEnabled)" DWORD:1
expect "game DVR" "$(regval 'System\GameConfigStore' GameDVR_Enabled)" DWORD:0
expect "app capture" "$(regval 'Software\Microsoft\Windows\CurrentVersion\GameDVR' AppCaptureEnabled)" DWORD:0
expect "power plan" "$(active)" "$high"
expect "backup" "$(node -e 'console.log(JSON.stringify(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))))' "$LOCALAPPDATA/QEL-Helper/tune-backup.json")" \
  '{"cfg:bEnableVsync":"true","cfg:footdusteffect":"true","cfg:fpstype":"1","cfg:itemeffect":"true","cfg:motionblur":"true","cfg:windowmode":"true","win:appcapture":null,"win:dvr":1,"win:gamemode":null,"win:power":"'"$balanced"'"}'
expect "the screen shows the new values" "$(drv eval app main "document.querySelector('input[data-id=\"win:power\"]').closest('.opt').querySelector('.now').textContent")" '"지금: 고성능"'
expect "undo is enabled" "$(drv eval app main "document.getElementById('btnTuneUndo').disabled")" false

drv run app main "document.getElementById('btnTuneUndo').click(); return null" >/dev/null
wait_until '[ "$(tstat)" = "\"바꾸기 전 값으로 되돌렸습니다.\"" ]' 30 || fail "undo: $(tstat)"
cmp -s "$game/game.cfg" "$QEL_T/game.cfg.before" || fail "game.cfg was not restored byte for byte"
echo "ok: game.cfg restored byte for byte"
expect "game mode removed again" "$(regval 'Software\Microsoft\GameBar' AutoGameModeEnabled)" null
expect "game DVR back" "$(regval 'System\GameConfigStore' GameDVR_Enabled)" DWORD:1
expect "app capture removed again" "$(regval 'Software\Microsoft\Windows\CurrentVersion\GameDVR' AppCaptureEnabled)" null
expect "power plan back" "$(active)" "$balanced"
[ ! -e "$LOCALAPPDATA/QEL-Helper/tune-backup.json" ] || fail "the backup is still there"
echo "ok: the backup is gone"
wait_until '[ "$(drv eval app main "document.getElementById(\"btnTuneUndo\").disabled")" = true ]' 10 || fail "undo still enabled"
echo "ok: undo is disabled again"
