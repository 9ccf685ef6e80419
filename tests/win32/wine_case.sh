# Sourced by cli_under_wine.sh and e2e_window.sh inside the wine session of scripts/wine-session.sh:
# what every end-to-end case under wine needs. A failed check marks its case (wine_case_fail) and
# the case goes on; the simulators a case starts end with it (wine_case_end_sims).

wine_case_failed=0
wine_case_sims=()

wine_case_fail() {
  echo "    FAIL: $*" >&2
  wine_case_failed=1
}

# wine_case_sim FOLDER COMn OPTIONS...: a simulator behind the port with a 64-byte chip, answering
# at once unless the options say otherwise; it traces into FOLDER/comn.trace and dumps the chip
# into FOLDER/comn.dump.
wine_case_sim() {
  local folder=$1 port=${2,,}
  shift 2
  wine_sim "$port" "$folder/$port" "$folder/$port" --trace "$folder/$port.trace" --dump "$folder/$port.dump" \
    --baud 0 --size 64 "$@" || { wine_case_fail "$wine_sim_failure"; return 1; }
  wine_case_sims+=("$wine_sim_pid")
}

# A case's simulators end with it, so the run does not gather them.
wine_case_end_sims() {
  local pid
  for pid in "${wine_case_sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${wine_case_sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  wine_case_sims=()
}

# The port leads nowhere: the program finds no device behind it.
wine_port_absent() { rm -f "$WINEPREFIX/dosdevices/${1,,}"; }

# The bytes a simulator's trace FILE holds, as two-digit hex words.
wine_trace_words() { awk '{ print $2 }' "$1" 2>/dev/null | tr '\n' ' ' | sed 's/ $//'; }

# What one flashing of FILE sends: erase, a program pair a byte, end.
wine_protocol_of() {
  { echo ff; od -An -v -tx1 "$1" | tr -s ' ' '\n' | grep . | sed 's/^/01 /'; echo 00; } | tr '\n' ' ' | sed 's/ $//'
}
