# Two copies of the program on one data folder, saving at the same time: the picked folder
# hundreds of times from each, then the tuning backup from two tune_apply runs at once. No call
# answers an error, and a reader meanwhile always finds config.json (tune-backup.json) whole.
. "$QEL_E2E/lib.bash"
need_app

data="$LOCALAPPDATA/QEL-Helper"
mkdir -p "$QEL_T/picked-by-a" "$QEL_T/picked-by-the-second-copy"
start a -- "$QEL_APP"
start b -- "$QEL_APP"
drv wait-load a main 30 >/dev/null || fail "the first copy's page did not load"
drv wait-load b main 30 >/dev/null || fail "the second copy's page did not load"

# Reads FILE over and over until told to stop; prints how many reads found it unusable.
watch_file() {
  python3 - "$1" "$QEL_T/stop-reading" <<'PY'
import json, os, sys
path, stop = sys.argv[1], sys.argv[2]
reads = bad = 0
while not os.path.exists(stop):
    try:
        with open(path, "rb") as f:
            text = f.read()
    except FileNotFoundError:
        continue
    reads += 1
    try:
        json.loads(text)
    except ValueError:
        bad += 1
        print("unusable: %r" % text[:80], file=sys.stderr)
print(bad if reads else "no reads")
PY
}
# Each copy's page makes N calls of a command, all at once; prints the errors they answered.
calls() {
  drv run "$1" main "const out = await Promise.allSettled(Array.from({length: $3}, (_, i) => __SHELL__.core.invoke($2))); return out.filter(r => r.status === 'rejected').map(r => r.reason)"
}
# run_both FILE N CALL-OF-A CALL-OF-B: both copies at once, with a reader of FILE.
run_both() {
  rm -f "$QEL_T/stop-reading"
  watch_file "$1" >"$QEL_T/bad-reads" 2>"$QEL_T/reader.log" &
  local reader=$!
  calls a "$3" "$2" >"$QEL_T/errors-a" &
  local first=$!
  calls b "$4" "$2" >"$QEL_T/errors-b"
  wait "$first"
  touch "$QEL_T/stop-reading"
  wait "$reader"
}

run_both "$data/config.json" 300 \
  "'set_replay_dir', {dir: i % 2 ? '$QEL_T/picked-by-a' : null}" \
  "'set_replay_dir', {dir: '$QEL_T/picked-by-the-second-copy'}"
expect "first copy: every save answered" "$(cat "$QEL_T/errors-a")" "[]"
expect "second copy: every save answered" "$(cat "$QEL_T/errors-b")" "[]"
expect "config.json always read whole" "$(cat "$QEL_T/bad-reads")" 0

run_both "$data/tune-backup.json" 100 \
  "'tune_apply', {changes: [{id: 'win:gamemode', value: String(i % 2 === 0)}]}" \
  "'tune_apply', {changes: [{id: 'win:dvroff', value: 'true'}, {id: 'win:gamemode', value: 'true'}]}"
expect "first copy: every tune_apply answered" "$(cat "$QEL_T/errors-a")" "[]"
expect "second copy: every tune_apply answered" "$(cat "$QEL_T/errors-b")" "[]"
expect "tune-backup.json always read whole" "$(cat "$QEL_T/bad-reads")" 0

expect "no temporaries left in the data folder" "$(ls -A "$data" | grep -c '^\.qel-helper-' || true)" 0
