#!/usr/bin/env bash
# install_test.sh BUILD: installs the bundle into a fresh prefix (with a space in its name, as a user's
# folder may have) and runs the installed shell with no overrides. Run under tests/support/with-display.
set -uo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
prefix="$scratch/Mekado Apps"
log="$scratch/log"
pid=

fail() {
  echo "FAIL [install]: $*" >&2
  [ -s "$log" ] && { echo "--- application output ---" >&2; cat "$log" >&2; }
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$scratch"
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"

bash "$here/install_bundle.sh" "$prefix" "$build" || fail "the install failed"

bundle="$prefix/lib/mekado"
id=com.mekado.desktop
for file in "$bundle/mekado-desktop" "$bundle/mekado-spawn" "$bundle/resources/sidecar/sidecar.js" \
  "$bundle/resources/icons/32x32.png" "$bundle/resources/icons/128x128.png" \
  "$bundle/resources/icons/128x128@2x.png" \
  "$prefix/share/icons/hicolor/32x32/apps/$id.png" "$prefix/share/icons/hicolor/128x128/apps/$id.png" \
  "$prefix/share/icons/hicolor/256x256/apps/$id.png" "$prefix/share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done
[ -x "$bundle/mekado-desktop" ] && [ -x "$bundle/mekado-spawn" ] || fail "the executables are not executable"
[ "$(readlink "$prefix/bin/mekado-desktop")" = ../lib/mekado/mekado-desktop ] ||
  fail "bin/mekado-desktop is not a relative link into the bundle: $(ls -l "$prefix/bin" 2>&1)"
[ ! -e "$bundle/resources/node" ] || fail "a runtime was bundled although none was named"

entry="$prefix/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no desktop entry"
validation=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate refused the entry: $validation"
[ -z "$validation" ] || fail "desktop-file-validate complained: $validation"
grep -qxF "Exec=\"$bundle/mekado-desktop\" %u" "$entry" || fail "Exec does not name the installed executable: $(grep ^Exec "$entry")"
grep -qxF "MimeType=x-scheme-handler/mekado;" "$entry" || fail "the entry does not handle mekado links"
grep -qxF "Icon=$id" "$entry" || fail "the entry's icon is not $id"
grep -q "x-scheme-handler/mekado=$id.desktop" "$prefix/share/applications/mimeinfo.cache" ||
  fail "the scheme is missing from the prefix's desktop-entry cache"

# The installed shell by its link, with nothing pointing it at the engine: it must find its own.
unset MEKADO_DESKTOP_RESOURCES MEKADO_DESKTOP_SIDECAR MEKADO_DESKTOP_NODE
cd "$scratch" || fail "no scratch folder"
"$prefix/bin/mekado-desktop" >"$log" 2>&1 &
pid=$!
wait_log '[sidecar] {"event":"ready","url":"http://127.0.0.1:'
engine_pid=$(pgrep -P "$pid" -x node) || fail "no engine process"
script=$(tr '\0' '\n' <"/proc/$engine_pid/cmdline" | sed -n 2p)
[ "$script" = "$bundle/resources/sidecar/sidecar.js" ] || fail "the engine runs $script, not the bundle's own"
tr '\0' '\n' <"/proc/$engine_pid/environ" | grep -qxF "MEKADO_DESKTOP_RESOURCES=$bundle/resources" ||
  fail "the engine was not told the bundle's resources folder"
kill -TERM "$pid"
wait "$pid" || fail "status $? after SIGTERM"
rm -rf "$scratch"
echo "PASS [install]"
