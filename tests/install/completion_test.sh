#!/usr/bin/env bash
# The bash, zsh and fish completions offer exactly the options of `mirelo-cli --help` and the --no- forms it
# lists, so that none is missing from them or left in them after it went. --help is made from the
# program's table of options, so a new row there fails this test until the completions name it.
# bash and fish are asked in the shell itself; zsh's list is read from its file. (How each completes paths
# and values is tested in tests/cli/CliCompletionTest.cpp.) Usage: completion_test.sh MIRELO_CLI COMPLETIONS_DIR
set -euo pipefail
cli=$1
dir=$2
status=0

# --help's option lines start with a dash after the indent: "-o, --output DIR", "--json"; the --no- forms
# stand in its text.
help=$("$cli" --help)
help_options=$({
  grep -E '^ +-' <<<"$help" | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | sed 's/^[ ,]*//'
  grep -oE -- '--no-[a-z][a-z-]*[a-z]' <<<"$help"
} | sort -u)
[ -n "$help_options" ] || { echo "completion_test: no options in --help" >&2; exit 1; }
grep -q -- '--no-' <<<"$help_options" || { echo "completion_test: no --no- forms in --help" >&2; exit 1; }

# bash: what the completion function offers for "-", and for "--no", where the --no- forms come.
bash_options=$(bash --norc --noprofile -c '
  source "$1"
  for word in - --no; do
    COMP_WORDS=(mirelo-cli "$word") COMP_CWORD=1
    _mirelo_cli
    printf "%s\n" "${COMPREPLY[@]}"
  done' bash "$dir/mirelo-cli.bash" | sort -u)
# zsh: the option descriptions of _arguments, descriptions in [...] left out. An option is a dash or two and a
# name, not inside a word ("item-info").
options_in() { grep -oE '(^|[^a-zA-Z0-9])--?[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u; }
zsh_options=$(grep -E "^  ['(]|^  [{]" "$dir/_mirelo-cli" | sed 's/\[[^]]*\]//g' | options_in)
# fish: what it offers for "-" (every short and long option), the descriptions after a tab left out.
fish_options=""
if command -v fish >/dev/null; then
  fish_options=$(fish --no-config -c 'source $argv[1]; complete -C"mirelo-cli -"' "$dir/mirelo-cli.fish" |
    cut -f1 | sort -u)
fi

for shell in bash zsh fish; do
  if [ "$shell" = fish ] && ! command -v fish >/dev/null; then
    echo "completion_test: fish is missing (scripts/need test installs it)" >&2
    status=1
    continue
  fi
  var=${shell}_options
  if [ "${!var}" != "$help_options" ]; then
    echo "completion_test: the $shell completion's options differ (< --help, > $shell):" >&2
    diff <(echo "$help_options") <(echo "${!var}") >&2 || true
    status=1
  fi
done
# After an option that takes a value, bash offers no option names for "-": the value may start with a dash
# ("--max-size -1"). An option missing from the completion's value cases would list the options instead.
value_options=$(grep -E '^ +-' <<<"$help" | grep -oE -- '--[a-z][a-z-]* [A-Z]+' | cut -d' ' -f1 | sort -u)
[ -n "$value_options" ] || { echo "completion_test: no value options in --help" >&2; exit 1; }
for option in $value_options; do
  offered=$(bash --norc --noprofile -c '
    source "$1"
    COMP_WORDS=(mirelo-cli "$2" -) COMP_CWORD=2
    _mirelo_cli
    printf "%s\n" "${COMPREPLY[@]}"' bash "$dir/mirelo-cli.bash" "$option")
  if grep -q -- '^--' <<<"$offered"; then
    echo "completion_test: bash offers option names as the value of $option" >&2
    status=1
  fi
done

# Each file is read by its shell without complaint.
bash -n "$dir/mirelo-cli.bash" || status=1
if command -v zsh >/dev/null; then zsh -n "$dir/_mirelo-cli" || status=1; else
  echo "completion_test: zsh is missing (scripts/need test installs it)" >&2
  status=1
fi
if command -v fish >/dev/null; then fish --no-execute "$dir/mirelo-cli.fish" || status=1; fi
exit $status
