# The main page in the real application: it loads under the real policy with its scripts, the
# theme and both embedded fonts; a screenshot of the window goes to <build>/screenshots.
. "$QEL_E2E/lib.bash"
need_app

start app -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"

ver() { drv eval app main "document.getElementById('ver').textContent"; }
wait_until '[ "$(ver)" = "\"v0.1.13\"" ]' 30 || fail "version label: $(ver)"
echo "ok: the version label shows the answer of info"

expect "open tab and panel" "$(drv eval app main "[...document.querySelectorAll('#tabs .on, .panel.on')].map(e => e.dataset.tab || e.id)")" \
  '["rename","p-rename"]'
expect "the theme applies under the policy" "$(drv eval app main "getComputedStyle(document.body).backgroundColor")" '"rgb(15, 20, 28)"'

# The fonts come from the program's own assets: faces of both families have loaded for the text
# on screen (Latin and Hangul in Pretendard, the folder path in Orlet Mono).
families() {
  drv run app main "await document.fonts.ready; return [...new Set([...document.fonts].filter(f => f.status === 'loaded').map(f => f.family.replace(/[\"']/g, '')))].sort()"
}
wait_until '[ "$(families)" = "[\"Orlet Mono\",\"Pretendard Variable\"]" ]' 20 || fail "loaded font families: $(families)"
echo "ok: both embedded fonts are in use"

# No policy refusal and no script error on the page's console. A module script that is not in
# the program yet is answered with the main page (the asset fallback) and fails to parse there;
# the page copes with the missing module, so those lines alone are let through.
missing=()
for s in $(grep -o '<script src="[^"]*"' "$QEL_SRC/ui/index.html" | sed 's/.*src="//; s/"$//'); do
  [ -f "$QEL_SRC/ui/$s" ] || missing+=("$s")
done
skip='^$'
[ ${#missing[@]} -eq 0 ] || skip="/($(IFS='|'; echo "${missing[*]//./\.}")):1: CONSOLE JS ERROR SyntaxError"
if grep -hE "Refused to|Content Security Policy|JS ERROR|SyntaxError|TypeError|ReferenceError" "$QEL_T/app/stdout" "$QEL_T/app/stderr" \
    | grep -vE "$skip"; then
  fail "the page reported a policy violation or a script error"
fi
[ ${#missing[@]} -eq 0 ] || echo "note: not in the program yet: ${missing[*]}"
echo "ok: no policy violation, no script error"

# Screenshot of the window as the X server shows it.
win=$(xdotool search --onlyvisible --name 'QEL' | head -n1)
[ -n "$win" ] || fail "no visible window of the program"
shots="$QEL_BUILD/screenshots"
mkdir -p "$shots"
# The web view paints a moment after the load; take the picture once the page's background shows.
shoot() {
  xwd -silent -id "$win" >"$QEL_T/main.xwd" || fail "xwd"
  info=$(node "$QEL_E2E/xwd-png.js" "$QEL_T/main.xwd" "$shots/app-main.png") || fail "xwd-png"
  [ "$(jget "$info" corner)" = "0f141c" ]
}
info=
wait_until shoot 20 || fail "the page's background never showed in the window: $info"
expect "window size" "$(jget "$info" width)x$(jget "$info" height)" "760x700"
echo "screenshot: $shots/app-main.png"
