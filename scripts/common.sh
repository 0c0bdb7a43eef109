# Shared by scripts/run and scripts/test. Sourced, not run.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

"$root/scripts/bootstrap"

jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 4)"

configure_and_build() {
    local preset="$1"; shift
    cmake --preset "$preset" -Wno-dev "$@" >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs"
}
