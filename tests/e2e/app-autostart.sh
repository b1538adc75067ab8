# set_autostart writes and removes the Run value of the registry stand-in.
. "$QEL_E2E/lib.bash"
need_app

start a -- "$QEL_APP" --tray
expect "on" "$(drv eval a main "__SHELL__.core.invoke('set_autostart', {on: true})")" true
exe=$(readlink -f "$QEL_APP")
value=$(node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  let k = r.HKCU;
  for (const p of ["Software", "Microsoft", "Windows", "CurrentVersion", "Run"]) {
    const name = Object.keys(k.keys || {}).find(n => n.toLowerCase() === p.toLowerCase());
    k = k.keys[name];
  }
  const v = k.values["QEL 도우미"];
  console.log(v.type + " " + v.data);' "$QEL_REGISTRY")
expect "the Run value" "$value" "SZ \"$exe\" --tray"
expect "info reads it back" "$(jget "$(drv eval a main "__SHELL__.core.invoke('info')")" autostart)" true
expect "off" "$(drv eval a main "__SHELL__.core.invoke('set_autostart', {on: false})")" false
expect "info reads it back" "$(jget "$(drv eval a main "__SHELL__.core.invoke('info')")" autostart)" false
expect "invalid type" "$(reject_of a main "__SHELL__.core.invoke('set_autostart', {on: 'true'})" | cut -c1-60)" '"invalid args `on` for command `set_autostart`: invalid type'
