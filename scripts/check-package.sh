#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root made with debootstrap and does there
# what a new user does: `zimtool init` of a station folder, the clock in it (headless, one
# snapshot), the menu entry's launcher on a first start, `zones set` with a named zone and the
# completion of zimtool's commands. Needs root (debootstrap, chroot, a /proc mount) and the
# network to Debian's mirror (debootstrap's default, or ZIM_MIRROR).
#
# usage: scripts/check-package.sh [PACKAGE.deb]   (default: build-deb/zimclock_*.deb, as
#        scripts/build-package.sh leaves it)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-}
if [[ -z $deb ]]; then
  deb=$(ls "$here"/build-deb/zimclock_*_*.deb 2>/dev/null | head -n 1 || true)
  [[ -n $deb ]] || { echo "no package in build-deb/: run scripts/build-package.sh first" >&2; exit 2; }
fi
[[ -f $deb ]] || { echo "no such package: $deb" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || { echo "check-package.sh needs root (debootstrap, chroot)" >&2; exit 2; }
"$here/scripts/install-missing.sh" debootstrap

start=$SECONDS
step() { echo "=== $1 ($((SECONDS - start)) s)"; }
root=$(mktemp -d "${TMPDIR:-/var/tmp}/zimclock-root.XXXXXX")
chmod 755 "$root"  # the root of the new system, which its user must be able to enter
cleanup() {
  mountpoint -q "$root/proc" && umount "$root/proc"
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

step "debootstrap bookworm into $root"
# shellcheck disable=SC2086 # an optional mirror
debootstrap --variant=minbase bookworm "$root" ${ZIM_MIRROR:-} > "$root.log" 2>&1 ||
  { tail -n 30 "$root.log"; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" > "$root/tmp/install.log" 2>&1 ||
  { tail -n 30 "$root/tmp/install.log"; exit 1; }
in_root dpkg -s zimclock | grep -E '^(Version|Depends):'
for f in /usr/bin/zimclock /usr/bin/zimshow /usr/bin/zimtool /usr/share/zimclock/ZIM20107.DAT \
         /usr/share/man/man1/zimclock.1.gz /usr/share/man/man1/zimshow.1.gz \
         /usr/share/man/man1/zimtool.1.gz /usr/share/applications/zimclock.desktop \
         /usr/share/icons/hicolor/48x48/apps/zimclock.png \
         /usr/share/icons/hicolor/scalable/apps/zimclock.svg \
         /usr/share/metainfo/org.zimclock.zimclock.metainfo.xml \
         /usr/share/bash-completion/completions/zimtool /usr/libexec/zimclock/zimclock-launch; do
  [[ -e $root$f ]] || { echo "missing from the installed package: $f"; exit 1; }
done

in_root useradd --create-home --shell /bin/bash ham
as_ham() {
  chroot --userspec=ham:ham "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/ham LANG=C.UTF-8 \
    /bin/sh -c "cd /home/ham && $1"
}
printf '1 snapshot clock.png\n2 key x\n' > "$root/home/ham/script"
in_root chown ham:ham /home/ham/script

step "zimtool init and the clock, headless"
as_ham "zimtool init station"
as_ham "cd station && ZIM_FRONTEND=headless ZIM_SCRIPT=/home/ham/script zimclock"
head -c 8 "$root/home/ham/station/clock.png" | grep -q PNG ||
  { echo "the clock wrote no snapshot"; exit 1; }
cp "$root/home/ham/station/clock.png" "$(dirname "$deb")/check-package-clock.png"
echo "the clock ran in ~/station and wrote clock.png (kept as $(dirname "$deb")/check-package-clock.png)"

step "the menu entry's launcher, first start"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/zimclock.desktop")
as_ham "ZIM_FRONTEND=headless ZIM_SCRIPT=/home/ham/script $exec_line"
[[ -f $root/home/ham/.local/share/zimclock/ZIM20107.DAT && -f $root/home/ham/.local/share/zimclock/clock.png ]] ||
  { echo "the launcher did not make and use ~/.local/share/zimclock"; exit 1; }
echo "$exec_line made ~/.local/share/zimclock and ran the clock there"

step "zones set with a named zone, the manual pages, the completion"
as_ham "cd station && zimtool zones set --a local --b Europe/Berlin --date 2026-07-01 && cat ZIMTIME.DAT"
for page in zimclock zimshow zimtool; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | head -n 20 | grep -q "^.TH \"$page\" \"1\"" ||
    { echo "$page(1) is not a manual page"; exit 1; }
done
offered=$(as_ham "bash -c 'source /usr/share/bash-completion/completions/zimtool; COMP_WORDS=(zimtool pic); COMP_CWORD=1; _zimtool; echo \${COMPREPLY[*]}'")
[[ $offered == picture ]] || { echo "completion of 'zimtool pic' offered \"$offered\""; exit 1; }
echo "completion of 'zimtool pic': $offered"

step "all checks passed"
