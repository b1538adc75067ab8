# The pages come from the program under the policy with the script hashes and a fresh nonce.
. "$QEL_E2E/lib.bash"
need_app

start a -- "$QEL_APP"
r=$(drv eval a main "(async () => { const a = await fetch('/'); const b = await fetch('/index.html'); return [a.headers.get('content-security-policy'), await a.text(), b.headers.get('content-security-policy'), await b.text()]; })()")
for i in 0 2; do
  csp=$(jget "$r" $i); body=$(jget "$r" $((i + 1)))
  n=$(grep -o "'nonce-[0-9]*'" <<<"$csp" | tr -dc 0-9)
  [ -n "$n" ] || fail "no nonce in $csp"
  grep -q "<style nonce=\"$n\">" <<<"$body" || fail "the page's style does not carry the nonce $n"
  eval "n$i=$n"
done
[ "$n0" != "$n2" ] || fail "two answers share a nonce"
echo "ok: two answers carry different nonces, each in header and style"

csp=$(jget "$r" 0)
script_src=$(sed -n "s/.*script-src \([^;]*\).*/\1/p" <<<"$csp")
expect_match "script-src begins with 'self'" "$script_src" "^'self'"
hashes=$(grep -o "'sha256-[A-Za-z0-9+/=]*'" <<<"$script_src" || true)
scripts=$(find "$QEL_SRC/ui" -name '*.js' | wc -l)
expect "one hash per script file in script-src" "$(grep -c . <<<"$hashes")" "$scripts"
expect "hashes in ascending order" "$hashes" "$(LC_ALL=C sort <<<"$hashes")"

expect "an inline script does not run" "$(drv run a main "const s = document.createElement('script'); s.textContent = 'window.inlineRan = 1'; document.head.appendChild(s); return typeof window.inlineRan")" '"undefined"'
expect "another origin is blocked" "$(drv eval a main "new Promise(res => { document.addEventListener('securitypolicyviolation', e => res(e.effectiveDirective)); fetch('https://example.com/').catch(() => {}); setTimeout(() => res('no violation'), 3000); })")" '"connect-src"'
expect "watch answers watch.html" "$(drv eval a main "fetch('/watch').then(r => r.text()).then(t => t === '' ? 'empty' : /<title>([^<]*)/.exec(t)[1])")" '"QEL 같이 보기"'
