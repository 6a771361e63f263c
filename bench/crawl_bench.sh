#!/usr/bin/env bash
# Crawl benchmark: serves a site with nginx on a free 127.0.0.1 port and
# copies it with pagegatherer, then with wget2 and wget on the same server,
# and prints for each copier the site's files, the files saved, the requests
# in nginx's access log, wall time, site pages per second and peak memory,
# then pagegatherer's ratios to wget2 and whether its copy has a broken local
# link.
#
#   bench/crawl_bench.sh [N] [--scaling] [options]
#   bench/crawl_bench.sh --python-docs [options]
#   options: [--no-peers] [--update] [--keep] [--no-build] [--pg-timeout S] [--pg-max-count N]
#     N              pages of the generated site (default 10000; about 13 KB
#                    each, 20 relative links, an image every 50 pages);
#                    copied with `pagegatherer --console --fresh --no-view
#                    --image`
#     --python-docs  instead, the Python 3.11 documentation of the Debian
#                    package python3.11-doc (or the folder in $PYTHON_DOCS),
#                    from index.html; copied with `... --image --others`
#     --no-peers     copy with pagegatherer only
#     --update       then bring pagegatherer's copy up to date (`--update`:
#                    a conditional request for every saved file) and
#                    compare its wall time with the full copy's
#     --scaling      also copy a generated site of N/4 pages and compare the
#                    cost per page
#     --keep         keep the work folder (site, copies, request logs)
#     --no-build     use the programs in the build folder as they are
#     --pg-timeout S stop pagegatherer's copy after S seconds (SIGTERM)
#     --pg-max-count N
#                    pass --max-count N to pagegatherer
#
# The build folder is $BUILD_DIR (default build/). Installs nginx-light,
# wget2, wget, time and python3.11-doc with apt-get when missing. Not part of
# CI; the default run takes a minute or two.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  sed -n '/^#   bench/,/^# The build/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 64
}
whole_number() { case $1 in '' | *[!0-9]*) return 1 ;; esac; }

pages=10000
peers=1
update=0
scaling=0
keep=0
docs=0
build_it=1
pg_timeout=0
pg_max_count=0
while [ $# -gt 0 ]; do
  case $1 in
    --no-peers) peers=0 ;;
    --update) update=1 ;;
    --scaling) scaling=1 ;;
    --keep) keep=1 ;;
    --python-docs) docs=1 ;;
    --no-build) build_it=0 ;;
    --pg-timeout | --pg-max-count)
      { [ $# -ge 2 ] && whole_number "$2"; } || usage
      if [ "$1" = --pg-timeout ]; then pg_timeout=$2; else pg_max_count=$2; fi
      shift ;;
    --pg-timeout=*) pg_timeout=${1#*=}; whole_number "$pg_timeout" || usage ;;
    --pg-max-count=*) pg_max_count=${1#*=}; whole_number "$pg_max_count" || usage ;;
    *) whole_number "$1" || usage; pages=$1 ;;
  esac
  shift
done
[ "$docs" -eq 1 ] && [ "$scaling" -eq 1 ] && usage
docs_dir=${PYTHON_DOCS:-/usr/share/doc/python3.11/html}

# --- what the benchmark needs -------------------------------------------
need=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
[ -x /usr/bin/time ] || need+=(time)
command -v timeout >/dev/null 2>&1 || need+=(coreutils)
if [ "$peers" -eq 1 ]; then
  command -v wget2 >/dev/null 2>&1 || need+=(wget2)
  command -v wget >/dev/null 2>&1 || need+=(wget)
fi
if [ "$docs" -eq 1 ] && [ -z "${PYTHON_DOCS:-}" ] && [ ! -f "$docs_dir/index.html" ]; then
  need+=(python3.11-doc)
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
if [ "$docs" -eq 1 ] && [ ! -f "$docs_dir/index.html" ]; then
  echo "no index.html in $docs_dir" >&2
  exit 1
fi

build=${BUILD_DIR:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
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

if [ "$build_it" -eq 1 ]; then
  scripts/deps
  # Two jobs at most: the benchmark machine may have two cores and other
  # work on them.
  if ! { cmake -S "$root" -B "$build" -G Ninja &&
         cmake --build "$build" -j2 --target pagegatherer pg_sitegen; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
  fi
fi
for p in "$program" "$sitegen"; do
  [ -x "$p" ] || { echo "missing: $p (build it, or drop --no-build)" >&2; exit 1; }
done

# --- nginx on a free port, with files of its own --------------------------
# Every request goes to one access log, a line each; a copier's requests are
# the lines added while it ran.
access_log=$work/nginx/logs/access.log
start_nginx() { # site folder, index file name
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
  log_format bench '\$status \$request_method \$request_uri';
  access_log $access_log bench;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types {
    text/html htm html; text/css css; text/javascript js; text/plain txt;
    image/png png; image/jpeg jpg jpeg; image/gif gif; image/svg+xml svg;
    image/x-icon ico; application/json json; application/xml xml;
  }
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$port;
    root $1;
    index $2;
  }
}
CONF
    if "$nginx_bin" -p "$work/nginx" -c "$nginx_conf" 2>/dev/null; then
      for _ in $(seq 100); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.05; done
      origin=http://127.0.0.1:$port/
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
log_lines() { if [ -f "$access_log" ]; then wc -l <"$access_log"; else echo 0; fi; }

# The site's files, by path from its root (symbolic links followed, as nginx
# does), sorted; site_files is their number.
list_site() { # folder
  (cd "$1" && find -L . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/site.list"
  site_files=$(wc -l <"$work/site.list")
}

# --- one timed copy --------------------------------------------------------
# run NAME FOLDER COMMAND...: runs in FOLDER under /usr/bin/time -v and sets
# wall (seconds), rss (KB), status and requests; NAME.requests in the work
# folder keeps the requests' log lines.
run() {
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  local before start end
  before=$(log_lines)
  status=0
  start=$(date +%s.%N)
  (cd "$dir" && /usr/bin/time -v -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err") ||
    status=$?
  end=$(date +%s.%N)
  # nginx logs a request when it has handed the response over, which may be
  # a moment after the copier is gone.
  sleep 0.3
  tail -n +"$((before + 1))" "$access_log" >"$work/$name.requests" 2>/dev/null || : >"$work/$name.requests"
  requests=$(wc -l <"$work/$name.requests")
  # time's own wall clock has a resolution of 10 ms only.
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$name.time")
}

# The folder a copier made for the host below FOLDER ("127.0.0.1" or
# "127.0.0.1:PORT").
copy_root() { find "$1" -mindepth 1 -maxdepth 1 -type d -name '127.0.0.1*' -print -quit; }

# measure NAME FOLDER: after run, sets saved (files in the copy, without
# pagegatherer's project.cfg) and copied (how many of the site's files the
# copy holds, by path), and keeps the row for the table.
rows=()
measure() {
  local name=$1 top
  top=$(copy_root "$2")
  if [ -n "$top" ]; then
    (cd "$top" && find . -type f ! -path ./project.cfg | sed 's|^\./||' | LC_ALL=C sort) >"$work/$name.saved"
  else
    : >"$work/$name.saved"
  fi
  saved=$(wc -l <"$work/$name.saved")
  # A copier may add an extension to a page's name (x.html.htm) or keep its
  # query (x.css?2022): the file is still the site's.
  copied=$(awk 'NR == FNR { site[$0] = 1; next }
                { p = $0; q = p; sub(/\.html?$/, "", q); r = p; sub(/\?.*$/, "", r)
                  if (p in site) hit[p] = 1; else if (q in site) hit[q] = 1; else if (r in site) hit[r] = 1 }
                END { print length(hit) }' "$work/site.list" "$work/$name.saved")
  rows+=("$name $status $site_files $saved $copied $requests $wall $rss")
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "-" }'; }

print_table() {
  printf '%-14s %5s %7s %7s %7s %8s %8s %9s %8s %9s %8s\n' \
    copier exit 'site' saved 'of site' requests 'req/site' 'req/saved' 'wall s' 'pages/s' 'peak MB'
  local r name st sf sv cp rq wl rs
  for r in "${rows[@]}"; do
    read -r name st sf sv cp rq wl rs <<<"$r"
    awk -v n="$name" -v st="$st" -v sf="$sf" -v sv="$sv" -v cp="$cp" -v rq="$rq" -v wl="$wl" -v rs="$rs" '
      function div(a, b) { return b > 0 ? a / b : 0 }
      BEGIN { printf "%-14s %5d %7d %7d %7d %8d %8.3f %9.3f %8.2f %9.1f %8.1f\n",
                     n, st, sf, sv, cp, rq, div(rq, sf), div(rq, sv), wl, div(cp, wl), rs / 1024 }'
  done
}

# What the requests of a copier were: by status, and how many asked again
# for an address already fetched.
print_requests() { # name
  local f=$work/$1.requests
  printf '  %-13s' "$1:"
  awk '{ n[$1]++ } END { for (s in n) printf " %d x %s,", n[s], s }' "$f" | sed 's/,$//'
  local distinct
  distinct=$(awk '{ print $2, $3 }' "$f" | sort -u | wc -l)
  printf '; %d distinct (method, address), %d asked again\n' "$distinct" "$(($(wc -l <"$f") - distinct))"
}

# ratio_line TEXT VALUE [OP LIMIT]: prints a ratio, with its target if any.
ratio_line() {
  awk -v t="$1" -v v="$2" -v op="${3:-}" -v l="${4:-}" -v capped="$capped" 'BEGIN {
    if (v == "-") { printf "%-44s      -\n", t; exit }
    if (op == "") { printf "%-44s %6.3f\n", t, v; exit }
    met = (op == ">=") ? v >= l : v <= l
    printf "%-44s %6.3f   (target %s %s: %s)\n", t, v, op, l,
           capped ? "pagegatherer was capped, no verdict" : (met ? "met" : "NOT met") }'
}

# Set when a cap cut pagegatherer's copy short: its figures are then no
# verdict on the targets.
capped=0

# pagegatherer's command line for the site at $url, in pg_cmd.
set_pg_cmd() { # [--update]
  pg_cmd=(env XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data")
  [ "$pg_timeout" -gt 0 ] && pg_cmd+=(timeout -k 30 -s TERM "$pg_timeout")
  pg_cmd+=("$program" --console "${1:---fresh}" --no-view --image)
  [ "$docs" -eq 1 ] && pg_cmd+=(--others)
  [ "$pg_max_count" -gt 0 ] && pg_cmd+=(--max-count "$pg_max_count")
  pg_cmd+=("$url")
}

copy_with_pagegatherer() { # name
  local dir=$work/$1
  set_pg_cmd
  run "$1" "$dir" "${pg_cmd[@]}"
  measure "$1" "$dir"
  pg_status=$status pg_wall=$wall pg_requests=$requests pg_saved=$saved pg_copied=$copied
  # 124: stopped by --pg-timeout, as asked.
  if [ "$pg_timeout" -gt 0 ] && [ "$pg_status" -eq 124 ]; then pg_status=0 capped=1; fi
  if [ "$pg_max_count" -gt 0 ] && [ "$requests" -ge "$pg_max_count" ]; then capped=1; fi
}

# --- the benchmark -----------------------------------------------------------
if [ "$docs" -eq 1 ]; then
  echo "Python documentation in $docs_dir"
  site=$docs_dir
  start_nginx "$site" index.html
  url=${origin}index.html
else
  echo "Generating a site of $pages pages ..."
  site=$work/site
  "$sitegen" make "$site" "$pages" >/dev/null
  start_nginx "$site" index.htm
  url=$origin
fi
list_site "$site"
echo "$site_files files, $(du -sLm "$site" | cut -f1) MB; nginx serves them at $origin"
set_pg_cmd
echo "pagegatherer: ${pg_cmd[*]}" | sed "s|$work|\$WORK|g"
echo

copy_with_pagegatherer pagegatherer
if [ "$update" -eq 1 ]; then
  # The same copy again, the site unchanged: every saved file is asked for
  # with If-None-Match / If-Modified-Since and should come back 304.
  set_pg_cmd --update
  run pg-update "$work/pagegatherer" "${pg_cmd[@]}"
  measure pg-update "$work/pagegatherer"
  update_wall=$wall update_requests=$requests update_status=$status
  update_summary=$(grep -a 'Download finished' "$work/pg-update.out" | tail -n 1 || true)
fi
if [ "$peers" -eq 1 ]; then
  run wget2 "$work/wget2" wget2 -q -m -k -p -np --max-threads=5 "$url"
  measure wget2 "$work/wget2"
  wget2_wall=$wall wget2_copied=$copied
  run wget "$work/wget" wget -q -m -k -p -np "$url"
  measure wget "$work/wget"
fi

if [ "$scaling" -eq 1 ]; then
  stop_nginx
  quarter=$((pages / 4))
  rm -rf "$site"
  "$sitegen" make "$site" "$quarter" >/dev/null
  start_nginx "$site" index.htm
  url=$origin
  full=("$origin" "$site_files" "$pg_status" "$pg_wall" "$pg_requests" "$pg_saved" "$pg_copied")
  list_site "$site"
  copy_with_pagegatherer pg-quarter
  quarter_wall=$pg_wall quarter_copied=$pg_copied quarter_status=$pg_status
  # The figures below are those of the whole site again.
  origin=${full[0]} site_files=${full[1]} pg_status=${full[2]} pg_wall=${full[3]}
  pg_requests=${full[4]} pg_saved=${full[5]} pg_copied=${full[6]}
  [ "$quarter_status" -eq 0 ] || pg_status=$quarter_status
fi

print_table
[ "$capped" -eq 0 ] || echo "  pagegatherer's copy was cut short by a cap: its figures are not those of a whole copy"
echo "  site: files of the site; saved: files in the copy; of site: files of the"
echo "  site found in the copy (by path); pages/s: of site / wall; exit: the"
echo "  copier's exit status (124: stopped by --pg-timeout)"
echo
echo "Requests (nginx's access log):"
print_requests pagegatherer
if [ "$peers" -eq 1 ]; then
  print_requests wget2
  print_requests wget
fi
[ "$scaling" -eq 1 ] && print_requests pg-quarter
[ "$update" -eq 1 ] && print_requests pg-update

echo
pg_rate=$(awk -v c="$pg_copied" -v w="$pg_wall" 'BEGIN { print (w > 0 ? c / w : 0) }')
if [ "$peers" -eq 1 ]; then
  wget2_rate=$(awk -v c="$wget2_copied" -v w="$wget2_wall" 'BEGIN { print (w > 0 ? c / w : 0) }')
  if [ "$docs" -eq 1 ]; then
    ratio_line "pagegatherer / wget2, wall time:" "$(ratio "$pg_wall" "$wget2_wall")" "<=" 1
    ratio_line "pagegatherer / wget2, site pages per second:" "$(ratio "$pg_rate" "$wget2_rate")"
  else
    ratio_line "pagegatherer / wget2, site pages per second:" "$(ratio "$pg_rate" "$wget2_rate")" ">=" 2
    ratio_line "pagegatherer / wget2, wall time:" "$(ratio "$pg_wall" "$wget2_wall")"
  fi
fi
if [ "$docs" -eq 1 ]; then
  ratio_line "pagegatherer requests / site files:" "$(ratio "$pg_requests" "$site_files")"
  ratio_line "pagegatherer requests / files saved:" "$(ratio "$pg_requests" "$pg_saved")" "<=" 1.05
else
  ratio_line "pagegatherer requests / site files:" "$(ratio "$pg_requests" "$site_files")" "<=" 1.02
  ratio_line "pagegatherer requests / files saved:" "$(ratio "$pg_requests" "$pg_saved")"
fi

if [ "$update" -eq 1 ]; then
  echo "update of the unchanged copy: exit $update_status, $update_requests requests" \
       "(full copy: $pg_requests), ${update_wall} s (full copy: ${pg_wall} s)"
  echo "  ${update_summary:-no summary line}"
  ratio_line "pagegatherer update / full copy, wall time:" "$(ratio "$update_wall" "$pg_wall")" "<=" 0.2
fi

if [ "$scaling" -eq 1 ]; then
  awk -v fw="$pg_wall" -v fp="$pg_copied" -v qw="$quarter_wall" -v qp="$quarter_copied" \
    'BEGIN { if (fp == 0 || qp == 0 || qw == 0) exit
             a = fw / fp * 1e6; b = qw / qp * 1e6;
             printf "wall time per page: %.0f us at N, %.0f us at N/4 (ratio %.2f; 1.00 is linear)\n", a, b, a / b }'
fi

echo
echo "Local links of pagegatherer's copy that name no file of it:"
check_status=0
"$sitegen" check "$(copy_root "$work/pagegatherer")" "$origin" || check_status=$?
if [ "$docs" -eq 1 ]; then
  echo "For comparison, the served tree itself (links broken at the source, a"
  echo "link from the root taken from the tree's root):"
  "$sitegen" check-served "$site" | grep -v '^broken: ' || true
  if [ "$peers" -eq 1 ]; then
    echo "and wget2's copy:"
    "$sitegen" check "$(copy_root "$work/wget2")" "$origin" | grep -v '^broken: ' || true
  fi
fi
# Copies of the documentation are compared, not judged: the tree has broken
# links of its own. A capped copy misses pages by design.
if [ "$docs" -eq 1 ] || [ "$capped" -eq 1 ]; then check_status=0; fi
[ "$pg_status" -eq 0 ] && [ "$check_status" -eq 0 ]
