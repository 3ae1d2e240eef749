#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the vm tests' guest from the machine's Debian packages: the kernel of
# linux-image-amd64 and an initramfs holding busybox-static, the modules the
# guest's disk needs, the guest's init and /bin/smit, and the test programs
# with the shared libraries they load (found with ldd). Everything is written
# under OUT; nothing of the machine is changed.
#   make_initramfs.sh OUT INIT SMIT [--file PATH GUEST_PATH]... PROGRAM...
# --file copies a file to GUEST_PATH in the guest (the simulator's signing key,
# which it signs a new unit's images with, where an install puts it).
set -euo pipefail

out=$1 init=$2 smit=$3
shift 3
files=() guest_paths=()
while [ "${1-}" = --file ]; do
  files+=("$2")
  guest_paths+=("$3")
  shift 3
done

# The newest installed kernel whose modules are there too.
kernel=
while read -r version; do
  [ -d "/lib/modules/$version" ] && kernel=$version
done < <(for image in /boot/vmlinuz-*; do [ -e "$image" ] && echo "${image#/boot/vmlinuz-}"; done | sort -V)
[ -n "$kernel" ] || { echo "no kernel with its modules in /boot (install linux-image-amd64)" >&2; exit 1; }
busybox=$(command -v busybox) || { echo "no busybox (install busybox-static)" >&2; exit 1; }

tree=$out/initramfs.d
rm -rf "$tree"
mkdir -p "$tree"/{bin,dev,proc,sys,data,run,tmp,etc,modules,lib64}
cp "$busybox" "$tree/bin/busybox"
install -m 0755 "$init" "$tree/init"
install -m 0755 "$smit" "$tree/bin/smit"
printf 'root:x:0:0:root:/:/bin/sh\noperator:x:1000:1000:operator:/tmp:/bin/sh\n' >"$tree/etc/passwd"
printf 'root:x:0:\noperator:x:1000:\n' >"$tree/etc/group"

# The disk (virtio) and its file system (ext4), in the order they load.
moddir=/lib/modules/$kernel
wanted=(crc32c_generic virtio_pci virtio_blk ext4)
order=()
add_module() {  # the module's dependencies first, each module once
  local path=$1 dep
  # shellcheck disable=SC2013 # modules.dep names a module's dependencies as words
  for dep in $(awk -v m="$path:" '$1 == m { for (i = 2; i <= NF; i++) print $i }' "$moddir/modules.dep"); do
    add_module "$dep"
  done
  case " ${order[*]-} " in *" $path "*) ;; *) order+=("$path") ;; esac
}
for name in "${wanted[@]}"; do
  path=$(awk -F: -v n="/$name.ko" 'index($1, n) == length($1) - length(n) + 1 { print $1; exit }' "$moddir/modules.dep")
  [ -n "$path" ] || { echo "module $name not found in $moddir" >&2; exit 1; }
  add_module "$path"
done
: >"$tree/modules/order"
for path in "${order[@]}"; do
  base=$(basename "$path")
  case $base in
    *.xz) xz -dc "$moddir/$path" >"$tree/modules/${base%.xz}"; base=${base%.xz} ;;
    *.zst) zstd -qdc "$moddir/$path" >"$tree/modules/${base%.zst}"; base=${base%.zst} ;;
    *) cp "$moddir/$path" "$tree/modules/$base" ;;
  esac
  echo "$base" >>"$tree/modules/order"
done

# The programs and every library they load, at the paths the loader looks in.
for program in "$@"; do
  install -m 0755 "$program" "$tree/bin/$(basename "$program")"
  ldd "$program" | awk '/=> \// { print $3 } /^\t\/.*ld-linux/ { print $1 }' | while read -r lib; do
    mkdir -p "$tree$(dirname "$lib")"
    cp -L "$lib" "$tree$lib"
  done
done

for i in "${!files[@]}"; do
  mkdir -p "$tree$(dirname "${guest_paths[i]}")"
  cp "${files[i]}" "$tree${guest_paths[i]}"
done

cp "/boot/vmlinuz-$kernel" "$out/vmlinuz"
(cd "$tree" && find . | sort | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$out/initramfs.cpio.gz.new"
mv "$out/initramfs.cpio.gz.new" "$out/initramfs.cpio.gz"
