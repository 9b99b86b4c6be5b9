#!/usr/bin/env bash
# A program's manual page and its --help must not part: the same options with the same value names, and
# the same exit statuses. Usage: man_page_test.sh PROGRAM MANUAL_SOURCE (mirelo-cli, mirelo-server)
set -euo pipefail
program=$1
manual=$2
status=0
help=$("$program" --help)

# An option line of --help starts with a dash after the indent; its spelling is the leading run of
# options ("-o,", "--output") and upper-case value names ("DIR", "ADDR:PORT"), up to the description.
help_options=$(grep -E '^ +-' <<<"$help" | while read -r -a words; do
  spelling=()
  for word in "${words[@]}"; do
    [[ $word =~ ^(-[A-Za-z],?|--[a-z][a-z-]*,?|--|[A-Z_]+(:[A-Z_]+)?)$ ]] || break
    spelling+=("$word")
  done
  echo "${spelling[*]}"
done | sort)

# In the page, the line after each .TP of OPTIONS is an option's heading; fonts and escapes dropped it
# reads like --help's spelling.
plain() { sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g'; }
section() { awk -v name="$1" '/^\.SH /{inside = ($2 == name || $0 == ".SH " name); next} inside' "$manual"; }
man_options=$(section OPTIONS | awk 'heading{print; heading=0} /^\.TP/{heading=1}' | plain | sort)
if [ -z "$help_options" ] || [ "$help_options" != "$man_options" ]; then
  echo "man_page_test: the options differ (< --help, > $manual):" >&2
  diff <(echo "$help_options") <(echo "$man_options") >&2 || true
  status=1
fi

# Exit statuses: each code that starts a line of --help's "Exit status:" block is one of the page's EXIT
# STATUS entries, and each entry is a code --help names there.
help_exit=$(sed -n '/^Exit status:/,$p' <<<"$help")
help_codes=$(sed -n 's/^ \+\([0-9]\+\) .*/\1/p' <<<"$help_exit" | sort -n)
man_codes=$(section "EXIT STATUS" | awk 'heading{print; heading=0} /^\.TP/{heading=1}' | sed 's/^\.B //' | sort -n)
[ -n "$help_codes" ] || { echo "man_page_test: no exit statuses in --help" >&2; status=1; }
while read -r code; do
  grep -qx -- "$code" <<<"$man_codes" || { echo "man_page_test: exit status $code is not in the page" >&2; status=1; }
done <<<"$help_codes"
while read -r code; do
  grep -qw -- "$code" <<<"$help_exit" || { echo "man_page_test: the page's exit status $code is not in --help" >&2; status=1; }
done <<<"$man_codes"
exit $status
