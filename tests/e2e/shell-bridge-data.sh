# Answers and event payloads reach the page as data: large ones whole, and every character that
# means something to a script parser or an HTML parser unchanged.
. "$QEL_E2E/lib.bash"

start p -- "$QEL_PROBE"
drv open-window p watch watch.html
drv wait-load p watch >/dev/null

# Text that would end or break a script if it were ever spliced into script source.
awkward="const AWK = 'a\\u2028b\\u2029c</script><script>x()</script><!-- \"q\" \\'s\\' \\\\ \\\\u0041 \${x} \`t\` \\u0000\\u001f\\u007f 한글 😀 \\ud83d\\ude00';"

expect "an answer holding every awkward character" \
  "$(drv run p main "$awkward const v = await __SHELL__.core.invoke('echo', {s: AWK, [AWK]: [AWK]}); return v.s === AWK && v[AWK][0] === AWK")" true
expect "a rejection holding them" \
  "$(drv run p main "$awkward try { await __SHELL__.core.invoke('fail', {message: AWK}); } catch (e) { return e === AWK; }")" true
expect "an answer of 20 MB made natively" \
  "$(drv run p main "$awkward const v = await __SHELL__.core.invoke('repeat', {text: AWK, times: Math.ceil(20e6 / AWK.length)}); return v.length >= 20e6 && v === AWK.repeat(Math.ceil(20e6 / AWK.length))")" true

# Lone surrogates: sent by a page they arrive as U+FFFD (the native reader takes no lone
# surrogate); native text holding one is replaced in a rejection, and an answer that cannot be
# written as JSON rejects with the writer's reason.
expect "lone surrogates in a request" \
  "$(drv run p main "const v = await __SHELL__.core.invoke('echo', {s: 'a\\ud800b\\udc00c\\\\ud800', ['k\\udbff']: 1}); return [v.s, Object.keys(v)]")" \
  '["a�b�c\\ud800",["k�","s"]]'
expect "a rejection with a lone surrogate's bytes" "$(reject_of p main "__SHELL__.core.invoke('ill_formed', {reject: true})")" '"a���b"'
expect_match "an answer that cannot be written" "$(reject_of p main "__SHELL__.core.invoke('ill_formed')")" '^"\[json.exception.type_error.316\] invalid UTF-8'

# Event payloads: every listener gets the same value; events come in the order they were sent.
drv run p watch "$awkward window.got = []; await __SHELL__.event.listen('probe', e => got.push(e.payload)); await __SHELL__.event.listen('probe', e => got.push(e.payload === got[got.length - 1])); return null" >/dev/null
expect "events with awkward payloads, in order" \
  "$(drv run p main "$awkward const order = []; await __SHELL__.core.invoke('emit', {to: 'watch', event: 'probe', payload: 1}); await __SHELL__.core.invoke('emit', {to: 'watch', event: 'probe', payload: AWK}); await __SHELL__.core.invoke('emit', {to: 'watch', event: 'probe', payload: {big: 'x'.repeat(20e6)}}); return 'sent'")" '"sent"'
wait_until '[ "$(drv eval p watch "got.length")" = 6 ]' || fail "events missing: $(drv eval p watch "got.length")"
expect "payloads, the same value to each listener" "$(drv run p watch "$awkward return [got[0], got[1], got[2] === AWK, got[3], got[4].big.length, got[5]]")" '[1,true,true,true,20000000,true]'
