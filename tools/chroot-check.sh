#!/bin/sh
# Tries the README's two commands as a new user would, on a fresh minimal Debian RELEASE
# (bookworm, trixie, ...): makes a chroot with debootstrap from the mirror apt is configured
# with, clones the committed project into it, and runs, in this order:
#   1. tools/run.sh as a user without sudo: must stop with status 1 and name the apt-get line;
#   2. tools/run.sh as root: installs what building and running need, and quarn keeps running;
#   3. tools/test.sh as a user with sudo: installs the test tools, and the whole suite passes;
#   4. tools/run.sh as that user: quarn's window appears on the private Xvfb;
#   5. tools/test.sh as root.
# and then, as a packager would, as root:
#   6. apt-get build-dep with the nocheck profile and dpkg-buildpackage under nocheck, with
#      GoogleTest removed first;
#   7. apt-get build-dep ./ and dpkg-buildpackage -us -uc, which runs the tests in the build;
#   8. lintian -I -E --pedantic on the result (no error, no warning but
#      initial-upload-closes-no-bugs; the informational tags are listed), and hardening-check on
#      the binary;
#   9. autopkgtest of the package built, on the chroot itself (the null runner), and the list of
#      the files that the package installs.
# Each step's time and result go to standard output, its output to build-chroot/RELEASE/*.log.
# Needs root, debootstrap and some 3 GB of disk; takes many minutes. Not part of .ci/run.
# Usage: sh tools/chroot-check.sh RELEASE   (QUARN_MIRROR overrides the mirror)
set -eu
release=${1:?usage: chroot-check.sh RELEASE}
top=$(cd "$(dirname "$0")/.." && pwd -P)
[ "$(id -u)" -eq 0 ] || { echo "chroot-check: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "chroot-check: needs debootstrap" >&2; exit 1; }

# The first Debian archive among apt's sources, in either format.
mirror=${QUARN_MIRROR:-$(
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null | sed -n 's/^URIs: *//p; s/^deb \(\[[^]]*\] \)*\([^ ]*\) .*/\2/p' | tr ' ' '\n' |
    grep -m 1 '/debian/*$'
)}
[ -n "$mirror" ] || { echo "chroot-check: no Debian mirror among apt's sources" >&2; exit 1; }

out="$top/build-chroot/$release"
root="$out/root"
user=quarn-user

# Sends a signal to every process that runs in the chroot.
kill_inside() {
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill "-$1" "${proc#/proc/}" 2>/dev/null
  done
  return 0
}
# Everything that runs in the chroot, then the mounts, innermost first.
cleanup() {
  kill_inside KILL
  for m in dev/ptmx dev/pts dev/shm proc; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m"
  done
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -d "$root" ]; then
  cleanup
  rm -rf "$root"
fi
mkdir -p "$out"
rm -f "$out"/*.log

failed=0
# step NAME COMMAND...: runs and times one step, whose output goes to NAME.log.
step() {
  name=$1
  shift
  start=$(date +%s)
  if "$@" >"$out/$name.log" 2>&1; then result=PASS; else result=FAIL failed=1; fi
  printf '%-28s %s %5ss\n' "$name" "$result" "$(($(date +%s) - start))"
}
in_root() { chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin sh -c "cd && $1"; }
as_user() {
  chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups env -i HOME="/home/$user" \
    USER="$user" PATH=/usr/bin:/bin sh -c "cd && $1"
}
packages() { chroot "$root" dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed'; }
disk() { chroot "$root" du -sxm --exclude=/var/cache/apt --exclude=/var/lib/apt/lists / | cut -f1; }

# Inside the chroot: root's clone and the package's build directory.
root_clone=/usr/src/quarn
pkg_dir=/usr/src/quarn-pkg

echo "chroot-check: $release from $mirror in $root"
step debootstrap debootstrap --variant=minbase "$release" "$root" "$mirror"
[ $failed -eq 0 ] || { tail -n 20 "$out/debootstrap.log"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"
chroot "$root" useradd --create-home --shell /bin/sh "$user"
branch=$(git -C "$top" rev-parse --abbrev-ref HEAD)
git clone -q --no-hardlinks --branch "$branch" "$top" "$root$root_clone"
git clone -q --no-hardlinks --branch "$branch" "$top" "$root/home/$user/quarn"
chroot "$root" chown -R "$user:$user" "/home/$user/quarn"
echo "fresh: $(packages) packages, $(disk) MB; $(git -C "$top" log -1 --format='%h %s')"

# 1. No root, no sudo: status 1, the install line, and nothing installed.
no_sudo() {
  before=$(packages)
  status=0
  as_user 'cd quarn && sh tools/run.sh' || status=$?
  echo "status $status"
  [ "$status" -eq 1 ] && grep -q '^    apt-get install ' "$out/no-sudo-run.log" &&
    [ "$(packages)" -eq "$before" ]
}
step no-sudo-run no_sudo

# run.sh in the background, stopped once quarn has run for a while on the private Xvfb; with
# xwininfo at hand, its window must be there too. $1 runs a command as root or as the user, in
# the clone $3.
run_quarn() {
  log="$out/$2.out"
  $1 "cd $3 && exec sh tools/run.sh" >"$log" 2>&1 &
  pid=$!
  display=""
  for _ in $(seq 900); do
    display=$(sed -n 's/^No X display is set: started a private Xvfb on \(:[0-9]*\).*/\1/p' "$log")
    [ -n "$display" ] || ! kill -0 $pid 2>/dev/null && break
    sleep 1
  done
  ok=0
  if [ -n "$display" ]; then
    sleep 5
    kill -0 $pid 2>/dev/null || ok=1
    if [ $ok -eq 0 ] && [ -x "$root/usr/bin/xwininfo" ]; then
      in_root "xwininfo -display $display -root -tree" >"$out/$2.windows" 2>&1 || true
      grep -q '("quarn" "Gorvane")' "$out/$2.windows" || ok=1
      grep '("quarn" "Gorvane")' "$out/$2.windows" | head -n 1
    fi
  else
    ok=1
  fi
  kill_inside TERM
  sleep 2
  kill_inside KILL
  wait $pid 2>/dev/null || true
  cat "$log"
  return $ok
}

# 2. As root on the fresh system.
before=$(packages) size=$(disk)
step root-run run_quarn in_root root-run "$root_clone"
echo "  run.sh installed $(($(packages) - before)) packages, $(($(disk) - size)) MB"

# 3. A user with sudo, as a new user would have set it up.
in_root 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sudo >/dev/null'
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"
before=$(packages) size=$(disk)
step sudo-user-test as_user 'cd quarn && sh tools/test.sh'
echo "  test.sh installed $(($(packages) - before)) packages, $(($(disk) - size)) MB"
grep -E 'tests passed|Done [0-9]+ runs' "$out/sudo-user-test.log" | sed 's/^/  /'

# 4. The window itself, seen with xwininfo, which only this check installs.
in_root 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq x11-utils >/dev/null'
step sudo-user-run run_quarn as_user sudo-user-run quarn

# 5. Root's own clone.
step root-test in_root "cd $root_clone && sh tools/test.sh"
grep -E 'tests passed|Done [0-9]+ runs' "$out/root-test.log" | sed 's/^/  /'

# 6.-9. The package, from a clone and an upstream tarball without debian/.
pkg="$root$pkg_dir"
mkdir -p "$pkg"
# The package's version, and the upstream one before its Debian revision.
version=$(sed -n '1s/^quarn (\([^)]*\)).*/\1/p' "$top/debian/changelog")
upstream=${version%-*}
git clone -q --no-hardlinks --branch "$branch" "$top" "$pkg/quarn-$upstream"
git -C "$top" archive --prefix="quarn-$upstream/" -o "$pkg/quarn_$upstream.orig.tar.gz" HEAD ':!debian'
export_deb="export DEBIAN_FRONTEND=noninteractive; cd $pkg_dir/quarn-$upstream"
step package-nocheck in_root "$export_deb && apt-get purge -y -qq googletest libgtest-dev &&
  apt-get build-dep -y -qq -P nocheck ./ && ! dpkg -s libgtest-dev >/dev/null 2>&1 &&
  DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b &&
  ls ../quarn_${version}_*.deb"
in_root "rm -f $pkg_dir/*.deb $pkg_dir/*.changes $pkg_dir/*.buildinfo"
step package in_root "$export_deb && apt-get build-dep -y -qq ./ && HOME=/nonexistent dpkg-buildpackage -us -uc &&
  ls ../quarn_${version}_*.deb"
grep -E 'tests passed' "$out/package.log" | sed 's/^/  /'
# Every tag down to the informational and pedantic ones and those marked experimental; fails on
# an error or a warning, but for the one about an upload to Debian's archive itself.
step lintian in_root "$export_deb && apt-get install -y -qq --no-install-recommends lintian devscripts &&
  ls ../quarn_${version}_*.changes >/dev/null &&
  { lintian -I -E --pedantic ../quarn_${version}_*.changes >../lintian.txt; cat ../lintian.txt; } &&
  ! grep '^[EW]: ' ../lintian.txt | grep -qv ' initial-upload-closes-no-bugs'"
sed -n '/^[EWIPX]: /p' "$out/lintian.log" | sed 's/^/  /'
# Control-flow protection cannot show on amd64: Debian's glibc start files, linked into every
# program, lack the IBT and SHSTK property. Branch protection is arm64's. Both are still listed.
bin=$pkg_dir/quarn-$upstream/debian/quarn/usr/bin/quarn
step hardening-check in_root "hardening-check $bin; hardening-check --quiet --nocfprotection \
  $(in_root 'hardening-check --help' 2>&1 | grep -q nobranchprotection && echo --nobranchprotection) $bin"
sed -n '/: /p' "$out/hardening-check.log" | sed 's/^/  /'

# 9. debian/tests against the package just built, installed into the chroot itself.
step autopkgtest in_root "$export_deb && apt-get install -y -qq --no-install-recommends autopkgtest &&
  autopkgtest ../quarn_${version}_*.deb ./ -- null"
sed -n '/^smoke /p' "$out/autopkgtest.log" | sed 's/^/  /'
echo "  the package installs:"
in_root "dpkg-deb -c $pkg_dir/quarn_${version}_*.deb" | awk '{ print "    " $6 ($7 ? " " $7 " " $8 : "") }'

[ $failed -eq 0 ] && echo "chroot-check: $release: all steps passed" ||
  echo "chroot-check: $release: a step failed; see $out/*.log"
exit $failed
