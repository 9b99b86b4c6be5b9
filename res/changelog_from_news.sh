#!/usr/bin/env bash
# Writes the package's changelog in Debian's format from NEWS.md: each "## VERSION (YYYY-MM-DD)" or
# "## VERSION (YYYY-MM-DD HH:MM)" heading becomes an entry, its "- " items (with their indented continuation
# lines) the entry's lines. The heading's date and UTC time (noon when it gives none) is the entry's, so the
# same NEWS.md always gives the same changelog. Debian wants every entry later than the one below it
# (lintian: latest-changelog-entry-without-new-date), so two releases of one day need their times, and a
# heading that is not later than the next one down fails here rather than in lintian.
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
    if (match($0, /^## [0-9][0-9.]* \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]( [0-2][0-9]:[0-5][0-9])?\)$/) == 0) {
      print "changelog_from_news: bad heading: " $0 > "/dev/stderr"
      exit 1
    }
    version = $2
    stamp = substr($0, index($0, "(") + 1)
    stamp = substr(stamp, 1, length(stamp) - 1)
    if (length(stamp) == 10) stamp = stamp " 12:00"
    # Headings run from the newest down; the fixed-width stamps compare as text.
    if (previous != "" && !(previous > stamp)) {
      print "changelog_from_news: " previous_version " (" previous ") is not later than " version " (" stamp ")" > "/dev/stderr"
      exit 1
    }
    previous = stamp
    previous_version = version
    date = stamp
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
      printf ' -- %s  %s\n' "$maintainer" "$(LC_ALL=C date -u -R -d "${line#DATE } UTC")"
    else
      printf '%s\n' "$line"
    fi
  done <<<"$entries"
} | sed -e '$ { /^$/ d }' >"$output.new"
mv "$output.new" "$output"
