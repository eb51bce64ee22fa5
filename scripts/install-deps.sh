#!/usr/bin/env bash
# Installs the Debian packages the build needs. Idempotent: it asks apt only for what is missing,
# and refreshes the package lists only when something has to be installed.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev lld
  libsdl2-dev
  libimgui-dev fonts-dejavu-core
  libstb-dev imagemagick
  libepoxy-dev xvfb xauth libgl1-mesa-dri libglx-mesa0 libegl-mesa0
  clang-format
  libfreetype-dev libopenal-dev libsndfile1-dev libbullet-dev
  libcurl4-openssl-dev libtinyxml-dev liblua5.4-dev
)

# One query for the whole list: a package dpkg does not know is simply absent from its answer.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { sub(/:.*/, "", $1); printf "%s ", $1 }' || true) "
missing=()
for p in "${packages[@]}"; do
  if [[ "$installed" != *" $p "* ]]; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
