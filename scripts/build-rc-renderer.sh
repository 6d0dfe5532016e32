#!/bin/sh
# Builds the remote panel's user interface into the WebAssembly module the
# front end packs under /rc/ (clang for wasm32 and wasm-ld, no C library).
# Usage: scripts/build-rc-renderer.sh [output.wasm]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/frontend/public/rc/rc_renderer.wasm}
src=$root/rc_panel
CC=${RC_CC:-clang-14}
command -v "$CC" >/dev/null 2>&1 || CC=clang
LD=${RC_LD:-wasm-ld-14}
command -v "$LD" >/dev/null 2>&1 || LD=wasm-ld
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
flags="--target=wasm32 -nostdlib -ffreestanding -fno-builtin -O2 -Wall -Wextra -Werror -std=c11"
"$CC" $flags -c "$src/rc_renderer.c" -o "$tmp/rc_renderer.o"
"$CC" --target=wasm32 -c "$src/rc_stack.s" -o "$tmp/rc_stack.o"
# 260 pages of 64 KiB at start, at most 32,768 pages; the module never grows it.
"$LD" --no-entry --export-table --export=__wasm_call_ctors \
  --initial-memory=17039360 --max-memory=2147483648 --stack-first -z stack-size=65536 \
  "$tmp/rc_renderer.o" "$tmp/rc_stack.o" -o "$tmp/rc_renderer.wasm"
mkdir -p "$(dirname "$out")"
mv "$tmp/rc_renderer.wasm" "$out"
