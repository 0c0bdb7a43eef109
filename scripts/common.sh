# Shared by scripts/run and scripts/test. Sourced, not run.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

"$root/scripts/bootstrap"

# VLT_JOBS caps the parallel build and test jobs (on a shared machine); all cores by default.
jobs="${VLT_JOBS:-$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 4)}"

# Configures and builds one preset; further arguments (-D settings) go to the configure step.
configure_and_build() {
    local preset="$1"; shift
    cmake --preset "$preset" -Wno-dev "$@" >/dev/null
    cmake --build --preset "$preset" --parallel "$jobs"
}
