#!/usr/bin/env bash
# make_test_ca.sh OUTDIR
# Makes a throw-away certificate authority and two server certificates signed by it, for HTTPS servers
# on loopback in tests:
#   ca.pem                    the test CA (trust this one, and only in the test that wants it)
#   server.pem / server.key   for 127.0.0.1 and localhost
#   wrong.pem / wrong.key     for wrong-host.invalid only, so a client on 127.0.0.1 must refuse it
# Keys are P-256, certificates valid for two days: long enough for any run, short enough to be useless
# when left behind.
set -euo pipefail

out=${1:?usage: make_test_ca.sh OUTDIR}
mkdir -p "$out"
cd "$out"

openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Mekado test CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

issue() {
  local name=$1 san=$2
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=$name" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=serverAuth" "subjectAltName=$san" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}

issue server "IP:127.0.0.1,DNS:localhost"
issue wrong "DNS:wrong-host.invalid"
