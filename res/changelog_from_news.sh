#!/usr/bin/env bash
# Writes the package's changelog in Debian's format from NEWS.md: each "## VERSION (YYYY-MM-DD)" heading
# becomes an entry, its "- " items (with their indented continuation lines) the entry's lines. The date of
# the heading is the entry's date, at noon UTC, so the same NEWS.md always gives the same changelog.
# Usage: changelog_from_news.sh NEWS.md PACKAGE MAINTAINER OUTPUT
set -euo pipefail
news=$1
package=$2
maintainer=$3
output=$4

entries=$(awk -v package="$package" '
  function close_entry() {
    if (version != "") {
      if (item != "") print "  * " item
      print ""
      print "DATE " date
      print ""
    }
    item = ""
  }
  /^## / {
    close_entry()
    if (match($0, /^## [0-9][0-9.]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/) == 0) {
      print "changelog_from_news: bad heading: " $0 > "/dev/stderr"
      exit 1
    }
    version = $2
    date = substr($3, 2, 10)
    print package " (" version ") unstable; urgency=medium"
    print ""
    next
  }
  version == "" { next }
  /^- / { if (item != "") print "  * " item; item = substr($0, 3); next }
  /^  [^ ]/ && item != "" { sub(/^ +/, ""); item = item "\n    " $0; next }
  /^$/ { next }
  { print "changelog_from_news: unexpected line: " $0 > "/dev/stderr"; exit 1 }
  END { close_entry() }
' "$news")
[ -n "$entries" ] || { echo "changelog_from_news: no release in $news" >&2; exit 1; }

{
  while IFS= read -r line; do
    if [[ $line == "DATE "* ]]; then
      printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "${line#DATE } 12:00")"
    else
      printf '%s\n' "$line"
    fi
  done <<<"$entries"
} | sed -e '$ { /^$/ d }' >"$output.new"
mv "$output.new" "$output"
