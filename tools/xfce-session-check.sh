#!/bin/sh
# Tries quarn under a real Xfce session manager, as a user would: in a fresh chroot of RELEASE
# (trixie by default) with xfce4-session on a private Xvfb, quarn is started inside the session,
# a polyline is drawn through XTest, the session is saved on logout, the session is started
# again, and the map of the quarn that comes back is compared with the one drawn (through a
# checkpoint of the restarted quarn, which writes the map it shows to a new session file).
# Needs root and debootstrap; takes a few minutes. Not part of .ci/run.
# Usage: sh tools/xfce-session-check.sh [RELEASE]   (QUARN_MIRROR overrides the mirror)
set -eu
release=${1:-trixie}
top=$(cd "$(dirname "$0")/.." && pwd -P)
[ "$(id -u)" -eq 0 ] || { echo "xfce-session-check: needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "xfce-session-check: needs debootstrap" >&2; exit 1; }
mirror=${QUARN_MIRROR:-$(
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null | sed -n 's/^URIs: *//p; s/^deb \(\[[^]]*\] \)*\([^ ]*\) .*/\2/p' | tr ' ' '\n' |
    grep -m 1 '/debian/*$'
)}
out="$top/build-chroot/xfce-$release"
root="$out/root"
home="$root/home/u"

cleanup() {
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
  done
  for m in dev/pts dev proc; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
  done
  return 0
}
trap cleanup EXIT

if [ ! -x "$root/usr/bin/xfce4-session" ]; then
  mkdir -p "$out"
  debootstrap --variant=minbase --include=xfce4-session,xfwm4,xvfb,xauth,dbus-x11,x11-utils,\
xdotool,g++,cmake,make,libmotif-dev,libxt-dev,libx11-dev,libxext-dev,libxtst-dev,xfonts-base,\
fonts-dejavu-core,procps "$release" "$root" "$mirror" >"$out/debootstrap.log" 2>&1
fi
for m in proc dev dev/pts; do mountpoint -q "$root/$m" || mount --bind "/$m" "$root/$m"; done
chroot "$root" sh -c 'id u >/dev/null 2>&1 || useradd -m -s /bin/sh u'
rm -rf "$home/quarn" "$home/.cache/sessions" "$home/.local/state/quarn" "$home/.config/xfce4"
git clone -q "$top" "$home/quarn"
# What a user has: a fresh environment, not the caller's.
as_user() {
  chroot "$root" setpriv --reuid=u --regid=u --init-groups env -i HOME=/home/u USER=u \
    PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY=:77 sh -c "cd || exit 1; $1"
}
chroot "$root" chown -R u:u /home/u
as_user 'cmake -S quarn -B quarn/build -DBUILD_TESTING=OFF >/dev/null &&
  cmake --build quarn/build -j 4 >build.log 2>&1'

# Starts Xvfb and the session; the session bus and the session manager's address go to ~/env.
start_session() {
  as_user 'Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >xvfb.log 2>&1 &
    sleep 1
    eval "$(dbus-launch --sh-syntax)"
    echo "export DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" >env
    setsid xfce4-session >session.log 2>&1 &
    for i in $(seq 50); do pgrep -u u -x xfwm4 >/dev/null && break; sleep 0.2; done
    sm=$(tr "\0" "\n" </proc/$(pgrep -u u -x xfwm4)/environ | grep ^SESSION_MANAGER=)
    echo "export $sm" >>env
    . ./env
    xfconf-query -c xfce4-session -p /general/SaveOnExit -n -t bool -s true'
}
dbus() {
  as_user ". ./env && dbus-send --session --print-reply --dest=org.xfce.SessionManager \
    /org/xfce/SessionManager org.xfce.Session.Manager.$1" >/dev/null
}
stop_all() { chroot "$root" pkill -u u || true; sleep 1; }

start_session
as_user '. ./env && (quarn/build/quarn >quarn.log 2>&1 &) && sleep 2 &&
  w=$(xdotool search --sync --name "quarn" | head -1) &&
  for p in "150 250" "350 300" "350 450" "350 450"; do
    xdotool mousemove --window "$w" $p click 1 sleep 0.3
  done'
sleep 1
dbus 'Logout boolean:false boolean:true'
sleep 4
drawn=$(ls "$home/.local/state/quarn"/session-*.quarn)
cp "$drawn" "$out/drawn.quarn"
stop_all
start_session
for i in $(seq 50); do as_user 'pgrep -u u -x quarn >/dev/null' && break; sleep 0.2; done
as_user 'pgrep -u u -a quarn' || { echo "FAIL: quarn did not come back"; exit 1; }
sleep 2
dbus 'Checkpoint string:""'
sleep 3
shown=$(ls -t "$home/.local/state/quarn"/session-*.quarn | head -1)
stop_all
echo "drawn: $(head -1 "$out/drawn.quarn")"
if [ "$shown" != "$drawn" ] && cmp -s "$out/drawn.quarn" "$shown"; then
  echo "PASS: the map came back ($shown)"
elif [ "$shown" = "$drawn" ]; then
  echo "FAIL: the restarted quarn wrote no session file: it shows the map it started with"
  exit 1
else
  echo "FAIL: the restarted quarn shows: $(head -1 "$shown")"
  exit 1
fi
