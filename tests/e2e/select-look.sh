# Select boxes in the real windows: the tuning screen's choice boxes in the main window and the
# rate box of the watch window are drawn closed in the theme's colours (dark ground, light text),
# read from the pixels of the X window at device scale 1 and 2. Pictures go to <build>/screenshots.
. "$QEL_E2E/lib.bash"
need_app

game="$HOME/.wine/dosdevices/c:/Program Files/JOYCITY/FreeStyleReboot"
mkdir -p "$game/replay"
: >"$game/FreeStyleReboot.exe"
printf '<config>\r\n<fpstype>1</fpstype>\r\n<bEnableVsync>true</bEnableVsync>\r\n</config>\r\n' >"$game/game.cfg"
node - "$QEL_T/look.rep" <<'JS'
const S = require(process.env.QEL_SRC + '/tests/gen/stream-gen.js');
const G = require(process.env.QEL_SRC + '/tests/gen/replay-gen.js');
require('node:fs').writeFileSync(process.argv[2], G.replay({
  layout: 104, teams: [['한별', '두리', '세찬'], ['Ace', 'Bee', 'Cee']],
  stream: S.stream(S.matchMessages({ minutes: 1, seed: 3 }), { firstBundleLen: 0x10000 }),
}));
JS
shots="$QEL_BUILD/screenshots"
mkdir -p "$shots"

# look APP LABEL WINDOW-NAME SELECTOR GROUND SCALE: the closed select's pixels in the window.
look() {
  local app=$1 label=$2 title=$3 sel=$4 ground=$5 scale=$6 win rect info region
  win=$(xdotool search --onlyvisible --name "$title" | head -n1)
  [ -n "$win" ] || fail "no visible window named $title"
  rect=$(drv run "$app" "$label" "const e = document.querySelector('$sel'); e.scrollIntoView({block: 'center'});
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const b = e.getBoundingClientRect(), d = devicePixelRatio;
    return [d, Math.round(b.left * d) + 2, Math.round(b.top * d) + 2, Math.round(b.width * d) - 4, Math.round(b.height * d) - 4].join(',')")
  rect=${rect//\"/}
  expect "$label at scale $scale: device pixel ratio" "${rect%%,*}" "$scale"
  # The web view paints a moment after a change; wait for the ground colour to show.
  shoot() {
    xwd -silent -id "$win" >"$QEL_T/w.xwd" || fail "xwd"
    info=$(node "$QEL_E2E/xwd-png.js" "$QEL_T/w.xwd" "$shots/select-$label-x$scale.png" "${rect#*,}") || fail "xwd-png"
    region=$(jget "$info" region)
    [ "$(jget "$region" common)" = "$ground" ]
  }
  wait_until shoot 20 || fail "$label at scale $scale: the closed select is not on the theme's ground $ground: $region"
  node -e 'const r = JSON.parse(process.argv[1]); process.exit(r.share > 0.6 && Math.min(...r.brightest.match(/../g).map((h) => parseInt(h, 16))) >= 0xd0 ? 0 : 1)' \
    "$region" || fail "$label at scale $scale: no light text on the select's ground: $region"
  echo "ok: $label at scale $scale: select on $ground with light text ($region)"
}

for scale in 1 2; do
  app=app$scale
  start "$app" --env GDK_SCALE="$scale" -- "$QEL_APP"
  drv wait-load "$app" main 30 >/dev/null || fail "main page did not load"
  drv run "$app" main "document.querySelector('#tabs [data-tab=tune]').click(); return null" >/dev/null
  wait_until '[ "$(drv eval "$app" main "document.querySelectorAll(\"#tuneGame select\").length > 0")" = true ]' 20 ||
    fail "the tuning screen has no select"
  look "$app" main '도우미' '#tuneGame select' 172030 "$scale"

  drv eval "$app" main "__SHELL__.core.invoke('watch_open', {src: {kind: 'path', path: '$QEL_T/look.rep'}}).then(v => JSON.stringify(v))" >/dev/null
  drv wait-load "$app" watch 30 >/dev/null || fail "the watch page did not load"
  wait_until '[ "$(drv eval "$app" watch "document.getElementById(\"wMain\").hidden")" = false ]' 20 ||
    fail "the replay was not shown"
  look "$app" watch '같이 보기' '#selRate' 0f141c "$scale"
  "$QEL_DRIVER" stop "$QEL_T/$app" >/dev/null
done
