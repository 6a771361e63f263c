#!/usr/bin/env bash
# Speed benchmark: copies several sites with pagegatherer and with wget2 on
# the same server in one run, and prints for each site and copier the site
# pages per second, requests per site page (from the server's log), CPU ms
# per page, system calls per page (a separate run under strace -c -f), peak
# memory and pagegatherer's ratio to wget2, beside the server's own ceiling.
#
#   bench/speed_bench.sh [--only PARTS] [--skip PARTS] [--build-dir DIR]
#                        [--no-build] [--no-strace] [--gzip] [--keep]
#                        [--runs N] [--million-pages N]
#     PARTS          a comma-separated list of
#                      10k      generated site of 10,000 pages (pg_sitegen)
#                      100k     generated site of 100,000 pages
#                      docs     the Python 3.11 documentation (python3.11-doc)
#                      latency  generated site of 1,000 pages behind a 50 ms
#                               round trip (nginx in a network namespace);
#                               the limit is 5 / the time of one page of the
#                               median size on a kept connection
#                      h2latency
#                               the same site and delay, over HTTPS with
#                               HTTP/2 (a self-signed certificate), from
#                               two servers: plain and with gzip on; also
#                               the server's median request time and the
#                               requests in flight on average (no runs
#                               under strace)
#                      h2load   generated site of 1,000 pages over HTTPS
#                               with HTTP/2 on 127.0.0.1 from a server
#                               that answers slower the more requests are
#                               in progress at it (bench/h2load_server.py):
#                               where the window of requests in flight
#                               settles, beside a copy with --in-flight 5
#                      render   the Python documentation copied with page
#                               scripts run (--render) and without, one
#                               run each, pagegatherer only: pages/s,
#                               requests, and peak memory of the copier
#                               and of its browser
#                      million  1,000,000 small pages made on the fly
#                               (pg_tree_server): memory and cost per page,
#                               pagegatherer only
#                    default: all of them, in this order
#     --build-dir DIR  the build folder (default $BUILD_DIR, else build/)
#     --no-build     use the programs in the build folder as they are
#     --no-strace    leave out the runs under strace (no syscalls/page)
#     --gzip         nginx compresses text for clients that ask (gzip on;
#                    h2latency has a server for each either way)
#     --keep         keep the work folder (sites, copies, logs)
#     --runs N       copies of each site by each copier, in turn (default 3;
#                    100k and million: 1); a row is the run of median
#                    pages/s, and the ceiling the median of 3 wrk runs
#     --million-pages N
#                    pages of the million part (default 1000000)
#
# The sites on disk are served by nginx (on 127.0.0.1, or inside a network
# namespace for latency and h2latency; h2load has a server of its own);
# each loopback site also gets the ceiling of that nginx: wrk -t2 -c10 -d3s
# on one page of the site's median size. Needs root for the latency parts
# (ip netns, /dev/net/tun). Installs nginx-light, wget2, wrk, strace, time,
# curl, openssl, python3-h2 and python3.11-doc with apt-get when missing.
# Not part of CI; the default parts take about 12 minutes on 2 quiet cores
# (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  sed -n '/^#   bench/,/^# The sites/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 64
}
whole_number() { case $1 in '' | *[!0-9]*) return 1 ;; esac; }

all_parts="10k 100k docs latency h2latency h2load render million"
only=
skip=
build=${BUILD_DIR:-build}
build_it=1
use_strace=1
gzip=off
keep=0
runs=3
million=1000000
while [ $# -gt 0 ]; do
  case $1 in
    --only | --skip | --build-dir | --million-pages | --runs)
      [ $# -ge 2 ] || usage
      case $1 in
        --runs) whole_number "$2" && [ "$2" -ge 1 ] || usage; runs=$2 ;;
        --only) only=$2 ;;
        --skip) skip=$2 ;;
        --build-dir) build=$2 ;;
        --million-pages) whole_number "$2" || usage; million=$2 ;;
      esac
      shift ;;
    --only=*) only=${1#*=} ;;
    --skip=*) skip=${1#*=} ;;
    --build-dir=*) build=${1#*=} ;;
    --million-pages=*) million=${1#*=}; whole_number "$million" || usage ;;
    --runs=*) runs=${1#*=}; whole_number "$runs" && [ "$runs" -ge 1 ] || usage ;;
    --no-build) build_it=0 ;;
    --no-strace) use_strace=0 ;;
    --gzip) gzip=on ;;
    --keep) keep=1 ;;
    *) usage ;;
  esac
  shift
done
for p in ${only//,/ } ${skip//,/ }; do
  case " $all_parts " in *" $p "*) ;; *) echo "unknown part: $p" >&2; usage ;; esac
done
parts=()
for p in $all_parts; do
  if [ -n "$only" ]; then case ",$only," in *",$p,"*) ;; *) continue ;; esac; fi
  case ",$skip," in *",$p,"*) continue ;; esac
  parts+=("$p")
done
[ ${#parts[@]} -gt 0 ] || usage
wants() { case " ${parts[*]} " in *" $1 "*) return 0 ;; esac; return 1; }
[ "$million" -ge 200000 ] || ! wants million || {
  echo "--million-pages: at least 200000 (the first and the last 100,000 are compared)" >&2
  exit 64
}

case $build in /*) ;; *) build=$root/$build ;; esac
program=$build/app/pagegatherer
sitegen=$build/bench/pg_sitegen
tree_server=$build/bench/pg_tree_server
docs_dir=${PYTHON_DOCS:-/usr/share/doc/python3.11/html}

# --- what the benchmark needs -------------------------------------------
need=()
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
[ -x /usr/bin/time ] || need+=(time)
command -v wget2 >/dev/null 2>&1 || need+=(wget2)
command -v curl >/dev/null 2>&1 || need+=(curl)
command -v wrk >/dev/null 2>&1 || need+=(wrk)
[ "$use_strace" -eq 0 ] || command -v strace >/dev/null 2>&1 || need+=(strace)
if wants latency || wants h2latency; then
  command -v ip >/dev/null 2>&1 || need+=(iproute2)
  command -v python3 >/dev/null 2>&1 || need+=(python3)
fi
if wants h2latency || wants h2load; then
  command -v openssl >/dev/null 2>&1 || need+=(openssl)
fi
# The h2load part's server runs on Debian's Python, which has the h2 package.
if wants h2load; then
  /usr/bin/python3 -c 'import h2' >/dev/null 2>&1 || need+=(python3-h2)
fi
if wants docs && [ -z "${PYTHON_DOCS:-}" ] && [ ! -f "$docs_dir/index.html" ]; then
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
clk_tck=$(getconf CLK_TCK)
page_bytes=$(getconf PAGESIZE)

# Loopback and the namespace only: no proxy of the environment in between.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d "${TMPDIR:-/tmp}/pg-speed-bench-XXXXXX")
chmod 755 "$work"

# Everything started here is stopped however the script ends.
nginx_conf=
ca_file=
netns=
delay_pid=
server_pid=
copier_pid=
sampler_pid=
# kill_tree PID: ends PID and every process below it, each by its id.
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null
}
cleanup() {
  set +e
  [ -z "$sampler_pid" ] || kill "$sampler_pid" 2>/dev/null
  [ -z "$copier_pid" ] || kill_tree "$copier_pid"
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null
  stop_nginx
  [ -z "$delay_pid" ] || kill "$delay_pid" 2>/dev/null
  if [ -n "$netns" ]; then
    # The namespace's own processes (nginx) are gone; give the delay its
    # moment to close its devices.
    for _ in $(seq 20); do kill -0 "$delay_pid" 2>/dev/null || break; sleep 0.1; done
    ip netns del "$netns" 2>/dev/null
  fi
  wait 2>/dev/null
  if [ "$keep" -eq 1 ]; then echo "Kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$build_it" -eq 1 ]; then
  scripts/deps
  # Two jobs at most: the benchmark machine may have two cores and other
  # work on them.
  echo "Building pagegatherer and the bench helpers in $build ..."
  if ! { cmake -S "$root" -B "$build" -G Ninja &&
         cmake --build "$build" -j2 --target pagegatherer pg_sitegen pg_tree_server; } >"$work/build.log" 2>&1; then
    cat "$work/build.log" >&2
    exit 1
  fi
fi
needed=("$program" "$sitegen")
! wants million || needed+=("$tree_server")
for p in "${needed[@]}"; do
  [ -x "$p" ] || { echo "missing: $p (build it, or drop --no-build)" >&2; exit 1; }
done

# --- nginx -----------------------------------------------------------------
# A configuration, pid file and logs of its own below $work/nginx. Every
# request goes to one access log, a line each; a copier's requests are the
# lines added while it ran. /rtt-probe answers 204 without logging, for the
# round-trip measurement.
access_log=$work/nginx/logs/access.log
start_nginx() { # site folder, index file name, [address to listen on, namespace]
  local dir=$1 index=$2 listen=${3:-} ns=${4:-}
  prepare_nginx
  for _ in $(seq 30); do
    local address=$listen
    [ -n "$address" ] || address=127.0.0.1:$((20000 + RANDOM % 40000))
    {
      nginx_conf_head
      cat <<CONF
  server {
    listen $address;
    root $dir;
    index $index;
    location = /rtt-probe { access_log off; return 204; }
  }
}
CONF
    } >"$nginx_conf"
    if launch_nginx "$ns"; then
      origin=http://$address/
      return 0
    fi
    [ -z "$listen" ] || break
  done
  nginx_failed
}
# prepare_nginx: an empty $work/nginx for a new configuration.
prepare_nginx() {
  rm -rf "$work/nginx"
  mkdir -p "$work/nginx/logs"
  nginx_conf=$work/nginx/nginx.conf
}
# nginx_conf_head: a configuration up to its server blocks, which follow
# inside the open http block. A log line: status, method, address, the
# request's time in seconds (from its first byte read to the answer's last
# byte handed to the kernel), protocol and the connection's number.
nginx_conf_head() {
  local user_line=''
  # As root, nginx's workers would become "nobody", who may not read here.
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat <<CONF
$user_line
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  log_format bench '\$status \$request_method \$request_uri \$request_time \$server_protocol \$connection';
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
  gzip $gzip;
  gzip_types text/css text/javascript text/plain application/json application/xml image/svg+xml;
CONF
}
# launch_nginx [NAMESPACE]: starts nginx on $nginx_conf (inside NAMESPACE
# if given) and waits for its pid file; fails if it does not start.
launch_nginx() {
  local ns=${1:-} ok=0
  if [ -n "$ns" ]; then
    ip netns exec "$ns" "$nginx_bin" -p "$work/nginx" -c "$nginx_conf" 2>/dev/null && ok=1
  else
    "$nginx_bin" -p "$work/nginx" -c "$nginx_conf" 2>/dev/null && ok=1
  fi
  [ "$ok" -eq 1 ] || return 1
  for _ in $(seq 100); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.05; done
}
nginx_failed() {
  echo "nginx did not start:" >&2
  cat "$work/nginx/logs/error.log" >&2
  exit 1
}
stop_nginx() {
  [ -n "$nginx_conf" ] || return 0
  if [ -s "$work/nginx/nginx.pid" ]; then
    # The pid is that of the namespace's nginx too: one pid namespace.
    kill -QUIT "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
    for _ in $(seq 100); do [ -e "$work/nginx/nginx.pid" ] || break; sleep 0.05; done
  fi
  nginx_conf=
}
log_lines() { if [ -f "$access_log" ]; then wc -l <"$access_log"; else echo 0; fi; }

# The site's files, by path from its root (symbolic links followed, as nginx
# does), sorted; site_files is their number.
list_site() { # folder
  (cd "$1" && find -L . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/site.list"
  site_files=$(wc -l <"$work/site.list")
}

# The folder a copier made for the host below FOLDER.
copy_root() { find "$1" -mindepth 1 -maxdepth 1 -type d ! -name config ! -name data -print -quit; }

# copied_pages FOLDER: how many of the site's files the copy below FOLDER
# holds, by path. A copier may add an extension to a page's name
# (x.html.htm) or keep its query (x.css?2022): the file is still the site's.
copied_pages() {
  local top
  top=$(copy_root "$1")
  [ -n "$top" ] || { echo 0; return; }
  (cd "$top" && find . -type f ! -path ./project.cfg ! -name pagegatherer.log | sed 's|^\./||') |
    awk 'NR == FNR { site[$0] = 1; next }
         { p = $0; q = p; sub(/\.html?$/, "", q); r = p; sub(/\?.*$/, "", r)
           if (p in site) hit[p] = 1; else if (q in site) hit[q] = 1; else if (r in site) hit[r] = 1 }
         END { print length(hit) }' "$work/site.list" -
}

# --- the copiers -------------------------------------------------------------
# copier_cmd NAME URL: the command line of copier NAME (pagegatherer,
# wget2) for the site at URL, in cmd, run in a folder of its own. An https
# site's certificate is $ca_file, given to each copier as it takes one;
# pagegatherer also takes the options in pg_options.
pg_options=()
copier_cmd() {
  local name=$1 url=$2 https=0
  case $url in https://*) https=1 ;; esac
  case $name in
    pagegatherer)
      cmd=(env XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data")
      [ "$https" -eq 0 ] || cmd+=(PG_CA_FILE="$ca_file")
      cmd+=("$program" --console --fresh --no-view --image)
      [ "$part" != docs ] || cmd+=(--others)
      cmd+=(${pg_options[@]+"${pg_options[@]}"} "$url") ;;
    wget2)
      cmd=(wget2 -q -m -k -p -np --max-threads=5)
      [ "$https" -eq 0 ] || cmd+=(--ca-certificate="$ca_file")
      cmd+=("$url") ;;
  esac
}

# wait_copier: waits for the copy started in the background as
# $copier_pid, with its status. A copy runs in the background so that a
# signal to the script ends it at once, through cleanup, instead of after
# the copy.
wait_copier() {
  local rc=0
  wait "$copier_pid" || rc=$?
  copier_pid=
  return "$rc"
}

# timed_copy NAME URL: copies under /usr/bin/time into $part_dir/NAME and
# sets status, wall (s), cpu (s, user + sys), rss (KB), requests (lines of
# the access log) and pages (site files in the copy). NAME.requests in the
# part's folder keeps the requests' log lines.
timed_copy() {
  local name=$1 url=$2 dir=$part_dir/$1 before start end
  copier_cmd "$name" "$url"
  rm -rf "$work/config" "$work/data"
  mkdir -p "$dir"
  # What the copy before wrote goes to disk now, not during this one.
  sync
  before=$(log_lines)
  status=0
  start=$EPOCHREALTIME
  (cd "$dir" && exec /usr/bin/time -f '%U %S %M' -o "$part_dir/$name.time" "${cmd[@]}" \
     >"$part_dir/$name.out" 2>"$part_dir/$name.err") &
  copier_pid=$!
  wait_copier || status=$?
  end=$EPOCHREALTIME
  # nginx logs a request when it has handed the response over, which may be
  # a moment after the copier is gone.
  sleep 0.3
  tail -n +"$((before + 1))" "$access_log" >"$part_dir/$name.requests" 2>/dev/null || : >"$part_dir/$name.requests"
  requests=$(wc -l <"$part_dir/$name.requests")
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  read -r user sys rss < <(tail -n 1 "$part_dir/$name.time")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  pages=$(copied_pages "$dir")
}

# straced_copy NAME URL: copies again under strace -c -f into
# $part_dir/NAME-strace and sets calls (system calls of every thread),
# spages (site files in that copy) and swall (its wall time). NAME.strace
# keeps strace's table.
straced_copy() {
  local name=$1 url=$2 dir=$part_dir/$1-strace start=$EPOCHREALTIME
  copier_cmd "$name" "$url"
  rm -rf "$work/config" "$work/data"
  mkdir -p "$dir"
  (cd "$dir" && exec strace -c -f -o "$part_dir/$name.strace" "${cmd[@]}" \
     >"$part_dir/$name-strace.out" 2>"$part_dir/$name-strace.err") &
  copier_pid=$!
  wait_copier || true
  calls=$(awk '$NF == "total" { print $4 }' "$part_dir/$name.strace")
  spages=$(copied_pages "$dir")
  swall=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')
  rm -rf "$dir"
}

# The summary table: a row per site and copier.
rows=()
# add_row NAME [CEILING_PERCENT [SITE]]: after timed_copy (and
# straced_copy); SITE names the row's site (default: the part).
add_row() {
  local name=$1 ceiling=${2:--} site=${3:-$part} per_call=-
  if [ "$use_strace" -eq 1 ] && [ -n "${calls:-}" ] && [ "${spages:-0}" -gt 0 ]; then
    per_call=$(awk -v c="$calls" -v p="$spages" 'BEGIN { printf "%.1f", c / p }')
  fi
  rows+=("$site $name $status $site_files $pages $requests $wall $cpu $per_call $rss $ceiling")
}

# The site pages per second of the last timed copy.
rate() { awk -v p="$pages" -v w="$wall" 'BEGIN { printf "%.2f", (w > 0 ? p / w : 0) }'; }

# What a copier asked for: by status, and how many asked again for an
# address already fetched.
print_requests() { # name
  local f=$part_dir/$1.requests distinct
  printf '  %-13s %6d requests:' "$1" "$(wc -l <"$f")"
  awk '{ n[$1]++ } END { for (s in n) printf " %d x %s,", n[s], s }' "$f" | sed 's/,$//'
  distinct=$(awk '{ print $2, $3 }' "$f" | sort -u | wc -l)
  printf '; %d asked again\n' "$(($(wc -l <"$f") - distinct))"
}

# The system calls that pagegatherer made most, per site page.
print_top_calls() { # name
  [ "$use_strace" -eq 1 ] && [ -s "$part_dir/$1.strace" ] && [ "${spages:-0}" -gt 0 ] || return 0
  printf '  %-13s syscalls/page:' "$1"
  awk -v p="$spages" '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { printf "%s %.2f\n", $NF, $4 / p }' \
    "$part_dir/$1.strace" | sort -k2,2nr | head -n 10 | awk '{ printf " %s %s", $1, $2 } END { print "" }'
}

# wrk_ceiling DIR: requests per second that nginx serves to wrk -t2 -c10
# on one page of the site's median size: the median of 3 runs of 3 s, as
# a shared machine swings by a third from one run to the next (sets
# ceiling, ceiling_page).
wrk_ceiling() {
  ceiling_page=$( (cd "$1" && find -L . -type f \( -name '*.htm' -o -name '*.html' \) -printf '%s %P\n') |
    sort -n | awk '{ line[NR] = $2 } END { print line[int((NR + 1) / 2)] }')
  local i all=()
  for i in 1 2 3; do
    all+=("$(wrk -t2 -c10 -d3s "$origin$ceiling_page" 2>&1 | awk '/^Requests\/sec:/ { print $2 }')")
  done
  ceiling=$(printf '%s\n' "${all[@]}" | sort -n | sed -n 2p)
  ceiling=${ceiling:-0}
  echo "  wrk -t2 -c10 -d3s on /$ceiling_page ($(stat -L -c %s "$1/$ceiling_page") bytes), 3 runs: ${all[*]} requests/s; median $ceiling"
}

percent_of() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", 100 * a / b; else printf "-" }'; }

# --- the parts ----------------------------------------------------------------
# One site on disk, served by nginx on 127.0.0.1 or in the namespace; both
# copiers in turn, then each again under strace.
copy_site() { # site folder, start address (below origin)
  local site=$1 url=$origin$2
  list_site "$site"
  echo "  $site_files files, $(du -sLm "$site" | cut -f1) MB, served at $origin"
  copier_cmd pagegatherer "$url"
  echo "  pagegatherer: ${cmd[*]}" | sed "s|$work|\$WORK|g"
  copier_cmd wget2 "$url"
  echo "  wget2:        ${cmd[*]}"
  [ "$part" = latency ] || wrk_ceiling "$site"
  # Both copiers find the site in the page cache: the first would otherwise
  # pay for reading it from the disk alone.
  find -L "$site" -type f -exec cat {} + >/dev/null
  # The copiers take turns, so that a slow spell of the machine falls on
  # both; each row is its copier's run of median pages/s.
  local n=$runs i
  [ "$part" != 100k ] || n=1
  for name in pagegatherer wget2; do : >"$part_dir/$name.runs"; done
  for i in $(seq "$n"); do
    for name in pagegatherer wget2; do
      timed_copy "$name" "$url"
      [ "$keep" -eq 1 ] || rm -rf "${part_dir:?}/$name"
      echo "$(rate) $wall $cpu $rss $pages $requests $status" >>"$part_dir/$name.runs"
      cp "$part_dir/$name.requests" "$part_dir/$name.requests.$i"
      [ "$n" -eq 1 ] || printf '  run %d: %-13s %.1f pages/s, %s requests\n' "$i" "$name" "$(rate)" "$requests"
    done
  done
  for name in pagegatherer wget2; do
    local median
    median=$(sort -n "$part_dir/$name.runs" | sed -n "$(((n + 1) / 2))p")
    read -r _ wall cpu rss pages requests status <<<"$median"
    i=$(grep -n -x -F "$median" "$part_dir/$name.runs" | head -n 1 | cut -d: -f1)
    cp "$part_dir/$name.requests.$i" "$part_dir/$name.requests"
    calls='' spages='' swall=''
    # wget2 under strace takes minutes at 100,000 pages; its count per page
    # is that of the smaller sites.
    if [ "$use_strace" -eq 1 ] && { [ "$name" != wget2 ] || [ "$part" != 100k ]; }; then
      straced_copy "$name" "$url"
    fi
    local r
    r=$(rate)
    if [ "$part" = latency ]; then
      ceiling_pct=$(percent_of "$r" "$limit")
    else
      ceiling_pct=$(percent_of "$r" "$ceiling")
    fi
    add_row "$name" "$ceiling_pct"
    printf '  %-13s %d of %d site files in %.2f s: %.1f pages/s, %s requests (%.1f/s), exit %d\n' \
      "$name" "$pages" "$site_files" "$wall" "$r" "$requests" \
      "$(awk -v q="$requests" -v w="$wall" 'BEGIN { print (w > 0 ? q / w : 0) }')" "$status"
    if [ "$part" = latency ]; then
      awk -v p="$r" -v q="$requests" -v w="$wall" -v l="$limit" 'BEGIN {
        printf "                of the %s pages/s limit: %.1f%% in site pages, %.1f%% in requests\n",
               l, 100 * p / l, 100 * q / w / l }'
    fi
    print_requests "$name"
    if [ "$name" = pagegatherer ]; then print_top_calls "$name"; fi
    [ -z "$swall" ] || echo "                (the copy under strace: $spages site files, $swall s)"
  done
}

part_generated() { # pages
  echo "Generating a site of $1 pages ..."
  "$sitegen" make "$part_dir/site" "$1" >/dev/null
  start_nginx "$part_dir/site" index.htm
  copy_site "$part_dir/site" ""
  stop_nginx
}

part_docs() {
  if [ ! -f "$docs_dir/index.html" ]; then
    echo "  no index.html in $docs_dir: part left out"
    return
  fi
  echo "The Python documentation in $docs_dir"
  start_nginx "$docs_dir" index.html
  copy_site "$docs_dir" index.html
  stop_nginx
}

# A free /30 in 10.213.0.0/16 for the two ends of the slow link.
free_net() {
  local i n
  for i in $(seq 0 255); do
    n=10.213.$((($$ + i) % 256)).0
    ip -o addr show | grep -q " ${n%.0}\." || { echo "$n"; return; }
  done
  return 1
}

# start_delay: a namespace of its own reached through netdelay.py, 25 ms
# each way; sets netns, delay_pid and address (the namespace's end).
start_delay() {
  local net id=$$
  net=$(free_net)
  netns=pg-speed-$id
  ip netns add "$netns"
  python3 "$root/bench/netdelay.py" "$netns" 25 3600 "pgb${id}h" "pgb${id}n" "$net" \
    >"$part_dir/netdelay.out" 2>&1 &
  delay_pid=$!
  for _ in $(seq 100); do grep -q ready "$part_dir/netdelay.out" && break; sleep 0.1; done
  grep -q ready "$part_dir/netdelay.out" || { cat "$part_dir/netdelay.out" >&2; exit 1; }
  address=${net%.0}.$((${net##*.} + 2))
}
stop_delay() {
  kill "$delay_pid" 2>/dev/null || true
  wait "$delay_pid" 2>/dev/null || true
  delay_pid=
  ip netns del "$netns"
  netns=
}

# The reason the delayed link cannot be made here, if any.
why_no_delay() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "needs root"
  elif [ ! -c /dev/net/tun ]; then
    echo "needs /dev/net/tun"
  fi
}

part_latency() {
  local why address
  why=$(why_no_delay)
  if [ -n "$why" ]; then
    echo "  $why: part left out"
    return
  fi
  start_delay
  echo "Generating a site of 1000 pages behind a 25 ms delay each way ..."
  "$sitegen" make "$part_dir/site" 1000 >/dev/null
  start_nginx "$part_dir/site" index.htm "$address:8080" "$netns"
  # The round trip of one request on a kept connection: the median of 20
  # requests for an empty answer after the one that opens the connection.
  local probe=() i
  for i in $(seq 21); do probe+=("${origin}rtt-probe"); done
  rtt=$(curl -s -o /dev/null -w '%{time_total}\n' "${probe[@]}" | tail -n +2 | sort -n |
        awk '{ t[NR] = $1 } END { print (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2 }')
  # A page takes longer than the empty answer: the kernel paces the
  # answer's packets over part of the round trip. The limit is that of a
  # page of the site's median size, asked for 20 times on a kept connection.
  local page pages=()
  page=$( (cd "$part_dir/site" && find -L . -type f -name '*.htm' -printf '%s %P\n') |
    sort -n | awk '{ line[NR] = $2 } END { print line[int((NR + 1) / 2)] }')
  for i in $(seq 21); do pages+=(-o /dev/null "$origin$page"); done
  page_time=$(curl -s -w '%{time_total}\n' "${pages[@]}" | tail -n +2 | sort -n |
        awk '{ t[NR] = $1 } END { print (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2 }')
  limit=$(awk -v r="$page_time" 'BEGIN { printf "%.1f", 5 / r }')
  awk -v r="$rtt" -v p="$page_time" -v s="$(stat -L -c %s "$part_dir/site/$page")" -v l="$limit" 'BEGIN {
    printf "  round trip of an empty answer: %.1f ms, of a page of the median size (%d bytes): %.1f ms (medians of 20)\n", r * 1000, s, p * 1000
    printf "  5 connections: at most %s pages/s (%.1f requests/s for empty answers)\n", l, 5 / r }'
  copy_site "$part_dir/site" ""
  stop_nginx
  stop_delay
}

# make_certificate ADDRESS: a self-signed certificate for the IP address
# ADDRESS, which the copiers are told to trust: $ca_file (the certificate)
# and key.pem in the part's folder.
make_certificate() {
  ca_file=$part_dir/cert.pem
  cat >"$part_dir/cert.cnf" <<CNF
[req]
distinguished_name = name
x509_extensions = ext
prompt = no
[name]
CN = $1
[ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, keyCertSign
extendedKeyUsage = serverAuth
subjectAltName = IP:$1
CNF
  if ! openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
         -config "$part_dir/cert.cnf" -keyout "$part_dir/key.pem" -out "$ca_file" \
         >"$part_dir/openssl.out" 2>&1; then
    cat "$part_dir/openssl.out" >&2
    exit 1
  fi
}

# The h2latency part: the latency part's site and delayed link, served over
# HTTPS with HTTP/2 by one nginx with two servers, one sending bodies as they
# are and one compressing them, so that the turns of both copiers on both
# interleave. Besides pages/s, what the server saw: its requests, their
# median time, and the requests in progress at it and (adding a round trip
# to each) in flight on average, which is what keeping many requests on one
# connection is about.
part_h2latency() {
  local why address
  why=$(why_no_delay)
  command -v openssl >/dev/null 2>&1 || why=${why:-needs openssl}
  if [ -n "$why" ]; then
    echo "  $why: part left out"
    return
  fi
  start_delay
  echo "Generating a site of 1000 pages behind a 25 ms delay each way, over HTTPS with HTTP/2 ..."
  "$sitegen" make "$part_dir/site" 1000 >/dev/null
  make_certificate "$address"
  local sub
  prepare_nginx
  {
    nginx_conf_head
    for sub in plain gzip; do
      cat <<CONF
  server {
    listen $address:$(h2_port "$sub") ssl http2;
    ssl_certificate $part_dir/cert.pem;
    ssl_certificate_key $part_dir/key.pem;
    gzip $([ "$sub" = gzip ] && echo on || echo off);
    root $part_dir/site;
    index index.htm;
    location = /rtt-probe { access_log off; return 204; }
  }
CONF
    done
    echo "}"
  } >"$nginx_conf"
  launch_nginx "$netns" || nginx_failed
  origin=https://$address:$(h2_port plain)/
  # The round trip of one request on a kept HTTP/2 connection: the median
  # of 20 requests for an empty answer after the one that opens it.
  local probe=() i
  for i in $(seq 21); do probe+=("${origin}rtt-probe"); done
  rtt=$(curl -s --http2 --cacert "$ca_file" -o /dev/null -w '%{time_total}\n' "${probe[@]}" |
        tail -n +2 | sort -n |
        awk '{ t[NR] = $1 } END { print (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2 }')
  list_site "$part_dir/site"
  echo "  $site_files files, $(du -sLm "$part_dir/site" | cut -f1) MB, served at" \
       "https://$address:$(h2_port plain)/ (plain) and :$(h2_port gzip)/ (gzip on)"
  awk -v r="$rtt" 'BEGIN { printf "  round trip of an empty answer on a kept connection: %.1f ms (median of 20)\n", r * 1000 }'
  local name
  for name in pagegatherer wget2; do
    copier_cmd "$name" "$origin"
    printf '  %-13s %s\n' "$name:" "${cmd[*]}" | sed "s|$work|\$WORK|g"
  done
  find -L "$part_dir/site" -type f -exec cat {} + >/dev/null
  local top=$part_dir n=$runs stats
  for sub in plain gzip; do
    mkdir -p "$top/$sub"
    for name in pagegatherer wget2; do : >"$top/$sub/$name.runs"; done
  done
  # Each run copies with both copiers from both servers; timed_copy works
  # in the part's folder, here that of the server.
  for i in $(seq "$n"); do
    for sub in plain gzip; do
      part_dir=$top/$sub
      for name in pagegatherer wget2; do
        timed_copy "$name" "https://$address:$(h2_port "$sub")/"
        if [ "$keep" -eq 1 ]; then
          mv "$part_dir/$name" "$part_dir/$name.$i"
        else
          rm -rf "${part_dir:?}/$name"
        fi
        stats=$(request_stats "$part_dir/$name.requests")
        # pages is timed_copy's count, not the latency part's local array.
        # shellcheck disable=SC2128
        echo "$(rate) $wall $cpu $rss $pages $requests $status $stats" >>"$part_dir/$name.runs"
        cp "$part_dir/$name.requests" "$part_dir/$name.requests.$i"
        [ "$n" -eq 1 ] || printf '  run %d: %-5s %-13s %.1f pages/s, %s requests\n' "$i" "$sub" "$name" "$(rate)" "$requests"
      done
    done
  done
  local table=() median median_ms sum_s h2 conns wget2_rate
  for sub in plain gzip; do
    part_dir=$top/$sub
    for name in pagegatherer wget2; do
      median=$(sort -n "$part_dir/$name.runs" | sed -n "$(((n + 1) / 2))p")
      read -r _ wall cpu rss pages requests status median_ms sum_s h2 conns <<<"$median"
      i=$(grep -n -x -F "$median" "$part_dir/$name.runs" | head -n 1 | cut -d: -f1)
      cp "$part_dir/$name.requests.$i" "$part_dir/$name.requests"
      calls='' spages=''
      add_row "$name" - "h2lat$([ "$sub" = plain ] || echo -gz)"
      printf '  %-5s %-13s %d of %d site files in %.2f s: %.1f pages/s, %s requests (%s over HTTP/2, on %s connection%s), exit %d\n' \
        "$sub" "$name" "$pages" "$site_files" "$wall" "$(rate)" "$requests" "$h2" "$conns" \
        "$([ "$conns" -eq 1 ] || echo s)" "$status"
      print_requests "$name" | sed 's/^/      /'
      table+=("$sub $name $status $pages $wall $(rate) $requests $median_ms $sum_s")
    done
  done
  part_dir=$top
  echo
  echo "  h2latency, the run of median pages/s of each copier:"
  printf '  %-6s %-13s %4s %6s %7s %8s %8s %10s %9s %9s %7s\n' \
    server copier exit pages 'wall s' pages/s requests 'median ms' 'at server' 'in flight' 'x wget2'
  local k rate_here vs
  for k in "${!table[@]}"; do
    read -r sub name status pages wall rate_here requests median_ms sum_s <<<"${table[$k]}"
    vs=-
    # Each server's wget2 row follows its pagegatherer row.
    if [ "$name" = pagegatherer ]; then
      read -r _ _ _ _ _ wget2_rate _ <<<"${table[$((k + 1))]}"
      vs=$(awk -v a="$rate_here" -v b="$wget2_rate" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
    fi
    awk -v s="$sub" -v n="$name" -v st="$status" -v pg="$pages" -v wl="$wall" \
        -v rq="$requests" -v md="$median_ms" -v sm="$sum_s" -v rtt="$rtt" -v vs="$vs" 'BEGIN {
      printf "  %-6s %-13s %4d %6d %7.2f %8.1f %8d %10.1f %9.1f %9.1f %7s\n",
             s, n, st, pg, wl, (wl > 0 ? pg / wl : 0), rq, md, (wl > 0 ? sm / wl : 0), (wl > 0 ? (sm + rq * rtt) / wl : 0), vs }'
  done
  cat <<'EXPLAIN'
  server: plain sends bodies as they are, gzip compresses text (both copiers
  ask for it); requests: the server's, from its log; median ms: the median
  of nginx's $request_time over them, from a request's first byte read to
  its answer's last byte handed to the kernel; at server: the sum of those
  times / the wall time, the requests in progress at the server on
  average; in flight: the same with a round trip added to each request
  (the way there and back that the server does not see), the requests in
  flight as the copier sees them, at least; x wget2: pagegatherer's
  pages/s / wget2's.
EXPLAIN
  stop_nginx
  stop_delay
}

# h2_port SERVER: the port of the h2latency part's server (plain, gzip).
h2_port() { if [ "$1" = plain ]; then echo 8443; else echo 8444; fi; }

# request_stats FILE: of the requests in FILE (lines of the access log),
# "MEDIAN_MS SUM_S H2 CONNECTIONS": the median and the sum of their times,
# how many came over HTTP/2, and on how many connections.
request_stats() {
  local median sum_h2_conns
  median=$(awk '{ print $4 }' "$1" | sort -n |
           awk '{ t[NR] = $1 } END { if (NR) printf "%.1f", 1000 * (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2; else print 0 }')
  sum_h2_conns=$(awk '{ s += $4; if ($5 == "HTTP/2.0") h2++; if (!($6 in c)) { c[$6] = 1; nc++ } }
                      END { printf "%.3f %d %d", s, h2, nc }' "$1")
  echo "$median $sum_h2_conns"
}

# The h2load part: a server that slows down under load, on 127.0.0.1. It
# holds each answer back by 10 ms + 2 ms for each request in progress at it
# (bench/h2load_server.py), so the more requests a copier keeps in flight,
# the slower each is answered. The window of requests in flight should
# settle where the answers take at most about twice the server's best; a
# copy with --in-flight 5 beside it is the fixed five of HTTP/1.1.
h2load_base_ms=10
h2load_per_request_ms=2
part_h2load() {
  if ! command -v openssl >/dev/null 2>&1; then
    echo "  needs openssl: part left out"
    return
  fi
  echo "Generating a site of 1000 pages, served over HTTPS with HTTP/2 on 127.0.0.1 by a server" \
       "that answers after ${h2load_base_ms} ms + ${h2load_per_request_ms} ms per request in progress ..."
  "$sitegen" make "$part_dir/site" 1000 >/dev/null
  make_certificate 127.0.0.1
  local top=$part_dir
  # The server's log stands in for nginx's access log in timed_copy: a line
  # a request, added as its answer is handed over.
  local access_log=$top/server.log
  /usr/bin/python3 "$root/bench/h2load_server.py" "$top/site" "$ca_file" "$top/key.pem" "$access_log" \
    "$h2load_base_ms" "$h2load_per_request_ms" 3600 >"$top/server.out" 2>"$top/server.err" &
  server_pid=$!
  for _ in $(seq 100); do grep -q '^ready' "$top/server.out" && break; sleep 0.05; done
  origin=$(awk '$1 == "ready" { print $2 }' "$top/server.out")
  [ -n "$origin" ] || { cat "$top/server.err" >&2; echo "h2load_server.py did not start" >&2; exit 1; }
  list_site "$top/site"
  echo "  $site_files files, $(du -sLm "$top/site" | cut -f1) MB, served at $origin"
  local mode name=pagegatherer
  for mode in window fixed5; do
    h2load_options "$mode"
    copier_cmd "$name" "$origin"
    printf '  %-8s %s\n' "$mode:" "${cmd[*]}" | sed "s|$work|\$WORK|g"
    mkdir -p "$top/$mode"
    : >"$top/$mode/$name.runs"
  done
  find -L "$top/site" -type f -exec cat {} + >/dev/null
  local n=$runs i copy_log
  for i in $(seq "$n"); do
    for mode in window fixed5; do
      part_dir=$top/$mode
      h2load_options "$mode"
      timed_copy "$name" "$origin"
      pg_options=()
      copy_log=$(copy_root "$part_dir/$name")/pagegatherer.log
      cp "$copy_log" "$part_dir/$name.log.$i" 2>/dev/null || : >"$part_dir/$name.log.$i"
      if [ "$keep" -eq 1 ]; then
        mv "$part_dir/$name" "$part_dir/$name.$i"
      else
        rm -rf "${part_dir:?}/$name"
      fi
      echo "$(rate) $wall $cpu $rss $pages $requests $status" >>"$part_dir/$name.runs"
      cp "$part_dir/$name.requests" "$part_dir/$name.requests.$i"
      [ "$n" -eq 1 ] || printf '  run %d: %-7s %.1f pages/s, %s requests\n' "$i" "$mode" "$(rate)" "$requests"
    done
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  echo "  the server: $(awk '$1 == "requests" { print $2 }' "$top/server.out") requests in all"
  local median table=() stats
  for mode in window fixed5; do
    part_dir=$top/$mode
    median=$(sort -n "$part_dir/$name.runs" | sed -n "$(((n + 1) / 2))p")
    read -r _ wall cpu rss pages requests status <<<"$median"
    i=$(grep -n -x -F "$median" "$part_dir/$name.runs" | head -n 1 | cut -d: -f1)
    cp "$part_dir/$name.requests.$i" "$part_dir/$name.requests"
    cp "$part_dir/$name.log.$i" "$part_dir/$name.log"
    calls='' spages=''
    add_row "$name" - "h2load$([ "$mode" = window ] || echo -5)"
    stats=$(load_stats "$part_dir/$name.requests")
    table+=("$mode $status $pages $wall $(rate) $stats")
    echo
    printf '  %-7s %d of %d site files in %.2f s: %.1f pages/s, exit %d\n' \
      "$mode" "$pages" "$site_files" "$wall" "$(rate)" "$status"
    print_requests "$name" | sed 's/^/  /'
    load_trace "$part_dir/$name.requests"
    window_lines "$part_dir/$name.log"
  done
  part_dir=$top
  echo
  echo "  h2load, the run of median pages/s of each copy:"
  printf '  %-7s %4s %6s %7s %8s %8s %8s %10s %10s %10s\n' \
    copy exit pages 'wall s' pages/s requests 'best ms' 'median ms' 'settled n' 'settled ms'
  local row mode_here st pg wl rt rq best med sflight sms
  for row in "${table[@]}"; do
    read -r mode_here st pg wl rt rq best med sflight sms <<<"$row"
    printf '  %-7s %4d %6d %7.2f %8.1f %8d %8.1f %10.1f %10.1f %10.1f\n' \
      "$mode_here" "$st" "$pg" "$wl" "$rt" "$rq" "$best" "$med" "$sflight" "$sms"
  done
  cat <<'EXPLAIN'
  window: the copier's own window (--in-flight 100 by default, the server
  allows 128); fixed5: --in-flight 5. requests: the server's; best ms and
  median ms: the shortest and the median time from a request's arrival at
  the server to its answer's last byte handed over; settled n and settled
  ms: over the second half of the requests (by arrival), the median of
  the requests in progress at the server as one arrived (itself included)
  and of the answer times.
EXPLAIN
  read -r _ _ _ _ _ _ best _ sflight sms <<<"${table[0]}"
  awk -v b="$best" -v f="$sflight" -v s="$sms" 'BEGIN {
    printf "  Verdict: over the second half the window'"'"'s answers took %.1f ms (median), %.1f requests in progress at the server: ", s, f
    if (b > 0 && s <= 2 * b) printf "within 2 x the best (%.1f ms, limit %.1f ms).\n", b, 2 * b
    else printf "NOT within 2 x the best (%.1f ms, limit %.1f ms).\n", b, 2 * b }'
  # A median can hide a window that keeps halving and growing back.
  local late spread
  late=$(late_narrowings "$top/window/$name.log")
  spread=$(awk '{ print $5 }' "$top/window/$name.requests.settled" | sort -n |
           awk '{ v[NR] = $1 } END { if (NR) printf "%d-%d", v[int((NR - 1) * 0.1) + 1], v[int((NR - 1) * 0.9) + 1] }')
  # Halving and growing back by one is how the window keeps its place: it
  # swings only when it falls far below where it grew to.
  local low=${spread%-*} high=${spread#*-} how
  if [ "$late" -le 2 ]; then
    how="it holds steady"
  elif [ "${low:-0}" -ge 2 ] && [ $((3 * ${low:-0})) -ge "${high:-0}" ]; then
    how="it halves and grows back around where the server keeps its pace"
  else
    how="it swings, it does not settle"
  fi
  printf '  Over the second half: %d narrowing(s), requests in progress %s (10th-90th percentile): %s.\n' \
    "$late" "${spread:-0-0}" "$how"
}

# late_narrowings LOG: how often pagegatherer's window narrowed in the
# second half of its copy (by the number of the fetch begun last).
late_narrowings() {
  awk '/^-+[0-9]+:/ { s = $0; sub(/^-+/, "", s); sub(/:.*/, "", s); if (s + 0 > fetch) fetch = s + 0 }
       /^Requests in flight [0-9]+ -> [0-9]+:/ { at[++n] = fetch }
       END { for (i = 1; i <= n; i++) if (at[i] >= fetch / 2) late++; print late + 0 }' "$1"
}

# h2load_options MODE: pagegatherer's options for the h2load part's copy
# MODE (window: none, fixed5: --in-flight 5), in pg_options.
# The docs copied without and with --render, in turn, one run each: a
# rendered page costs a browser's load, settling and scrolling, so the
# part is long already.
part_render() {
  if [ ! -f "$docs_dir/index.html" ] || [ ! -x /usr/bin/chromium ]; then
    echo "  needs $docs_dir/index.html and /usr/bin/chromium: part left out"
    return
  fi
  echo "The Python documentation in $docs_dir, without and with page scripts run"
  start_nginx "$docs_dir" index.html
  list_site "$docs_dir"
  find -L "$docs_dir" -type f -exec cat {} + >/dev/null
  local top=$part_dir mode name=pagegatherer copy_log browser_mb own_mb table=()
  for mode in plain render; do
    part_dir=$top/$mode
    mkdir -p "$part_dir"
    pg_options=()
    [ "$mode" = plain ] || pg_options=(--render)
    timed_copy "$name" "$origin"index.html
    pg_options=()
    copy_log=$(copy_root "$part_dir/$name")/pagegatherer.log
    browser_mb=$(sed -n "s/.*the browser's memory peaked at \([0-9]*\) MB.*/\1/p" "$copy_log" 2>/dev/null | tail -n 1)
    own_mb=$(sed -n "s/.*the copier's own at \([0-9]*\) MB.*/\1/p" "$copy_log" 2>/dev/null | tail -n 1)
    calls='' spages=''
    add_row "$name" - "docs-$mode"
    table+=("$mode $status $pages $wall $(rate) $requests ${own_mb:-$((rss / 1024))} ${browser_mb:--}")
    printf '  %-7s %d of %d site files in %.2f s: %.1f pages/s, exit %d\n' \
      "$mode" "$pages" "$site_files" "$wall" "$(rate)" "$status"
    print_requests "$name" | sed 's/^/  /'
    [ "$keep" -eq 1 ] || rm -rf "${part_dir:?}/$name"
  done
  part_dir=$top
  stop_nginx
  echo
  printf '  %-7s %4s %6s %8s %8s %8s %12s %12s\n' copy exit pages 'wall s' pages/s requests \
    'copier MB' 'browser MB'
  local row m st pg wl rt rq cm bm
  for row in "${table[@]}"; do
    read -r m st pg wl rt rq cm bm <<<"$row"
    printf '  %-7s %4d %6d %8.2f %8.1f %8d %12s %12s\n' "$m" "$st" "$pg" "$wl" "$rt" "$rq" "$cm" "$bm"
  done
  echo "  copier MB: the copier's own peak resident memory (its log's figure with"
  echo "  --render, as /usr/bin/time counts the browser's largest process in it);"
  echo "  browser MB: the peak proportional memory of its browser's processes"
  echo "  together, as the copier's log gives it (sampled as each tab is leased)."
}

h2load_options() {
  pg_options=()
  [ "$1" = window ] || pg_options=(--in-flight 5)
}

# median_of: the median of the numbers read, one a line (0 for none).
median_of() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2; else print 0 }'
}

# load_stats FILE: of the h2load server's log lines in FILE (one copy's
# requests), "REQUESTS BEST_MS MEDIAN_MS SETTLED_N SETTLED_MS": the shortest
# and the median answer time, and over the second half of the requests by
# arrival the median of the requests in progress and of the answer times.
# A stream the client reset counts as a request, not as an answer.
load_stats() {
  local f=$1 count best median
  count=$(wc -l <"$f")
  best=$(awk '$1 != "reset" { print $7 }' "$f" | sort -n | head -n 1)
  median=$(awk '$1 != "reset" { print $7 }' "$f" | median_of)
  sort -n -k4,4 "$f" | tail -n "$((count / 2))" >"$f.settled"
  echo "$count ${best:-0} $median $(awk '{ print $5 }' "$f.settled" | median_of)" \
       "$(awk '$1 != "reset" { print $7 }' "$f.settled" | median_of)"
}

# load_trace FILE: how the load moved over the copy, by tenth of the
# requests (by arrival): the median, the fewest and the most requests in
# progress at the server as one arrived, and the median answer time.
load_trace() {
  local f=$1 count k from to medians=() ranges=() times=() slice
  count=$(wc -l <"$f")
  [ "$count" -ge 10 ] || return 0
  sort -n -k4,4 "$f" >"$f.sorted"
  for k in $(seq 0 9); do
    from=$((count * k / 10 + 1))
    to=$((count * (k + 1) / 10))
    slice=$(sed -n "${from},${to}p" "$f.sorted")
    medians+=("$(awk '{ print $5 }' <<<"$slice" | median_of)")
    ranges+=("$(awk '{ print $5 }' <<<"$slice" | sort -n |
                awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%d-%d", lo, hi }')")
    times+=("$(awk '$1 != "reset" { print $7 }' <<<"$slice" | median_of)")
  done
  echo "  by tenth of the requests (by arrival):"
  printf '    %-26s' 'in progress, median'; printf ' %6s' "${medians[@]}"; echo
  printf '    %-26s' 'in progress, fewest-most'; printf ' %6s' "${ranges[@]}"; echo
  printf '    %-26s' 'answer ms, median'; printf ' %6s' "${times[@]}"; echo
}

# window_lines LOG: what pagegatherer's log says of its window: how often
# it narrowed and between which sizes, then its lines (the first 12), each
# with the number of the fetch begun last before it.
window_lines() {
  local f=$1
  awk '/^-+[0-9]+:/ { s = $0; sub(/^-+/, "", s); sub(/:.*/, "", s); if (s + 0 > fetch) fetch = s + 0 }
       /^Requests in flight [0-9]+ -> [0-9]+:/ {
         n++; from = $4 + 0; to = $6 + 0
         if (n == 1 || from > most) most = from
         if (n == 1 || to < fewest) fewest = to
         if (n > 1 && from > wide_after) wide_after = from
       }
       /answers over HTTP\/2|^Requests in flight [0-9]/ {
         if (++shown <= 12) lines[shown] = sprintf("    at fetch %d: %s", fetch, $0); else more++ }
       END {
         if (n == 0) print "  window: never narrowed"
         else printf "  window: narrowed %d times, from %d at most (%d after the first time) down to %d at least\n", n, most, wide_after, fewest
         for (i = 1; i <= shown && i <= 12; i++) print lines[i]
         if (more) printf "    ... and %d more\n", more }' "$f"
}

# The million part: pg_tree_server makes the pages; its progress lines give
# the time of every 10,000th request, a sampler the copier's CPU time and
# resident memory five times a second.
part_million() {
  local n=$million start
  echo "A site of $n pages of about 1 KB, made on the fly by pg_tree_server ..."
  "$tree_server" "$n" >"$part_dir/server.out" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$part_dir/server.out" ] && break; sleep 0.05; done
  origin=$(head -n 1 "$part_dir/server.out")
  case $origin in http://*) ;; *) echo "pg_tree_server did not start" >&2; exit 1 ;; esac
  copier_cmd pagegatherer "$origin"
  echo "  pagegatherer: ${cmd[*]}" | sed "s|$work|\$WORK|g"
  rm -rf "$work/config" "$work/data"
  mkdir -p "$part_dir/pagegatherer"
  sync
  start=$EPOCHREALTIME
  (cd "$part_dir/pagegatherer" && exec /usr/bin/time -f '%U %S %M' -o "$part_dir/pagegatherer.time" \
     "${cmd[@]}" >"$part_dir/pagegatherer.out" 2>"$part_dir/pagegatherer.err") &
  copier_pid=$!
  local child=
  for _ in $(seq 200); do
    child=$(pgrep -P "$copier_pid" | head -n 1 || true)
    [ -n "$child" ] && break
    sleep 0.01
  done
  if [ -n "$child" ]; then
    sample "$child" >"$part_dir/samples" &
    sampler_pid=$!
  fi
  status=0
  wait_copier || status=$?
  local end=$EPOCHREALTIME
  [ -z "$sampler_pid" ] || { wait "$sampler_pid" 2>/dev/null || true; }
  sampler_pid=
  # The server's own CPU time: a site made on the fly must cost it little
  # beside the copier.
  local server_stat server_fields
  read -r server_stat <"/proc/$server_pid/stat"
  read -r -a server_fields <<<"${server_stat##*) }"
  local server_cpu=$(((server_fields[11] + server_fields[12]) * 100 / clk_tck))
  kill "$server_pid"
  wait "$server_pid" || true
  server_pid=
  local summary
  summary=$(tail -n 1 "$part_dir/server.out")
  # "requests R pages P distinct D repeated X missing M last T": the site
  # pages copied are the distinct ones.
  read -r _ requests _ _ _ pages _ repeated _ missing _ last <<<"$summary"
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  read -r user sys rss < <(tail -n 1 "$part_dir/pagegatherer.time")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  site_files=$n
  calls='' spages=''
  add_row pagegatherer -
  printf '  pagegatherer  %d of %d pages in %.1f s: %.1f pages/s, %d requests (%d asked again, %d x 404), exit %d, peak %.1f MB\n' \
    "$pages" "$n" "$wall" "$(rate)" "$requests" "$repeated" "$missing" "$status" \
    "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')"
  echo "  $(tail -n 1 "$part_dir/pagegatherer.out")"
  awk -v c="$server_cpu" -v r="$requests" -v p="$cpu" -v n="$pages" 'BEGIN {
    if (r > 0 && n > 0) printf "  CPU per page: pagegatherer %.1f us, pg_tree_server %.1f us\n", p / n * 1e6, c / 100 / r * 1e6 }'
  # Cost per page of the first 100,000 requests and of the last 100,000.
  awk -v t0="$start" -v t1="$last" -v r="$requests" -v tck="$clk_tck" -v pg="$page_bytes" '
    FNR == 1 { file++ }
    file == 1 && $1 == "progress" { np++; at[np] = $2; when[np] = $3 }
    file == 2 { ns++; st[ns] = $1; ticks[ns] = $2; res[ns] = $3; ut[ns] = $4; kt[ns] = $5 }
    # The time of request number k, between the progress lines around it.
    function time_of(k,   i) {
      if (k <= 0) return t0
      if (k >= r) return t1
      prev_at = 0; prev_t = t0
      for (i = 1; i <= np; i++) {
        if (at[i] >= k) return prev_t + (when[i] - prev_t) * (k - prev_at) / (at[i] - prev_at)
        prev_at = at[i]; prev_t = when[i]
      }
      return prev_t + (t1 - prev_t) * (k - prev_at) / (r - prev_at)
    }
    # The copier s CPU seconds (c = 1; its user part c = 3, system c = 4)
    # or resident bytes (c = 2) at time t.
    function value(i, c) {
      return c == 1 ? ticks[i] / tck : c == 2 ? res[i] * pg : c == 3 ? ut[i] / tck : kt[i] / tck
    }
    function sample_at(t, c,   i, a, b) {
      if (ns == 0) return 0
      for (i = 1; i <= ns; i++) if (st[i] >= t) break
      if (i > ns) i = ns
      if (i == 1) return value(1, c)
      a = value(i - 1, c)
      b = value(i, c)
      return a + (b - a) * (t - st[i - 1]) / (st[i] - st[i - 1])
    }
    function window(name, k0, k1,   ta, tb) {
      ta = time_of(k0); tb = time_of(k1)
      cpu_per_page = (sample_at(tb, 1) - sample_at(ta, 1)) / (k1 - k0)
      user_per_page = (sample_at(tb, 3) - sample_at(ta, 3)) / (k1 - k0)
      sys_per_page = (sample_at(tb, 4) - sample_at(ta, 4)) / (k1 - k0)
      printf "  %-22s %8.1f us wall/page %8.1f us CPU/page (user %.1f, system %.1f)   resident %6.1f -> %6.1f MB (%+.0f bytes/page)\n",
             name, (tb - ta) / (k1 - k0) * 1e6, cpu_per_page * 1e6, user_per_page * 1e6, sys_per_page * 1e6,
             sample_at(ta, 2) / 1048576, sample_at(tb, 2) / 1048576,
             (sample_at(tb, 2) - sample_at(ta, 2)) / (k1 - k0)
      return (tb - ta) / (k1 - k0)
    }
    END {
      if (r < 200000) { print "  fewer than 200,000 requests: no cost per page"; exit }
      a = window("first 100,000 requests:", 0, 100000); ca = cpu_per_page; ua = user_per_page; ka = sys_per_page
      b = window("last 100,000 requests:", r - 100000, r); cb = cpu_per_page; ub = user_per_page; kb = sys_per_page
      printf "  cost per page, last / first: wall %.2f, CPU %.2f (user %.2f, system %.2f; 1.00 is flat)\n",
             b / a, (ca > 0 ? cb / ca : 0), (ua > 0 ? ub / ua : 0), (ka > 0 ? kb / ka : 0)
    }' "$part_dir/server.out" "$part_dir/samples"
  awk -v r="$rss" -v n="$n" 'BEGIN {
    printf "  peak memory per page of the site: %.0f bytes\n", r * 1024 / n }'
  [ "$keep" -eq 1 ] || rm -rf "${part_dir:?}/pagegatherer"
}

# sample PID: "EPOCH_SECONDS CPU_TICKS RESIDENT_PAGES" five times a second
# while PID runs, with shell builtins only.
sample() {
  local pid=$1 stat fields statm
  while [ -r "/proc/$pid/stat" ]; do
    { read -r stat <"/proc/$pid/stat" && read -r statm <"/proc/$pid/statm"; } 2>/dev/null || break
    # The fields after "(name) ": utime and stime are the 12th and 13th.
    read -r -a fields <<<"${stat##*) }"
    read -r -a statm <<<"$statm"
    echo "$EPOCHREALTIME $((fields[11] + fields[12])) ${statm[1]} ${fields[11]} ${fields[12]}"
    sleep 0.2
  done
}

echo "Parts: ${parts[*]}; programs in $build"
started=$EPOCHSECONDS
for part in "${parts[@]}"; do
  part_dir=$work/$part
  mkdir -p "$part_dir"
  part_start=$EPOCHSECONDS
  echo
  echo "== $part"
  case $part in
    10k) part_generated 10000 ;;
    100k) part_generated 100000 ;;
    docs) part_docs ;;
    latency) part_latency ;;
    h2latency) part_h2latency ;;
    h2load) part_h2load ;;
    render) part_render ;;
    million) part_million ;;
  esac
  echo "  ($((EPOCHSECONDS - part_start)) s)"
  [ "$keep" -eq 1 ] || rm -rf "$part_dir"
done

# --- the table -------------------------------------------------------------------
echo
echo "Summary ($((EPOCHSECONDS - started)) s in all)"
printf '%-8s %-13s %4s %8s %8s %8s %8s %8s %9s %7s %9s %8s %8s %7s\n' \
  site copier exit files pages requests req/page 'wall s' 'pages/s' 'CPU ms' 'sysc/page' 'peak MB' 'x wget2' 'ceil %'
declare -A pg_rate_of
for r in "${rows[@]}"; do
  read -r s name st sf pg rq wl cp sc rs ce <<<"$r"
  rate_here=$(awk -v p="$pg" -v w="$wl" 'BEGIN { printf "%.4f", (w > 0 ? p / w : 0) }')
  [ "$name" = pagegatherer ] && pg_rate_of[$s]=$rate_here
  [ "$name" = wget2 ] && pg_rate_of[$s-wget2]=$rate_here
done
for r in "${rows[@]}"; do
  read -r s name st sf pg rq wl cp sc rs ce <<<"$r"
  vs=-
  if [ "$name" = pagegatherer ] && [ -n "${pg_rate_of[$s-wget2]:-}" ]; then
    vs=$(awk -v a="${pg_rate_of[$s]}" -v b="${pg_rate_of[$s-wget2]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }')
  fi
  awk -v s="$s" -v n="$name" -v st="$st" -v sf="$sf" -v pg="$pg" -v rq="$rq" -v wl="$wl" -v cp="$cp" \
      -v sc="$sc" -v rs="$rs" -v vs="$vs" -v ce="$ce" '
    function div(a, b) { return b > 0 ? a / b : 0 }
    BEGIN { printf "%-8s %-13s %4d %8d %8d %8d %8.3f %8.2f %9.1f %7.3f %9s %8.1f %8s %7s\n",
                   s, n, st, sf, pg, rq, div(rq, pg), wl, div(pg, wl), div(cp * 1000, pg), sc, rs / 1024, vs, ce }'
done
cat <<'EXPLAIN'
  files: files of the site; pages: of them, those found in the copy (by path);
  req/page: the server's requests / pages; pages/s: pages / wall time;
  CPU ms: user + system CPU per page; sysc/page: system calls per page
  (strace -c -f, a separate run); x wget2: pagegatherer's pages/s / wget2's;
  ceil %: pages/s as a percentage of what nginx serves to wrk (latency: of
  the 5-connection limit, 5 / the time of a median page).
EXPLAIN
