#!/usr/bin/env bash
# mirelo-server under load: four downloads while 100 clients poll their records and 20 read the event
# stream, against mirelo-cli -j 4 alone on the same four files.
#
# nginx on loopback serves, over TLS with a CA made for this run, the service's shape for four items: share
# links that redirect to the video pages, the item-info answers, play addresses that redirect to the file
# host, and four well-formed MP4 files of random bytes, each sent at no more than RATE a second so that the
# downloads last long enough to be loaded. mirelo-server runs with --any-host (the files are on
# 127.0.0.1) and a home of its own under the work folder; bench/server/load_clients.py posts the four links,
# then POLLERS clients ask GET /api/jobs/{id} 4 times a second each and STREAMS clients read /api/events
# until every job has ended. The jobs' time runs from the first POST to the first answer showing the last
# one ended; mirelo-cli's is its wall time. They alternate, RUNS times each; every file is compared with
# the served one.
# Printed: the p50, p99 and largest time of GET /api/jobs/{id} (goal: p99 <= 20 ms), the server's peak
# RSS (VmHWM of /proc/PID/status at the end of each run; goal <= 64 MiB) and the median jobs' time over
# mirelo-cli's (goal <= 1.05).
#
# Usage: bench/server/server_bench.sh [--size BYTES] [--rate RATE] [--runs N] [--pollers N] [--streams N]
#                                      [--server PATH] [--cli PATH] [--keep]
#   --size     size of each file (default 64 MiB)
#   --rate     nginx's limit_rate for each file (default 16m: 4 s for 64 MiB)
#   --runs     runs of each side (default 3)
#   --pollers  clients polling a record (default 100); --streams  clients on the event stream (default 20)
#   --server, --cli  the programs (default build/default/bin/mirelo-server and mirelo-cli)
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=bench/lib/loopback_nginx.bash
source bench/lib/loopback_nginx.bash

size=$((64 * 1024 * 1024))
rate=16m
runs=3
pollers=100
streams=20
server=build/default/bin/mirelo-server
cli=build/default/bin/mirelo-cli
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --pollers) pollers=$2; shift 2 ;;
    --streams) streams=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "server_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ ! -x "$server" ]; then
  echo "server_bench: no mirelo-server at $server: nothing to measure (the build makes it once src/server" \
    "defines the program: bash scripts/build default --target mirelo-server)" >&2
  exit 2
fi
[ -x "$cli" ] || { echo "server_bench: no mirelo-cli at $cli (bash scripts/build default --target mirelo-cli)" >&2; exit 2; }
server=$(realpath "$server")
cli=$(realpath "$cli")
clients=$(realpath bench/server/load_clients.py)
bench_need_tools server_bench nginx openssl curl python3

# Everything of this run lives here: the files, both sides' downloads and the server's home.
work=$(mktemp -d "${TMPDIR:-/tmp}/mirelo-server-bench.XXXXXX")
nginx_pid=
server_pid=
stop_pid() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  stop_pid "$server_pid"
  stop_pid "$nginx_pid"
  if [ "$keep" = 1 ]; then echo "server_bench: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# --- certificates: a CA for this run and a server certificate for 127.0.0.1 signed by it
bench_make_certificates "$work"

# --- four items, each a well-formed MP4 (file-type box, movie box, media data) of random bytes
port=$(free_port)
origin="https://127.0.0.1:$port"
mkdir -p "$work/www/files" "$work/nginx-temp"
ids=(7301234567890120001 7301234567890120002 7301234567890120003 7301234567890120004)
links=()
answers=""
files=""
for n in 1 2 3 4; do
  id=${ids[$((n - 1))]}
  {
    printf '\000\000\000\030ftypisom\000\000\002\000isomiso2'
    printf '\000\000\000\020moov\000\000\000\000\000\000\000\000'
    python3 -c 'import struct, sys; sys.stdout.buffer.write(struct.pack(">I4s", int(sys.argv[1]), b"mdat"))' \
      "$((size - 40))"
    head -c "$((size - 48))" /dev/urandom
  } >"$work/www/files/video$n.mp4"
  links+=("$origin/s/bench$n/")
  answer="{\"status_code\":0,\"item_list\":[{\"aweme_id\":\"$id\",\"video\":{\"play_addr\":{\"url_list\":[\"$origin/aweme/v1/playwm/?video_id=v0200fg10000bench$n&ratio=720p&line=0\"]}}}]}"
  answers+="        $id '$answer';"$'\n'
  files+="        v0200fg10000bench$n /files/video$n.mp4;"$'\n'
done

user_line=
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 2;
error_log $work/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $work/nginx-temp/body;
    proxy_temp_path $work/nginx-temp/proxy;
    fastcgi_temp_path $work/nginx-temp/fastcgi;
    uwsgi_temp_path $work/nginx-temp/uwsgi;
    scgi_temp_path $work/nginx-temp/scgi;
    types { video/mp4 mp4; }
    default_type application/octet-stream;
    sendfile on;
    map \$arg_item_ids \$bench_answer {
        default '{"status_code":0,"item_list":[]}';
$answers    }
    map \$arg_video_id \$bench_file {
        default /files/none.mp4;
$files    }
    server {
        listen 127.0.0.1:$port ssl;
        ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        # each share link leads to its video's page
        location ~ ^/s/bench([1-4])/\$ { return 302 $origin/share/video/730123456789012000\$1/?region=CN; }
        location /share/video/ { default_type text/html; return 200 '<html>video page</html>'; }
        # the item-info API
        location = /web/api/v2/aweme/iteminfo/ { default_type application/json; return 200 \$bench_answer; }
        # the play address leads to the file host, which sends each file at a capped rate
        location /aweme/v1/play/ { return 302 $origin\$bench_file; }
        location /files/ { root $work/www; limit_rate $rate; }
    }
}
CONF
bench_start_nginx server_bench "$work" "$origin/share/video/${ids[0]}/"

endpoint="$origin/web/api/v2/aweme/iteminfo/?item_ids="
# Each side's four files, as saved, against the served ones; then gone for the next run.
check_files() { # side, folder
  local n
  for n in 1 2 3 4; do
    cmp -s "$2/${ids[$((n - 1))]}.mp4" "$work/www/files/video$n.mp4" || {
      echo "server_bench: $1 did not save item $n whole" >&2; ls -la "$2" >&2; exit 1; }
  done
  rm -rf "$2"
}

run_cli() { # run number
  local out=$work/out-cli start end
  mkdir -p "$out"
  start=$(date +%s%N)
  "$cli" -j 4 --ignore-config --no-cache-dir --api-endpoint "$endpoint" --ca-file "$work/ca.pem" -o "$out" \
    "${links[@]}" >/dev/null 2>"$work/cli.stderr" || {
    echo "server_bench: mirelo-cli failed:" >&2; cat "$work/cli.stderr" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" >>"$work/cli.us"
  check_files mirelo-cli "$out"
}

run_server() { # run number
  local home=$work/home-$1 out=$work/out-server sport status
  mkdir -p "$home" "$out"
  sport=$(free_port)
  # Its own home: the records, the config file and the cache stay in the work folder.
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache \
    "$server" --ignore-config --any-host --listen "127.0.0.1:$sport" -j 4 --max-connections 256 \
    --no-cache-dir --api-endpoint "$endpoint" --ca-file "$work/ca.pem" -o "$out" \
    >"$work/server.stdout" 2>"$work/server.stderr" &
  server_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$sport/api/jobs" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  curl -sf -o /dev/null "http://127.0.0.1:$sport/api/jobs" || {
    echo "server_bench: mirelo-server did not come up:" >&2; cat "$work/server.stderr" >&2; exit 1; }
  python3 "$clients" --port "$sport" --pollers "$pollers" --streams "$streams" --rate 4 --timeout 600 \
    "${links[@]}" >"$work/load-$1.json" || {
    echo "server_bench: the load clients failed" >&2; cat "$work/server.stderr" >&2; exit 1; }
  # Peak RSS of the whole run, read before the server stops.
  sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$server_pid/status" >>"$work/server.hwm"
  kill -TERM "$server_pid"
  status=0
  wait "$server_pid" || status=$?
  server_pid=
  [ "$status" -eq 0 ] || echo "server_bench: mirelo-server ended with status $status after SIGTERM, not 0" >&2
  python3 - "$work/load-$1.json" <<'PY' || { cat "$work/server.stderr" >&2; exit 1; }
import json, sys
load = json.load(open(sys.argv[1]))
if load["timed_out"]:
    sys.exit(f"server_bench: the jobs did not end in time: {load['states']}")
bad = {job: state for job, state in load["states"].items() if state != "saved"}
if bad:
    sys.exit(f"server_bench: jobs that were not saved: {bad}")
PY
  python3 -c 'import json, sys; print(int(json.load(open(sys.argv[1]))["jobs_seconds"] * 1e6))' \
    "$work/load-$1.json" >>"$work/server.us"
  check_files mirelo-server "$out"
}

echo "server_bench: 4 files of $size bytes at $rate/s each, $runs runs each, alternating (mirelo-cli -j 4," \
  "mirelo-server with $pollers pollers and $streams event streams)" >&2
for i in $(seq "$runs"); do
  run_cli "$i"
  run_server "$i"
  echo "server_bench: run $i of $runs done" >&2
done

python3 - "$work" "$runs" "$size" <<'PY'
import json, statistics, sys
work, runs, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def numbers(name): return [int(line) for line in open(f"{work}/{name}") if line.strip()]
cli_us, server_us, hwm_kib = numbers("cli.us"), numbers("server.us"), numbers("server.hwm")
latencies, errors, reconnects, events, streams = [], 0, 0, 0, []
for run in range(1, runs + 1):
    load = json.load(open(f"{work}/load-{run}.json"))
    latencies += load["latencies_ms"]
    errors += load["error_count"]
    reconnects += load["reconnects"]
    events += load["events"]
    streams.append(load["streams"])
    for error in load["errors"][:5]:
        print(f"  error in run {run}: {error}")
latencies.sort()
def percentile(p): return latencies[min(len(latencies) - 1, int(p / 100 * len(latencies)))]
p99 = percentile(99)
peak = max(hwm_kib) / 1024
ratio = statistics.median(server_us) / statistics.median(cli_us)
def verdict(ok): return "ok" if ok else "OVER TARGET"
print(f"files                     4 x {size} bytes ({size / 2**20:.1f} MiB)")
print(f"GET /api/jobs/{{id}}        {len(latencies)} requests, {errors} errors, {reconnects} reconnects;"
      f" p50 {percentile(50):.2f} ms  p99 {p99:.2f} ms  max {latencies[-1]:.2f} ms"
      f"   (target p99 <= 20 ms: {verdict(p99 <= 20)})")
print(f"/api/events               {' '.join(map(str, streams))} streams open in the runs, {events} events read")
print(f"server peak RSS           {peak:.1f} MiB (runs: {' '.join(f'{v / 1024:.1f}' for v in hwm_kib)})"
      f"   (target <= 64 MiB: {verdict(peak <= 64)})")
print(f"downloads, median         mirelo-server {statistics.median(server_us) / 1e6:.3f} s"
      f"   mirelo-cli -j 4 {statistics.median(cli_us) / 1e6:.3f} s")
print(f"  runs (s)                mirelo-server {' '.join(f'{v / 1e6:.3f}' for v in server_us)}")
print(f"                          mirelo-cli    {' '.join(f'{v / 1e6:.3f}' for v in cli_us)}")
print(f"time ratio server/cli     {ratio:.3f}   (target <= 1.05: {verdict(ratio <= 1.05)})")
PY
