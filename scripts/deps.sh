# Sourced by scripts/run and scripts/test: installs the Debian packages the
# build and the tests need, when any is missing.
# libclang-rt-dev holds libFuzzer, which clang only recommends: the
# install runs without recommends, so it is named here.
ZL_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libprotobuf-dev protobuf-compiler
  libjsoncpp-dev libjansson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev
  clang libclang-rt-dev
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
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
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
