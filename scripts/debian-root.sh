#!/usr/bin/env bash
# Keeps a Debian root made with debootstrap from the mirror this machine uses, and runs a command
# in it (as root, in a mount namespace of its own whose root it is, so nothing stays mounted when
# it ends).
#
#   scripts/debian-root.sh [--scratch] [--network] [--bind PATH]... [--outside] NAME [COMMAND...]
#
# NAME is one of
#   debian13        Debian 13 (trixie) with everything scripts/install-deps.sh installs there: the
#                   project builds and its desktop suites run in it.
#   debian13-clean  a minimal Debian 13, only what debootstrap's minbase brings;
#   debian12-clean  the same for Debian 12 (bookworm): the two are where a package is installed by
#                   apt with only its own declared dependencies.
# --scratch runs the command on a throwaway layer over the root (an overlay on a tmpfs): whatever
# it installs or writes there is gone when it ends, so a clean root stays clean.
# The command gets a network namespace of its own with only its loopback up, so that its X
# displays, abstract sockets and servers share nothing with the machine's or another root's;
# --network keeps the machine's network instead (apt needs it). --bind PATH shows a folder or
# socket of the machine at the same path inside, with whatever is mounted below it.
# --outside prepares the root as for a command in it but runs COMMAND on the machine, in the same
# mount namespace, with the root's path in LINEWARDEN_ROOT: for programs of the machine that look
# into the root or start programs in it with chroot (a package installed in a scratch layer of a
# clean root, run against the machine's own desktop).
# Without a COMMAND the root is only made or brought up to date.
#
# Roots live under /var/tmp/linewarden-roots and are kept between runs. A root is made afresh when
# it is missing or was left half made, and brought up to date (apt) when the package list in
# scripts/install-deps.sh or this script's own extras change. Inside, the source tree is at the same
# path as outside, with /dev, /dev/pts, /dev/shm, /sys and /proc; the root is bound onto itself
# first so that `/` inside is a mount point (the desktop sessions' `unshare -m` needs it). /tmp is
# the root's own folder, on the same mount as its /usr: the tests' browser copies are hard links.
set -euo pipefail
# Read whole before it runs (one brace group): editing the file meanwhile cannot change a run.
{

here=$(cd "$(dirname "$0")/.." && pwd)
store=/var/tmp/linewarden-roots

scratch=0 network=0 outside=0 binds=()
while [[ ${1:-} == --* ]]; do
  case $1 in
    --scratch) scratch=1 ;;
    --network) network=1 ;;
    --outside) outside=1 ;;
    --bind) binds+=("$2"); shift ;;
    *) echo "debian-root: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
name=${1:?usage: debian-root.sh [--scratch] [--network] [--bind PATH]... [--outside] debian13|debian13-clean|debian12-clean [COMMAND...]}
shift

case $name in
  debian13) suite=trixie; full=1 ;;
  debian13-clean) suite=trixie; full=0 ;;
  debian12-clean) suite=bookworm; full=0 ;;
  *) echo "debian-root: no root called $name (debian13, debian13-clean, debian12-clean)" >&2; exit 2 ;;
esac
root=$store/$name
# Beyond the project's packages, a full root has `ip` and a user session bus for sessions made by
# hand, and ccache (its cache stays in the root, so a rebuild there is quick).
extras=(iproute2 dbus-user-session ccache ca-certificates)

if [[ $(id -u) -ne 0 ]]; then
  echo "debian-root: run as root (debootstrap, chroot and mounts need it)" >&2
  exit 1
fi

# The Debian mirror and its security archive, as this machine's apt is configured.
mirror_of() { # $1: pattern the suite must match
  local f kind uri suite rest
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    # deb822 stanzas: a URIs line, then a Suites line.
    awk -v pat="$1" '
      /^URIs:/ {uri=$2} /^Suites:/ {for (i = 2; i <= NF; i++) if ($i ~ pat) {print uri; exit}}
      /^$/ {uri=""}' "$f"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    while read -r kind uri suite rest; do
      [[ $kind == deb && $suite =~ $1 ]] && echo "$uri"
    done </etc/apt/sources.list
  fi
  true
}
debian_mirror=$(mirror_of '^[a-z]+(-updates)?$' | grep -v security | head -n1 || true)
security_mirror=$(mirror_of '-security$' | head -n1 || true)
debian_mirror=${debian_mirror:-http://deb.debian.org/debian}
security_mirror=${security_mirror:-http://deb.debian.org/debian-security}

packages_for_root() {
  if ((full)); then
    echo "${extras[*]}"
    sed -n '/^packages=(/,/^)/p' "$here/scripts/install-deps.sh"
    sed -n '/^case \$release/,/^esac/p' "$here/scripts/install-deps.sh"
  fi
}
# What the root was made from (a change makes it afresh), and what it must hold (a change brings
# it up to date: apt installs what is new).
base="$suite $debian_mirror $security_mirror"
wanted=$base
if ((full)); then wanted+=$'\n'$(packages_for_root); fi
base_stamp=$root/.linewarden-base
stamp=$root/.linewarden-packages

# Runs "$@" in the root with its mounts, in a mount namespace that ends with it (and a network
# namespace unless --network).
in_root() {
  local namespaces=(-m) layer=""
  ((network)) || namespaces+=(-n)
  if ((scratch)); then layer=$store/.layer; mkdir -p "$layer"; fi
  unshare "${namespaces[@]}" --propagation private -- /bin/bash -c '
    set -e
    root=$1 here=$2 layer=$3 binds=$4 outside=$5; shift 5
    ip link set lo up 2>/dev/null || true
    top=$root
    if [[ -n $layer ]]; then
      # Private to this mount namespace: runs side by side each have their own layer.
      mount -t tmpfs -o mode=755 layer "$layer"
      mkdir "$layer/upper" "$layer/work" "$layer/merged"
      mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" "$layer/merged"
      top=$layer/merged
    fi
    mount --bind "$top" "$top"
    mount --bind /dev "$top/dev"
    mount --bind /dev/pts "$top/dev/pts"
    mount -t tmpfs -o mode=1777 shm "$top/dev/shm"
    mount --rbind /sys "$top/sys"
    mount -t proc proc "$top/proc"
    # A work tree keeps its history in the main checkout: show that too when it lies elsewhere.
    common=$(git -C "$here" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
    [[ -n $common && $common != "$here"/* ]] || common=""
    for path in "$here" $common $binds; do
      if [[ -d $path ]]; then mkdir -p "$top$path"; else mkdir -p "$top$(dirname "$path")"; touch "$top$path"; fi
      mount --rbind "$path" "$top$path"
    done
    cp -L /etc/resolv.conf "$top/etc/resolv.conf" 2>/dev/null || true
    if [[ -n $outside ]]; then LINEWARDEN_ROOT=$top exec "$@"; fi
    # The root becomes the namespace'"'"'s own root (pivot_root, not chroot): a program that enters a
    # mount namespace made inside (nsenter, as the desktop sessions do) lands in it, not in the
    # machine'"'"'s root.
    cd "$top"
    pivot_root . .
    umount -l .
    exec /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
  ' in-root "$root" "$here" "$layer" "${binds[*]}" "$( ((outside)) && echo 1)" "$@" 9>&-
}

make_root() {
  local started=$SECONDS
  echo "debian-root: making $name ($suite from $debian_mirror) in $root" >&2
  rm -rf "$root"
  mkdir -p "$store"
  debootstrap --variant=minbase "$suite" "$root" "$debian_mirror" >"$store/$name.debootstrap.log" 2>&1 || {
    tail -n 20 "$store/$name.debootstrap.log" >&2; exit 1; }
  cat >"$root/etc/apt/sources.list" <<EOF
deb $debian_mirror $suite main
deb $debian_mirror $suite-updates main
deb $security_mirror $suite-security main
EOF
  echo "$base" >"$base_stamp"
  echo "debian-root: debootstrap took $((SECONDS - started)) s" >&2
}

refresh_root() {
  local started=$SECONDS
  scratch=0 network=1 outside=0 in_root /bin/sh -c 'DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get -y -qq dist-upgrade >/dev/null'
  if ((full)); then
    scratch=0 network=1 outside=0 in_root /bin/sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${extras[*]} >/dev/null &&
      bash $here/scripts/install-deps.sh && apt-get clean"
    # Programs that run the desktops' sessions need a machine id and a system bus folder.
    [[ -s $root/etc/machine-id ]] || scratch=0 network=1 outside=0 in_root /bin/sh -c 'command -v systemd-machine-id-setup >/dev/null &&
      systemd-machine-id-setup >/dev/null 2>&1 || dbus-uuidgen >/etc/machine-id'
  else
    scratch=0 network=1 outside=0 in_root apt-get clean
  fi
  echo "debian-root: packages took $((SECONDS - started)) s" >&2
}

mkdir -p "$store"
exec 9>"$store/$name.lock"
# Runs share the root; only making or refreshing it needs it alone.
up_to_date() {
  [[ -f $base_stamp && $(<"$base_stamp") == "$base" && -f $stamp && $(<"$stamp") == "$wanted" ]]
}
flock -s 9
if ! up_to_date; then
  flock -u 9
  flock -x 9
  # A root left half made by debootstrap has no base stamp and is made again.
  if [[ ! -f $base_stamp ]] || [[ $(<"$base_stamp") != "$base" ]]; then
    make_root
  fi
  if [[ ! -f $stamp ]] || [[ $(<"$stamp") != "$wanted" ]]; then
    rm -f "$stamp"
    refresh_root
    echo "$wanted" >"$stamp"
  fi
  flock -s 9
fi
(($# == 0)) && exit 0
in_root "$@"
exit
}
