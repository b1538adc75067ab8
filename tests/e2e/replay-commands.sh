# The replay library's commands called from the main page of the real application: the folder
# card's record, listing, heads, a rename and its undo, a link, a ZIP import, argument errors.
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
replay="$game/replay"
nick="$USERPROFILE/Documents/QEL 리플레이"
mkdir -p "$replay" "$replay/old.rep"
: >"$game/FreeStyleReboot.exe"
# Not replays the organiser could name, so its automatic run leaves them alone.
printf 'head-of-a' >"$replay/a.rep"
: >"$replay/b.REP"
echo x >"$replay/notes.txt"
python3 - "$QEL_T/qel_replays_1.zip" <<'PY'
import sys, zipfile
rep = bytes(12) + b"Replay" + bytes(300)
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("replays/", b"")
    z.writestr("replays/z.rep", rep)
    z.writestr("dup.rep", rep)
    z.writestr("notes.txt", b"x")
PY

# The stand-in tools first on PATH: whoami, powershell (which starts the program itself with
# --grant, as the elevation does) and icacls log their calls.
start app --env "PATH=$QEL_SRC/tools/standins:$PATH" --env "QEL_STANDIN_LOG=$QEL_T/standins.log" -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
# The answer as the page received it, key order kept.
inv() {
  drv eval app main "__SHELL__.core.invoke($1).then(v => JSON.stringify(v))" |
    node -e 'let s = ""; process.stdin.on("data", d => (s += d)).on("end", () => process.stdout.write(JSON.parse(s)))'
}

info=$(inv "'info'")
expect "info: replay folder" "$(jget "$info" replay_dir)" "$replay"
expect "info: game folder" "$(jget "$info" game_root)" "$game"
expect "info: key order and counts" "$(echo "$info" | sed 's/"[^"]*\/[^"]*"/P/g')" \
  '{"version":"0.1.13","replay_dir":P,"game_root":P,"cfg_path":null,"picked":false,"writable":true,"cfg_writable":false,"game_running":false,"autostart":false,"rep_count":3}'

names=$(drv eval app main "__SHELL__.core.invoke('list_names').then(l => l.map(e => e.name + ':' + e.size).sort().join(' '))")
expect "list_names" "$names" '"a.rep:9 b.REP:0"'

expect "read_heads" "$(inv "'read_heads', {names: ['a.rep', 'missing.rep', 'b.REP']}")" '["aGVhZC1vZi1h","",""]'
expect "read_heads: a bad name refuses the call" "$(reject_of app main "__SHELL__.core.invoke('read_heads', {names: ['a.rep', 'x/y.rep']})")" \
  '"이름이 올바르지 않습니다: x/y.rep"'

expect "rename_batch" "$(inv "'rename_batch', {pairs: [['a.rep', 'c.rep'], ['gone.rep', 'd.rep'], ['b.REP', 'bad\\\\name.rep']]}")" \
  '{"done":1,"skipped":1,"failed":1,"denied":false,"pairs":[["a.rep","c.rep"]]}'
[ -f "$replay/c.rep" ] || fail "c.rep was not made"
expect_match "rename_batch: argument error names the key" "$(reject_of app main "__SHELL__.core.invoke('rename_batch', {pairs: [['a.rep']]})")" \
  '^"invalid args `pairs` for command `rename_batch`: '
expect "undo_last" "$(inv "'undo_last'")" '{"done":1,"skipped":0,"failed":0,"denied":false,"pairs":[["c.rep","a.rep"]]}'
expect "undo_last a second time" "$(reject_of app main "__SHELL__.core.invoke('undo_last')")" '"되돌릴 정리가 없습니다."'

# A chained batch is undone last pair first, so every name comes back.
echo x >"$replay/x.rep"
expect "rename_batch: a chain" "$(inv "'rename_batch', {pairs: [['x.rep', 'y.rep'], ['y.rep', 'z.rep']]}")" \
  '{"done":2,"skipped":0,"failed":0,"denied":false,"pairs":[["x.rep","y.rep"],["y.rep","z.rep"]]}'
expect "undo_last: the chain" "$(inv "'undo_last'")" '{"done":2,"skipped":0,"failed":0,"denied":false,"pairs":[["z.rep","y.rep"],["y.rep","x.rep"]]}'
[ -f "$replay/x.rep" ] && [ ! -e "$replay/y.rep" ] && [ ! -e "$replay/z.rep" ] || fail "the chain did not come back: $(ls "$replay")"

# On a read-only replay folder the undo keeps its record; once writable again, a second undo
# puts every name back. (A read-only bind mount; where mounts are not allowed this is skipped.)
echo r >"$replay/r1.rep"
inv "'rename_batch', {pairs: [['r1.rep', 'r2.rep'], ['r2.rep', 'r3.rep']]}" >/dev/null
if mount --bind "$replay" "$replay" 2>/dev/null; then
  trap 'umount "$replay" 2>/dev/null || true; stop_all' EXIT
  mount -o remount,bind,ro "$replay" || fail "could not make the bind mount read-only"
  expect "undo_last on a read-only folder" "$(inv "'undo_last'")" '{"done":0,"skipped":1,"failed":1,"denied":false,"pairs":[]}'
  expect "the record is kept" "$(jget "$(cat "$LOCALAPPDATA/QEL-Helper/undo-last.json")" pairs)" '[["r2.rep","r1.rep"],["r3.rep","r2.rep"]]'
  umount "$replay"
  trap stop_all EXIT
  expect "undo_last once writable" "$(inv "'undo_last'")" '{"done":2,"skipped":0,"failed":0,"denied":false,"pairs":[["r3.rep","r2.rep"],["r2.rep","r1.rep"]]}'
  [ -f "$replay/r1.rep" ] && [ ! -e "$LOCALAPPDATA/QEL-Helper/undo-last.json" ] || fail "the second undo did not finish"
else
  echo "skip: no bind mounts here, the read-only undo is not shown"
  inv "'undo_last'" >/dev/null
fi
rm -f "$replay/x.rep" "$replay/r1.rep" "$replay/r3.rep"

link=$(inv "'link_batch', {pairs: [['a.rep', '가나.rep'], ['missing.rep', '없음.rep']]}")
expect "link_batch" "$(echo "$link" | sed 's/"dir":"[^"]*"/"dir":D/')" '{"linked":1,"copied":0,"skipped":0,"failed":1,"dir":D,"names":["a.rep"]}'
expect "link_batch: folder" "$(jget "$link" dir)" "$nick"
[ "$(stat -c %i "$replay/a.rep")" = "$(stat -c %i "$nick/가나.rep")" ] || fail "the Korean name is not a link"

expect "import_zip" "$(inv "'import_zip', {path: '$QEL_T/qel_replays_1.zip'}")" \
  '{"added":1,"same":1,"renamed":0,"bad":1,"denied":false,"names":["z.rep"]}'
expect "import_zip: not an archive" "$(reject_of app main "__SHELL__.core.invoke('import_zip', {path: '$replay/a.rep'})")" '"ZIP 파일이 아닙니다."'
expect "info after the import" "$(jget "$(inv "'info'")" rep_count)" 4

# Through the ZIP tab: names Windows refuses, two different matches under one name and a folder
# of the replay folder under an entry's name are all stored, each under a free name; an archive
# of nothing but its end record answers zeros.
mkdir "$replay/clash.rep"
python3 - "$QEL_T/qel_replays_2.zip" "$QEL_T/qel_replays_empty.zip" <<'PY'
import sys, zipfile
rep = lambda k: bytes(12) + b"Replay" + bytes(100) + bytes([k]) * 200
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("NUL.rep", rep(1))
    z.writestr("x/con.rep", rep(2))
    z.writestr("2026-10-01/match.rep", rep(3))
    z.writestr("2026-10-02/match.rep", rep(4))
    z.writestr("clash.rep", rep(5))
zipfile.ZipFile(sys.argv[2], "w").close()
PY
istat() { drv eval app main "document.getElementById('importStat').textContent"; }
zip_by_tab() {
  drv run app main "document.getElementById('importStat').textContent = ''; return null" >/dev/null
  drv dialog-answer app "$1"
  drv run app main "document.getElementById('btnZip').click(); return null" >/dev/null
  wait_until '[ -n "$(istat | tr -d \")" ] && [ "$(istat)" != "\"넣는 중…\"" ]' 20 || fail "the ZIP tab did not answer: $(istat)"
}
zip_by_tab "$QEL_T/qel_replays_2.zip"
expect "ZIP tab: every replay stored" "$(istat)" '"5개를 넣었습니다 · 한글 이름 4개는 원래 이름으로 넣고 곧 영문 닉네임 이름으로 바꿉니다."'
[ "$(cat "$replay/match.rep" | od -An -tu1 -j120 -N1 | tr -d ' ')" = 3 ] || fail "match.rep is not the first match"
[ "$(cat "$replay/match_2.rep" | od -An -tu1 -j120 -N1 | tr -d ' ')" = 4 ] || fail "match_2.rep is not the second match"
[ -f "$replay/clash_2.rep" ] && [ -d "$replay/clash.rep" ] || fail "the folder's name was not passed by"
expect "ZIP: no name Windows refuses" "$(ls "$replay" | grep -ciE '^(nul|con)\.' || true)" 0
expect "ZIP: the import names" "$(ls "$replay" | grep -c '^VozAdoviz_import_[0-9a-f]\{12\}\.rep$')" 2
zip_by_tab "$QEL_T/qel_replays_empty.zip"
expect "ZIP tab: an empty archive" "$(istat)" '"0개를 넣었습니다."'

# The grant run through the real program: the replay folder (with blanks in its path) reaches
# icacls as one argument.
granted=$(inv "'grant_access'")
expect "grant_access answers the folder card" "$(jget "$granted" writable)" true
icacls=$(grep '"tool": "icacls"' "$QEL_T/standins.log" || true)
expect "icacls got the folder as one argument" "$(jget "$icacls" args.0)" "$replay"
expect "icacls got the grant" "$(jget "$icacls" args.2)" "*S-1-5-21-1004336348-1177238915-682003330-1001:(OI)(CI)M"
