#!/usr/bin/env bash
# Installs the packages that scripts/build-packages.sh made on this machine with apt-get,
# checks what an administrator relies on, then purges both and checks that nothing is left.
# It changes this machine's package set for its duration (as root, or through sudo): run
# it on a build or test machine, not on a server in use. An installed korvanel-server or
# korvanel-agent is purged first.
# Usage: package-test.sh PACKAGE_DIR
set -uo pipefail
out=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project([^)]* VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
server_deb="$out/korvanel-server_${version}_$arch.deb"
agent_deb="$out/korvanel-agent_${version}_$arch.deb"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
apt_get() { $SUDO apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@" >"$out/apt.log" 2>&1 || { cat "$out/apt.log"; return 1; }; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then ok "$what"; else fail "$what"; fi
}
agent_pid=""
work=$(mktemp -d)
cleanup() {
  [ -n "$agent_pid" ] && $SUDO kill "$agent_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for package in korvanel-server korvanel-agent; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    echo "Purging the $package installed before ..."
    apt_get purge "$package" || exit 1
  fi
done

echo "Installing $server_deb and $agent_deb ..."
apt_get install "$server_deb" "$agent_deb" || exit 1

# The programs and their files.
check "korvanel-server --version says $version" sh -c "korvanel-server --version | grep -qF '$version'"
check "korvanel-agent --version says $version" sh -c "korvanel-agent --version | grep -qF '$version'"
check "korvanel-agent --check-config reads the installed configuration" korvanel-agent --check-config
# Every key of the conffile is commented out at its default: uncommented, the
# configuration is the same as without a file.
sed -E 's/^;([A-Za-z]+=.+)$/\1/' /etc/korvanel-agent.conf >"$work/uncommented.conf"
check "the conffile's keys, uncommented, are the defaults" \
  cmp <(korvanel-agent --check-config --config "$work/uncommented.conf" 2>/dev/null) \
      <(korvanel-agent --check-config --config /dev/null 2>/dev/null)
check "/etc/korvanel-agent.conf is a conffile" sh -c "dpkg-query -W -f='\${Conffiles}' korvanel-agent | grep -q ' /etc/korvanel-agent.conf '"
check "the agent's program has no debug symbols" sh -c "! readelf -S /usr/sbin/korvanel-agent | grep -q debug_info"
check "the server's program has no debug symbols" sh -c "! readelf -S /usr/bin/korvanel-server | grep -q debug_info"
for file in /usr/sbin/korvanel-agent /usr/bin/korvanel-server /usr/share/korvanel-server/en.html \
            /usr/share/man/man8/korvanel-agent.8.gz /usr/share/man/man1/korvanel-server.1.gz \
            /usr/share/applications/korvanel-server.desktop /usr/share/icons/hicolor/scalable/apps/korvanel-server.svg \
            /lib/systemd/system/korvanel-agent.service /lib/systemd/system/korvanel-server.service; do
  check "$file is installed" test -s "$file"
done
check "the agent needs no library of the server's (no Qt GUI, no libcurl)" \
  sh -c "! ldd /usr/sbin/korvanel-agent | grep -E 'libQt6(Gui|Widgets|Network)|libcurl|libldap'"
check "the agent's package depends on smartmontools (>= 7.0)" \
  sh -c "dpkg-query -W -f='\${Depends}' korvanel-agent | grep -qF 'smartmontools (>= 7.0)'"

# The user and the folders.
check "the system user korvanel exists" sh -c "getent passwd korvanel | awk -F: '\$3 < 1000 { found = 1 } END { exit !found }'"
check "/var/lib/korvanel is korvanel's, mode 750" sh -c "[ \"\$(stat -c '%U:%G %a' /var/lib/korvanel)\" = 'korvanel:korvanel 750' ]"
check "/var/lib/korvanel-agent is root's alone" sh -c "[ \"\$(stat -c '%U %a' /var/lib/korvanel-agent)\" = 'root 700' ]"
check "/var/log/korvanel-agent exists" test -d /var/log/korvanel-agent

# The units: valid, enabled the Debian way (without systemctl where systemd does not run).
check "systemd-analyze verify accepts both units" \
  systemd-analyze verify /lib/systemd/system/korvanel-agent.service /lib/systemd/system/korvanel-server.service
for unit in korvanel-agent korvanel-server; do
  check "$unit.service is enabled" test -L "/etc/systemd/system/multi-user.target.wants/$unit.service"
done

# The agent started by hand as its unit starts it, on loopback and a free port (set in the
# conffile, which the reinstall below must keep), answers CMXML with its report.
port=""
for attempt in $(seq 1 100); do
  candidate=$((20000 + RANDOM % 12000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
$SUDO sed -i -e "s/^;ListenAddress=.*/ListenAddress=127.0.0.1/" -e "s/^;Port=.*/Port=$port/" /etc/korvanel-agent.conf
echo "marker" | $SUDO tee /var/lib/korvanel/kept-by-upgrade >/dev/null
apt_get install --reinstall "$server_deb" "$agent_deb" || exit 1
check "a reinstall keeps the changed conffile" grep -q "^Port=$port$" /etc/korvanel-agent.conf
check "a reinstall keeps the server's data" test -f /var/lib/korvanel/kept-by-upgrade
exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/korvanel-agent.service)
$SUDO $exec_start >"$work/agent.out" 2>&1 &
agent_pid=$!
answer=""
for attempt in $(seq 1 120); do
  answer=$( (exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'CMXML\r\n' >&3 && timeout 10 cat <&3) 2>/dev/null)
  case "$answer" in *Computer_Name*) break ;; esac
  kill -0 "$agent_pid" 2>/dev/null || break
  sleep 0.5
done
case "$answer" in
  *Computer_Name*) ok "the agent started as the unit starts it answers CMXML on 127.0.0.1:$port" ;;
  *) fail "the agent answered no report on 127.0.0.1:$port; its output:"; cat "$work/agent.out" ;;
esac
$SUDO kill "$agent_pid" 2>/dev/null
wait "$agent_pid" 2>/dev/null
agent_pid=""

# Removing keeps the data and the user; purging leaves nothing.
apt_get remove korvanel-server korvanel-agent || exit 1
check "apt remove keeps the server's data folder" test -f /var/lib/korvanel/kept-by-upgrade
check "apt remove keeps the user" getent passwd korvanel
check "apt remove keeps the conffile" test -f /etc/korvanel-agent.conf
apt_get purge korvanel-server korvanel-agent || exit 1
for path in /usr/sbin/korvanel-agent /usr/bin/korvanel-server /usr/share/korvanel-server /etc/korvanel-agent.conf \
            /var/lib/korvanel /var/lib/korvanel-agent /var/log/korvanel-agent \
            /lib/systemd/system/korvanel-agent.service /lib/systemd/system/korvanel-server.service \
            /etc/systemd/system/multi-user.target.wants/korvanel-agent.service \
            /etc/systemd/system/multi-user.target.wants/korvanel-server.service; do
  check "apt purge leaves no $path" test ! -e "$path"
done
check "apt purge removes the user korvanel" sh -c "! getent passwd korvanel"
check "apt purge removes the group korvanel" sh -c "! getent group korvanel"
check "no package is left" sh -c "! dpkg-query -W -f='\${Status}\n' korvanel-server korvanel-agent 2>/dev/null | grep -q ."

if [ $failures -ne 0 ]; then
  echo "package-test: $failures check(s) failed"
  exit 1
fi
echo "package-test: every check passed"
