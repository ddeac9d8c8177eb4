# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build and the tests need, when any is missing.
ZL_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libprotobuf-dev protobuf-compiler
  libjsoncpp-dev libjansson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev
  python3 nginx-light curl
)

zl_install_deps() {
  local missing=()
  local p
  for p in "${ZL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  # Installing nginx would start it as a system service; the tests run
  # their own server. A policy-rc.d answering 101 blocks service starts for
  # the install; one that is already there is left as it is.
  local policy=/usr/sbin/policy-rc.d ours=0 status=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null &&
      "${sudo[@]}" chmod 755 "$policy" && ours=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
    status=$?
  [ $ours -eq 1 ] && "${sudo[@]}" rm -f "$policy"
  return $status
}

zl_jobs() {
  nproc 2>/dev/null || echo 4
}

# zl_build <build dir> [cmake options...]
zl_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$(zl_jobs)"
}
