#!/usr/bin/env bash
# mirelo-server's systemd user unit: systemd itself must take every line (it only warns about a key it does
# not know and goes on without it, so a misspelt hardening line would silently sandbox nothing), it must
# start the installed program, come back after a failure but not after a usage error, and be wanted by the
# user's session; and each folder it may write must be made before the sandbox is set up, or the unit would
# fail at every start (a missing ReadWritePaths= folder stops the namespace).
# Usage: unit_check.sh UNIT PROGRAM [STAND_IN]
#   PROGRAM   the path ExecStart= must name (/usr/bin/mirelo-server)
#   STAND_IN  an executable systemd-analyze checks in its place (the staged program; default /bin/true)
# Exits 77 (skipped) when systemd-analyze is missing, after the checks that need no systemd.
set -uo pipefail
unit=$1
program=$2
stand_in=${3:-/bin/true}
status=0
fail() {
  echo "unit_check: $unit: $*" >&2
  status=1
}
[ -f "$unit" ] || { echo "unit_check: no $unit" >&2; exit 1; }

# The values of KEY in SECTION, one a line, as systemd reads them (later lines add to a list).
values() {
  awk -v section="[$1]" -v key="$2" '
    /^\[/ { inside = ($0 == section); next }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$unit"
}
one_value() {
  local got
  got=$(values "$1" "$2")
  [ "$got" = "$3" ] || fail "[$1] $2 is '$got', not '$3'"
}

one_value Service ExecStart "$program"
one_value Service Restart on-failure
one_value Service RestartPreventExitStatus 2
one_value Install WantedBy default.target
# A user manager sandboxes only inside a user namespace of its own: without PrivateUsers= the file
# system options below fail the start on systems where it is not implied.
one_value Service PrivateUsers yes
one_value Service ProtectSystem strict
one_value Service NoNewPrivileges yes
one_value Service PrivateTmp yes

# Every folder it may write is made, outside the sandbox ("+"), before the program starts.
made=$(values Service ExecStartPre | sed -n 's|^+/bin/mkdir -p ||p' | tr ' ' '\n' | sort -u)
writable=$(values Service ReadWritePaths | tr ' ' '\n' | grep -v '^$' | sort -u)
[ -n "$writable" ] || fail "names no ReadWritePaths"
while read -r folder; do
  [ -z "$folder" ] && continue
  [[ $folder == -* ]] && continue # systemd skips a missing folder marked with "-"
  grep -qxF -- "$folder" <<<"$made" || fail "ReadWritePaths $folder is not made by ExecStartPre"
done <<<"$writable"
# The records and the default output folder, which the program writes whatever its options.
for folder in %h/Downloads/Mirelo %h/.local/state/mirelo; do
  grep -qxF -- "$folder" <<<"$writable" || fail "ReadWritePaths lacks $folder"
done

if ! command -v systemd-analyze >/dev/null; then
  echo "unit_check: SKIPPED: systemd-analyze is missing, so the unit's keys are not verified by systemd" >&2
  [ $status -eq 0 ] && exit 77
  exit $status
fi
# systemd-analyze as the user's manager would load it, with the program replaced by one that exists here.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"
sed "s|^ExecStart=$program\$|ExecStart=$stand_in|" "$unit" >"$work/${unit##*/}"
if ! said=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user --man=no verify "$work/${unit##*/}" 2>&1) ||
  [ -n "$said" ]; then
  fail "systemd-analyze does not take it whole:"$'\n'"$said"
fi
exit $status
