# The fuzz targets and the options each runs with, for the test command's bounded run and for
# bench/fuzz-long.sh. Sourced; needs $root.
fuzz_targets=(fuzz_feed_bytes fuzz_scpi_lines fuzz_offset_table fuzz_simulation_file fuzz_http_request
              fuzz_rpc_calls fuzz_vxi11_calls)

# Sets the array fuzz_options to the options of the target $1.
set_fuzz_options() {
  case "$1" in
    fuzz_scpi_lines) fuzz_options=(-max_len=12000 "-dict=$root/tests/fuzz/scpi.dict") ;;
    fuzz_http_request) fuzz_options=(-max_len=12000 "-dict=$root/tests/fuzz/http.dict") ;;
    *) fuzz_options=() ;;
  esac
}
