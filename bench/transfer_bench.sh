#!/usr/bin/env bash
# Upload benchmark: brevantis against lftp ("mirror -R") to local servers.
#
#   bench/transfer_bench.sh [BUILD_DIR]      (default: build-bench, Release)
#
# Starts vsftpd (explicit TLS, certificate from a throw-away CA) and sshd
# (SFTP) on loopback with a throw-away user, makes two data sets (2,000 files
# of 100 KB; 5 files of 200 MB) and uploads each with both tools, one after
# the other, over FTPS and SFTP. Prints wall time, the ratio brevantis/lftp
# and brevantis' peak memory (max RSS), best of two runs each. Needs root
# (user, PAM logins). Timings on a loaded machine vary a lot: the load
# average is printed before and after.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
if [ ! -x "$build/app/brevantis" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_TESTS=OFF >/dev/null
  cmake --build "$build" --target brevantis
fi
exe="$build/app/brevantis"
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 1; }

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
wait_port() { for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.05; done; return 1; }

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
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > cert.ext
openssl x509 -req -in cert.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile cert.ext -out cert.pem 2>/dev/null

ftp_port=$(free_port)
mkdir -p /var/run/vsftpd/empty /run/sshd
cat > vsftpd.conf <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
pasv_enable=YES
pasv_min_port=41000
pasv_max_port=41999
pasv_address=127.0.0.1
seccomp_sandbox=NO
secure_chroot_dir=/var/run/vsftpd/empty
pam_service_name=vsftpd
ssl_enable=YES
allow_anon_ssl=NO
force_local_data_ssl=YES
force_local_logins_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$work/cert.pem
rsa_private_key_file=$work/key.pem
CONF
setsid /usr/sbin/vsftpd "$work/vsftpd.conf" <>"$work/vsftpd.out" >&0 2>&0 &
pids+=($!)
wait_port "$ftp_port"

ssh_port=$(free_port)
ssh-keygen -q -t ed25519 -N '' -f "$work/hostkey"
cat > sshd_config <<CONF
Port $ssh_port
ListenAddress 127.0.0.1
HostKey $work/hostkey
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
UsePAM yes
PidFile $work/sshd.pid
Subsystem sftp internal-sftp
StrictModes no
CONF
setsid /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
pids+=($!)
wait_port "$ssh_port"

export XDG_CONFIG_HOME="$work/config" HOME="$work/userhome" BREVANTIS_EXTRA_CA_FILE="$work/ca.pem"
fp=$("$exe" --home "$work/apphome" hostkey show "127.0.0.1:$ssh_port" | head -1 | cut -d' ' -f2)
"$exe" --home "$work/apphome" hostkey trust "127.0.0.1:$ssh_port" "$fp" >/dev/null

# Data sets.
mkdir -p "$work/data/small" "$work/data/large"
head -c 102400 /dev/urandom > "$work/one"
for i in $(seq -w 1 2000); do cp "$work/one" "$work/data/small/f$i.tif"; done
for i in 1 2 3 4 5; do head -c 209715200 /dev/urandom > "$work/data/large/big$i.tif"; done
sync

store_config() {  # name sftp port
  local settings
  settings=$(printf '{"batch":true,"ead":"<ead/>","internetdir":"x","imagefolder":"%s","FTPConn":{"ftphost":"127.0.0.1","ftpport":"%s","ftpuser":"%s","ftppass":"%s","ftppath":"up","ftpsshenable":%s,"ftpenable":true}}' \
    "$work/data/$4" "$3" "$user" "$pass" "$2")
  "$exe" --home "$work/apphome" call NewConfig "{\"config\":$settings,\"name\":\"$1\",\"id\":\"$(cat /proc/sys/kernel/random/uuid)\"}" >/dev/null 2>&1
}

fresh_remote() { rm -rf "$work/home/up"; mkdir "$work/home/up"; chown "$user" "$work/home/up"; sync; }

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

run_ours() {  # config -> "seconds maxrss_kb"
  fresh_remote
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$exe" --home "$work/apphome" upload --config "$1" >/dev/null
  end=$(date +%s.%N)
  echo "$(seconds "$start" "$end") $(cat "$work/rss")"
}

run_lftp() {  # url data
  fresh_remote
  local start end
  start=$(date +%s.%N)
  lftp -c "set ssl:ca-file $work/ca.pem; set ftp:ssl-force true; set ftp:ssl-protect-data true; \
    set ftp:passive-mode true; set ftp:prefer-epsv false; \
    set sftp:connect-program 'ssh -a -x -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null'; \
    open -u '$user,$pass' $1; mirror -R --no-perms $work/data/$2 up" >/dev/null
  end=$(date +%s.%N)
  seconds "$start" "$end"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-22s %10s %10s %7s %12s\n' proto "data set" "brevantis" "lftp" ratio "peak RSS"
for proto in ftps sftp; do
  for set in small large; do
    if [ "$proto" = ftps ]; then port=$ftp_port; sftp=false; url="ftp://127.0.0.1:$ftp_port"; else port=$ssh_port; sftp=true; url="sftp://127.0.0.1:$ssh_port"; fi
    store_config "$proto-$set" "$sftp" "$port" "$set"
    # Best of two runs each, alternating, so that both meet the same load.
    ours=""; theirs=""; rss=0
    for _ in 1 2; do
      read -r t r < <(run_ours "$proto-$set")
      l=$(run_lftp "$url" "$set")
      ours=$(awk -v a="$ours" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
      theirs=$(awk -v a="$theirs" -v b="$l" 'BEGIN { print (a == "" || b < a) ? b : a }')
      [ "$r" -gt "$rss" ] && rss=$r
    done
    label=$([ "$set" = small ] && echo "2000 x 100 KB" || echo "5 x 200 MB")
    printf '%-6s %-22s %9ss %9ss %7s %9s MB\n' "$proto" "$label" "$ours" "$theirs" \
      "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')" "$((rss / 1024))"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
