# The pieces every bench that serves the service's shapes through nginx on loopback needs; sourced, not run.
# Each takes the bench's name for its messages.

# Exits 2, naming it, when one of the tools is missing (nginx may live in /usr/sbin, off a user's PATH).
bench_need_tools() { # name, tool...
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
      { echo "$name: $tool is missing (scripts/setup)" >&2; exit 2; }
  done
}

bench_nginx_binary() { command -v nginx || echo /usr/sbin/nginx; }

# A CA made for this run and a certificate it signs for 127.0.0.1 and localhost: WORK/ca.pem,
# WORK/server.pem and WORK/server.key.
bench_make_certificates() { # work
  local work=$1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Mirelo bench CA" \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    >"$work/ext.cnf"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null
}

# Starts nginx on WORK/nginx.conf in the background, sets nginx_pid, and waits (10 s at most) until PROBE
# answers over the run's CA; exits 1 with nginx's error log when it never does.
bench_start_nginx() { # name, work, probe
  local name=$1 work=$2 probe=$3
  "$(bench_nginx_binary)" -p "$work" -c "$work/nginx.conf" -g "daemon off; pid $work/nginx.pid;" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null --cacert "$work/ca.pem" "$probe" && break
    sleep 0.1
  done
  curl -sf -o /dev/null --cacert "$work/ca.pem" "$probe" || {
    echo "$name: nginx did not come up" >&2; cat "$work/error.log" >&2; exit 1; }
}
