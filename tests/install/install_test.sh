#!/usr/bin/env bash
# `cmake --install` of the build tree into an empty folder, as a package build does, then the checks of
# check_install_tree.sh. Usage: install_test.sh BUILD_DIR [--server]
#   --server  the build has mirelo-server, so its program, manual page and unit must be installed too
set -euo pipefail
build=$1
shift
here=$(dirname "$0")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
bash "$here/check_install_tree.sh" "$stage" /usr "$@"
