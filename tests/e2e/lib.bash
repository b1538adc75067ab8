# Helpers of the end-to-end checks; each check sources this file. A check runs under its own X
# display with $QEL_T as its scratch folder and $QEL_APP, $QEL_PROBE and $QEL_DRIVER set.
set -euo pipefail

APPS=()

# start NAME [--env K=V]... -- PROGRAM [ARG]...: starts a program whose driver folder is
# $QEL_T/NAME; it is stopped when the check ends.
start() {
  local name=$1
  shift
  APPS+=("$QEL_T/$name")
  "$QEL_DRIVER" start "$QEL_T/$name" "$@"
}
stop_all() {
  local d
  for d in "${APPS[@]}"; do "$QEL_DRIVER" stop "$d" >/dev/null 2>&1 || true; done
}
trap stop_all EXIT

# drv COMMAND NAME [ARG]...: a driver command against the program started as NAME.
drv() {
  local cmd=$1 name=$2
  shift 2
  "$QEL_DRIVER" "$cmd" "$QEL_T/$name" "$@"
}

fail() {
  echo "FAILED: $*" >&2
  local d
  for d in "${APPS[@]}"; do
    [ -f "$d/stderr" ] && { echo "--- stderr of $(basename "$d")" >&2; grep -v 'CONSOLE' "$d/stderr" | tail -n 20 >&2; }
  done
  exit 1
}

# expect WHAT ACTUAL EXPECTED
expect() {
  [ "$2" = "$3" ] || fail "$1: expected $3, got $2"
  echo "ok: $1"
}

# expect_match WHAT ACTUAL EXTENDED-REGEX
expect_match() {
  [[ "$2" =~ $3 ]] || fail "$1: \"$2\" does not match /$3/"
  echo "ok: $1"
}

# A JSON value's field, through node (present wherever the tests run).
jget() { node -e 'const v = JSON.parse(process.argv[1]); const r = process.argv[2].split(".").reduce((o, k) => o == null ? o : o[k], v); console.log(typeof r === "string" ? r : JSON.stringify(r));' "$1" "$2"; }

# The rejection of a call as a JSON string, or "resolved:<value>".
reject_of() {
  local name=$1 label=$2 call=$3
  drv run "$name" "$label" "try { const v = await $call; return 'resolved:' + JSON.stringify(v); } catch (e) { return e; }"
}

# Waits until a condition command succeeds (up to $2 seconds, default 10).
wait_until() {
  local cond=$1 limit=${2:-10} i=0
  while ! eval "$cond"; do
    i=$((i + 1))
    [ $i -le $((limit * 10)) ] || return 1
    sleep 0.1
  done
}

# Checks of the real application call this first.
need_app() { [ -x "$QEL_APP" ] || fail "$QEL_APP is not built"; }
