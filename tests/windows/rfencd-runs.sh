# SPDX-License-Identifier: MIT
# rfencd.exe under Wine (64-bit), beside the bundle's pendrel.dll with the development driver:
# the service serves the emulated USB encoder on 127.0.0.1, and a client on the Linux side
# checks the rules of who may talk to it (Host, Origin, token, the WebSocket's hello) and calls
# a method of each kind. Sourced by tests/windows/wine-runs.sh after rfcard-runs.sh; uses its
# run_test, wine_run, $build, $run_dir, $names, $rfcard_bundle and $bundle_arch.

rfencd_dir=$run_dir/rfencd

# rfencd.exe where the release bundle lays it out (beside pendrel.dll), with its page in www\
# (the zip's own; laid out from the build, the page's sources).
stage_rfencd() {
    local exe=$rfcard_bundle/$bundle_arch/rfencd.exe
    [ -f "$exe" ] || cp "$build/tools/rfencd.exe" "$exe" || return 1
    [ -f "$rfcard_bundle/$bundle_arch/www/index.html" ] ||
        cp -r "$tests_dir/../../web/service" "$rfcard_bundle/$bundle_arch/www" || return 1
    mkdir -p "$rfencd_dir"
}

rfencd_serves() {
    stage_rfencd || return 1
    rm -f "$rfencd_dir"/*
    cat >"$rfencd_dir/rfencd.conf" <<'EOF'
{"server": {"listen": ["127.0.0.1"], "allowedOrigins": ["https://pms.example"],
            "tokenFile": "token"},
 "service": {"encoders": [{"name": "usb", "library": "pendrel", "emulate": true}]}}
EOF
    (cd "$rfencd_dir" && exec env LD_PRELOAD="$shim" "$loader" \
        "$rfcard_bundle/$bundle_arch/rfencd.exe" run --config rfencd.conf --port 0) \
        >"$rfencd_dir/out.txt" 2>"$rfencd_dir/log.txt" &
    local pid=$! port="" rc=0 i
    for i in $(seq 1 300); do
        port=$(sed -n 's|.*serving on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$rfencd_dir/out.txt")
        [ -n "$port" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    if [ -z "$port" ]; then
        echo "rfencd.exe did not start"
        cat "$rfencd_dir/out.txt" "$rfencd_dir/log.txt"
        kill "$pid" 2>/dev/null
        return 1
    fi
    cat "$rfencd_dir/out.txt"
    python3 - "$port" "$rfencd_dir/token" "$rfcard_bundle/$bundle_arch/www/index.html" <<'EOF' || rc=1
import base64, json, os, socket, struct, sys, urllib.error, urllib.request
port = int(sys.argv[1])
token = open(sys.argv[2]).read().strip()
page = open(sys.argv[3], "rb").read()
assert len(token) == 64, "the token file holds no token"
base = f"http://127.0.0.1:{port}"

def http(path, body=None, headers=None, raw=False):
    request = urllib.request.Request(base + path, data=body, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            content = answer.read()
            return answer.status, content if raw else content.decode(), dict(answer.headers)
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read().decode(), dict(refused.headers)

def rpc(method, params, token=token, **more):
    headers = {"Content-Type": "application/json", "Authorization": f"Bearer {token}", **more}
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params}).encode()
    return http("/v1/rpc", body, headers)

def check(what, condition, shown):
    print(("PASS " if condition else "FAIL ") + what + ": " + shown)
    if not condition:
        raise SystemExit(1)

status, body, _ = http("/v1/info")
check("GET /v1/info", status == 200 and json.loads(body)["encoders"][0]["name"] == "usb", body)
status, body, _ = rpc("card.detect", {"encoder": "usb"})
check("card.detect on the emulated USB encoder", status == 200 and "serial" in json.loads(body)["result"], body)
status, body, headers = rpc("encoders.list", {}, Origin="https://pms.example")
check("an allowed origin, named in CORS", status == 200 and
      headers.get("Access-Control-Allow-Origin") == "https://pms.example", body)
check("a wrong token", rpc("encoders.list", {}, token="0" * 64)[0] == 401, "401")
check("a rebinding Host", rpc("encoders.list", {}, Host=f"rebind.example:{port}")[0] == 421, "421")
check("a wrong origin", rpc("encoders.list", {}, Origin="https://evil.example")[0] == 403, "403")
status, body, headers = http("/", raw=True)
check("the page of the www folder beside rfencd.exe", status == 200 and body == page and
      "nosniff" in headers.get("X-Content-Type-Options", ""), body[:80].decode("utf-8", "replace"))

def websocket(first):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall((f"GET /v1/ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                  f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    opening = b""
    while b"\r\n\r\n" not in opening:
        opening += sock.recv(4096)
    assert opening.startswith(b"HTTP/1.1 101"), opening
    payload = json.dumps(first).encode()
    mask = os.urandom(4)
    length = bytes([0x80 | len(payload)]) if len(payload) < 126 else \
        bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    sock.sendall(bytes([0x81]) + length + mask +
                 bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
    def exact(n):
        data = b""
        while len(data) < n:
            data += sock.recv(n - len(data))
        return data
    head = exact(2)
    n = head[1] & 0x7F
    if n == 126:
        n = struct.unpack(">H", exact(2))[0]
    return json.loads(exact(n))

hello = {"jsonrpc": "2.0", "id": 1, "method": "hello", "params": {"token": token}}
answer = websocket(hello)
check("the WebSocket's hello", answer.get("result", {}).get("service") == "rfencd", json.dumps(answer))
hello["params"]["token"] = "0" * 64
answer = websocket(hello)
check("a hello with a wrong token", answer.get("error", {}).get("code") == 15, json.dumps(answer))
EOF
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if grep -qF "$(cat "$rfencd_dir/token")" "$rfencd_dir/out.txt" "$rfencd_dir/log.txt"; then
        echo "the token is in rfencd's output"
        rc=1
    fi
    # The token file it made has an access list of its owner, SYSTEM and the administrators
    # (Wine: no bits for others);
    # one that others may read is refused at the start (exit code 2), naming the file.
    local mode
    mode=$(stat -c %a "$rfencd_dir/token")
    [ $((0$mode & 7)) -eq 0 ] || { echo "the token file has mode $mode"; rc=1; }
    rm -f "$rfencd_dir/token"
    printf '%s\n' "$(printf 'a%.0s' $(seq 64))" >"$rfencd_dir/token"
    chmod 0644 "$rfencd_dir/token"
    local refused status=0
    refused=$(cd "$rfencd_dir" && env LD_PRELOAD="$shim" timeout 120 "$loader" \
        "$rfcard_bundle/$bundle_arch/rfencd.exe" run --config rfencd.conf --port 0 2>&1) ||
        status=$?
    if [ "$status" != 2 ] || ! grep -q "all users may read it" <<<"$refused"; then
        echo "a token file others may read: exit code $status"
        echo "$refused" | tail -5
        rc=1
    else
        echo "PASS a token file others may read is refused: $(grep -o 'rfencd: .*' <<<"$refused")"
    fi
    return $rc
}

if [ "$arch" != x86_64 ]; then
    :  # the 32-bit build is checked by building it; its Wine runs are rfcard's
elif [ ! -f "$build/tools/rfencd.exe" ]; then
    skip_test "$names-rfencd" "no rfencd.exe in $build/tools"
else
    run_test "$names-rfencd-serves-the-emulated-usb-encoder" rfencd_serves
fi
