# Sourced by the benchmarks that start the shell: private_home NAME makes $work, a fresh folder
# that stands in for the user's home and data folders, and sets the web engine up as the e2e runs
# do. The caller removes $work in its own EXIT trap.
private_home() {
  work=$(mktemp -d "/tmp/lanjuan-bench-$1-XXXXXX")
  export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
}
