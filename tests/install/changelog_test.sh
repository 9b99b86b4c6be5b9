#!/usr/bin/env bash
# The changelog made from NEWS.md: one row per case, each a NEWS.md, whether it is taken, and what the
# entries' dates (or the refusal) must read; then the project's own NEWS.md, which must be taken.
# Usage: changelog_test.sh CHANGELOG_SCRIPT NEWS.md
set -uo pipefail
script=$1
news=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# row NAME EXPECT(ok|refused) WANTED NEWS-TEXT: WANTED is the " -- " lines' dates, or a piece of the refusal.
row() {
  local name=$1 expect=$2 wanted=$3 text=$4 got status
  printf '%s' "$text" >"$work/NEWS.md"
  got=$(bash "$script" "$work/NEWS.md" mirelo "M <m@mirelo.invalid>" "$work/changelog" 2>&1)
  status=$?
  if [ "$expect" = ok ]; then
    got=$(sed -n 's/^ -- M <m@mirelo.invalid>  //p' "$work/changelog" 2>/dev/null | paste -sd'|')
    [ "$status" -eq 0 ] && [ "$got" = "$wanted" ]
  else
    [ "$status" -ne 0 ] && [[ $got == *"$wanted"* ]] && [ ! -e "$work/changelog.new" ]
  fi
  if [ $? -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "changelog_test: $name: expected $expect '$wanted', got (status $status) '$got'" >&2
  fi
  rm -f "$work/changelog" "$work/changelog.new"
}

row "a date alone is noon" ok "Fri, 26 Jun 2020 12:00:00 +0000" $'## 1.0.0 (2020-06-26)\n\n- first\n'
row "a time is taken as UTC" ok "Tue, 15 Dec 2026 20:13:00 +0000|Tue, 15 Dec 2026 12:00:00 +0000" \
  $'## 1.2.0 (2026-12-15 20:13)\n\n- b\n\n## 1.1.0 (2026-12-15)\n\n- a\n'
row "two releases of one day at noon" refused "is not later than" \
  $'## 1.2.0 (2026-12-15)\n\n- b\n\n## 1.1.0 (2026-12-15)\n\n- a\n'
row "an older release above a newer one" refused "1.2.0 (2026-12-14 12:00) is not later than 1.1.0" \
  $'## 1.2.0 (2026-12-14)\n\n- b\n\n## 1.1.0 (2026-12-15 08:00)\n\n- a\n'
row "a morning time under a noon release of the same day" refused "is not later than" \
  $'## 1.2.0 (2026-12-15 11:59)\n\n- b\n\n## 1.1.0 (2026-12-15)\n\n- a\n'
row "a time without its minutes" refused "bad heading" $'## 1.2.0 (2026-12-15 20)\n\n- b\n'
# The project's own NEWS.md is taken, every entry dated.
if bash "$script" "$news" mirelo "M <m@mirelo.invalid>" "$work/own" && grep -q '^ -- M <m@mirelo.invalid>  ' "$work/own"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "changelog_test: the project's own NEWS.md is refused" >&2
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
