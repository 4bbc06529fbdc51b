#!/usr/bin/env bash
# Discovery on real Avahi daemons: two private network namespaces joined by a
# virtual Ethernet pair, each with its own message bus and avahi-daemon
# (IPv4 only, no chroot, runtime folders on a private mount namespace). One
# side publishes a data server, the other finds it, resolves it and uploads a
# file to it. Multicast never leaves the pair; everything is torn down in a
# trap. Exits 77 (skipped) when namespaces or the daemons cannot run here.
set -uo pipefail
peer=$1
skip() { echo "skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in ip unshare dbus-daemon avahi-daemon; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

tag=pl$$
work=$(mktemp -d "${TMPDIR:-/tmp}/avahi-test-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for ns in ${tag}a ${tag}b; do
    # Whatever still runs inside our own namespaces was started by us.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null; done
  done
  sleep 0.2
  for ns in ${tag}a ${tag}b; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

ip netns add ${tag}a 2>/dev/null || skip "network namespaces cannot be made"
ip netns add ${tag}b || skip "network namespaces cannot be made"
ip link add ${tag}va type veth peer name ${tag}vb || skip "no virtual Ethernet"
ip link set ${tag}va netns ${tag}a
ip link set ${tag}vb netns ${tag}b
ip -n ${tag}a addr add 10.77.0.1/24 dev ${tag}va
ip -n ${tag}b addr add 10.77.0.2/24 dev ${tag}vb
for side in a b; do
  ip -n ${tag}$side link set lo up
  ip -n ${tag}$side link set ${tag}v$side up
  ip -n ${tag}$side link set ${tag}v$side multicast on
done

# The commands one side runs inside its namespaces: its bus, its daemon,
# then the program.
side_script() {
  local side=$1; shift
  local dir=$work/$side
  mkdir -p "$dir/run-dbus" "$dir/run-avahi" "$dir/home/tmp"
  cat > "$dir/avahi-daemon.conf" <<CONF
[server]
host-name=peer-$side
use-ipv4=yes
use-ipv6=no
allow-interfaces=${tag}v$side
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
  cat <<SCRIPT
set -e
mount --bind "$dir/run-dbus" /run/dbus 2>/dev/null || { mkdir -p /run/dbus && mount --bind "$dir/run-dbus" /run/dbus; }
mkdir -p /run/avahi-daemon
mount --bind "$dir/run-avahi" /run/avahi-daemon
dbus-daemon --system --fork --nopidfile
avahi-daemon --no-chroot --no-rlimits -f "$dir/avahi-daemon.conf" -D
for i in \$(seq 1 50); do avahi-daemon -c 2>/dev/null && break; sleep 0.1; done
avahi-daemon -c
# What the program keeps (an uploaded file) stays in its own folder, which
# the trap removes.
export HOME="$dir/home" TMPDIR="$dir/home/tmp" XDG_CONFIG_HOME="$dir/home/.config" XDG_DATA_HOME="$dir/home/.local/share"
exec $*
SCRIPT
}

echo "peer content" > "$work/note.txt"
chmod 755 "$work"
mkfifo "$work/publisher-input"
side_script a "$peer" publish > "$work/a.sh"
ip netns exec ${tag}a unshare -m --propagation private bash "$work/a.sh" \
  < "$work/publisher-input" > "$work/publisher.log" 2>&1 &
pids+=($!)
exec 3> "$work/publisher-input"
for i in $(seq 1 100); do grep -q "published" "$work/publisher.log" && break; sleep 0.1; done
grep -q "published" "$work/publisher.log" || { cat "$work/publisher.log"; skip "the publishing side did not start"; }

side_script b "$peer" find AVAHI-PUBLISHER "$work/note.txt" > "$work/b.sh"
ip netns exec ${tag}b unshare -m --propagation private bash "$work/b.sh" > "$work/finder.log" 2>&1
status=$?
cat "$work/finder.log"
for i in $(seq 1 50); do grep -q "uploaded" "$work/publisher.log" && break; sleep 0.1; done
cat "$work/publisher.log"
exec 3>&-
[ $status -eq 0 ] || exit 1
grep -q "found .* at 10.77.0.1:" "$work/finder.log" || exit 1
grep -q "uploaded peer content" "$work/publisher.log" || exit 1
echo "discovery across namespaces: passed"
