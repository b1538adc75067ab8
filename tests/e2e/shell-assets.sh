# The asset protocol on the shell alone: headers reach the page (the policy with its nonce, the
# content type), an inline script is blocked, other origins are unreachable.
. "$QEL_E2E/lib.bash"

start p -- "$QEL_PROBE"
r=$(drv eval p main "(async () => { const a = await fetch('/index.html'); const b = await fetch('/index.html'); return [a.headers.get('content-security-policy'), await a.text(), b.headers.get('content-security-policy'), a.headers.get('content-type')]; })()")
csp1=$(jget "$r" 0); body1=$(jget "$r" 1); csp2=$(jget "$r" 2)
n1=$(grep -o "'nonce-[0-9]*'" <<<"$csp1" | tr -dc 0-9)
n2=$(grep -o "'nonce-[0-9]*'" <<<"$csp2" | tr -dc 0-9)
[ -n "$n1" ] && [ -n "$n2" ] || fail "no nonce in the policy header: $csp1"
[ "$n1" != "$n2" ] || fail "two answers share the nonce $n1"
expect_match "the page's style carries the header's nonce" "$body1" "<style nonce=\"$n1\">"
expect "content type" "$(jget "$r" 3)" text/html
expect "the loaded page's nonce is in its style element" "$(drv eval p main "/^[0-9]+$/.test(document.querySelector('style').nonce)")" true
expect "an inline script does not run" "$(drv eval p main "typeof window.inlineRan")" '"undefined"'
expect "the page's script file runs" "$(drv eval p main "window.probeLoaded")" true
expect "the policy blocks another origin" "$(drv eval p main "new Promise(res => { document.addEventListener('securitypolicyviolation', e => res(e.effectiveDirective)); fetch('http://127.0.0.1:9/').catch(() => {}); setTimeout(() => res('no violation'), 3000); })")" '"connect-src"'
expect "the path arrives percent-encoded" "$(drv eval p main "fetch('/echo-path/a%20b%2Fc').then(r => r.text())")" '"/echo-path/a%20b%2Fc"'
