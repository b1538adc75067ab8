# The account card in the real application against stand-in web service and OAuth servers and
# a stand-in browser: sign in, the session file, a restart with a refresh, sign out.
. "$QEL_E2E/lib.bash"
need_app

mkdir -p "$QEL_T/svc"
node "$QEL_SRC/tests/account/fake-services.js" "$QEL_T/svc" &
svc_pid=$!
trap 'stop_all; kill "$svc_pid" 2>/dev/null || true' EXIT
wait_until '[ -s "$QEL_T/svc/port" ]' 10 || fail "the stand-in services did not start"
base="http://127.0.0.1:$(cat "$QEL_T/svc/port")"

run_app() {
  start app --env PATH="$QEL_SRC/tests/account/standins:$PATH" --env QEL_BROWSER_PAGE="$QEL_T/page.html" \
    --env QEL_SERVICE_BASE="$base" --env QEL_OAUTH_AUTH_URL="$base/o/oauth2/v2/auth" \
    --env QEL_OAUTH_TOKEN_URL="$base/token" --env QEL_OAUTH_REVOKE_URL="$base/revoke" -- "$QEL_APP"
  drv wait-load app main 30 >/dev/null || fail "main page did not load"
}
text() { drv eval app main "document.getElementById('$1').textContent"; }
hidden() { drv eval app main "document.getElementById('$1').hidden"; }
requests() { grep -c "\"path\":\"$1\"" "$QEL_T/svc/requests.jsonl" || true; }

run_app
wait_until '[ "$(text acctName)" = "\"로그인하지 않음\"" ]' 20 || fail "signed-out card: $(text acctName)"
expect "the sign-in button shows" "$(hidden btnLogin)" false

drv run app main "document.getElementById('btnLogin').click(); return null" >/dev/null
wait_until '[ "$(text acctMsg)" = "\"로그인했습니다.\"" ]' 30 || fail "sign-in: $(text acctMsg)"
expect "the card names the user" "$(text acctName)" '"농구왕 (king@example.com)"'
expect "the sign-out button shows" "$(hidden btnLogout)" false
expect "drive granted" "$(drv eval app main "QelAcct.state().drive")" true
grep -q '로그인했습니다. 이 창을 닫고 QEL 도우미로 돌아가세요.' "$QEL_T/page.html" || fail "browser page: $(cat "$QEL_T/page.html")"
echo "ok: the browser got the signed-in page"
bin="$LOCALAPPDATA/QEL-Helper/account.bin"
[ -s "$bin" ] || fail "no account.bin"
if grep -q 'sess-\|1//refresh' "$bin"; then fail "account.bin holds a token in the clear"; fi
echo "ok: account.bin is written and protected"

# After a restart the stored session is back and the check takes over a changed name.
"$QEL_DRIVER" stop "$QEL_T/app" >/dev/null 2>&1 || true
printf '{"name":"새 이름","email":"king@example.com"}' >"$QEL_T/svc/user.json"
run_app
wait_until '[ "$(text acctName)" = "\"새 이름 (king@example.com)\"" ]' 20 || fail "after restart: $(text acctName)"
echo "ok: restart keeps the session and the check renews the name"

drv run app main "document.getElementById('btnLogout').click(); return null" >/dev/null
wait_until '[ "$(text acctMsg)" = "\"로그아웃했습니다.\"" ]' 30 || fail "sign-out: $(text acctMsg)"
expect "signed out" "$(text acctName)" '"로그인하지 않음"'
[ ! -e "$bin" ] || fail "account.bin is still there"
wait_until '[ "$(requests /revoke)" = 1 ]' 10 || fail "no revocation"
expect "the web service was told" "$(requests /api/a/logout)" 1
grep '"path":"/revoke"' "$QEL_T/svc/requests.jsonl" | grep -q 'token=1%2F%2Frefresh-e2e' || fail "revocation without the refresh token"
echo "ok: sign-out told the web service and revoked the grant"
