#!/usr/bin/env bash
# The bash, zsh and fish completions offer exactly the options of `mirelo-cli --help`, so that none is
# missing from them or left in them after it went. Usage: completion_test.sh MIRELO_CLI COMPLETIONS_DIR
set -euo pipefail
cli=$1
dir=$2
status=0

# --help's option lines start with a dash after the indent: "-o, --output DIR", "--json".
help_options=$("$cli" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]*//' | sort -u)
[ -n "$help_options" ] || { echo "completion_test: no options in --help" >&2; exit 1; }

# An option in a completion file is a dash or two and a name, not inside a word ("item-info").
options_in() { grep -oE '(^|[^a-zA-Z0-9])--?[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u; }
bash_options=$(sed -n "/compgen -W '-o/,/' -- /p" "$dir/mirelo-cli.bash" | sed "s/.*compgen -W '//; s/' -- .*//" | options_in)
zsh_options=$(grep -E "^  ['(]|^  [{]" "$dir/_mirelo-cli" | sed 's/\[[^]]*\]//g' | options_in)
fish_options=$(sed -nE 's/.*complete -c mirelo-cli((( -s [a-z])|( -l [a-z-]+))+).*/\1/p' "$dir/mirelo-cli.fish" |
  sed -E 's/ -s / -/g; s/ -l / --/g' | tr ' ' '\n' | sed '/^$/d' | sort -u)

for shell in bash zsh fish; do
  var=${shell}_options
  if [ "${!var}" != "$help_options" ]; then
    echo "completion_test: the $shell completion's options differ (< --help, > $shell):" >&2
    diff <(echo "$help_options") <(echo "${!var}") >&2 || true
    status=1
  fi
done
# Each file is read by its shell without complaint, where the shell is there.
bash -n "$dir/mirelo-cli.bash" || status=1
if command -v zsh >/dev/null; then zsh -n "$dir/_mirelo-cli" || status=1; fi
if command -v fish >/dev/null; then fish --no-execute "$dir/mirelo-cli.fish" || status=1; fi
exit $status
