# Sourced by the scripts of bench/ that run the program on an X server of their own.

# Starts an Xvfb on a free display, which it names in FILE; sets started_server (its pid) and
# started_display.
start_xvfb() {
    local file=$1 fd
    : >"$file"
    exec {fd}<> "$file"
    Xvfb -displayfd "$fd" -nolisten tcp -noreset -screen 0 1920x1080x24 >/dev/null 2>&1 &
    started_server=$!
    exec {fd}>&-
    for _ in $(seq 100); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    started_display=:$(head -n1 "$file")
}
