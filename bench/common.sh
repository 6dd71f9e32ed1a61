# Sourced by the benchmarks, from the project's top folder, after BUILD_DIR is set.

# Installs what building, the test servers and this benchmark's reference players need.
bench_install() {
    scripts/install-deps.sh run test -p "$@" || exit 1
}

# Configures BUILD_DIR (Release) and builds the given targets.
bench_build() {
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
    cmake --build "$BUILD_DIR" -j2 --target "$@" >/dev/null || exit 1
}

# A scratch folder TMP and the test servers' helpers (scripts/test-servers.sh). On exit the processes
# listed in PIDS are ended, the servers stopped and TMP removed.
bench_setup() {
    source scripts/test-servers.sh
    TMP=$(mktemp -d)
    PIDS=()
    trap bench_cleanup EXIT
}

bench_cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    stop_test_servers
    rm -rf "$TMP"
}
