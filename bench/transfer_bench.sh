#!/usr/bin/env bash
# Upload benchmark: brevantis against lftp and rclone, on loopback and over a
# link with 20 ms round-trip time.
#
#   bench/transfer_bench.sh [BUILD_DIR]      (default: build-bench, Release)
#
# Starts vsftpd (explicit TLS with vsftpd's own cipher list, certificate from
# a throw-away CA) and sshd (SFTP) on 127.0.0.2 with a throw-away user. The
# slow link is bench/delay_relay on 127.0.0.1, which holds every byte back
# 10 ms in each direction; it relays vsftpd's control port, its passive
# ports (pasv_address 127.0.0.1) and sshd. A second vsftpd, whose passive
# address is 127.0.0.2, serves the loopback runs.
#
# Per link, protocol and data set (SMALL files of 100 KB, LARGE files of
# 200 MB) it runs, in ROUNDS rounds: lftp "mirror -R", lftp "mirror -R
# --parallel=4", rclone copy (its default of 4 transfers; FTP with explicit
# TLS, SFTP) and brevantis upload (default 4 connections). The order of the
# four is reversed every other round, so that a change in the machine's load
# does not always fall on the same tool. It prints the median wall time of
# each, the ratios, and whether the targets hold; then brevantis' peak memory
# (max RSS) at 16 connections. Every tool checks the server: the certificate
# against the throw-away CA, the SSH host key against a known_hosts file.
# Needs root (user, PAM logins); installs lftp and rclone from Debian when
# missing. TABLE=FILE also writes the table there.
#
#   SMALL=2000 LARGE=5 LARGE_MB=200 ROUNDS=3 LINKS="loopback rtt20" SETS="small large" \
#     PROTOS="ftps sftp" RUN_LIMIT=600 bench/transfer_bench.sh
#   ONLY=resume LINKS=rtt20 PROTOS=sftp bench/transfer_bench.sh   (the second-upload figure alone)
#
# Targets: over 20 ms, small files, at most 0.5 of lftp's serial mirror and at
# most 1.0 of the better of rclone and lftp --parallel=4; on loopback at most
# 1.0 of lftp's mirror; at 16 connections at most 64 MB peak RSS.
#
# Measured 2026-12-16 on the shared 2-core build machine (load average 7-10
# from other jobs throughout, so single figures vary by +-30 %), Release
# build, with
#   LINKS=loopback ROUNDS=3 SMALL=2000 LARGE=5 LARGE_MB=200 RUN_LIMIT=300 bench/transfer_bench.sh
# (median of 3 alternating rounds, seconds; /best = against the better of
# lftp --parallel=4 and rclone):
#
#   link     proto data set        brevantis   lftp  lftp-p4  rclone   /lftp /lftp4  /rcl  /best
#   loopback ftps  2000 x 100 KB        6.77  12.64     9.78  failed    0.54   0.69     -   0.69
#   loopback ftps  5 x 200 MB           3.78   5.80     5.03  failed    0.65   0.75     -   0.75
#   loopback sftp  2000 x 100 KB        2.81   2.80     2.23    9.87    1.00   1.26  0.28   1.26
#   loopback sftp  5 x 200 MB           5.57   6.88     5.55    7.29    0.81   1.00  0.76   1.00
#   peak RSS at 16 connections: ftps small 64 MB, ftps large 66 MB, sftp small 59 MB, sftp large 72 MB
#   (at 4 connections: 73 MB; `brevantis --version` alone: 58 MB, 46 MB of it
#   pages of the shared libraries, GTK and WebKitGTK above all)
#
# rclone (1.60) fails every FTPS run against this vsftpd ("remote error: tls:
# illegal parameter"); its FTPS column is empty.
#
# Over 20 ms (one round only, RUN_LIMIT=240, FTPS with small files):
#   rtt20    ftps  2000 x 100 KB       47.16   failed   failed  failed
# lftp uploads the first file and then waits and reconnects for minutes on
# every FTPS run through the relay (cut at RUN_LIMIT); rclone's FTPS fails as
# on loopback. So no FTPS ratio over 20 ms could be taken. (That run also
# showed that a client ended by the time limit made the relay die of SIGPIPE,
# which ended the SFTP runs after it; fixed since.)
# SFTP over 20 ms, one round, after that fix:
#   LINKS=rtt20 PROTOS=sftp SETS=small ROUNDS=1 SMALL=2000 RUN_LIMIT=150 bench/transfer_bench.sh
#   rtt20    sftp  2000 x 100 KB      122.05    88.04    23.04   94.41    1.39   5.30  1.29   5.30
# Both targets missed. sftp-server's own log (-l DEBUG3, time-stamped) showed
# why: libcurl sent per file open, writes, close, each only after the answer
# to the one before (three round trips at least), and the steps took 35-45 ms
# on average with stalls up to half a second.
#
# Since SFTP runs on libssh2 directly (transfer/sftp_session.cpp: writes and
# close of a file go out together, the next file is opened meanwhile), a
# file costs one round trip. Measured 2026-12-16, Release build, load 5-7:
#   LINKS=rtt20 PROTOS=sftp SETS=small ROUNDS=3 RUN_LIMIT=200 bench/transfer_bench.sh
#   rtt20    sftp  2000 x 100 KB       12.05    88.56    22.55   93.99    0.14   0.53  0.13   0.53
#   LINKS=loopback PROTOS=sftp SETS="small large" ROUNDS=3 RUN_LIMIT=300 bench/transfer_bench.sh
#   loopback sftp  2000 x 100 KB        1.55     3.26     2.83   10.87    0.48   0.55  0.14   0.55
#   loopback sftp  5 x 200 MB           7.00     8.88     6.82   10.81    0.79   1.03  0.65   1.03
#   LINKS=rtt20 PROTOS=sftp SETS=large ROUNDS=1 RUN_LIMIT=240 bench/transfer_bench.sh
#   rtt20    sftp  5 x 200 MB           7.75    40.98    17.50   10.22    0.19   0.44  0.76   0.76
#   peak RSS at 16 connections: sftp small 58 MB, sftp large 56 MB; at 4: 57 MB
#
# With the window's libraries loaded only for a window (`brevantis --version`
# 15 MB instead of 58 MB), one round on loopback, load 0.7-3.8:
#   LINKS=loopback PROTOS="ftps sftp" SETS="small large" ROUNDS=1 bench/transfer_bench.sh build-release
#   loopback ftps  2000 x 100 KB        2.87      7.17      4.49    failed    0.40   0.64      -   0.64
#   loopback ftps  5 x 200 MB           3.93      5.66      3.48    failed    0.69   1.13      -   1.13
#   loopback sftp  2000 x 100 KB        1.44      2.50      1.85      7.38    0.58   0.78   0.20   0.78
#   loopback sftp  5 x 200 MB           4.05      4.42      5.26      4.95    0.92   0.77   0.82   0.82
#   peak RSS at 16 connections: ftps small 24 MB, ftps large 27 MB, sftp small 23 MB,
#   sftp large 33 MB; at 4 connections 33 MB
#
# The second upload of the unchanged small set (resume: files on the server
# with the same size and a time not older are not sent), Release build,
# 2026-12-18, load 4.8 at the start and 8.8 at the end (other builds):
#   ONLY=resume LINKS=rtt20 PROTOS="sftp ftps" RUN_LIMIT=300 bench/transfer_bench.sh build-rel
#   resume rtt20 sftp 2000 x 100 KB: first 15.71s, second 0.84s, ratio 0.05 (<=0.1: yes)
#   resume rtt20 ftps 2000 x 100 KB: first 76.87s, second 1.68s, ratio 0.02 (<=0.1: yes)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
if [ ! -x "$build/app/brevantis" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_TESTS=OFF >/dev/null
  cmake --build "$build" --target brevantis
fi
# The runs change folders: a relative build folder is made absolute here.
build="$(cd "$build" && pwd)"
exe="$build/app/brevantis"
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 1; }
small_count=${SMALL:-2000}
large_count=${LARGE:-5}
large_mb=${LARGE_MB:-200}
rounds=${ROUNDS:-3}
links=${LINKS:-"loopback rtt20"}
sets=${SETS:-"small large"}
protos=${PROTOS:-"ftps sftp"}
table=${TABLE:-/dev/null}
for tool in lftp rclone; do
  command -v "$tool" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y "$tool" >/dev/null
done

work="$(mktemp -d /tmp/brevantis-transfer-bench-XXXXXX)"
chmod 755 "$work"
user="brvbench$$"
pass="Pw-$(head -c 12 /dev/urandom | base64 | tr -dc 'a-zA-Z0-9')"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do (exec 3<>/dev/tcp/"$1"/"$2") 2>/dev/null && return 0; sleep 0.05; done; return 1; }

g++ -O2 -std=c++20 -pthread -o "$work/delay_relay" "$root/bench/delay_relay.cpp"

# User and servers.
mkdir -p "$work/home" "$work/config" "$work/userhome" "$work/apphome"
useradd -M -N -g nogroup -d "$work/home" -s /bin/sh "$user"
echo "$user:$pass" | chpasswd
chown "$user" "$work/home"

cd "$work"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=bench CA' \
  -keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout key.pem \
  -out cert.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,IP:127.0.0.2\nextendedKeyUsage=serverAuth\n' > cert.ext
openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile cert.ext -out cert.pem 2>/dev/null

mkdir -p /var/run/vsftpd/empty /run/sshd
start_vsftpd() {  # name port pasv_address pasv_min
  cat > "$work/$1.conf" <<CONF
listen=YES
listen_address=127.0.0.2
listen_port=$2
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
pasv_enable=YES
pasv_min_port=$4
pasv_max_port=$(($4 + 49))
pasv_address=$3
seccomp_sandbox=NO
secure_chroot_dir=/var/run/vsftpd/empty
pam_service_name=vsftpd
ssl_enable=YES
allow_anon_ssl=NO
force_local_data_ssl=YES
force_local_logins_ssl=YES
require_ssl_reuse=YES
rsa_cert_file=$work/cert.pem
rsa_private_key_file=$work/key.pem
CONF
  setsid /usr/sbin/vsftpd "$work/$1.conf" <>"$work/$1.out" >&0 2>&0 &
  pids+=($!)
  wait_port 127.0.0.2 "$2"
}
pasv_base=$((42000 + RANDOM % 200 * 50))
ftp_port=$(free_port)      # loopback, passive ports on 127.0.0.2
slow_ftp_port=$(free_port) # through the relay, passive ports announced on 127.0.0.1
start_vsftpd ftp-loopback "$ftp_port" 127.0.0.2 "$pasv_base"
start_vsftpd ftp-slow "$slow_ftp_port" 127.0.0.1 $((pasv_base + 50))

ssh_port=$(free_port)
ssh-keygen -q -t ed25519 -N '' -f "$work/hostkey"
cat > sshd_config <<CONF
Port $ssh_port
ListenAddress 127.0.0.2
HostKey $work/hostkey
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
UsePAM yes
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
StrictModes no
MaxStartups 100
MaxSessions 100
CONF
setsid /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
pids+=($!)
wait_port 127.0.0.2 "$ssh_port"

setsid "$work/delay_relay" 10 127.0.0.1 127.0.0.2 "$slow_ftp_port" "$((pasv_base + 50))-$((pasv_base + 99))" "$ssh_port" \
  2>"$work/relay.log" &
pids+=($!)
wait_port 127.0.0.1 "$slow_ftp_port"

export XDG_CONFIG_HOME="$work/config" HOME="$work/userhome" BREVANTIS_EXTRA_CA_FILE="$work/ca.pem"
for address in "127.0.0.2:$ssh_port" "127.0.0.1:$ssh_port"; do
  fp=$("$exe" --home "$work/apphome" hostkey show "$address" | head -1 | cut -d' ' -f2)
  "$exe" --home "$work/apphome" hostkey trust "$address" "$fp" >/dev/null
done
obscured=$(rclone obscure "$pass")
# The other tools check the host key too, against the same key.
for address in 127.0.0.1 127.0.0.2; do echo "[$address]:$ssh_port $(cut -d' ' -f1-2 "$work/hostkey.pub")"; done \
  > "$work/known_hosts"

# Data sets: TIFF images (they start as TIFF files do) in one unit's folder,
# which is what an upload publishes.
mkdir -p "$work/data/small/u1" "$work/data/large/u1"
{ printf 'II*\0'; head -c 102396 /dev/urandom; } > "$work/one"
for i in $(seq -w 1 "$small_count"); do cp "$work/one" "$work/data/small/u1/f$i.tiff"; done
for i in $(seq 1 "$large_count"); do
  { printf 'II*\0'; head -c $((large_mb * 1048576 - 4)) /dev/urandom; } > "$work/data/large/u1/big$i.tiff"
done
sync

store_config() {  # name sftp host port set
  local settings
  settings=$(printf '{"batch":true,"ead":"<ead/>","internetdir":"x","imagefolder":"%s","FTPConn":{"ftphost":"%s","ftpport":"%s","ftpuser":"%s","ftppass":"%s","ftppath":"up","ftpsshenable":%s,"ftpenable":true}}' \
    "$work/data/$5" "$3" "$4" "$user" "$pass" "$2")
  "$exe" --home "$work/apphome" call NewConfig "{\"config\":$settings,\"name\":\"$1\",\"id\":\"$(cat /proc/sys/kernel/random/uuid)\"}" >/dev/null 2>&1
}

fresh_remote() { rm -rf "$work/home/up"; mkdir "$work/home/up"; chown "$user" "$work/home/up"; sync; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
timed() {  # command... -> seconds, or "failed" (a run that hangs is ended after RUN_LIMIT seconds)
  fresh_remote
  local start end
  start=$(date +%s.%N)
  if ! timeout "${RUN_LIMIT:-600}" "$@" >/dev/null 2>"$work/last.err"; then
    echo "failed: ${1##*/}" >&2; tail -3 "$work/last.err" >&2  # the name only: lftp's script holds the password
    echo failed
    return
  fi
  end=$(date +%s.%N)
  seconds "$start" "$end"
}
check_tree() {  # set: the remote tree must equal the local one
  diff -r "$work/data/$1" "$work/home/up/$1" >/dev/null 2>&1 || diff -r "$work/data/$1" "$work/home/up" >/dev/null 2>&1 ||
    echo "  !! remote tree differs after the last run" >&2
}

run_ours() { timed /usr/bin/time -f '%M' -o "$work/rss" "$exe" --home "$work/apphome" upload --config "$1" "${@:2}"; }
run_lftp() {  # url set [parallel]
  timed lftp -c "set ssl:ca-file $work/ca.pem; set ftp:ssl-force true; set ftp:ssl-protect-data true; \
    set ftp:passive-mode true; set ftp:prefer-epsv false; \
    set sftp:connect-program 'ssh -a -x -o StrictHostKeyChecking=yes -o UserKnownHostsFile=$work/known_hosts'; \
    open -u '$user,$pass' $1; mirror -R --no-perms ${3:+--parallel=$3} $work/data/$2 up"
}
run_rclone() {  # proto host port set
  local remote
  if [ "$1" = ftps ]; then
    remote=":ftp,host=$2,port=$3,user=$user,pass=$obscured,explicit_tls=true:up"
  else
    remote=":sftp,host=$2,port=$3,user=$user,pass=$obscured,known_hosts_file=$work/known_hosts:up"
  fi
  # Go takes its trusted roots from SSL_CERT_FILE: the certificate is checked.
  SSL_CERT_FILE="$work/ca.pem" timed rclone copy --config /dev/null "$work/data/$4" "$remote"
}
# A tool that failed in any round has no time: its figures read "failed".
median() {
  case " $* " in *" failed "*) echo failed; return ;; esac
  printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
ratio() { [ "$1" = failed ] || [ "$2" = failed ] && { echo -; return; }; awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
smaller() {
  [ "$1" = failed ] && { echo "$2"; return; }; [ "$2" = failed ] && { echo "$1"; return; }
  awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'
}
holds() { [ "$1" = - ] && { echo "n/a"; return; }; awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "yes" : "NO") }'; }
say() { echo "$@" | tee -a "$table"; }

say "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# ONLY=resume measures the second upload alone (the tools' table and the
# memory runs take most of the time and say nothing about it).
if [ "${ONLY:-}" != resume ]; then
say "rounds: $rounds (order reversed every other round), median wall time in seconds; small: $small_count x 100 KB; large: $large_count x $large_mb MB"
say "$(printf '%-8s %-5s %-15s %9s %9s %9s %9s  %6s %6s %6s %6s  %s' link proto "data set" brevantis lftp lftp-p4 rclone \
  "/lftp" "/lftp4" "/rcl" "/best" "target")"
peak=0
for link in $links; do
  for proto in $protos; do
    if [ "$link" = loopback ]; then host=127.0.0.2; else host=127.0.0.1; fi
    if [ "$proto" = ftps ]; then
      port=$([ "$link" = loopback ] && echo "$ftp_port" || echo "$slow_ftp_port"); sftp=false; url="ftp://$host:$port"
    else
      port=$ssh_port; sftp=true; url="sftp://$host:$port"
    fi
    for set in $sets; do
      store_config "$link-$proto-$set" "$sftp" "$host" "$port" "$set"
      o=(); l=(); p=(); r=()
      for round in $(seq "$rounds"); do
        order="ours lftp lftp4 rclone"
        [ $((round % 2)) -eq 0 ] && order="rclone lftp4 lftp ours"
        for tool in $order; do
          case $tool in
            ours)
              o+=("$(run_ours "$link-$proto-$set")"); check_tree "$set"
              rss=$(tail -1 "$work/rss"); [ "$rss" -gt "$peak" ] && peak=$rss ;;
            lftp) l+=("$(run_lftp "$url" "$set")") ;;
            lftp4) p+=("$(run_lftp "$url" "$set" 4)") ;;
            rclone) r+=("$(run_rclone "$proto" "$host" "$port" "$set")") ;;
          esac
        done
        echo "  round $round $link $proto $set: brevantis ${o[-1]} lftp ${l[-1]} lftp-p4 ${p[-1]} rclone ${r[-1]}" >&2
      done
      mo=$(median "${o[@]}"); ml=$(median "${l[@]}"); mp=$(median "${p[@]}"); mr=$(median "${r[@]}")
      best=$(smaller "$mp" "$mr")
      label=$([ "$set" = small ] && echo "$small_count x 100 KB" || echo "$large_count x $large_mb MB")
      if [ "$link" = loopback ]; then
        target="<=1.0 lftp: $(holds "$(ratio "$mo" "$ml")" 1.0)"
      elif [ "$set" = small ]; then
        target="<=0.5 lftp: $(holds "$(ratio "$mo" "$ml")" 0.5), <=1.0 best: $(holds "$(ratio "$mo" "$best")" 1.0)"
      else
        target="-"
      fi
      say "$(printf '%-8s %-5s %-15s %9s %9s %9s %9s  %6s %6s %6s %6s  %s' "$link" "$proto" "$label" "$mo" "$ml" "$mp" "$mr" \
        "$(ratio "$mo" "$ml")" "$(ratio "$mo" "$mp")" "$(ratio "$mo" "$mr")" "$(ratio "$mo" "$best")" "$target")"
    done
  done
done
say "peak RSS of brevantis at 4 connections: $((peak / 1024)) MB"

# Memory at the most connections allowed: flat means the same for small and
# large files, whatever their total.
for proto in $protos; do
  if [ "$proto" = ftps ]; then port=$ftp_port; sftp=false; else port=$ssh_port; sftp=true; fi
  for set in $sets; do
    store_config "mem-$proto-$set" "$sftp" 127.0.0.2 "$port" "$set"
    t=$(run_ours "mem-$proto-$set" --parallel 16); check_tree "$set"
    mb=$(( $(tail -1 "$work/rss") / 1024 ))
    say "16 connections, loopback, $proto, $set: ${t}s, peak RSS $mb MB (<=64 MB: $(holds "$mb" 64))"
  done
done
fi
# Resume: a second upload of the unchanged small set over each link sends no
# file data; it must take at most 0.1 of the first.
for link in $links; do
  for proto in $protos; do
    if [ "$link" = loopback ]; then host=127.0.0.2; else host=127.0.0.1; fi
    if [ "$proto" = ftps ]; then
      port=$([ "$link" = loopback ] && echo "$ftp_port" || echo "$slow_ftp_port"); sftp=false
    else
      port=$ssh_port; sftp=true
    fi
    store_config "resume-$link-$proto" "$sftp" "$host" "$port" small
    first=$(run_ours "resume-$link-$proto"); check_tree small
    # timed() starts from an empty remote folder: the second run keeps it.
    start=$(date +%s.%N)
    if timeout "${RUN_LIMIT:-600}" "$exe" --home "$work/apphome" upload --config "resume-$link-$proto" >/dev/null 2>"$work/last.err"; then
      second=$(seconds "$start" "$(date +%s.%N)")
    else
      second=failed; tail -3 "$work/last.err" >&2
    fi
    say "resume $link $proto $small_count x 100 KB: first ${first}s, second ${second}s, ratio $(ratio "$second" "$first") (<=0.1: $(holds "$(ratio "$second" "$first")" 0.1))"
  done
done
say "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
