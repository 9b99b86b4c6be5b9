#!/usr/bin/env bash
# Checks an installed Mirelo: every file the install promises and nothing else, the desktop's own
# validators on the desktop entry and the AppStream data, and that the pieces name each other rightly
# (the entry's program and icon, the icons' sizes, the versions of the data and the manual page).
# Usage: check_install_tree.sh ROOT PREFIX [--server]   e.g. an unpacked .deb in /tmp/x with /usr, or a
# DESTDIR install. --server: the build made mirelo-server, so its program, manual page and systemd user unit
# are promised too (whoever calls this knows from the build, not from what was installed).
# Used by the install test and by scripts/package on the .deb's contents.
set -euo pipefail
root=$1
prefix=$2
server=false
[ "${3:-}" = --server ] && server=true
top=$root$prefix
here=$(dirname "$0")
status=0
trap 'echo "check_install_tree: a command failed on line $LINENO" >&2' ERR
fail() {
  echo "check_install_tree: $*" >&2
  status=1
}

sizes=(16 24 32 48 256)
metainfo=share/metainfo/example.tamsel.Mirelo.metainfo.xml
expected=(bin/mirelo bin/mirelo-cli share/applications/mirelo.desktop "$metainfo" share/man/man1/mirelo-cli.1.gz
  share/man/man1/mirelo.1.gz share/doc/mirelo/copyright share/doc/mirelo/changelog.gz
  share/bash-completion/completions/mirelo-cli share/zsh/vendor-completions/_mirelo-cli
  share/fish/vendor_completions.d/mirelo-cli.fish)
for size in "${sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/mirelo.png"); done
programs=(bin/mirelo bin/mirelo-cli)
# The server's user unit goes where systemd looks for those of packages: lib/systemd/user under the prefix.
unit=lib/systemd/user/mirelo-server.service
if $server; then
  expected+=(bin/mirelo-server share/man/man1/mirelo-server.1.gz "$unit")
  programs+=(bin/mirelo-server)
fi

# Exactly the promised files, all under the prefix.
[ -d "$top" ] || { echo "check_install_tree: no $top" >&2; exit 1; }
outside=$(find "$root" -not -type d | grep -v -F "$top/" || true)
[ -z "$outside" ] || fail "installed outside $prefix: $outside"
if ! difference=$(diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$top" && find . -not -type d | sed 's|^\./||' | sort)); then
  fail "the installed files differ from the promised ones (< missing, > unexpected):"$'\n'"$difference"
fi
for program in "${programs[@]}"; do
  [ -f "$top/$program" ] && [ -x "$top/$program" ] || fail "$program is not an executable file"
done
[ $status -eq 0 ] || exit $status

# The validators of the desktop and the software centres.
desktop=$top/share/applications/mirelo.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects mirelo.desktop"
appstreamcli validate --no-net "$top/$metainfo" || fail "appstreamcli rejects the AppStream data"
# The tree check also finds the desktop entry the data launches.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"

# The desktop entry starts an installed program and shows an installed icon.
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -n "$exec_program" ] && [ -x "$top/bin/$exec_program" ] || fail "Exec=$exec_program is no installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in "${sizes[@]}"; do
  [ -f "$top/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || fail "Icon=$icon has no ${size}x${size} picture"
done
# Each icon is a PNG of the size its folder names (the IHDR chunk holds width and height, big-endian).
for size in "${sizes[@]}"; do
  png=$top/share/icons/hicolor/${size}x${size}/apps/mirelo.png
  read -r -d '' -a bytes < <(od -An -v -tu1 -N24 "$png") || true
  signature="${bytes[*]:0:8}"
  width=$(((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19]))
  height=$(((bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23]))
  [ "$signature" = "137 80 78 71 13 10 26 10" ] || fail "${size}x${size}/apps/mirelo.png is no PNG"
  [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] ||
    fail "${size}x${size}/apps/mirelo.png is ${width}x${height}"
done

# The AppStream data launches this desktop entry and provides the installed programs.
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$top/$metainfo")
[ "$launchable" = mirelo.desktop ] || fail "the AppStream data launches '$launchable', not mirelo.desktop"
while read -r binary; do
  [ -x "$top/bin/$binary" ] || fail "the AppStream data provides $binary, which is not installed"
done < <(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$top/$metainfo")

# The newest release of the AppStream data and the manual page's footer name the installed version.
version=$("$top/bin/mirelo-cli" --version | sed -n 's/^mirelo-cli \([^ ]*\)$/\1/p')
[ -n "$version" ] || fail "mirelo-cli --version prints no version"
release=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$top/$metainfo" | head -n 1)
[ "$release" = "$version" ] || fail "the newest AppStream release is '$release', the program is $version"
manual=$top/share/man/man1/mirelo-cli.1.gz
if gzip -t "$manual"; then
  title=$(gzip -dc "$manual" | grep -m 1 '^\.TH ')
  [[ $title == *"\"Mirelo $version\""* ]] || fail "the manual page's title line names no version $version: $title"
else
  fail "mirelo-cli.1.gz is no gzip file"
fi
# The licence, as Debian reads it: DEP-5, MIT (Expat) for the project's files and its holders.
copyright=$top/share/doc/mirelo/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "copyright is not in the machine-readable (DEP-5) format"
awk '/^Files: \*$/{files=1} files && /^Copyright: .*Mirelo contributors$/{holder=1} files && /^License: Expat$/{licence=1}
     /^$/{files=0} END{exit !(holder && licence)}' "$copyright" || fail "copyright names no Expat licence for Files: *"
grep -q '^License: Expat$' "$copyright" && grep -q 'Permission is hereby granted' "$copyright" ||
  fail "copyright lacks the licence's text"
# The changelog in Debian's format, its newest entry the installed version.
changelog=$top/share/doc/mirelo/changelog.gz
if gzip -t "$changelog"; then
  newest=$(gzip -dc "$changelog" | head -n 1)
  [[ $newest =~ ^mirelo\ \(([^\)]+)\)\ unstable\;\ urgency=medium$ ]] && [ "${BASH_REMATCH[1]}" = "$version" ] ||
    fail "the changelog's newest entry is '$newest', the program is $version"
  if command -v dpkg-parsechangelog >/dev/null; then
    plain_changelog=$(mktemp)
    gzip -dc "$changelog" >"$plain_changelog"
    dpkg-parsechangelog -l "$plain_changelog" --all >/dev/null || fail "dpkg-parsechangelog rejects the changelog"
    rm -f "$plain_changelog"
  fi
  [ "$(gzip -dc "$changelog" | grep -c '^ -- ')" -ge 2 ] || fail "the changelog has fewer than two releases"
else
  fail "changelog.gz is no gzip file"
fi
# The window's manual page.
window_manual=$top/share/man/man1/mirelo.1.gz
if gzip -t "$window_manual"; then
  title=$(gzip -dc "$window_manual" | grep -m 1 '^\.TH ')
  [[ $title == ".TH MIRELO 1 "*"\"Mirelo $version\""* ]] || fail "the window's manual page has the title line $title"
else
  fail "mirelo.1.gz is no gzip file"
fi
# The server's manual page and its unit, which starts the installed program and is wanted by no system
# target (nothing enables it; systemctl --user enable does).
if $server; then
  server_manual=$top/share/man/man1/mirelo-server.1.gz
  if gzip -t "$server_manual"; then
    title=$(gzip -dc "$server_manual" | grep -m 1 '^\.TH ')
    [[ $title == ".TH MIRELO\\-SERVER 1 "*"\"Mirelo $version\""* ]] || fail "the server's manual page has the title line $title"
  else
    fail "mirelo-server.1.gz is no gzip file"
  fi
  server_version=$("$top/bin/mirelo-server" --version | head -n 1)
  [ "$server_version" = "mirelo-server $version" ] || fail "mirelo-server --version says '$server_version', not $version"
  grep -q '<binary>mirelo-server</binary>' "$top/$metainfo" || fail "the AppStream data does not provide mirelo-server"
  # The unit as systemd reads it, the staged program standing in for the one it names.
  unit_status=0
  bash "$here/unit_check.sh" "$top/$unit" "$prefix/bin/mirelo-server" "$top/bin/mirelo-server" || unit_status=$?
  [ $unit_status -eq 0 ] || [ $unit_status -eq 77 ] || fail "the installed unit fails its checks"
fi
# The completions, each read by its shell where it is there.
bash -n "$top/share/bash-completion/completions/mirelo-cli" || fail "bash rejects its completion"
grep -q '^complete -F _mirelo_cli mirelo-cli$' "$top/share/bash-completion/completions/mirelo-cli" ||
  fail "the bash completion is not for mirelo-cli"
head -n 1 "$top/share/zsh/vendor-completions/_mirelo-cli" | grep -qx '#compdef mirelo-cli' ||
  fail "the zsh completion is not for mirelo-cli"
grep -q '^complete -c mirelo-cli ' "$top/share/fish/vendor_completions.d/mirelo-cli.fish" ||
  fail "the fish completion is not for mirelo-cli"

# The installed window never writes beside itself, even where it may (here, a folder of ours): it saves into
# the user's download folder. It runs on the offscreen platform with a home of its own until it is ended.
home=$(mktemp -d)
before=$(cd "$top/bin" && ls -A)
HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=offscreen timeout 5 "$top/bin/mirelo" >/dev/null 2>&1 || true
after=$(cd "$top/bin" && ls -A)
[ "$before" = "$after" ] || fail "the installed window wrote beside itself: $(diff <(echo "$before") <(echo "$after") | tail -n +2)"
[ -d "$home/Downloads/Mirelo" ] || fail "the installed window made no $home/Downloads/Mirelo"
rm -rf "$home"
exit $status
