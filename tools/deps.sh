#!/bin/sh
# Checks the Debian packages the build and the tests need; installs the missing ones when run as root.
set -e
need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in g++ g++-multilib cmake make python3 python3-numpy googletest dosfstools mtools sox clang imagemagick netpbm \
         gcc-arm-none-eabi libstdc++-arm-none-eabi-newlib qemu-system-arm; do
    have_pkg "$p" || need="$need $p"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing:$need"
    DEBIAN_FRONTEND=noninteractive apt-get install -y $need || {
        apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $need; }
else
    echo "missing Debian packages:$need"
    echo "install them with:  sudo apt-get install$need"
    exit 1
fi
