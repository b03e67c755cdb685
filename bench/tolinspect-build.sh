# Sourced by the benchmarks of tolinspect: builds it optimised and without the
# sanitizers into $BUILD_DIR/native-bench and sets TOLINSPECT to the program.
BENCH_BUILD="$BUILD_DIR/native-bench"
if [ ! -f "$BENCH_BUILD/CMakeCache.txt" ]; then
  cmake -S "$REPO_DIR/tests/fuzz" -B "$BENCH_BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DNATIVE_SANITIZE=OFF >/dev/null
fi
cmake --build "$BENCH_BUILD" --target tolinspect >/dev/null
TOLINSPECT="$BENCH_BUILD/bin/tolinspect"
