#!/usr/bin/env bash
# bench/wine/baseline.sh <repository> <folder>: the Windows PrinterInstaller.exe of the earlier head
# that the Wine rows are timed against, built once from a git worktree of the repository in
# <folder>/src (into <folder>/win64, only the exe) and kept: a second run builds nothing.
# Prints the bin folder holding the exe and exits 0. Where it cannot be had, prints why on one
# line instead: exit 3 when the repository lacks the commit (a shallow clone, a tree that is not a
# clone), 1 when its build failed (the build's log is named).
set -uo pipefail
repo=$1 out=$2
# The head before the hardening rounds: what start-up under Wine is held to.
commit=da1a45bdc173c99ae037a3278704cc6a79382d56
short=${commit:0:7}
bin=$out/win64/bin

if [ -f "$bin/PrinterInstaller.exe" ] && [ "$(cat "$out/built-from" 2>/dev/null)" = "$commit" ]; then
  echo "$bin"
  exit 0
fi
if [ "$(git -C "$repo" rev-parse --show-toplevel 2>/dev/null)" != "$(cd "$repo" && pwd -P)" ]; then
  echo "$repo is not a git clone, so commit $short (the head before the hardening rounds) cannot be built"
  exit 3
fi
if ! git -C "$repo" cat-file -e "$commit^{commit}" 2>/dev/null; then
  why="this clone does not have commit $short (the head before the hardening rounds)"
  [ "$(git -C "$repo" rev-parse --is-shallow-repository 2>/dev/null)" = true ] &&
    why="$why: it is shallow (git fetch --unshallow brings it)"
  echo "$why"
  exit 3
fi

mkdir -p "$out"
log=$out/build.log
echo "Building the Windows program of $short for the Wine rows, once (log: $log)" >&2
{
  # A folder left from an earlier worktree whose registration is gone (or the other way round).
  git -C "$repo" worktree prune
  if [ "$(git -C "$out/src" rev-parse HEAD 2>/dev/null)" != "$commit" ]; then
    rm -rf "$out/src"
    git -C "$repo" worktree add --detach --force "$out/src" "$commit"
  fi
  cmake -S "$out/src" -B "$out/win64" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$out/src/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$out/win64" -j "${PI_JOBS:-$(nproc)}" --target PrinterInstaller
} >"$log" 2>&1
if [ $? -ne 0 ] || [ ! -f "$bin/PrinterInstaller.exe" ]; then
  echo "the build of commit $short failed (its log: $log)"
  exit 1
fi
echo "$commit" >"$out/built-from"
echo "$bin"
