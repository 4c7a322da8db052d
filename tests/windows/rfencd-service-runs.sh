# SPDX-License-Identifier: MIT
# rfencd.exe as a Windows service under Wine (64-bit), from the same bundle as rfencd-runs.sh:
# `rfencd service install` registers it with Wine's service control manager and makes its files
# under C:\ProgramData\rfencd; `sc start rfencd` starts it, a client on the Linux side reaches
# /v1/info, an authenticated call and the page on 127.0.0.1; `sc stop rfencd` stops it cleanly
# (its log says so); `net start` and `rfencd service remove` (which stops it first) end it. The
# token file's access list, as Wine reports it, lets nobody but its owner and SYSTEM in. Needs
# the prefix's persistent wineserver, which keeps Wine's services running between programs.
# Sourced by tests/windows/wine-runs.sh after rfencd-runs.sh; uses its run_test, wine_run,
# $loader, $run_dir, $names, $rfcard_bundle and $bundle_arch.

service_data=$WINEPREFIX/drive_c/ProgramData/rfencd
service_log=$service_data/logs/rfencd.log
service_config='C:\ProgramData\rfencd\rfencd.conf'

service_exe() { (cd "$run_dir" && wine_run "$rfcard_bundle/$bundle_arch/rfencd.exe" "$@"); }
wine_sc() { (cd "$run_dir" && wine_run sc "$@") | tr -d '\r'; }
service_state() { wine_sc query rfencd | sed -n 's/^ *STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }

# wait_for_state STATE: at most 30 s.
wait_for_state() {
    local i state=
    for i in $(seq 1 150); do
        state=$(service_state)
        [ "$state" = "$1" ] && return 0
        sleep 0.2
    done
    echo "the service is ${state:-not there}, not $1, after 30 s"
    wine_sc query rfencd
    return 1
}

# says CODE TEXT COMMAND...: COMMAND exits with CODE and TEXT is in what it printed.
says() {
    local code=$1 text=$2 out rc
    shift 2
    out=$("$@" 2>&1)
    rc=$?
    out=$(tr -d '\r' <<<"$out")
    echo "$out"
    if [ "$rc" -ne "$code" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL $*: exit code $rc (wanted $code), wanted the text: $text"
        return 1
    fi
}

# The port the service's log says it listens on (the configuration takes any free one).
service_port() {
    local i port
    for i in $(seq 1 150); do
        port=$(python3 -c '
import json, sys
for line in open(sys.argv[1]):
    record = json.loads(line)
    if record["event"] == "server.listening":
        print(record["port"])
' "$service_log" 2>/dev/null | tail -1)
        [ -n "$port" ] && { echo "$port"; return 0; }
        sleep 0.2
    done
    return 1
}

service_cycle() {
    local exe_windows registry port access
    # Installed: the program's own path quoted, started with Windows, as LocalService.
    says 0 'installed the service rfencd' service_exe service install || return 1
    exe_windows="Z:$(tr / '\\' <<<"$rfcard_bundle/$bundle_arch/rfencd.exe")"
    registry=$(cd "$run_dir" && wine_run reg query 'HKLM\System\CurrentControlSet\Services\rfencd' |
        tr -d '\r')
    echo "$registry"
    grep -qF "ImagePath    REG_SZ    \"$exe_windows\" service run --config \"$service_config\"" \
        <<<"$registry" && grep -q 'Start    REG_DWORD    0x2$' <<<"$registry" &&
        grep -q 'ObjectName    REG_SZ    NT AUTHORITY\\LocalService$' <<<"$registry" &&
        grep -q 'Description    REG_SZ    .' <<<"$registry" ||
        { echo "FAIL the service's registration"; return 1; }
    [ -f "$service_data/rfencd.conf" ] && [ -f "$service_data/token" ] ||
        { echo "FAIL no configuration or token in $service_data"; return 1; }
    says 2 'installed already' service_exe service install || return 1
    cat >"$service_data/rfencd.conf" <<'EOF'
{"server": {"listen": ["127.0.0.1"], "port": 0, "allowedOrigins": ["https://pms.example"]},
 "service": {"encoders": [{"name": "usb", "library": "pendrel", "emulate": true}]}}
EOF
    wine_sc start rfencd
    wait_for_state RUNNING || return 1
    port=$(service_port) || { echo "FAIL the log names no port"; cat "$service_log"; return 1; }
    python3 - "$port" "$service_data/token" "$rfcard_bundle/$bundle_arch/www/index.html" <<'EOF' || return 1
import json, sys, urllib.error, urllib.request
port, token, page = int(sys.argv[1]), open(sys.argv[2]).read().strip(), open(sys.argv[3], "rb").read()
base = f"http://127.0.0.1:{port}"

def http(path, body=None, headers=None):
    request = urllib.request.Request(base + path, data=body, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read()

def rpc(method, params, token):
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params}).encode()
    return http("/v1/rpc", body, {"Content-Type": "application/json",
                                  "Authorization": f"Bearer {token}"})

def check(what, condition, shown):
    print(("PASS " if condition else "FAIL ") + what + ": " + str(shown))
    if not condition:
        raise SystemExit(1)

status, body = http("/v1/info")
check("GET /v1/info", status == 200 and json.loads(body)["service"] == "rfencd", body)
status, body = rpc("card.detect", {"encoder": "usb"}, token)
check("card.detect with the token", status == 200 and "serial" in json.loads(body)["result"], body)
check("a wrong token", rpc("encoders.list", {}, "0" * 64)[0] == 401, "401")
status, body = http("/")
check("the page from the bundle's www folder", status == 200 and body == page, body[:80])
EOF
    grep -qF "$(cat "$service_data/token")" "$service_log" && { echo "FAIL the token is in the log"; return 1; }
    # Wine keeps a file's access list as its mode: the token's gives others nothing, and reads
    # back as SYSTEM and the owner alone (the service account's entry has no mode bit to keep).
    access=$(cd "$run_dir" && wine_run rfenc-win-show-access.exe 'C:\ProgramData\rfencd\token' |
        tr -d '\r')
    echo "$access"
    grep -q ': D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-[-0-9]*)$' <<<"$access" &&
        [ $((0$(stat -c %a "$service_data/token") & 7)) -eq 0 ] ||
        { echo "FAIL the token file's access"; return 1; }
    # The stop control stops it as SIGTERM does on Linux.
    wine_sc stop rfencd
    wait_for_state STOPPED || return 1
    wine_sc query rfencd | grep -q 'WIN32_EXIT_CODE *: 0 ' || { echo "FAIL its exit code"; return 1; }
    tail -4 "$service_log"
    grep -q '"control":"stop","event":"program.stopping"' "$service_log" &&
        grep -q '"event":"program.stopped"' "$service_log" ||
        { echo "FAIL the log does not show a clean stop"; return 1; }
    # A new token keeps the service's access; net start; remove stops a running service.
    says 0 'a new token is in' service_exe token --new --config "$service_config" || return 1
    [ $((0$(stat -c %a "$service_data/token") & 7)) -eq 0 ] ||
        { echo "FAIL token --new opened the token file to others"; return 1; }
    says 0 'service was started successfully' wine_run net start rfencd || return 1
    says 0 'removed the service rfencd' service_exe service remove || return 1
    [ -z "$(service_state)" ] || { echo "FAIL the service is still there"; return 1; }
    says 2 'no service rfencd is installed' service_exe service remove
}

rfencd_windows_service() {
    local rc
    # What an interrupted run may have left.
    service_exe service remove >/dev/null 2>&1
    rm -rf "$service_data"
    service_cycle
    rc=$?
    [ "$rc" = 0 ] || service_exe service remove >/dev/null 2>&1
    return $rc
}

if [ "$arch" = x86_64 ] && [ -f "$rfcard_bundle/$bundle_arch/rfencd.exe" ]; then
    run_test "$names-rfencd-windows-service" rfencd_windows_service
fi
