#!/usr/bin/env bash
# The whole mirelo-cli job against curl on the same file, side by side in one run.
#
# nginx on loopback serves, over TLS with a CA made for this run, the service's redirect shape: a share
# link that redirects to the video page, the item-info answer, the play address that redirects to the
# file host, and the file. mirelo-cli runs the whole job from the share link. Beside it run `curl -L`
# of the clean play address into a file (the transfer alone), and a shell script that makes the job's
# requests with curl and jq (share link, item-info answer, rewritten play address). They alternate,
# RUNS times each. Printed: median wall times and ratios, peak RSS (/usr/bin/time %M) and the bytes
# nginx sent per job ($bytes_sent in its access log).
#
# Usage: bench/cli/download_bench.sh [--size BYTES] [--runs N] [--cli PATH] [--keep]
#   --size   size of the served file (default: $MIRELO_BENCH_SIZE, else 1 GiB); small sizes make quick trials
#   --runs   runs of each side (default 5)
#   --cli    the mirelo-cli binary (default build/default/bin/mirelo-cli)
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/lib/loopback_nginx.bash
source bench/lib/loopback_nginx.bash

size=${MIRELO_BENCH_SIZE:-$((1024 * 1024 * 1024))}
runs=5
cli=build/default/bin/mirelo-cli
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "download_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
cli=$(realpath "$cli")
window=$(dirname "$cli")/bench_window
[ -x "$cli" ] || { echo "download_bench: no mirelo-cli at $cli (bash scripts/build default --target mirelo-cli)" >&2; exit 2; }
bench_need_tools download_bench nginx openssl curl python3 jq
[ -x /usr/bin/time ] || { echo "download_bench: /usr/bin/time is missing (scripts/setup)" >&2; exit 2; }

# Everything of this run lives here; the 1 GiB file and every download with it.
work=$(mktemp -d "${TMPDIR:-/tmp}/mirelo-bench.XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  if [ "$keep" = 1 ]; then echo "download_bench: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- certificates: a CA for this run and a server certificate for 127.0.0.1 signed by it
bench_make_certificates "$work"

# --- the file: a well-formed MP4 (file-type box, movie box, media data) whose media data is random bytes,
# so nothing along the way can compress it
mkdir -p "$work/www/files" "$work/out-cli" "$work/out-curl" "$work/out-script" "$work/nginx-temp"
{
  printf '\000\000\000\030ftypisom\000\000\002\000isomiso2'
  printf '\000\000\000\020moov\000\000\000\000\000\000\000\000'
  python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack(">I4s", int(sys.argv[1]), b"mdat"))' \
    "$((size - 40))"
  head -c "$((size - 48))" /dev/urandom
} >"$work/www/files/video.mp4"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
origin="https://127.0.0.1:$port"
id=7301234567890123456
answer="{\"status_code\":0,\"item_list\":[{\"aweme_id\":\"$id\",\"video\":{\"play_addr\":{\"url_list\":[\"$origin/aweme/v1/playwm/?video_id=v0200fg10000bench&ratio=720p&line=0\"]}}}]}"

user_line=
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
    log_format bench '\$request_uri \$status \$bytes_sent';
    access_log $work/access.log bench;
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    types { video/mp4 mp4; }
    default_type application/octet-stream;
    sendfile on;
    keepalive_requests 1000;
    server {
        listen 127.0.0.1:$port ssl;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        # the share link leads to the video's page
        location = /s/bench/ { return 302 $origin/share/video/$id/?region=CN; }
        location /share/video/ { default_type text/html; return 200 '<html>video page</html>'; }
        # the item-info API
        location = /web/api/v2/aweme/iteminfo/ { default_type application/json; return 200 '$answer'; }
        # the play address leads to the file host
        location /aweme/v1/play/ { return 302 $origin/files/video.mp4; }
        location /files/ { root $work/www; }
    }
}
CONF
bench_start_nginx download_bench "$work" "$origin/share/video/$id/"

log_lines() { wc -l <"$work/access.log"; }
# Bytes nginx sent for the log lines after line $1.
bytes_since() { tail -n +"$(($1 + 1))" "$work/access.log" | awk '{ s += $3 } END { print s + 0 }'; }

# One timed run: wall seconds, peak RSS (KiB) and the bytes sent, appended to the side's lists.
measure() { # side, output file, command...
  local side=$1 output=$2; shift 2
  rm -f "$output"
  sync
  local before start end
  before=$(log_lines)
  start=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" || {
    echo "download_bench: $side failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s%N)
  local got
  got=$(stat -c %s "$output")
  [ "$got" -eq "$size" ] || { echo "download_bench: $side wrote $got bytes, not $size" >&2; exit 1; }
  cmp -s "$output" "$work/www/files/video.mp4" || { echo "download_bench: $side's file differs" >&2; exit 1; }
  echo "$(( (end - start) / 1000 ))" >>"$work/$side.us"
  tail -n 1 "$work/rss" | awk '{ print $1 }' >>"$work/$side.rss"
  tail -n 1 "$work/rss" | awk '{ print ($2 + $3) * 1000000 }' >>"$work/$side.cpu"
  bytes_since "$before" >>"$work/$side.bytes"
  rm -f "$output"
}

cli_cmd=("$cli" --api-endpoint "$origin/web/api/v2/aweme/iteminfo/?item_ids=" --ca-file "$work/ca.pem"
         --overwrite -o "$work/out-cli" "$origin/s/bench/")
curl_cmd=(curl -sS -L --cacert "$work/ca.pem" -o "$work/out-curl/video.mp4"
          "$origin/aweme/v1/play/?video_id=v0200fg10000bench&ratio=1080p&line=0")
# The job's requests by hand, as a script would make them: where the share link leads, the item-info
# answer, the rewritten play address followed to the file.
cat >"$work/by-hand.sh" <<'SCRIPT'
set -eu
ca=$1 origin=$2 share=$3 out=$4
page=$(curl -sS -L --cacert "$ca" -o /dev/null -w '%{url_effective}' "$share")
id=${page#*/video/}; id=${id%%/*}
play=$(curl -sS --cacert "$ca" "$origin/web/api/v2/aweme/iteminfo/?item_ids=$id" |
  jq -r '.item_list[0].video.play_addr.url_list[0]')
play=$(printf '%s' "$play" | sed 's#/playwm/#/play/#; s#=720p#=1080p#')
curl -sS -L --cacert "$ca" -o "$out" "$play"
SCRIPT
script_cmd=(sh "$work/by-hand.sh" "$work/ca.pem" "$origin" "$origin/s/bench/" "$work/out-script/video.mp4")
# For reference only: curl's file made as durable as mirelo-cli's save, which syncs the data to disk
# before it renames the file into place.
synced_cmd=(sh -c '"$@" && sync -d "$0"' "$work/out-curl/video.mp4" "${curl_cmd[@]}")

# The window, once, for its memory: the same job from a press of its button.
if [ -x "$window" ]; then
  mkdir -p "$work/out-window"
  QT_QPA_PLATFORM=offscreen /usr/bin/time -f %M -o "$work/window.rss" "$window" "$origin/s/bench/" \
    "$origin/web/api/v2/aweme/iteminfo/?item_ids=" "$work/ca.pem" "$work/out-window" >/dev/null 2>"$work/stderr" || {
    echo "download_bench: the window's job failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  cmp -s "$work/out-window/$id.mp4" "$work/www/files/video.mp4" || { echo "download_bench: the window's file differs" >&2; exit 1; }
  rm -f "$work/out-window/$id.mp4"
  echo "download_bench: window peak RSS $(( $(tail -n 1 "$work/window.rss") / 1024 )) MiB (target <= 64 MiB)" >&2
fi

echo "download_bench: file $size bytes, $runs runs each, alternating (mirelo-cli, curl -L, curl + jq script, curl -L + sync)" >&2
for i in $(seq "$runs"); do
  measure cli "$work/out-cli/$id.mp4" "${cli_cmd[@]}"
  measure curl "$work/out-curl/video.mp4" "${curl_cmd[@]}"
  measure script "$work/out-script/video.mp4" "${script_cmd[@]}"
  measure synced "$work/out-curl/video.mp4" "${synced_cmd[@]}"
  echo "download_bench: run $i of $runs done" >&2
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
python3 - "$size" "$(median "$work/cli.us")" "$(median "$work/curl.us")" "$(median "$work/cli.rss")" \
  "$(median "$work/curl.rss")" "$(median "$work/cli.bytes")" "$(median "$work/curl.bytes")" \
  "$(tr '\n' ' ' <"$work/cli.us")" "$(tr '\n' ' ' <"$work/curl.us")" "$(median "$work/synced.us")" \
  "$(median "$work/script.us")" "$(tr '\n' ' ' <"$work/script.us")" "$(median "$work/cli.cpu")" \
  "$(median "$work/curl.cpu")" <<'PY'
import sys
size = int(sys.argv[1])
cli_us, curl_us, cli_rss, curl_rss, cli_bytes, curl_bytes = (float(v) for v in sys.argv[2:8])
cli_all, curl_all = sys.argv[8].split(), sys.argv[9].split()
synced_us = float(sys.argv[10])
script_us, script_all = float(sys.argv[11]), sys.argv[12].split()
cli_cpu, curl_cpu = float(sys.argv[13]), float(sys.argv[14])
mib = 1024 * 1024
ratio = cli_us / curl_us
script_ratio = cli_us / script_us
rss_limit = 64 * mib
bytes_limit = 1.01 * size
def verdict(ok): return "ok" if ok else "OVER TARGET"
print(f"file size                 {size} bytes ({size / mib:.1f} MiB)")
print(f"wall time, median         mirelo-cli {cli_us / 1e6:.3f} s   curl -L {curl_us / 1e6:.3f} s")
print(f"  runs (s)                mirelo-cli {' '.join(f'{int(v) / 1e6:.3f}' for v in cli_all)}")
print(f"                          curl -L    {' '.join(f'{int(v) / 1e6:.3f}' for v in curl_all)}")
print(f"                          script     {' '.join(f'{int(v) / 1e6:.3f}' for v in script_all)}")
print(f"time ratio cli/curl -L    {ratio:.3f}   (target for large files <= 1.05: {verdict(ratio <= 1.05)})")
print(f"time ratio cli/script     {script_ratio:.3f}   (curl + jq script {script_us / 1e6:.3f} s; target for small files "
      f"<= 1.0: {verdict(script_ratio <= 1.0)})")
print(f"  reference: curl -L + sync of the file {synced_us / 1e6:.3f} s, cli/that {cli_us / synced_us:.3f}")
print(f"CPU time (user + system), median   mirelo-cli {cli_cpu / 1e6:.3f} s   curl -L {curl_cpu / 1e6:.3f} s")
print(f"peak RSS, median          mirelo-cli {cli_rss / 1024:.1f} MiB   curl -L {curl_rss / 1024:.1f} MiB")
print(f"  cli peak RSS            {cli_rss / 1024:.1f} MiB   (target <= 64 MiB whatever the size: "
      f"{verdict(cli_rss * 1024 <= rss_limit)})")
print(f"bytes sent per job        mirelo-cli {int(cli_bytes)}   curl -L {int(curl_bytes)}")
print(f"  cli bytes / file size   {cli_bytes / size:.4f}   (target <= 1.01: {verdict(cli_bytes <= bytes_limit)})")
PY
