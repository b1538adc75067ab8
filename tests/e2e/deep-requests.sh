# Requests nested far deeper than any command reads: every asynchronous command and a few
# synchronous ones answer the argument error, the program stays up and nothing runs. Once as the
# page's own serialiser writes them (30,000 levels, about its limit), once as text of 100,000
# levels, and once more with the program's stack (and its threads') limited to 1 MiB.
. "$QEL_E2E/lib.bash"
need_app

# Each command with the argument that carries the nesting: its own key where it reads one.
calls=(account_refresh:x account_login:x account_logout:x drive_list:x drive_upload:items
  drive_download:items watch_open:src info:x tune_apply:changes set_replay_dir:dir rename_batch:pairs
  "plugin:dialog|open:options")
refusal() { printf '"invalid args `%s` for command `%s`: nested deeper than 512 levels"' "$2" "$1"; }
# The request id a page never reaches (pages count theirs from 1).
next_id=9000000000

# check NAME: sends every call as text nested 100,000 levels deep to the program started as NAME.
check_text() {
  local call cmd key args
  for call in "${calls[@]}"; do
    cmd=${call%:*} key=${call##*:}
    next_id=$((next_id + 1))
    args=$(python3 -c 'import sys; n = 100000; sys.stdout.write("{\"%s\": " % sys.argv[1] + "[" * n + "]" * n + "}")' "$key")
    answer=$(printf '{"op":"request","window":"main","id":%s,"cmd":"%s","args":"%s"}' "$next_id" "$cmd" \
      "$(printf '%s' "$args" | sed 's/"/\\"/g')" | drv call "$1" -) || fail "$cmd: no answer"
    expect "$1: $cmd, 100,000 levels as text" "$answer" "{\"ok\":false,\"value\":$(refusal "$cmd" "$key")}"
  done
}

start app --env QEL_SERVICE_BASE=http://127.0.0.1:9 -- "$QEL_APP"
drv wait-load app main 30 >/dev/null || fail "main page did not load"
for call in "${calls[@]}"; do
  cmd=${call%:*} key=${call##*:}
  expect "$cmd, 30,000 levels from the page" \
    "$(reject_of app main "(() => { let v = 0; for (let i = 0; i < 30000; i++) v = [v]; return __SHELL__.core.invoke('$cmd', {'$key': v}); })()")" \
    "$(refusal "$cmd" "$key")"
done
check_text app
expect "the program is still up" "$(drv eval app main "1 + 1")" 2
expect "no login was started, no window opened" "$(jget "$(drv state app)" windows.length)" 1
[ ! -e "$LOCALAPPDATA/QEL-Helper/config.json" ] || fail "set_replay_dir ran"

start small --env QEL_SERVICE_BASE=http://127.0.0.1:9 -- bash -c 'ulimit -s 1024 && exec "$0"' "$QEL_APP"
drv wait-load small main 30 >/dev/null || fail "main page did not load with a 1 MiB stack"
expect "the stack limit" "$(awk '/^Max stack size/ {print $4}' "/proc/$(cat "$QEL_T/small/pid")/limits")" 1048576
check_text small
expect "the program with 1 MiB of stack is still up" "$(drv eval small main "1 + 1")" 2
[ ! -e "$QEL_T/small/status" ] || fail "the program ended: $(cat "$QEL_T/small/status")"
