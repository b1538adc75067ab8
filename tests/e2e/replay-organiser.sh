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
# A second match of the same teams in the same minute; a team whose first nickname romanises to
# a device name (눌 → Nul); three-on-three of fifteen-syllable nicknames (a name of 540 letters).
mk "$replay/둘째판.rep" --layout 104 --team 한별,Ace --team 달빛 --time 2026-10-03T21:05:40.500
mk "$replay/눌가람.rep" --team 눌,가람 --team 바다 --time 2026-10-05T10:00
L=$(printf '뽥%.0s' $(seq 15))
mk "$replay/긴이름.rep" --team "$L,$L,$L" --team "$L,$L,$L" --time 2026-10-06T11:00
touch -d '-1 hour' "$replay"/*.rep

start app -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"

rstat() { drv eval app main "document.getElementById('renameStat').textContent"; }
# The start-up run organises the folder on its own (automatic organising is on by default).
first='"6개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 7개를 닉네임 폴더에 넣었습니다."'
wait_until '[ "$(rstat)" = "$first" ]' 30 || fail "start-up run: $(rstat)"
echo "ok: the start-up run reports its counts"

# The long names: the team part cut so that the name keeps to 255 bytes, date and time whole.
P=$(printf 'Ppwak%.0s' $(seq 15))
long=$(cd "$replay" && ls | grep '^Ppwak')
longko=$(cd "$nick" && ls | grep '^뽥')
expect "long name: its length" "$(printf %s "$long" | wc -c)" 255
expect_match "long name: its form" "$long" "^$P\.$P\.${P}_VS_Ppwak[A-Za-z]*_261006_1100\.rep$"
expect_match "long Korean name: its length" "$(printf %s "$longko" | wc -c)" '^25[3-5]$'
expect_match "long Korean name: its form" "$longko" "^$L,$L,${L}_VS_$L,[뽥,]*_261006_1100\.rep$"

listing() { (cd "$1" && ls -1 | grep -v -e '^Ppwak' -e '^뽥' | LC_ALL=C sort | tr '\n' '|'); }
ORGANISED="Ace_261003_2105.rep|BaDa_VS_HaNeul_260501_0908.rep|GaRam_VS_TtomBang.NaRae_261004_0830.rep|HanByeol.Ace_VS_DalBit_261003_2105.rep|HanByeol.Ace_VS_DalBit_261003_2105_2.rep|Nul_.GaRam_VS_BaDa_261005_1000.rep|"
expect "replay folder" "$(listing "$replay")" "$ORGANISED"
expect "nickname folder" "$(listing "$nick")" \
  "Ace_261003_2105.rep|가람_VS_똠방,나래_261004_0830.rep|눌,가람_VS_바다_261005_1000.rep|바다_VS_하늘_260501_0908.rep|한별,Ace_VS_달빛_261003_2105.rep|한별,Ace_VS_달빛_261003_2105_2.rep|"
same_file() { [ "$(stat -c %i "$replay/$1")" = "$(stat -c %i "$nick/$2")" ] || fail "$nick/$2 is not a link of $1"; }
same_file HanByeol.Ace_VS_DalBit_261003_2105.rep '한별,Ace_VS_달빛_261003_2105.rep'
same_file HanByeol.Ace_VS_DalBit_261003_2105_2.rep '한별,Ace_VS_달빛_261003_2105_2.rep'
same_file GaRam_VS_TtomBang.NaRae_261004_0830.rep '가람_VS_똠방,나래_261004_0830.rep'
same_file BaDa_VS_HaNeul_260501_0908.rep '바다_VS_하늘_260501_0908.rep'
same_file Nul_.GaRam_VS_BaDa_261005_1000.rep '눌,가람_VS_바다_261005_1000.rep'
same_file "$long" "$longko"
same_file Ace_261003_2105.rep Ace_261003_2105.rep
echo "ok: the Korean names are hard links"
expect "renamed pairs listed" "$(drv eval app main "document.querySelectorAll('#renameList li').length")" 6
expect "card after the run" "$(drv eval app main "document.getElementById('dirState').textContent")" '"정리할 수 있음 · 리플레이 7개"'

scan() {
  drv run app main "document.getElementById('renameStat').textContent = ''; document.getElementById('$1').click(); return null" >/dev/null
  wait_until '[ -n "$(rstat | tr -d \")" ] && ! rstat | grep -q "중…"' 20 || fail "$1: $(rstat)"
}
# A second run, by the button, finds nothing to do (nothing is tried again) and changes nothing.
scan btnScan
expect "second run" "$(rstat)" '"정리할 것이 없습니다(리플레이 7개)."'
expect "replay folder unchanged" "$(listing "$replay")" "$ORGANISED"
expect "nickname folder unchanged" "$(ls "$nick" | wc -l)" 7

# A third match of that minute arriving later is renamed past the other two, and its Korean
# name goes past the two names the nickname folder holds for them.
mk "$replay/셋째판.rep" --layout 104 --team 한별,Ace --team 달빛 --time 2026-10-03T21:05:59
touch -d '-1 hour' "$replay/셋째판.rep"
scan btnScan
expect "a later match of the same minute" "$(rstat)" '"1개를 게임이 읽는 영문 닉네임 이름으로 바꿨습니다 · 1개를 닉네임 폴더에 넣었습니다."'
same_file HanByeol.Ace_VS_DalBit_261003_2105_3.rep '한별,Ace_VS_달빛_261003_2105_3.rep'

# Rebuilding the nickname folder finds every replay there already: nothing is doubled.
scan btnRelink
expect "rebuilt nickname folder" "$(rstat)" '"닉네임 폴더에 이미 모두 있습니다."'
expect "nickname folder after the rebuild" "$(ls "$nick" | wc -l)" 8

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
