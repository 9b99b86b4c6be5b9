# bash completion for mirelo-cli. Its options are those of `mirelo-cli --help`; the install test fails
# when the two part.
_mirelo_cli() {
  local cur prev
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
  -o | --output)
    mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    return
    ;;
  -a | --batch-file | --archive | --ca-file | --cookies)
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return
    ;;
  -j | --jobs)
    mapfile -t COMPREPLY < <(compgen -W '1 2 3 4 5 6 7 8' -- "$cur")
    return
    ;;
  -f | --format)
    mapfile -t COMPREPLY < <(compgen -W 'play best h264' -- "$cur")
    return
    ;;
  --name)
    mapfile -t COMPREPLY < <(compgen -W '{id} {desc} {author} {date}' -- "$cur")
    return
    ;;
  --api-endpoint | --max-size | --proxy | --item-source | --user-agent | --referer)
    return
    ;;
  --max-image-size | --max-music-size)
    return
    ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-o --output -a --batch-file -j --jobs --name --archive
      --api-endpoint --item-source --user-agent --referer --cookies --ca-file --max-size
      --max-image-size --max-music-size -f --format
      --write-info-json --cover --music --open --overwrite --proxy --check-sources --no-cache-dir
      --rm-cache-dir -q --quiet -v --verbose --json -h --help --version' -- "$cur")
  fi
}
complete -F _mirelo_cli mirelo-cli
