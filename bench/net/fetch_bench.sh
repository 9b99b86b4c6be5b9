#!/usr/bin/env bash
# SSLGetM against the curl command line: the same 1 GiB file from nginx over HTTPS on loopback, runs
# alternating in one go. Prints wall time and peak RSS of each, and the ratios against the targets
# (time <= 1.05 x curl; RSS <= 1.05 x file size + 40 MiB). A third contestant, curl writing into tmpfs,
# shows what merely holding the bytes in fresh memory costs on this machine: SSLGetM must keep the
# whole body in memory, curl to /dev/null never touches a new page.
# Usage: bench/net/fetch_bench.sh [runs] [size]   (defaults: 5 runs, 1G; needs bench_fetch built,
# or BENCH_FETCH naming another build of it)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
size=${2:-1G}
driver=${BENCH_FETCH:-build/default/bin/bench_fetch}
[ -x "$driver" ] || { echo "build bench_fetch first: bash scripts/build default --target bench_fetch" >&2; exit 2; }
for tool in nginx openssl curl /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/mirelo-fetch-bench.XXXXXX)
shm=$(mktemp -d /dev/shm/mirelo-fetch-bench.XXXXXX)
nginx_pid=
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work" "$shm"
}
trap cleanup EXIT

# A CA and a server certificate for 127.0.0.1, made for this run only.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj "/CN=Mirelo bench CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
  -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null

# The file: sparse, with random bytes at both ends so nothing can pass it off as all zeros.
mkdir -p "$work/www" "$work/logs" "$work/tmp"
truncate -s "$size" "$work/www/video.mp4"
file_bytes=$(stat -c %s "$work/www/video.mp4")
head -c 65536 /dev/urandom | dd of="$work/www/video.mp4" conv=notrunc status=none
head -c 65536 /dev/urandom | dd of="$work/www/video.mp4" bs=65536 seek=$(((file_bytes - 65536) / 65536)) \
  conv=notrunc status=none
cat "$work/www/video.mp4" >/dev/null # into the page cache before the first timed run

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  types { video/mp4 mp4; }
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 50); do
  curl -s -o /dev/null --cacert "$work/ca.pem" "https://127.0.0.1:$port/" && break
  sleep 0.1
done
url="https://127.0.0.1:$port/video.mp4"

# One timed run: "<seconds> <peak KiB>".
measure() {
  /usr/bin/time -f '%e %M %U %S' -o "$work/time.out" "$@" >"$work/run.out"
  cat "$work/time.out"
}

mirelo_times=() mirelo_rss=() mirelo_cpu=() curl_times=() curl_rss=() curl_cpu=() shm_times=()
for i in $(seq "$runs"); do
  read -r t m u s < <(measure "$driver" "$url" --ca-file "$work/ca.pem")
  [ "$(cat "$work/run.out")" = "$file_bytes" ] || { echo "bench_fetch returned $(cat "$work/run.out") bytes" >&2; exit 1; }
  mirelo_times+=("$t") mirelo_rss+=("$m") mirelo_cpu+=("$(python3 -c "print($u+$s)")")
  read -r t m u s < <(measure curl -s -o /dev/null --cacert "$work/ca.pem" "$url")
  curl_times+=("$t") curl_rss+=("$m") curl_cpu+=("$(python3 -c "print($u+$s)")")
  read -r t m u s < <(measure curl -s -o "$shm/video.mp4" --cacert "$work/ca.pem" "$url")
  rm -f "$shm/video.mp4"
  shm_times+=("$t")
  echo "run $i: SSLGetM ${mirelo_times[-1]} s (cpu ${mirelo_cpu[-1]} s) ${mirelo_rss[-1]} KiB" \
    "| curl ${curl_times[-1]} s (cpu ${curl_cpu[-1]} s) ${curl_rss[-1]} KiB | curl to tmpfs ${shm_times[-1]} s"
done

python3 - "$file_bytes" "${mirelo_times[*]}" "${curl_times[*]}" "${mirelo_rss[*]}" "${mirelo_cpu[*]}" \
  "${curl_cpu[*]}" "${shm_times[*]}" <<'PY'
import statistics, sys
size = int(sys.argv[1])
mt = [float(x) for x in sys.argv[2].split()]
ct = [float(x) for x in sys.argv[3].split()]
rss = [int(x) * 1024 for x in sys.argv[4].split()]
mc = [float(x) for x in sys.argv[5].split()]
cc = [float(x) for x in sys.argv[6].split()]
st = [float(x) for x in sys.argv[7].split()]
ratio = statistics.median(mt) / statistics.median(ct)
limit = 1.05 * size + 40 * 1024 * 1024
peak = max(rss)
print(f"file {size / 2**20:.0f} MiB")
print(f"wall time  SSLGetM median {statistics.median(mt):.2f} s, curl median {statistics.median(ct):.2f} s, "
      f"ratio {ratio:.3f} (target <= 1.05) {'ok' if ratio <= 1.05 else 'OVER'}")
print(f"           curl into tmpfs median {statistics.median(st):.2f} s: SSLGetM / that = "
      f"{statistics.median(mt) / statistics.median(st):.3f} (both fill fresh memory)")
print(f"cpu time   SSLGetM median {statistics.median(mc):.2f} s, curl median {statistics.median(cc):.2f} s, "
      f"ratio {statistics.median(mc) / statistics.median(cc):.3f} (user + system; less disturbed by other load)")
print(f"peak RSS   SSLGetM {peak / 2**20:.0f} MiB, limit {limit / 2**20:.0f} MiB "
      f"({peak / size:.3f} x file) {'ok' if peak <= limit else 'OVER'}")
PY
