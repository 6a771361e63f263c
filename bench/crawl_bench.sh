#!/usr/bin/env bash
# Crawl benchmark: generates a site of N pages (about 13 KB each, 20 relative
# links, an image every 50 pages), serves it with nginx on a free 127.0.0.1
# port, copies it with `pagegatherer --console --fresh --no-view --image`, then
# with wget2 and wget on the same server, and prints pages per second, wall
# time and peak memory of each, the ratio to wget2, and whether the copy has a
# broken local link.
#
#   bench/crawl_bench.sh [N] [--no-peers] [--scaling] [--keep]
#     N           pages in the site (default 10000)
#     --no-peers  copy with pagegatherer only
#     --scaling   also copy a site of N/4 pages and compare the cost per page
#     --keep      keep the work folder (site and copies) for a look
#
# Installs nginx-light, wget2, wget and time with apt-get when missing. Not
# part of CI; the default run takes a minute or two.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

pages=10000
peers=1
scaling=0
keep=0
for arg in "$@"; do
  case $arg in
    --no-peers) peers=0 ;;
    --scaling) scaling=1 ;;
    --keep) keep=1 ;;
    ''|*[!0-9]*) echo "usage: $0 [N] [--no-peers] [--scaling] [--keep]" >&2; exit 64 ;;
    *) pages=$arg ;;
  esac
done

# --- what the benchmark needs -------------------------------------------
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
[ -x /usr/bin/time ] || need+=(time)
if [ "$peers" -eq 1 ]; then
  command -v wget2 >/dev/null 2>&1 || need+=(wget2)
  command -v wget >/dev/null 2>&1 || need+=(wget)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

scripts/deps
BUILD_DIR=${BUILD_DIR:-build} scripts/build >/dev/null
build=$root/${BUILD_DIR:-build}
program=$build/app/pagegatherer
sitegen=$build/bench/pg_sitegen

# Loopback only: no proxy of the environment in between.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy=127.0.0.1,localhost

work=$(mktemp -d "${TMPDIR:-/tmp}/pg-crawl-bench-XXXXXX")
chmod 755 "$work"
nginx_conf=
cleanup() {
  if [ -n "$nginx_conf" ] && [ -s "$work/nginx/nginx.pid" ]; then
    "$nginx_bin" -p "$work/nginx" -c "$nginx_conf" -s stop 2>/dev/null ||
      kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
  fi
  if [ "$keep" -eq 1 ]; then
    echo "Kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- nginx on a free port, with files of its own --------------------------
start_nginx() { # site folder
  mkdir -p "$work/nginx/logs"
  nginx_conf=$work/nginx/nginx.conf
  local user_line=
  # As root, nginx's workers would become "nobody", who may not read here.
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  for _ in $(seq 30); do
    port=$((20000 + RANDOM % 40000))
    cat >"$nginx_conf" <<CONF
$user_line
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html htm html; image/png png; }
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$port;
    root $1;
    index index.htm;
  }
}
CONF
    if "$nginx_bin" -p "$work/nginx" -c "$nginx_conf" 2>/dev/null; then
      for _ in $(seq 100); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.05; done
      url=http://127.0.0.1:$port/
      return 0
    fi
  done
  echo "nginx did not start:" >&2
  cat "$work/nginx/logs/error.log" >&2
  exit 1
}
stop_nginx() {
  "$nginx_bin" -p "$work/nginx" -c "$nginx_conf" -s stop 2>/dev/null || true
  for _ in $(seq 100); do [ -e "$work/nginx/nginx.pid" ] || break; sleep 0.05; done
  nginx_conf=
}

# --- one timed copy --------------------------------------------------------
# run NAME FOLDER COMMAND...: runs in FOLDER under /usr/bin/time -v and sets
# wall (seconds), rss (KB), status.
run() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  status=0
  (cd "$dir" && /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err") ||
    status=$?
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' \
           "$work/$name.time")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$name.time")
}

count_pages() { find "$1" -name '*.htm' -type f 2>/dev/null | wc -l; }
count_files() { find "$1" -type f ! -name project.cfg 2>/dev/null | wc -l; }

report() { # name pages files
  printf '%-14s %7d pages %7d files %8.2f s %9.0f pages/s %7.1f MB peak  (exit %d)\n' \
    "$1" "$2" "$3" "$wall" "$(awk -v p="$2" -v w="$wall" 'BEGIN { print (w > 0 ? p / w : 0) }')" \
    "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$status"
}

copy_with_pagegatherer() { # site-size label
  local dir=$work/pg-$1
  run "pg-$1" "$dir" env XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    "$program" --console --fresh --no-view --image "$url"
  pg_pages=$(count_pages "$dir/127.0.0.1")
  pg_files=$(count_files "$dir/127.0.0.1")
  pg_wall=$wall
  pg_rss=$rss
  pg_status=$status
}

# --- the benchmark -----------------------------------------------------------
echo "Generating a site of $pages pages ..."
"$sitegen" make "$work/site" "$pages" >/dev/null
site_files=$(find "$work/site" -type f | wc -l)
echo "$site_files files, $(du -sm "$work/site" | cut -f1) MB"
start_nginx "$work/site"
echo "nginx serves it at $url"
echo

copy_with_pagegatherer full
report pagegatherer "$pg_pages" "$pg_files"
pg_rate=$(awk -v p="$pg_pages" -v w="$pg_wall" 'BEGIN { print (w > 0 ? p / w : 0) }')

if [ "$peers" -eq 1 ]; then
  run wget2 "$work/wget2" wget2 -q -m -k -p -np --max-threads=5 "$url"
  wget2_pages=$(count_pages "$work/wget2")
  report "wget2 (5 thr)" "$wget2_pages" "$(count_files "$work/wget2")"
  wget2_rate=$(awk -v p="$wget2_pages" -v w="$wall" 'BEGIN { print (w > 0 ? p / w : 0) }')
  run wget "$work/wget" wget -q -m -k -p -np "$url"
  report wget "$(count_pages "$work/wget")" "$(count_files "$work/wget")"
  echo
  awk -v a="$pg_rate" -v b="$wget2_rate" \
    'BEGIN { printf "pagegatherer / wget2: %.2f (pages per second, same site, same server)\n", (b > 0 ? a / b : 0) }'
fi

if [ "$scaling" -eq 1 ]; then
  stop_nginx
  quarter=$((pages / 4))
  rm -rf "$work/site"
  "$sitegen" make "$work/site" "$quarter" >/dev/null
  start_nginx "$work/site"
  full_wall=$pg_wall full_rss=$pg_rss full_pages=$pg_pages
  copy_with_pagegatherer quarter
  report "pg at N/4" "$pg_pages" "$pg_files"
  awk -v fw="$full_wall" -v fp="$full_pages" -v qw="$pg_wall" -v qp="$pg_pages" \
    'BEGIN { a = fw / fp * 1e6; b = qw / qp * 1e6;
             printf "wall time per page: %.0f us at N, %.0f us at N/4 (ratio %.2f; 1.00 is linear)\n", a, b, a / b }'
  pg_wall=$full_wall pg_rss=$full_rss
fi

echo
echo "Broken local links in the copy:"
check_status=0
"$sitegen" check "$work/pg-full/127.0.0.1" || check_status=$?
[ "$pg_status" -eq 0 ] && [ "$check_status" -eq 0 ]
