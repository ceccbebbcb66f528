#!/usr/bin/env bash
# Installs those of the Debian packages named that are not installed (with apt-get, as root or
# through sudo). A name may be `-f FILE`: the packages listed in FILE, one a line, `#` comments.
#
# usage: scripts/install-missing.sh [PACKAGE | -f FILE]...
set -euo pipefail
wanted=()
while (($#)); do
  if [[ $1 == -f ]]; then
    while read -r pkg; do
      [[ -z $pkg || $pkg == \#* ]] || wanted+=("$pkg")
    done < "$2"
    shift 2
  else
    wanted+=("$1")
    shift
  fi
done
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
((${#missing[@]})) || exit 0
echo "Installing missing packages: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
