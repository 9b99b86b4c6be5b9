#!/usr/bin/env bash
# What a route that refuses everyone costs a mirelo-cli job, against the same requests made by curl straight
# to the route that answers, across a delaying relay.
#
# nginx on loopback serves, over TLS with a CA made for this run, the service's shape: share links that
# redirect to their video pages, the item-info route refusing every request with status_code 11110 (as the
# service does), slidesinfo holding the items, play addresses that redirect to the file host, and a small
# file. Every client reaches it through bench/cli/delay_relay.py, a user-space relay that adds the round trip
# to each connection (a handshake's worth, then half a round trip each way); the loopback itself stays fast.
#
# Sides, alternating RUNS times at each round trip:
#   one link    mirelo-cli once a run has seen the refusal (its cache knows item-info refuses), against a
#               curl script of the requests that answer: share link, slidesinfo, play address to the file;
#               and, for reference, mirelo-cli with --no-cache-dir, which pays the refusal as every run did;
#   batch       mirelo-cli -j 1 over 10 links with an empty cache, and again with a cache that knows,
#               against the same script run for each of the 10 links; per link.
# Printed: median wall times, ratios, and the connections each side opened to the refusing item-info route
# (nginx's $connection of each iteminfo request).
#
# Usage: bench/cli/sources_bench.sh [--rtt MS]... [--runs N] [--cli PATH] [--keep]
#   --rtt   round trip the relay adds (default: 50 and 200)
#   --runs  runs of each side (default 5)
#   --cli   the mirelo-cli binary (default build/default/bin/mirelo-cli)
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/lib/loopback_nginx.bash
source bench/lib/loopback_nginx.bash

rtts=()
runs=5
cli=build/default/bin/mirelo-cli
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --rtt) rtts+=("$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "sources_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#rtts[@]} -gt 0 ] || rtts=(50 200)
cli=$(realpath "$cli")
relay=$(realpath bench/cli/delay_relay.py)
[ -x "$cli" ] || { echo "sources_bench: no mirelo-cli at $cli (bash scripts/build default --target mirelo-cli)" >&2; exit 2; }
bench_need_tools sources_bench nginx openssl curl python3 jq

work=$(mktemp -d "${TMPDIR:-/tmp}/mirelo-sources-bench.XXXXXX")
nginx_pid=
relay_pid=
cleanup() {
  for pid in "$relay_pid" "$nginx_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  if [ "$keep" = 1 ]; then echo "sources_bench: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- certificates: a CA for this run and a server certificate for 127.0.0.1 signed by it
bench_make_certificates "$work"

# --- the file: a small well-formed MP4, so that round trips, not the transfer, make the time
size=$((64 * 1024))
mkdir -p "$work/www/files" "$work/nginx-temp"
{
  printf '\000\000\000\030ftypisom\000\000\002\000isomiso2'
  printf '\000\000\000\020moov\000\000\000\000\000\000\000\000'
  python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack(">I4s", int(sys.argv[1]), b"mdat"))' \
    "$((size - 40))"
  head -c "$((size - 48))" /dev/urandom
} >"$work/www/files/video.mp4"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
nginx_port=$(free_port)
relay_port=$(free_port)
origin="https://127.0.0.1:$relay_port"
ids=()
for n in $(seq 0 9); do ids+=("73012345678901234$((10 + n))"); done

user_line=
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
    log_format bench '\$connection \$uri \$status';
    access_log $work/access.log bench;
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    types { video/mp4 mp4; }
    default_type application/octet-stream;
    keepalive_requests 1000;
    server {
        listen 127.0.0.1:$nginx_port ssl;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        # each share link leads to its video's page
        location ~ ^/s/(\d+)/\$ { return 302 $origin/share/video/\$1/?region=CN; }
        location /share/video/ { default_type text/html; return 200 '<html>video page</html>'; }
        # item-info refuses every unsigned request, as the service does
        location = /web/api/v2/aweme/iteminfo/ {
            default_type application/json;
            return 200 '{"status_code":11110,"status_msg":"","item_list":null}';
        }
        # slidesinfo holds the item asked for
        location = /web/api/v2/aweme/slidesinfo/ {
            default_type application/json;
            set \$item "";
            if (\$arg_aweme_ids ~ "^\[(\d+)\]\$") { set \$item \$1; }
            return 200 '{"status_code":0,"aweme_details":[{"aweme_id":"\$item","video":{"play_addr":{"url_list":["$origin/aweme/v1/playwm/?video_id=v0200f\$item&ratio=720p&line=0"]}}}]}';
        }
        # the play address leads to the file host
        location /aweme/v1/play/ { return 302 $origin/files/video.mp4; }
        location /files/ { root $work/www; }
    }
}
CONF
bench_start_nginx sources_bench "$work" "https://127.0.0.1:$nginx_port/share/video/1/"

start_relay() { # rtt in ms
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; wait "$relay_pid" 2>/dev/null || true; fi
  python3 "$relay" "$relay_port" "$nginx_port" "$1" "$work/relay.count" &
  relay_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null --cacert "$work/ca.pem" "$origin/share/video/1/" && return 0
    sleep 0.1
  done
  echo "sources_bench: the relay did not come up" >&2; exit 1
}

# The requests that answer, as a script would make them: where the share link leads, slidesinfo with an
# iPhone's agent, the rewritten play address followed to the file.
cat >"$work/by-hand.sh" <<'SCRIPT'
set -eu
ca=$1 origin=$2 out=$3
shift 3
ua='Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1'
for share in "$@"; do
  page=$(curl -sS -L --cacert "$ca" -o /dev/null -w '%{url_effective}' "$share")
  id=${page#*/video/}; id=${id%%/*}
  play=$(curl -sS -g -A "$ua" --cacert "$ca" \
    "$origin/web/api/v2/aweme/slidesinfo/?aweme_ids=[$id]&request_source=200" |
    jq -r '.aweme_details[0].video.play_addr.url_list[0]')
  play=$(printf '%s' "$play" | sed 's#/playwm/#/play/#; s#=720p#=1080p#')
  curl -sS -L --cacert "$ca" -o "$out/$id.mp4" "$play"
done
SCRIPT

links=()
for id in "${ids[@]}"; do links+=("$origin/s/$id/"); done
log_lines() { wc -l <"$work/access.log"; }
# Connections that asked the item-info route, in the log lines after line $1.
refusing_connections() { tail -n +"$(($1 + 1))" "$work/access.log" | awk '$2 ~ /iteminfo/ { c[$1] = 1 } END { print length(c) }'; }
relay_connections() { wc -l <"$work/relay.count" 2>/dev/null || echo 0; }

# One timed run: wall microseconds, the refusing route's connections and all connections, appended to the
# side's lists. Every file the side was to save must be there and whole.
measure() { # side, link count, command...
  local side=$1 count=$2; shift 2
  rm -rf "$work/out" && mkdir -p "$work/out"
  local before relayed start end
  before=$(log_lines)
  relayed=$(relay_connections)
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$work/stderr" || { echo "sources_bench: $side failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s%N)
  local saved
  saved=$(find "$work/out" -name '*.mp4' -size "${size}c" | wc -l)
  [ "$saved" -eq "$count" ] || { echo "sources_bench: $side saved $saved of $count files" >&2; cat "$work/stderr" >&2; exit 1; }
  echo "$(( (end - start) / 1000 ))" >>"$work/$side.us"
  refusing_connections "$before" >>"$work/$side.refusing"
  echo "$(( $(relay_connections) - relayed ))" >>"$work/$side.connections"
}

cli_cmd() { # cache folder, links...
  local cache=$1; shift
  XDG_CACHE_HOME=$cache "$cli" --api-endpoint "$origin/web/api/v2/aweme/iteminfo/?item_ids=" \
    --ca-file "$work/ca.pem" --overwrite -j 1 -o "$work/out" "$@"
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "sources_bench: load $(cut -d' ' -f1-3 /proc/loadavg) before the runs" >&2
for rtt in "${rtts[@]}"; do
  start_relay "$rtt"
  rm -f "$work"/*.us "$work"/*.refusing "$work"/*.connections
  # A cache that has seen the refusal: one run of one link fills it.
  rm -rf "$work/knows" "$work/fresh"
  cli_cmd "$work/knows" "${links[0]}" >/dev/null 2>&1
  grep -q iteminfo "$work/knows/mirelo/sources" || { echo "sources_bench: the cache did not learn the refusal" >&2; exit 1; }
  for i in $(seq "$runs"); do
    measure one-cli 1 cli_cmd "$work/knows" "${links[0]}"
    measure one-curl 1 sh "$work/by-hand.sh" "$work/ca.pem" "$origin" "$work/out" "${links[0]}"
    measure one-cli-uncached 1 cli_cmd "$work/none" --no-cache-dir "${links[0]}"
    rm -rf "$work/fresh"
    measure batch-cli-fresh 10 cli_cmd "$work/fresh" "${links[@]}"
    measure batch-cli-knows 10 cli_cmd "$work/knows" "${links[@]}"
    measure batch-curl 10 sh "$work/by-hand.sh" "$work/ca.pem" "$origin" "$work/out" "${links[@]}"
    echo "sources_bench: $rtt ms, run $i of $runs done" >&2
  done
  python3 - "$rtt" "$(cut -d' ' -f1-3 /proc/loadavg)" \
    "$(median "$work/one-cli.us")" "$(median "$work/one-curl.us")" \
    "$(median "$work/batch-cli-fresh.us")" "$(median "$work/batch-cli-knows.us")" "$(median "$work/batch-curl.us")" \
    "$(sort -u "$work/one-cli.refusing" | paste -sd,)" "$(sort -u "$work/batch-cli-fresh.refusing" | paste -sd,)" \
    "$(sort -u "$work/batch-cli-knows.refusing" | paste -sd,)" \
    "$(median "$work/one-cli.connections")" "$(median "$work/one-curl.connections")" \
    "$(median "$work/batch-cli-fresh.connections")" "$(median "$work/batch-curl.connections")" \
    "$(median "$work/one-cli-uncached.us")" "$(median "$work/one-cli-uncached.connections")" <<'PY'
import sys
rtt, load = sys.argv[1], sys.argv[2]
one_cli, one_curl, fresh, knows, batch_curl = (float(v) / 1e6 for v in sys.argv[3:8])
one_ref, fresh_ref, knows_ref = sys.argv[8:11]
one_conn, curl_conn, fresh_conn, batch_curl_conn = sys.argv[11:15]
uncached, uncached_conn = float(sys.argv[15]) / 1e6, sys.argv[16]
def verdict(ok): return "ok" if ok else "OVER TARGET"
print(f"round trip {rtt} ms (load after: {load})")
print(f"  one link, cache knows     mirelo-cli {one_cli:.3f} s  curl script {one_curl:.3f} s  "
      f"ratio {one_cli / one_curl:.3f} ({verdict(one_cli <= one_curl)}, target <= 1.0)")
print(f"    connections             mirelo-cli {one_conn}  curl script {curl_conn}; to item-info: {one_ref}")
print(f"  one link, no cache        mirelo-cli {uncached:.3f} s  ratio {uncached / one_curl:.3f} "
      f"(what every run paid before), connections {uncached_conn}")
print(f"  batch of 10, -j 1, per link  fresh cache {fresh / 10:.3f} s  cache knows {knows / 10:.3f} s  "
      f"curl script {batch_curl / 10:.3f} s")
print(f"    ratio                   fresh {fresh / batch_curl:.3f} ({verdict(fresh <= batch_curl)}, target <= 1.0)  "
      f"knows {knows / batch_curl:.3f}")
print(f"    connections             mirelo-cli {fresh_conn}  curl script {batch_curl_conn}; to item-info: "
      f"fresh {fresh_ref} (target 1), knows {knows_ref} (target 0)")
PY
done
