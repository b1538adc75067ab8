# The organiser in the real application: generated replays with Hangul nicknames get ASCII names
# in the replay folder and Korean hard links in the nickname folder; a second run does nothing;
# the folder picker's answer repaints the card.
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
replay="$game/replay"
nick="$USERPROFILE/Documents/QEL 리플레이"
mkdir -p "$replay"
: >"$game/FreeStyleReboot.exe"

mk() { node "$QEL_SRC/tests/gen/make-replay.js" "$@" || fail "make-replay $*"; }
mk "$replay/한별경기.rep" --layout 104 --team 한별,Ace --team 달빛 --time 2026-10-03T21:05:07.123
# EUC-KR nicknames, one of them outside KS X 1001
mk "$replay/두번째.rep" --layout 102 --team 가람 --team 똠방,나래 --time 2026-10-04T08:30
mk "$replay/VozAdoviz_2026_05_01_09_08_0007.rep" --layout 100 --team 바다 --team 하늘 --time 2026-05-01T09:08:00.007
mk "$replay/Ace_261003_2105.rep" --layout 104 --team Ace --time 2026-10-03T21:05
touch -d '-1 hour' "$replay"/*.rep

start app -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"

rstat() { drv eval app main "document.getElementById('renameStat').textContent"; }
# The start-up run organises the folder on its own (automatic organising is on by default).
first='"3개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 4개를 닉네임 폴더에 넣었습니다."'
wait_until '[ "$(rstat)" = "$first" ]' 30 || fail "start-up run: $(rstat)"
echo "ok: the start-up run reports its counts"

listing() { (cd "$1" && ls -1 | LC_ALL=C sort | tr '\n' '|'); }
expect "replay folder" "$(listing "$replay")" \
  "Ace_261003_2105.rep|BaDa_VS_HaNeul_260501_0908.rep|GaRam_VS_TtomBang.NaRae_261004_0830.rep|HanByeol.Ace_VS_DalBit_261003_2105.rep|"
expect "nickname folder" "$(listing "$nick")" \
  "Ace_261003_2105.rep|가람_VS_똠방,나래_261004_0830.rep|바다_VS_하늘_260501_0908.rep|한별,Ace_VS_달빛_261003_2105.rep|"
same_file() { [ "$(stat -c %i "$replay/$1")" = "$(stat -c %i "$nick/$2")" ] || fail "$nick/$2 is not a link of $1"; }
same_file HanByeol.Ace_VS_DalBit_261003_2105.rep '한별,Ace_VS_달빛_261003_2105.rep'
same_file GaRam_VS_TtomBang.NaRae_261004_0830.rep '가람_VS_똠방,나래_261004_0830.rep'
same_file BaDa_VS_HaNeul_260501_0908.rep '바다_VS_하늘_260501_0908.rep'
same_file Ace_261003_2105.rep Ace_261003_2105.rep
echo "ok: the Korean names are hard links"
expect "renamed pairs listed" "$(drv eval app main "document.querySelectorAll('#renameList li').length")" 3
expect "card after the run" "$(drv eval app main "document.getElementById('dirState').textContent")" '"정리할 수 있음 · 리플레이 4개"'

# A second run, by the button, finds nothing to do and changes nothing.
drv run app main "document.getElementById('btnScan').click(); return null" >/dev/null
wait_until '[ "$(rstat)" = "\"정리할 것이 없습니다(리플레이 4개).\"" ]' 20 || fail "second run: $(rstat)"
echo "ok: a second run has nothing to do"
expect "replay folder unchanged" "$(listing "$replay")" \
  "Ace_261003_2105.rep|BaDa_VS_HaNeul_260501_0908.rep|GaRam_VS_TtomBang.NaRae_261004_0830.rep|HanByeol.Ace_VS_DalBit_261003_2105.rep|"
expect "nickname folder unchanged" "$(listing "$nick" | tr -cd '|' | wc -c)" 4

# The picker's answer becomes the replay folder and repaints the card.
other="$QEL_T/다른 폴더/replay"
mkdir -p "$other"
mk "$other/x.rep" --team Ace
drv dialog-answer app "$other"
drv run app main "document.getElementById('btnPick').click(); return null" >/dev/null
path() { drv eval app main "document.getElementById('dirPath').textContent"; }
wait_until '[ "$(path)" = "\"$other\"" ]' 20 || fail "card after picking: $(path)"
echo "ok: the picked folder is painted"
expect "count of the picked folder" "$(drv eval app main "document.getElementById('dirState').textContent")" '"정리할 수 있음 · 리플레이 1개"'
expect "the folder is stored" "$(jget "$(cat "$LOCALAPPDATA/QEL-Helper/config.json")" replay_dir)" "$other"
