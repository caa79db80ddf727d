#!/usr/bin/env bash
# install_bundle.sh PREFIX BUILD: builds what the bundle holds in the build tree BUILD, installs it
# under PREFIX, and refreshes the prefix's desktop-entry cache so the mekado link scheme resolves to it
# for anyone whose XDG_DATA_DIRS holds PREFIX/share.
set -euo pipefail
if (($# != 2)); then
  echo "usage: install_bundle.sh PREFIX BUILD" >&2
  exit 2
fi
prefix=$1
build=$2

cmake --build "$build" --target mekado-desktop mekado-spawn mekado_icons >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$prefix/share/applications"
fi
