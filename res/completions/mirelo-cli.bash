# bash completion for mirelo-cli. Its options are those of `mirelo-cli --help`, with the --no- forms that
# --help lists; the install test fails when the two part, and the completion test runs it in bash.

# The word as the shell will read it, for compgen: quotes and backslashes taken off, nothing expanded (the
# word is whatever was typed, so it is never evaluated). Readline quotes the names it puts back.
_mirelo_cli_dequote() {
  local word=$1 out= quote= c i
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ $quote == "'" ]]; then
      [[ $c == "'" ]] && quote= || out+=$c
    elif [[ $c == '\' ]]; then
      ((i++))
      out+=${word:i:1}
    elif [[ -n $quote ]]; then
      [[ $c == '"' ]] && quote= || out+=$c
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

# Paths that start with the word: folders only with -d, else files and folders. Readline then quotes them
# (a space becomes "\ ") and ends a folder with "/" rather than a space, so the path can go on.
_mirelo_cli_paths() {
  local kind=$1 word
  word=$(_mirelo_cli_dequote "$2")
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$kind" -- "$word")
}

_mirelo_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} option= prefix=
  COMPREPLY=()
  # bash cuts "--output=DIR" at "=" (it is in COMP_WORDBREAKS): right after the "=" the word is "=" itself,
  # later the value, with the "=" before it. Where "=" is no break, the word holds both.
  if [[ $cur == = && $prev == --* ]]; then
    option=$prev
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    cur=${cur#*=}
    # The value is completed after the option's name, which then stays.
    prefix=$option=
  elif [[ $prev == -* ]]; then
    option=$prev
  fi

  case $option in
  -o | --output)
    _mirelo_cli_paths -d "$cur"
    ;;
  -a | --batch-file | --archive | --ca-file | --cookies | --config)
    _mirelo_cli_paths -f "$cur"
    ;;
  -j | --jobs)
    mapfile -t COMPREPLY < <(compgen -W '1 2 3 4 5 6 7 8' -- "$cur")
    ;;
  -f | --format)
    mapfile -t COMPREPLY < <(compgen -W 'play best h264' -- "$cur")
    ;;
  --name)
    mapfile -t COMPREPLY < <(compgen -W '{id} {desc} {author} {author_id} {date} {kind} {n}' -- "$cur")
    ;;
  --retries)
    mapfile -t COMPREPLY < <(compgen -W '0 1 2 3 4 5 6 7 8 9 10' -- "$cur")
    ;;
  --api-endpoint | --max-size | --max-image-size | --max-music-size | --proxy | --item-source | --user-agent | \
    --referer) ;;
  --sleep-interval | --max-sleep-interval | --limit-rate | --connect-timeout | --print) ;;
  *)
    option=
    ;;
  esac
  if [[ -n $option ]]; then
    [[ -n $prefix ]] && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
    return
  fi

  if [[ $cur == -* ]]; then
    local options='-o --output -a --batch-file -j --jobs --name --archive --api-endpoint --item-source
      --user-agent --referer --cookies --ca-file --max-size --max-image-size --max-music-size -f --format
      --write-info-json --cover --music --open --overwrite --proxy --check-sources --no-cache-dir
      --rm-cache-dir -q --quiet -v --verbose --json --config --ignore-config -h --help --version
      -s --simulate -g --get-url --print --sleep-interval --max-sleep-interval --limit-rate --retries
      --connect-timeout --progress-lines'
    # The forms that undo a switch of the config file come once "--no" is typed.
    local undo='--no-write-info-json --no-cover --no-music --no-open --no-overwrite --no-quiet
      --no-verbose --no-json --no-progress-lines'
    [[ $cur == --n* ]] && options+=" $undo"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  fi
}
complete -F _mirelo_cli mirelo-cli
